#pragma once

// The branches, sync and home screens over a model that talks to the real engine in a sandbox,
// with real repositories and local bare repositories as their servers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <memory>

#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {

class ScreensTest : public ModelTest {
  protected:
    // Screens are shown over an open repository whose state was read.
    RepoInfo open(const QString& path) { return openAndRead(path); }

    // Shows a screen as the window would, at a size that fits the page.
    template <class View>
    View& show(std::unique_ptr<View> view) {
        view->resize(1000, 700);
        testing::showAndSettle(view.get());
        View& shown = *view;
        screen_ = std::move(view);
        return shown;
    }

    // The texts of a menu's items, separators as "-".
    static QStringList itemTexts(QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    static QAction* item(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    // The shown descendant of that name: a rebuilt part's old widgets are hidden until deleted.
    template <class T = QWidget>
    static T* visibleChild(QWidget* root, const QString& objectName) {
        QCoreApplication::processEvents();
        for (T* child : root->findChildren<T*>(objectName))
            if (child->isVisibleTo(root)) return child;
        return nullptr;
    }

    // Waits for a shown descendant of that name, while parts of the screen are rebuilt.
    template <class T = QWidget>
    static T* awaitChild(QWidget* root, const QString& objectName) {
        T* found = nullptr;
        testing::waitUntil([&] { return (found = visibleChild<T>(root, objectName)) != nullptr; });
        return found;
    }

    // The visible label with exactly this text under `root`.
    static QLabel* labelWithText(QWidget* root, const QString& text) {
        QCoreApplication::processEvents();
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(root)) return label;
        return nullptr;
    }

    static QAbstractButton* buttonWithText(QWidget* root, const QString& text) {
        QCoreApplication::processEvents();
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            if (button->text() == text && button->isVisibleTo(root)) return button;
        return nullptr;
    }

    std::unique_ptr<QWidget> screen_;  // goes before the model
};

}  // namespace lumvane::app
