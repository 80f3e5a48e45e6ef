/*
 * Shows one of three screens according to the model: an empty one until the recents are loaded,
 * then the dashboard, or the first launch screen when there are none. Changes in the model or the
 * text size lead to choose(), which swaps the child widget. The view also takes folders dropped
 * anywhere on it and has the model open them; the drag state is kept here because the screen can
 * be swapped during a drag.
 */
#include "Lumvane/UI/Start/WelcomeView.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Start/FirstLaunchView.h"
#include "Lumvane/UI/Start/RepoDashboard.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QVBoxLayout>

namespace lumvane::app {

WelcomeView::WelcomeView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("welcomeView"));
    setAcceptDrops(true);
    layout_->setContentsMargins(0, 0, 0, 0);
    AppModel& model = environment_.model;
    connect(&model, &AppModel::recentsChanged, this, [this] { choose(false); });
    connect(&model, &AppModel::recentsLoadedChanged, this, [this] { choose(false); });
    // Every size on these screens follows the text size: build them again.
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] { choose(true); });
    choose(true);
}

// Keeps the current screen when its kind has not changed: going from 3 recents to 4 leaves the
// dashboard in place, which updates its own cards. `rebuild` forces a new one.
void WelcomeView::choose(bool rebuild) {
    const AppModel& model = environment_.model;
    const Content wanted = !model.recentsLoaded()       ? Content::Nothing
                           : !model.recents().isEmpty() ? Content::Dashboard
                                                        : Content::FirstLaunch;
    if (wanted == content_ && shown_ && !rebuild) return;
    content_ = wanted;
    // Destroying the old screen also removes it from the layout, so the new one has all the room.
    delete shown_;
    switch (wanted) {
        case Content::Nothing:
            shown_ = new QWidget(this);
            break;
        case Content::Dashboard:
            shown_ = new RepoDashboard(environment_, this);
            break;
        case Content::FirstLaunch: {
            auto* first = new FirstLaunchView(environment_, this);
            // A screen created in the middle of a drag must start with the highlight already on.
            first->setDropTargeted(dropTargeted_);
            shown_ = first;
            break;
        }
    }
    layout_->addWidget(shown_);
}

void WelcomeView::setDropTargeted(bool targeted) {
    dropTargeted_ = targeted;
    if (auto* first = qobject_cast<FirstLaunchView*>(shown_)) first->setDropTargeted(targeted);
}

// Looks at the first URL alone: a file followed by a folder gives nothing.
std::optional<QString> WelcomeView::droppedFolder(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
    const QString path = urls.first().toLocalFile();
    if (!QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

// Any URL is let in here; whether it is a local folder is settled in dropEvent().
void WelcomeView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    setDropTargeted(true);
}

void WelcomeView::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void WelcomeView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight is cleared here, even if the drop is
    // then refused.
    setDropTargeted(false);
    const std::optional<QString> folder = droppedFolder(event->mimeData()->urls());
    if (!folder) return event->ignore();
    // The open outlives this screen, which goes away once the repository is open.
    environment_.model.open(*folder);
    event->acceptProposedAction();
}

}  // namespace lumvane::app
