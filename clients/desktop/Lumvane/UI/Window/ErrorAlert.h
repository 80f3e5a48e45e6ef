// The one alert that shows the model's errors: the Spanish message as its title, an offer to
// have the AI explain the error, and for an error that a setting mends, the way to that
// setting. The detail (git's own output) is kept for that explanation and not shown: it is
// English and meant for the AI.
#pragma once

#include "Lumvane/Agent/AgentError.h"

#include <QMessageBox>

#include <chrono>
#include <optional>

class QLabel;

namespace lumvane::app {

// How many user-perceived characters of a detail the alert shows.
inline constexpr int kAlertDetailLength = 400;

// The detail as the alert shows it: URL passwords masked, then cut at its first 400
// graphemes, nothing added to mark the cut; empty when there is none.
QString alertDetail(const std::optional<QString>& detail);
// A message as the user reads it: the code marks of inline names (`..`) left out.
QString alertMessage(const QString& message);
// The settings section that mends the error ("Git" for a commit refused for want of a name and
// e-mail); none for any other error.
std::optional<QString> settingsSectionFor(const AgentError& error);

class ErrorAlert : public QMessageBox {
    Q_OBJECT

  public:
    // Window-modal on `parent`; "Explicar con IA" only when `offerExplanation`.
    ErrorAlert(AgentError error, bool offerExplanation, QWidget* parent);

    const AgentError& error() const { return error_; }
    // None when the AI is not configured.
    QAbstractButton* explainButton() const { return explain_; }
    QAbstractButton* okButton() const { return ok_; }
    // "Ir a Ajustes"; none when no setting mends the error.
    QAbstractButton* settingsButton() const { return settings_; }
    // The label under the title; none, as the detail is not shown.
    QLabel* detailLabel() const;
    // Whether the alert was closed with "Explicar con IA".
    bool explanationAsked() const;
    // The section to open when the alert was closed with "Ir a Ajustes"; none otherwise.
    std::optional<QString> settingsAsked() const;

    // Adds "Quitar el bloqueo…" when the error carries a lock file at least `after` old.
    void offerLockRemoval(std::chrono::seconds after);
    // "Quitar el bloqueo…"; none unless offered.
    QAbstractButton* removeLockButton() const { return removeLock_; }
    // The lock to remove when the alert was closed with "Quitar el bloqueo…"; none otherwise.
    std::optional<BlockingLock> lockRemovalAsked() const;

  private:
    AgentError error_;
    QAbstractButton* explain_ = nullptr;
    QAbstractButton* settings_ = nullptr;
    QAbstractButton* ok_ = nullptr;
    QAbstractButton* removeLock_ = nullptr;
};

}  // namespace lumvane::app
