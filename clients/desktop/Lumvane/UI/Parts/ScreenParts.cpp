/*
 * Helpers that screens call while they build or rebuild their controls. A rebuild that should keep
 * the keyboard focus calls markFocus() before the old controls go and restoreFocus() once the new
 * ones are in place. Between the two, the mark and a turn counter live as dynamic properties on
 * the screen widget, so several rebuilds in a row share them. The remaining functions keep no
 * state of their own.
 */
#include "Lumvane/UI/Parts/ScreenParts.h"

#include "Lumvane/ActionSteps.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace lumvane::app {
namespace {

bool isSpaceOrTab(QChar c) {
    // A tab is a control character in Unicode, not a space separator, so it is tested by itself; a
    // line break is neither and stays.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Keeps the coroutine's function object alive for as long as the coroutine runs.
QCoro::Task<void> runHeld(std::function<QCoro::Task<void>()> action) {
    // A lambda coroutine reaches its captures through the lambda object. Here `action` is a
    // by-value parameter stored in this coroutine's frame, so the captures last until the await
    // ends.
    co_await action();
}

}  // namespace

QString unlinkedBranchText() {
    return QStringLiteral("Rama sin vincular");
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin])) ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1])) --end;
    // For text that is all blanks, begin has met end and the result is empty.
    return text.mid(begin, end - begin);
}

QString abbreviateHome(const QString& path, const QString& home) {
    QString root = home;
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    if (root.isEmpty() || root == QStringLiteral("/")) return path;
    if (path == root) return QStringLiteral("~");
    // The slash keeps the match to whole components: with home "/home/ana/", "/home/ana/x" becomes
    // "~/x" while "/home/anabel" is returned unchanged.
    if (path.startsWith(root + u'/')) return u'~' + path.mid(root.size());
    return path;
}

QLabel* plainLabel(const QString& text, TextStyle style, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    followScaledFont(label, style, weight);
    return label;
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* label = plainLabel(text, style, defaultWeight(style), parent);
    followSecondaryText(label);
    return label;
}

QVBoxLayout* scrollingColumn(QWidget* screen) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    // Tab goes through the controls themselves; the page scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    scroll->setWidget(page);
    return column;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the widget is hidden now; otherwise it would
            // stay on screen beside its replacements. Waiting also lets a button's own click
            // handler clear the layout it sits in.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // takeAt() passed ownership of the item to this loop. For a nested layout the item is that
        // layout itself, emptied just above.
        delete item;
    }
}

namespace {

// A screen that rebuilds again before the focus went back keeps the first mark; only the last
// rebuild's turn hands the focus on.
constexpr const char* kPendingFocus = "lumvanePendingFocus";
constexpr const char* kFocusTurn = "lumvaneFocusTurn";

}  // namespace

FocusMark markFocus(const QWidget* screen) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && screen->isAncestorOf(focused))
        return {true, focused->objectName(), focused->accessibleName()};
    // The focused control may already be gone while an earlier rebuild's restore still waits. The
    // mark stored by that rebuild then stands in for the lost focus.
    const QStringList pending = screen->property(kPendingFocus).toStringList();
    if (pending.size() == 2) return {true, pending[0], pending[1]};
    return {};
}

void restoreFocus(QWidget* screen, const FocusMark& mark) {
    if (!mark.inside) return;
    screen->setProperty(kPendingFocus, QStringList{mark.objectName, mark.name});
    const int turn = screen->property(kFocusTurn).toInt() + 1;
    screen->setProperty(kFocusTurn, turn);
    // The new controls are shown on the next turn of the event loop; the focus follows then.
    QTimer::singleShot(0, screen, [screen, mark, turn] {
        // Two rebuilds before the event loop turns queue two callbacks, say turns 1 and 2. The
        // first finds 2 stored and leaves, so only the second moves the focus. With the screen as
        // context object, neither runs once it is destroyed.
        if (screen->property(kFocusTurn).toInt() != turn) return;
        screen->setProperty(kPendingFocus, QVariant());
        QWidget* first = nullptr;
        QWidget* sameName = nullptr;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            // Visibility is judged relative to the screen, so controls count even while the screen
            // itself is not shown, and old ones hidden by clearLayout() do not.
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() ||
                !widget->isVisibleTo(screen))
                continue;
            if (!first) first = widget;
            // Controls without an object name all match a mark whose object name is empty; the
            // accessible name then tells them apart.
            if (widget->objectName() != mark.objectName) continue;
            if (widget->accessibleName() == mark.name) {
                widget->setFocus(Qt::OtherFocusReason);
                return;
            }
            if (!sameName) sameName = widget;
        }
        // Reached when no control matches both names: the first with the same object name is
        // preferred, then the first that Tab can reach. With neither, the focus is left alone.
        if (QWidget* target = sameName ? sameName : first) target->setFocus(Qt::OtherFocusReason);
    });
}

void startAction(std::function<QCoro::Task<void>()> action) {
    // The returned task is dropped, which does not cancel it. The action runs at once up to its
    // first suspension, before this function returns.
    runHeld(std::move(action));
}

bool refuseWhileClaudeWorks(AppModel& model) {
    if (!model.claudeWorking()) return false;
    model.setError(claudeBusyError());
    return true;
}

}  // namespace lumvane::app
