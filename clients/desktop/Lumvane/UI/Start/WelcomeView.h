// The start screen while no repository is open: nothing until the recent list has loaded, then
// the dashboard of recent repositories or, with none, the first launch screen. A folder dropped
// anywhere on it is opened as a repository.
#pragma once

#include "Lumvane/UI/Parts/ViewEnvironment.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace lumvane::app {

class FirstLaunchView;
class RepoDashboard;

class WelcomeView : public QWidget {
    Q_OBJECT

  public:
    enum class Content { Nothing, Dashboard, FirstLaunch };

    explicit WelcomeView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    Content content() const { return content_; }
    QWidget* contentWidget() const { return shown_; }
    bool dropTargeted() const { return dropTargeted_; }

    // The folder a drop of these addresses would open: the first one, when it is a folder.
    static std::optional<QString> droppedFolder(const QList<QUrl>& urls);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void choose(bool rebuild);
    void setDropTargeted(bool targeted);

    ViewEnvironment environment_;
    QVBoxLayout* layout_;
    Content content_ = Content::Nothing;
    QWidget* shown_ = nullptr;
    bool dropTargeted_ = false;
};

}  // namespace lumvane::app
