// One remembered repository on the start screen: its name, branch or path, badges and last
// commit; a click opens it, the corner menu and the context menu show it or forget it.
#pragma once

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

class QHBoxLayout;
class QMenu;

namespace lumvane::app {

class IconMenu;

// The clickable face: disabled and faded when the folder is gone. Pressed through assistive
// technology it opens at once, as a click does, without the pressed look's delay.
class RepoCardFace : public QAbstractButton, public AccessibleControl {
    Q_OBJECT

  public:
    explicit RepoCardFace(QWidget* parent);
    bool hovering() const { return hovering_; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessiblePress() override { click(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool hovering_ = false;
};

class RepoCard : public QWidget {
    Q_OBJECT

  public:
    RepoCard(const ViewEnvironment& environment, RecentRepo repo, QWidget* parent = nullptr);

    const RecentRepo& repo() const { return repo_; }
    RepoCardFace* face() const { return face_; }
    IconMenu* options() const { return options_; }
    // The options as both menus offer them.
    void fillOptions(QMenu* menu);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void update();

    AppModel& model_;
    PlatformServices services_;
    RecentRepo repo_;
    RepoCardFace* face_;
    IconMenu* options_;
    QWidget* tile_;
    QLabel* branch_;
    QWidget* badges_;
    QHBoxLayout* badgeRow_;
    QLabel* subject_;
    QLabel* date_;
};

}  // namespace lumvane::app
