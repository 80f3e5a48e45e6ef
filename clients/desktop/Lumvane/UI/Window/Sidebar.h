// The left column of the main window: the screens of the open repository, the recent
// repositories with their options, the add menu and the way to the settings. It keeps no state
// of its own beyond each recent row's hover flag.
#pragma once

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/ModelTypes.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;
class Badge;
class IconMenu;
class Spinner;

// One screen row: the symbol and title drawn as every sidebar label, a count badge, and for
// "Programar" a spinner while the assistant works. Selected while its screen is shown. Assistive
// technology sees a radio button named by its title and count, whose action shows the screen:
// a press never checks a row without showing its screen, and one row at most is checked.
class SidebarItem : public QAbstractButton, public AccessibleControl {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)

  public:
    SidebarItem(const QString& title, const QString& symbol, Screen screen, QWidget* parent);

    Screen screen() const { return screen_; }
    QString symbol() const { return symbol_; }
    // 0 hides the badge.
    void setCount(qsizetype count);
    Badge* badge() const { return badge_; }
    // The spinner at the row's end (made on first use).
    Spinner* spinner();
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // The count's colours for the row's state and the palette.
    void showBadgeColours();

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
    bool accessibleSelected() const override { return selected_; }
    void accessiblePress() override { click(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    Screen screen_;
    QString symbol_;
    QString title_;
    bool selected_ = false;
    Badge* badge_;
    Spinner* spinner_ = nullptr;
};

// One recently opened repository: a button that opens it and its options menu, shown while the
// pointer is over the row or while it is the open repository.
class RecentRepoRow : public QWidget {
    Q_OBJECT

  public:
    RecentRepoRow(AppModel& model, RecentRepo repo, const PlatformServices& services,
                  QWidget* parent);

    const RecentRepo& repo() const { return repo_; }
    bool isOpen() const;
    bool hovering() const { return hovering_; }
    QPushButton* openButton() const { return open_; }
    IconMenu* options() const { return options_; }
    // The options as the menu and the context menu offer them; the menu is filled as it opens,
    // never while one of its items runs.
    void fillOptions(QMenu* menu);
    // Follows the open repository: symbol, options visibility, items.
    void update();

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AppModel& model_;
    RecentRepo repo_;
    std::function<void(const QString&)> reveal_;
    bool hovering_ = false;
    QPushButton* open_;
    IconMenu* options_;
};

class Sidebar : public QWidget {
    Q_OBJECT

  public:
    Sidebar(AppModel& model, PlatformServices services, QWidget* parent = nullptr);

    QPushButton* welcomeButton() const { return welcome_; }
    const QList<SidebarItem*>& items() const { return items_; }
    SidebarItem* item(Screen screen) const;
    IconMenu* addMenu() const { return add_; }
    QList<RecentRepoRow*> recentRows() const;
    QPushButton* settingsButton() const { return settings_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // Colours taken from the palette: again whenever the appearance changes.
    void applyColours();
    void updateScreens();
    void updateBadges();
    void updateCode();
    void rebuildRecents();
    void fillAddMenu();

    AppModel& model_;
    PlatformServices services_;
    QPushButton* welcome_;
    QList<SidebarItem*> items_;
    IconMenu* add_;
    QVBoxLayout* recents_;
    QPushButton* settings_;
    QLabel* recentsTitle_ = nullptr;
};

}  // namespace lumvane::app
