// The toolbar button that tells in one word or count how the current branch stands against its
// upstream, and leads to the Remotes screen.
#pragma once

#include "Lumvane/Agent/RepositoryModels.h"

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QToolButton>

#include <optional>

namespace lumvane::app {

class AppModel;

struct SyncInfo {
    QString text;
    QString symbol;
    QColor color;
};

// Chosen by the sync state alone; the counts only fill in their texts.
SyncInfo syncInfo(const std::optional<RepoStatus>& status, const QPalette& palette);

class SyncBadge : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)

  public:
    explicit SyncBadge(AppModel& model, QWidget* parent = nullptr);

    QString symbol() const { return info_.symbol; }
    QColor color() const { return info_.color; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void update();

    AppModel& model_;
    SyncInfo info_;
    bool recolouring_ = false;
};

}  // namespace lumvane::app
