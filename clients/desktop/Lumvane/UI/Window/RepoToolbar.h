// The window's toolbar items while a repository is open: the branch menu and the sync badge.
#pragma once

#include <QToolButton>
#include <QWidget>

namespace lumvane::app {

class AppModel;
class SyncBadge;

// A pull-down menu titled with the current branch that switches to another local branch. A long
// name is shortened, whole in the tooltip.
class BranchMenu : public QToolButton {
    Q_OBJECT

  public:
    explicit BranchMenu(AppModel& model, QWidget* parent = nullptr);

    // "HEAD separado" without a status or a branch.
    QString title() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void updateTitle();
    void fillMenu();

    AppModel& model_;
};

// Both items side by side, for the window to place in its toolbar.
class RepoToolbar : public QWidget {
    Q_OBJECT

  public:
    explicit RepoToolbar(AppModel& model, QWidget* parent = nullptr);

    BranchMenu* branchMenu() const { return branchMenu_; }
    SyncBadge* syncBadge() const { return syncBadge_; }

  private:
    BranchMenu* branchMenu_;
    SyncBadge* syncBadge_;
};

}  // namespace lumvane::app
