/*
 * Shows the transcript model in a QListView whose rows a delegate measures and paints. Row and
 * content changes go through layoutLater, which sets layoutPending_ and leaves the measuring to a
 * later doItemsLayout. The two timers, one for the dots and one for the elapsed seconds, are
 * started and stopped only in updateTimers, which scrolling, layout, visibility and model changes
 * lead to. The scroll bar's signals keep following_ current and hold the view at the end. Clicks
 * and keys fold tool rows through the model, and links go out through the services.
 */
#include "Lumvane/UI/Code/ChatTranscriptView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <limits>

#include "Lumvane/SettingsFile.h"
#include "Lumvane/UI/Code/ChatRowDelegate.h"
#include "Lumvane/UI/Code/ChatTranscriptModel.h"
#include "Lumvane/UI/Code/WorkingText.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Shell/AnswerMarkdown.h"

namespace lumvane::app {

namespace {

// About one display frame.
constexpr int kFrameMs = 16;
constexpr int kBatchRows = 20;

}  // namespace

bool reduceMotionSetting() {
    return SettingsFile().readBool("reduceMotion").get().value_or(false);
}

ChatTranscriptView::ChatTranscriptView(ChatTranscriptModel* model, PlatformServices services,
                                       QWidget* parent)
    : QListView(parent),
      model_(model),
      delegate_(new ChatRowDelegate(this)),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("claudeTranscript"));
    setAccessibleName(QStringLiteral("Conversación"));
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // Rows are measured a batch at a time, so a long chat paints before all of it is measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(kBatchRows);
    setWordWrap(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Last: with rows in place, some of the settings above would measure every row at once.
    setModel(model_);
    delegate_->setReduceMotion(reduceMotionSetting());

    dots_.setInterval(kFrameMs);
    connect(&dots_, &QTimer::timeout, this, &ChatTranscriptView::repaintDots);
    seconds_.setInterval(1000);
    connect(&seconds_, &QTimer::timeout, model_, &ChatTranscriptModel::tick);
    // Rows measured later, a batch at a time, may bring the working row into sight without a
    // scroll: the dots look again every second.
    connect(&seconds_, &QTimer::timeout, this, &ChatTranscriptView::updateTimers);

    connect(model_, &QAbstractItemModel::dataChanged, this, &ChatTranscriptView::onDataChanged);
    // A row that the delegate reports as grown needs a new height as well as a repaint.
    connect(delegate_, &ChatRowDelegate::grew, this, [this] {
        layoutLater();
        viewport()->update();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        delegate_->forgetAll();
        layoutLater();
        updateTimers();
    });
    // setModel above connected the list's own row handlers first, so layoutPending_ is already set
    // when updateTimers runs for a new row.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ChatTranscriptView::updateTimers);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &ChatTranscriptView::updateTimers);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ChatTranscriptView::updateTimers);
    // Without animation: the bar jumps to the new end when the content grows under a view
    // that sat at the end.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { following_ = value >= verticalScrollBar()->maximum(); });
    // Growth alone leaves the bar's value as it was, so following_ still tells of the old end: at
    // 900 of 900, a new maximum of 1200 moves the bar to 1200; at 850 of 900 it stays at 850.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (following_) verticalScrollBar()->setValue(maximum);
    });
    // A new text scale makes the measured rows out of date, so the delegate drops them before the
    // next layout.
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] {
        delegate_->forgetAll();
        layoutLater();
    });
    // The model connected to this signal in its own constructor, and Qt calls slots in the order
    // they were connected, so the live rows are up to date by the time updateTimers looks for the
    // working row.
    if (model_->chat())
        connect(model_->chat(), &ClaudeChat::stateChanged, this, &ChatTranscriptView::updateTimers);
}

void ChatTranscriptView::setReduceMotion(bool on) {
    delegate_->setReduceMotion(on);
    updateTimers();
    viewport()->update();
}

bool ChatTranscriptView::reduceMotion() const {
    return delegate_->reduceMotion();
}

// Searches from the bottom and stops at the first item row, so the cost does not grow with the
// length of the chat.
QModelIndex ChatTranscriptView::workingIndex() const {
    for (int row = model_->rowCount() - 1; row >= 0; --row) {
        const auto live = model_->liveAt(row);
        if (!live) break;
        if (*live == ChatTranscriptModel::Live::Working) return model_->index(row);
    }
    return {};
}

void ChatTranscriptView::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    bool resized = false;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (const ChatItem* item = model_->itemAt(row)) {
            // What the delegate keeps for this item describes its old content and must go before
            // the row is measured again.
            delegate_->forget(item->id);
            resized = true;
        } else if (model_->liveAt(row) != ChatTranscriptModel::Live::Working) {
            resized = true;
        }
    }
    // A changed item or live text may change its height; the working row never does.
    if (resized) layoutLater();
}

bool ChatTranscriptView::settled() const {
    return !layoutPending_ && !delegate_->growing();
}

void ChatTranscriptView::layoutLater() {
    // Stays set until doItemsLayout has run. Qt merges repeated requests, so a burst of changes
    // costs one layout.
    layoutPending_ = true;
    scheduleDelayedItemsLayout();
}

void ChatTranscriptView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    layoutLater();
}

// Raised before the row goes, so that updateTimers, called once it is gone, does not ask for
// positions of rows not yet laid out again.
void ChatTranscriptView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QListView::rowsAboutToBeRemoved(parent, start, end);
    layoutLater();
}

void ChatTranscriptView::doItemsLayout() {
    QListView::doItemsLayout();
    // Must be cleared before updateTimers, which decides about visible dots only when no layout is
    // pending.
    layoutPending_ = false;
    updateTimers();
}

QRect ChatTranscriptView::visualRect(const QModelIndex& index) const {
    QRect rect = QListView::visualRect(index);
    // Only a height at the 16-bit limit is replaced, say 32767 by a measured 40000; the position
    // and width stay the list's own.
    if (rect.height() >= std::numeric_limits<short>::max()) {
        // The list measured the row just now, for this very rectangle.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        rect.setHeight(delegate_->measuredHeight(option, index));
    }
    return rect;
}

// The dots need a moving activity, a working row inside the viewport and reduce motion off; the
// seconds need only a working row in a visible view. While a layout is pending, dots that may run
// are left as they are, and doItemsLayout calls back here to settle them.
void ChatTranscriptView::updateTimers() {
    const QModelIndex working = workingIndex();
    const bool moving = working.isValid() && model_->chat() &&
                        activityLook(model_->chat()->state().activity).moving;
    if (!working.isValid() || !isVisible() || !moving || delegate_->reduceMotion()) {
        dots_.stop();
    } else if (!layoutPending_) {
        // Where the row lies is asked only of laid-out rows: asking in the middle of a change
        // would lay them out half changed, an answer's row gone and its item not yet there.
        if (visualRect(working).intersects(viewport()->rect())) {
            if (!dots_.isActive()) dots_.start();
        } else {
            dots_.stop();
        }
    }
    if (working.isValid() && isVisible()) {
        // Starting an active QTimer begins its interval again, so without this check frequent
        // state changes could keep the second from ever running out.
        if (!seconds_.isActive()) seconds_.start();
    } else {
        seconds_.stop();
    }
}

// Repaints only the rectangle of the dots, not the whole row. When the row is gone or out of
// sight, updateTimers decides whether the timer goes on.
void ChatTranscriptView::repaintDots() {
    const QModelIndex working = workingIndex();
    if (!working.isValid()) return updateTimers();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(working);
    if (!option.rect.intersects(viewport()->rect())) return updateTimers();
    viewport()->update(delegate_->geometry(option, working).dots);
}

void ChatTranscriptView::followEnd() {
    // Set by hand because a bar already at its maximum sends no valueChanged. Rows measured later
    // then still pull the view along.
    following_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString ChatTranscriptView::selectedText() const {
    QModelIndexList chosen =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // The selection model promises no order, so the rows are sorted. Each gives its display text,
    // which for a folded tool row is the header alone.
    std::sort(chosen.begin(), chosen.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList texts;
    for (const QModelIndex& index : chosen) texts << index.data(Qt::DisplayRole).toString();
    return texts.join(QStringLiteral("\n\n"));
}

void ChatTranscriptView::copySelection() const {
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void ChatTranscriptView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    const int key = event->key();
    // toggleExpanded comes last since it acts as well as tests: it is false for rows that are not
    // tools, and the key then goes on to the list.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && currentIndex().isValid() &&
        model_->toggleExpanded(currentIndex().row())) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ChatTranscriptView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Looked up before the base class handles the release, so the click counts for the row that
    // was under the pointer at that moment.
    const QModelIndex index = indexAt(pos);
    QListView::mouseReleaseEvent(event);
    if (!index.isValid() || event->button() != Qt::LeftButton) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const ChatItem* item = model_->itemAt(index.row());
    // Live rows have no item, so a click on one ends here, after the list has done its own
    // selection work.
    if (!item) return;
    if (item->kind == ChatItem::Kind::Tool) {
        if (delegate_->geometry(option, index).header.contains(pos))
            model_->toggleExpanded(index.row());
        return;
    }
    // A link goes out only if isSafeLinkTarget accepts it and openUrl is set.
    const QString anchor = delegate_->anchorAt(option, index, pos);
    if (!anchor.isEmpty() && isSafeLinkTarget(anchor) && services_.openUrl)
        services_.openUrl(QUrl(anchor, QUrl::StrictMode));
}

void ChatTranscriptView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // A right click on an unselected row selects that row alone; inside a selection it keeps all
    // the chosen rows for copying.
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copiar"));
    copy->setEnabled(selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, this, &ChatTranscriptView::copySelection);
    menu.exec(event->globalPos());
}

void ChatTranscriptView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // updateTimers starts neither timer in a hidden view, so showing the view has to ask again.
    updateTimers();
}

void ChatTranscriptView::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    updateTimers();
}

void ChatTranscriptView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A new size can bring the working row into or out of the viewport without any scrolling.
    updateTimers();
}

}  // namespace lumvane::app
