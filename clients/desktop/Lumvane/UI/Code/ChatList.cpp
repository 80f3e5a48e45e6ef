/*
 * Builds the column of the new-chat button and the list, paints the rows, and turns clicks and
 * keys into opening, closing and choosing chats. The button or a session row runs openTask, which
 * sets the model's code chat id; that change comes back through showSelection, which selects the
 * row. A choice made in the list goes the other way, through selectionChosen, and showing_ keeps
 * the two directions from answering each other. Opening and closing are coroutines that can finish
 * after the widget is gone, so they are static and hold no bare pointer to it.
 */
#include "Lumvane/UI/Code/ChatList.h"

#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Code/ChatListModel.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

namespace lumvane::app {

namespace {

constexpr int kPadding = 8;
constexpr int kDot = 7;

// Headings small and faded, open chats as a dot and a title, sessions as a title over an
// optional preview; every text on one line.
class ChatListDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only the height is worked out here, and it has to leave room for what paint draws. With a
    // body font 17 high and a caption 13 high, a session with a preview gets 17 + 10 + 1 + 13 =
    // 41; paint insets the row by 1 above and below, leaving 39 for 31 of text.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto kind =
            static_cast<ChatListModel::RowKind>(index.data(ChatListModel::KindRole).toInt());
        const QFontMetrics body(Font::scaled(TextStyle::Body));
        switch (kind) {
            case ChatListModel::RowKind::Heading:
                return {0, QFontMetrics(headingFont()).height() + 10};
            case ChatListModel::RowKind::Chat:
                return {0, body.height() + 10};
            case ChatListModel::RowKind::Session: {
                int height = body.height() + 10;
                if (index.data(ChatListModel::PreviewRole).isValid())
                    height += 1 + QFontMetrics(Font::scaled(TextStyle::Caption1)).height();
                return {0, height};
            }
        }
        return {0, body.height() + 10};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto kind =
            static_cast<ChatListModel::RowKind>(index.data(ChatListModel::KindRole).toInt());
        const QPalette& colours = option.palette;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // The painter is shared by the rows of one paint pass, so pen, brush, font and render hint
        // are put back by the restore at the end; a return in between would leak them into the
        // next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect.adjusted(4, 1, -4, -1);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colours.color(QPalette::Highlight));
            painter->drawRoundedRect(QRectF(area), 6, 6);
        } else if (kind != ChatListModel::RowKind::Heading &&
                   option.state.testFlag(QStyle::State_MouseOver)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(colours.color(QPalette::Text), 0.06));
            painter->drawRoundedRect(QRectF(area), 6, 6);
        }
        const QColor text = colours.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // On the highlight the preview takes the same colour as the title, because the faded shade
        // is derived for the normal background.
        const QColor faded = selected ? text : secondaryColor(colours);
        QRect inner = area.adjusted(kPadding, 0, -kPadding, 0);
        const QString shown = index.data(Qt::DisplayRole).toString();
        switch (kind) {
            case ChatListModel::RowKind::Heading: {
                painter->setFont(headingFont());
                painter->setPen(secondaryColor(colours));
                painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, shown);
                break;
            }
            case ChatListModel::RowKind::Chat: {
                const bool running = index.data(ChatListModel::RunningRole).toBool();
                // QRect's centre is a whole pixel, so half a pixel is added back: in a row from 0
                // with height 21 the centre is 10, and the dot runs from 7 to 14 around the true
                // middle, 10.5.
                const QRectF dot(inner.left(), inner.center().y() - kDot / 2.0 + 0.5, kDot, kDot);
                painter->setPen(Qt::NoPen);
                painter->setBrush(running ? lvOrange() : lvGreen());
                painter->drawEllipse(dot);
                // Moves the left edge past the dot and a gap of 6, so the elision below measures
                // only the width the title really has.
                inner.setLeft(inner.left() + kDot + 6);
                const QFont font = Font::scaled(TextStyle::Body);
                painter->setFont(font);
                painter->setPen(text);
                painter->drawText(
                    inner, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(shown, Qt::ElideRight, inner.width()));
                break;
            }
            case ChatListModel::RowKind::Session: {
                const QFont font = Font::scaled(TextStyle::Body);
                const QFontMetrics body(font);
                const QVariant preview = index.data(ChatListModel::PreviewRole);
                const QFont caption = Font::scaled(TextStyle::Caption1);
                const QFontMetrics small(caption);
                // Title and preview are centred as one block; without a preview the block is the
                // title alone, which then sits in the middle of the row.
                const int height = body.height() + (preview.isValid() ? 1 + small.height() : 0);
                int top = inner.top() + (inner.height() - height) / 2;
                painter->setFont(font);
                painter->setPen(text);
                painter->drawText(QRect(inner.left(), top, inner.width(), body.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter,
                                  body.elidedText(shown, Qt::ElideRight, inner.width()));
                if (preview.isValid()) {
                    top += body.height() + 1;
                    painter->setFont(caption);
                    painter->setPen(faded);
                    // simplified() folds line breaks and runs of blanks into single spaces, which
                    // keeps a preview of several lines on its one line.
                    painter->drawText(QRect(inner.left(), top, inner.width(), small.height()),
                                      Qt::AlignLeft | Qt::AlignVCenter,
                                      small.elidedText(preview.toString().simplified(),
                                                       Qt::ElideRight, inner.width()));
                }
                break;
            }
        }
        painter->restore();
    }

  private:
    static QFont headingFont() {
        QFont font = Font::scaled(TextStyle::Caption1);
        font.setWeight(QFont::DemiBold);
        return font;
    }
};

// The list clipped to a rounded rectangle of radius 10.
class RoundedListView : public QListView {
  public:
    using QListView::QListView;

  protected:
    // The card goes under the rows, so it is filled before the base class paints them. The painter
    // must be ended first, since QListView opens its own on the same viewport and a device takes
    // one painter at a time.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(viewport()->rect()), 10, 10);
        painter.fillPath(clip, lvCard(palette()));
        painter.end();
        QListView::paintEvent(event);
    }
};

}  // namespace

ChatList::ChatList(AppModel& model, const QString& repoId, std::function<void()> reload,
                   QWidget* parent)
    : QWidget(parent),
      model_(model),
      reload_(std::move(reload)),
      rows_(new ChatListModel(model.claude(), repoId, this)),
      newChat_(new QPushButton(QStringLiteral("Nuevo chat"), this)),
      view_(new RoundedListView(this)) {
    setObjectName(QStringLiteral("claudeChatList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    newChat_->setObjectName(QStringLiteral("claudeNewChat"));
    newChat_->setAccessibleName(newChat_->text());
    newChat_->setAutoDefault(false);
    // A widget does not take ownership of the style set on it, so the button is made the style's
    // parent and the two are freed together.
    auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
    style->setParent(newChat_);
    newChat_->setStyle(style);
    newChat_->setProperty("tint", lvBlue());
    setButtonSymbol(newChat_, QStringLiteral("square.and.pencil"), Qt::white);
    newChat_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The lambda drops the checked flag that clicked carries and leaves openChat its default of no
    // session id, which means a new chat.
    connect(newChat_, &QPushButton::clicked, this, [this] { openChat(); });
    column->addWidget(newChat_);

    view_->setObjectName(QStringLiteral("claudeChats"));
    view_->setAccessibleName(QStringLiteral("Chats"));
    view_->setModel(rows_);
    view_->setItemDelegate(new ChatListDelegate(view_));
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setMouseTracking(true);
    // Headings, chats and sessions with a preview differ in height, so the view has to ask for the
    // size of each row instead of reusing the first one.
    view_->setUniformItemSizes(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(view_, 1);

    // Connected after setModel, which gives the view a new selection model; setting another model
    // later would leave this connection on the old one.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ChatList::selectionChosen);
    connect(view_, &QListView::clicked, this, &ChatList::rowClicked);
    view_->installEventFilter(this);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = contextMenu(view_->indexAt(at), this);
        if (!menu) return;
        // popup returns at once, so the menu has to free itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view_->viewport()->mapToGlobal(at));
    });
    // A reset drops the view's selection, so it is set again from the model's chat id. This also
    // covers an id that was set before its row was in the list.
    connect(rows_, &QAbstractItemModel::modelReset, this, &ChatList::showSelection);
    connect(&model_, &AppModel::codeChatIdChanged, this, &ChatList::showSelection);
    // Row heights come from scaled fonts, so a new factor must make the view lay its rows out
    // again; the empty index stands for no row in particular.
    connect(&TextScale::shared(), &TextScale::factorChanged, view_,
            [this] { emit view_->itemDelegate()->sizeHintChanged(QModelIndex()); });
    showSelection();
}

void ChatList::openChat(std::optional<QString> sessionId) {
    openTask(&model_, rows_->repoId(), std::move(sessionId));
}

// Takes its arguments by value because they must live on in the coroutine after openChat has
// returned. It touches only the model after the wait, so the model has to outlive the task while
// the list need not.
QCoro::Task<void> ChatList::openTask(AppModel* model, QString repoId,
                                     std::optional<QString> sessionId) {
    auto opened = co_await model->claude().open(repoId, sessionId);
    if (!opened.ok()) {
        // Only an error that asAgentError recognises is shown; with any other the task ends and
        // the chosen chat stays as it was.
        if (const AgentError* error = asAgentError(opened.error())) model->setError(*error);
        co_return;
    }
    model->setCodeChatId(opened.value()->id());
}

void ChatList::closeChat(ClaudeChat* chat) {
    if (!chat) return;
    closeTask(QPointer<ChatList>(this), &model_, QPointer<ClaudeChat>(chat));
}

QCoro::Task<void> ChatList::closeTask(QPointer<ChatList> list, AppModel* model,
                                      QPointer<ClaudeChat> chat) {
    // The id is copied before the wait because the chat may no longer exist after it.
    const QString chatId = chat->id();
    ClaudeChat* closing = chat.data();
    // A failure is silent: the chat stays listed.
    co_await model->claude().close(closing);
    // Another chat may have been chosen during the wait, so the id is cleared only if it still
    // names this one.
    if (model->codeChatId() == chatId) model->setCodeChatId(std::nullopt);
    // The list may have been destroyed meanwhile, and reload_ may be an empty function, which
    // would throw when called.
    if (list && list->reload_) list->reload_();
}

// A point below the last row gives an invalid index, which the row model reports as a heading, so
// it gets no menu either.
QMenu* ChatList::contextMenu(const QModelIndex& index, QWidget* parent) {
    if (rows_->kind(index) != ChatListModel::RowKind::Chat) return nullptr;
    ClaudeChat* chat = model_.claude().chats().value(rows_->id(index));
    if (!chat) return nullptr;
    auto* menu = new QMenu(parent);
    QAction* close = menu->addAction(QStringLiteral("Cerrar chat"));
    // The chat can go away while the menu is open; the guarded pointer is then null, and closeChat
    // ignores null.
    connect(close, &QAction::triggered, this,
            [this, chat = QPointer<ClaudeChat>(chat)] { closeChat(chat); });
    return menu;
}

void ChatList::showSelection() {
    const QModelIndex row =
        model_.codeChatId() ? rows_->chatIndex(*model_.codeChatId()) : QModelIndex();
    QItemSelectionModel* selection = view_->selectionModel();
    if (selection->selectedIndexes() == QModelIndexList{row} && row.isValid()) return;
    // The selection model emits while it is being changed, so the flag must be up before the
    // change and down after it; otherwise selectionChosen would treat this as a choice by the
    // user.
    showing_ = true;
    if (row.isValid()) {
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->clearSelection();
    }
    showing_ = false;
}

void ChatList::selectionChosen() {
    if (showing_) return;
    const QModelIndexList chosen = view_->selectionModel()->selectedIndexes();
    // An emptied selection leaves the model's chat id alone, so losing the highlight does not
    // leave the current chat.
    if (chosen.isEmpty()) return;
    const QModelIndex row = chosen.first();
    if (rows_->kind(row) == ChatListModel::RowKind::Chat) model_.setCodeChatId(rows_->id(row));
}

bool ChatList::eventFilter(QObject* watched, QEvent* event) {
    // Return on a session row opens it, as a click does.
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            rows_->kind(view_->currentIndex()) == ChatListModel::RowKind::Session) {
            rowClicked(view_->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Clicks on open chats need nothing here, since selecting the row has already gone through
// selectionChosen.
void ChatList::rowClicked(const QModelIndex& index) {
    if (rows_->kind(index) == ChatListModel::RowKind::Session) openChat(rows_->id(index));
}

}  // namespace lumvane::app
