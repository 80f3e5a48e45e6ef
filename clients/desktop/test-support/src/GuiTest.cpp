/*
 * Helpers for widget tests: they show a widget and wait for it, draw it into an image, find one by
 * its accessible name, and describe the windows on screen for a failure message. Screenshots all
 * go through one renderer and land as PNG files in one folder, which is created when needed.
 */
#include "apptesting/GuiTest.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include <utility>

namespace lumvane::app::testing {

QString screenshotDir() {
    const QString dir = QStringLiteral(LUMVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
    const QString path = screenshotDir() + u'/' + name + QStringLiteral(".png");
    render(widget).save(path);
    return path;
}

void saveScreenshotsLightAndDark(QWidget* widget, const QString& name, const QPalette& light,
                                 const QPalette& dark) {
    for (const auto& [palette, suffix] : {std::pair{&light, "-light"}, std::pair{&dark, "-dark"}}) {
        // The palette belongs to the whole application, not to this widget, so each one is set
        // before its picture is taken, and the light one stays in force afterwards whatever was
        // set before.
        QApplication::setPalette(*palette);
        // Let the widgets that follow palette changes redraw.
        QTest::qWait(50);
        saveScreenshot(widget, name + QLatin1String(suffix));
    }
    QApplication::setPalette(light);
}

QImage render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // A new image starts with undefined pixels; the window colour goes under whatever the widget
    // leaves unpainted.
    image.fill(widget->palette().color(QPalette::Window));
    widget->render(&image);
    return image;
}

void showAndSettle(QWidget* widget) {
    widget->show();
    // A window that is never exposed only gives a warning, and the test goes on.
    if (!QTest::qWaitForWindowExposed(widget)) qWarning("window was not exposed");
    QApplication::processEvents();
}

QWidget* findByAccessibleName(QWidget* root, const QString& name) {
    // The root is checked by itself because findChildren looks only below it. With several matches
    // the first one found wins; with none the result is null.
    if (root->accessibleName() == name) return root;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->accessibleName() == name) return child;
    }
    return nullptr;
}

std::string windowsShown() {
    const auto name = [](const QObject* object) {
        if (!object) return QStringLiteral("nothing");
        return QString::fromLatin1(object->metaObject()->className()) + u' ' + object->objectName();
    };
    const QWindow* focusWindow = QGuiApplication::focusWindow();
    // The active widget window and the platform's focus window can differ, so both are named.
    QString out = QStringLiteral("active window: ") + name(QApplication::activeWindow()) +
                  QStringLiteral("; platform focus window: ") + name(focusWindow);
    if (focusWindow && !focusWindow->isVisible()) out += QStringLiteral(" (hidden)");
    out += QStringLiteral("; focus: ") + name(QApplication::focusWidget());
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        out += QStringLiteral("\nshown: ") + name(window);
        // The texts of visible labels tell which message a dialog is showing; each is cut to 200
        // characters.
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                out += QStringLiteral("\n  ") + label->text().left(200);
    }
    return out.toStdString();
}

}  // namespace lumvane::app::testing
