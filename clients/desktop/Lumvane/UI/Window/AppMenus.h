// The "Archivo" and "Ver" menus of every window and the text-size steps of "Ver".
#pragma once

#include "Lumvane/UI/Parts/ViewEnvironment.h"

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace lumvane::app {

// The factor after "Aumentar texto" and "Reducir texto": one step up or down from the current
// step (a factor off the steps counts as "Normal"), never past either end.
double largerTextFactor(double factor);
double smallerTextFactor(double factor);

class AppMenus : public QObject {
    Q_OBJECT

  public:
    struct Commands {
        std::function<void()> newWindow;
        std::function<void()> quit;
    };

    // Fills the bar; `window` is the parent of the folder panels.
    AppMenus(QMenuBar* bar, QWidget* window, ViewEnvironment environment, Commands commands);

    QAction* closeRepository() const { return closeRepository_; }

  private:
    QAction* add(QMenu* menu, const QString& title, const QString& objectName,
                 QList<QKeySequence> shortcuts, std::function<void()> action);

    ViewEnvironment environment_;
    QAction* closeRepository_ = nullptr;
};

}  // namespace lumvane::app
