// Helpers for widget tests run offscreen: show a widget and let it settle, find
// children, and save what a widget draws as <build>/screenshots/<name>.png.
#pragma once

#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <string>

namespace lumvane::app::testing {

// The folder screenshots go to (made on first use).
QString screenshotDir();
// Renders the widget as shown and saves it; returns the file's path.
QString saveScreenshot(QWidget* widget, const QString& name);
// Saves the widget as drawn under each palette, as <name>-light.png and <name>-dark.png; the
// application keeps `light` afterwards.
void saveScreenshotsLightAndDark(QWidget* widget, const QString& name, const QPalette& light,
                                 const QPalette& dark);
// What the widget draws, at one device pixel per pixel.
QImage render(QWidget* widget);
// Shows a top-level widget and waits until it is exposed and laid out.
void showAndSettle(QWidget* widget);

// The first descendant with this object name, of the given type.
template <typename T = QWidget>
T* findByName(QWidget* root, const QString& objectName) {
    return root->findChild<T*>(objectName);
}

// The first descendant (or the root) whose accessible name is `name`.
QWidget* findByAccessibleName(QWidget* root, const QString& name);

// Which window has the keyboard and every window shown, with the texts of their labels: what a
// failure about the keyboard needs to say (an alert that came up, a window left hidden).
std::string windowsShown();

}  // namespace lumvane::app::testing
