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
    // The colour its text and symbol are drawn in: `color()` shaded just enough to read on the
    // button's face (4.5:1), which the plain accents do not in either palette.
    static QColor shownColor(const QColor& color, const QColor& face);
    // The face of the button at rest, as its style draws it.
    QColor faceColor() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void update();

    AppModel& model_;
    SyncInfo info_;
    bool recolouring_ = false;
};

}  // namespace lumvane::app
