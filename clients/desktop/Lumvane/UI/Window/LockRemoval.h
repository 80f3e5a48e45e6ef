// Asking before a lock file that keeps the engine's writes out is removed: the file, its age,
// what a Git program still at work would lose, and the programs the engine found working in the
// repository. "Cancelar" is the default.
#pragma once

#include "Lumvane/Agent/AgentError.h"

#include <QMessageBox>

#include <chrono>

namespace lumvane::app {

// How old a lock must be before the error alert offers to remove it: a Git program that made
// it a moment ago is most likely still at work.
inline constexpr std::chrono::seconds kLockOfferAge{60};

// "hace 3 minutos": an age in its largest whole unit, as a user reads it.
QString lockAgeText(qint64 seconds);

class LockRemovalConfirmation : public QMessageBox {
    Q_OBJECT

  public:
    // Window-modal on `parent`; `processes` as the error named them.
    LockRemovalConfirmation(BlockingLock lock, const QList<BusyProcess>& processes,
                            QWidget* parent);

    const BlockingLock& lock() const { return lock_; }
    QAbstractButton* removeButton() const { return remove_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    // Whether the dialog was closed with "Quitar el bloqueo".
    bool confirmed() const;

  private:
    BlockingLock lock_;
    QAbstractButton* remove_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

}  // namespace lumvane::app
