// Small pieces the branches, sync, home and start screens share: texts cut the way the sheets
// cut them, the home folder written as "~", the one name of a branch no remote has, plain
// labels in the scaled fonts, the scrolling page, and starting a model action from a button
// without waiting for it.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace lumvane::app {

class AppModel;
enum class TextStyle;

// The one name of a branch that follows no branch of a remote (never pushed, or its first push
// refused), on every screen that names that state: «Rama sin vincular».
QString unlinkedBranchText();

// Without the spaces and tabs (any Unicode space separator) at either end; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// The path with the home folder written "~" when it is the path's leading component: the
// path equal to `home`, or starting with `home` and "/". Other paths are returned as given.
QString abbreviateHome(const QString& path, const QString& home);

// A one-line plain-text label in a scaled text style.
QLabel* plainLabel(const QString& text, TextStyle style, QFont::Weight weight,
                   QWidget* parent = nullptr);
// The same label in the secondary colour.
QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);

// Fills the screen with a frameless scroll area, its bar always shown, over a page whose column
// (22 points in from the edges, 16 between parts) is returned; the page is its parent widget.
QVBoxLayout* scrollingColumn(QWidget* screen);

// Removes and deletes (later) every item of a layout, nested layouts included.
void clearLayout(QLayout* layout);

// The control of a screen that has the keyboard focus, told by its object and accessible names,
// so that a screen that rebuilds its controls can hand the focus to the new one.
struct FocusMark {
    bool inside = false;
    QString objectName;
    QString name;
};
FocusMark markFocus(const QWidget* screen);
// Focuses the control of `screen` that matches the mark (else its first control); nothing when
// the focus was not inside.
void restoreFocus(QWidget* screen, const FocusMark& mark);

// Runs a model action as a main-thread task of its own; the caller does not wait for it.
void startAction(std::function<QCoro::Task<void>()> action);

// While a chat works in the repository: the REPO_BUSY alert, and true so nothing is sent.
bool refuseWhileClaudeWorks(AppModel& model);

}  // namespace lumvane::app
