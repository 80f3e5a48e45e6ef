/*
 * Builds the message box under a chat and keeps it in step with two sources: the shared draft
 * holder and the state of the current chat. Typing goes from the editor to the holder, whose
 * change signals come back to refresh the editor, the placeholder, the buttons and the
 * slash-command list. Changes of the chat's state redraw the queue line, the context gauge and the
 * buttons. Commands are fetched by a coroutine, and a generation counter drops answers that arrive
 * late. Sending, stopping, compacting and attaching are only announced as signals, while the three
 * menus write straight to the settings.
 */
#include "Lumvane/UI/Code/ChatComposer.h"

#include <QBoxLayout>

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <algorithm>

#include "Lumvane/AppModel.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ComposerControls.h"
#include "Lumvane/UI/Code/ComposerText.h"
#include "Lumvane/UI/Code/DraftEdit.h"
#include "Lumvane/UI/Code/WrappingRow.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"

namespace lumvane::app {

namespace {

// Starts after Qt::UserRole so the values cannot collide with Qt's own roles. The delegate paints
// from these three, while the spoken text goes under Qt::AccessibleTextRole.
enum CommandRole { NameRole = Qt::UserRole + 1, HintRole, DescriptionRole };

// A suggestion row: "/name" in the monospaced callout font, the argument hint, then the
// description on one line.
class CommandDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Takes the family from the code font and only the size from the callout style. The size must
    // have been set in pixels, since pixelSize() gives -1 for a font set in points.
    static QFont nameFont() {
        QFont font = codeFont();
        font.setPixelSize(Font::scaled(TextStyle::Callout).pixelSize());
        return font;
    }

    // The height is that of the taller font plus 8, which matches the 4 pixels paint() takes off
    // at the top and at the bottom. It does not depend on the row, and the list's uniform item
    // sizes rely on that.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int line = std::max(QFontMetrics(nameFont()).height(),
                                  QFontMetrics(Font::scaled(TextStyle::Caption1)).height());
        return {option.rect.width(), line + 8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The painter is shared by the rows of the view, so the pen and font set here must be
        // undone by the restore() at the end.
        painter->save();
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
            painter->fillRect(option.rect,
                              withOpacity(option.palette.color(QPalette::Highlight), 0.15));
        const QFont name = nameFont();
        const QFont caption = Font::scaled(TextStyle::Caption1);
        const QColor text = option.palette.color(QPalette::Text);
        const QRect area = option.rect.adjusted(8, 4, -8, -4);
        // Name, hint and description are drawn on this one baseline, so the smaller caption text
        // lines up with the larger name instead of floating above it.
        const int baseline = area.top() + QFontMetrics(name).ascent();
        int x = area.left();
        const QString title = u'/' + index.data(NameRole).toString();
        painter->setFont(name);
        painter->setPen(text);
        painter->drawText(x, baseline, title);
        // Each text moves x on by its own width plus a gap of 8. In a 300-pixel row starting at 0,
        // a title 60 wide leaves x at 8 + 60 + 8 = 76.
        x += textWidth(name, title) + 8;
        const QString hint = index.data(HintRole).toString();
        painter->setFont(caption);
        if (!hint.isEmpty()) {
            painter->setPen(withOpacity(text, 0.3));
            painter->drawText(x, baseline, hint);
            x += textWidth(caption, hint) + 8;
        }
        // The description gets what is left of the row: with x at 76 and the area's right edge at
        // 291, that is 215 pixels, and the rest becomes an ellipsis. A long name or hint can push
        // x past the edge, hence the floor at 0.
        const QString description = index.data(DescriptionRole).toString();
        painter->setPen(secondaryColor(option.palette));
        painter->drawText(x, baseline,
                          QFontMetrics(caption).elidedText(description, Qt::ElideRight,
                                                           std::max(area.right() - x, 0)));
        painter->restore();
    }
};

// The input box's background: a rounded rectangle on the text background, a border that is
// stronger while the draft has the focus, and a soft shadow.
class InputBox : public QWidget {
  public:
    // Keeps the draft only to read its focus and to pass focus to it; the pointer is not owned.
    // The draft must therefore exist before the box, though its parent can be set later.
    InputBox(QWidget* parent, const DraftEdit* draft) : QWidget(parent), draft_(draft) {
        setAttribute(Qt::WA_StyledBackground, false);
    }

  protected:
    // A press on the padding around the draft lands on the box, not on the editor, so it is turned
    // into focus for the draft. The cast is needed because the box holds the draft as const.
    void mousePressEvent(QMouseEvent*) override {
        const_cast<DraftEdit*>(draft_)->setFocus(Qt::MouseFocusReason);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Leaves a margin inside the widget, widest at the bottom, because a widget cannot paint
        // outside its own rectangle and the shadow falls downwards.
        const QRectF shape = QRectF(rect()).adjusted(2, 1, -2, -4);
        painter.setPen(Qt::NoPen);
        // Three faint layers, widest first, add up to a soft edge. For i = 3 the top moves down 2
        // and back up 2, level with the box, while the bottom ends 5 pixels lower, so the shadow
        // shows below and not above.
        for (int i = 3; i >= 1; --i) {
            painter.setBrush(QColor(0, 0, 0, 5));
            painter.drawRoundedRect(shape.translated(0, 2).adjusted(-i, -i + 1, i, i), 16 + i,
                                    16 + i);
        }
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(shape, 16, 16);
        // Read at paint time, so a change of focus shows only once the box is repainted;
        // eventFilter() asks for that.
        const double opacity = draft_->hasFocus() ? 0.22 : 0.1;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(palette().color(QPalette::Text), opacity), 1));
        // The half-pixel inset puts the centre of the 1-pixel pen in the middle of a pixel, which
        // keeps the straight edges crisp. The radius shrinks by the same half, from 16 to 15.5, to
        // stay concentric with the fill.
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    }

  private:
    const DraftEdit* draft_;
};

// Makes a menu tied to one setting: it opens on the stored value as chosenValue() resolves it, an
// unreadable setting counting as an empty text, and writes each later selection back under the
// same key.
MenuPicker* choiceMenu(const ComposerChoice& choice, AppModel& model, const QString& icon,
                       const QString& objectName, QWidget* parent) {
    const QString stored =
        chosenValue(choice, model.settings().readText(choice.key).get().value_or(QString()));
    auto* menu = new MenuPicker(choice.title, choice.options, stored, true, icon, parent);
    menu->setObjectName(objectName);
    setControlSize(menu, ControlSize::Small);
    // The key is copied because `choice` may be a temporary that is gone when the user picks
    // something. The model is held by reference and must outlive the menu; the menu as context
    // object ends the connection with it.
    QObject::connect(menu, &MenuPicker::selectionChanged, menu,
                     [&model, key = choice.key](const QVariant& value) {
                         model.settings().write(key, value.toString());
                     });
    return menu;
}

}  // namespace

// The model and the draft holder are kept by reference, so both must outlive the composer. Signals
// are connected after the widgets are built, since the handlers touch nearly all of them.
ChatComposer::ChatComposer(AppModel& model, ChatDraft& draft, QWidget* parent)
    : QWidget(parent), model_(model), draftHolder_(draft) {
    setObjectName(QStringLiteral("claudeComposer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    queue_ = new QLabel(this);
    queue_->setObjectName(QStringLiteral("claudeQueue"));
    queue_->setTextFormat(Qt::PlainText);
    followScaledFont(queue_, TextStyle::Caption1);
    followSecondaryText(queue_);
    queue_->hide();
    column->addWidget(queue_);

    commandRows_ = new QStandardItemModel(this);
    commands_ = new QListView(this);
    commands_->setObjectName(QStringLiteral("claudeCommands"));
    commands_->setAccessibleName(QStringLiteral("Comandos"));
    commands_->setModel(commandRows_);
    commands_->setItemDelegate(new CommandDelegate(commands_));
    commands_->setFrameShape(QFrame::NoFrame);
    commands_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    commands_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    commands_->setMouseTracking(true);
    // The list never takes the focus, so the user can go on typing in the draft while the
    // suggestions are open.
    commands_->setFocusPolicy(Qt::NoFocus);
    commands_->setUniformItemSizes(true);
    {
        QPalette shade = commands_->palette();
        shade.setColor(QPalette::Base, withOpacity(shade.color(QPalette::Text), 0.04));
        commands_->setPalette(shade);
    }
    commands_->hide();
    connect(commands_, &QListView::clicked, this,
            [this](const QModelIndex& index) { chooseCommand(index.row()); });
    connect(commands_, &QListView::activated, this,
            [this](const QModelIndex& index) { chooseCommand(index.row()); });
    column->addWidget(commands_);

    // Created without a parent because the box needs its pointer, and the box is to be its parent;
    // setParent() below closes the circle.
    draft_ = new DraftEdit;
    box_ = new InputBox(this, draft_);
    box_->setObjectName(QStringLiteral("claudeInputBox"));
    auto* boxColumn = new QVBoxLayout(box_);
    boxColumn->setContentsMargins(12, 11, 12, 14);
    boxColumn->setSpacing(8);
    column->addWidget(box_);

    chipsArea_ = new QScrollArea(box_);
    chipsArea_->setObjectName(QStringLiteral("claudeAttachments"));
    chipsArea_->setAccessibleName(QStringLiteral("Adjuntos"));
    chipsArea_->setFrameShape(QFrame::NoFrame);
    chipsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsArea_->setWidgetResizable(true);
    // The chips sit on the input box's own background.
    QPalette clear = chipsArea_->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    chipsArea_->setPalette(clear);
    chipsArea_->setAutoFillBackground(false);
    chipsArea_->viewport()->setAutoFillBackground(false);
    chips_ = new QWidget;
    chips_->setPalette(clear);
    chips_->setAutoFillBackground(false);
    chipsRow_ = new QHBoxLayout(chips_);
    chipsRow_->setContentsMargins(0, 0, 0, 0);
    chipsRow_->setSpacing(6);
    // This stretch keeps the chips to the left and must stay the last item: onAttachmentsChanged()
    // clears the row down to one item and inserts the new chips before it.
    chipsRow_->addStretch();
    chipsArea_->setWidget(chips_);
    chipsArea_->hide();
    boxColumn->addWidget(chipsArea_);

    draft_->setParent(box_);
    draft_->setObjectName(QStringLiteral("claudeDraft"));
    draft_->setAccessibleName(kDraftLabel);
    followScaledFont(draft_, TextStyle::Body);
    draft_->keyHandler = [this](QKeyEvent* event) { return handleKey(event); };
    // Lets eventFilter() see the draft gain and lose the focus, on which the box's border depends.
    draft_->installEventFilter(this);
    boxColumn->addWidget(draft_);

    // The bar's groups wrap onto as many rows as a narrow column at a large text size needs:
    // first the right-hand group goes below the left-hand one, then the right-hand group
    // splits in two before its menus would be cut.
    barLeft_ = new QWidget;
    auto* left = new QHBoxLayout(barLeft_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(10);
    auto* rightFirst = new QWidget;
    auto* rightFirstRow = new QHBoxLayout(rightFirst);
    rightFirstRow->setContentsMargins(0, 0, 0, 0);
    rightFirstRow->setSpacing(10);
    auto* rightLast = new QWidget;
    auto* rightLastRow = new QHBoxLayout(rightLast);
    rightLastRow->setContentsMargins(0, 0, 0, 0);
    rightLastRow->setSpacing(10);
    // Nesting gives the two stages: the outer row breaks between left and right, and this inner
    // one between the gauge, compact and effort group and the model, stop and send group.
    barRight_ = new WrappingRow(rightFirst, rightLast, 10);
    bar_ = new WrappingRow(barLeft_, barRight_, 10, box_);
    bar_->setObjectName(QStringLiteral("claudeBar"));
    boxColumn->addWidget(bar_);

    attach_ = new SymbolButton(QStringLiteral("plus"), 26, 13, true, barLeft_);
    attach_->setObjectName(QStringLiteral("claudeAttach"));
    attach_->setAccessibleName(QStringLiteral("Adjuntar archivos"));
    attach_->setToolTip(
        QStringLiteral("Adjuntar archivos o carpetas (también puedes arrastrarlos aquí)"));
    connect(attach_, &QAbstractButton::clicked, this, &ChatComposer::attachRequested);
    left->addWidget(attach_);
    // An empty place between the attach button and the permission menu, filled by setSpecialist(),
    // so the control can be swapped without disturbing the order of the bar.
    specialistSlot_ = new QHBoxLayout;
    specialistSlot_->setContentsMargins(0, 0, 0, 0);
    left->addLayout(specialistSlot_);
    permission_ = choiceMenu(permissionChoice(), model_, QStringLiteral("hand.raised"),
                             QStringLiteral("claudePermissionMode"), barLeft_);
    permission_->setToolTip(QStringLiteral("Qué puede hacer Claude sin preguntarte"));
    left->addWidget(permission_);

    gauge_ = new ContextGauge(rightFirst);
    gauge_->hide();
    rightFirstRow->addWidget(gauge_);
    compact_ = new SymbolButton(QStringLiteral("arrow.down.right.and.arrow.up.left"), 22, 13, false,
                                rightFirst);
    compact_->setObjectName(QStringLiteral("claudeCompact"));
    compact_->setAccessibleName(QStringLiteral("Compactar la conversación"));
    compact_->setToolTip(
        QStringLiteral("Compactar: Claude resume la conversación para liberar contexto"));
    connect(compact_, &QAbstractButton::clicked, this, &ChatComposer::compactRequested);
    rightFirstRow->addWidget(compact_);
    effort_ = choiceMenu(effortChoice(), model_, {}, QStringLiteral("claudeEffort"), rightFirst);
    rightFirstRow->addWidget(effort_);
    modelMenu_ = choiceMenu(modelChoice(), model_, {}, QStringLiteral("claudeModel"), rightLast);
    rightLastRow->addWidget(modelMenu_);
    stop_ = new RoundButton(QStringLiteral("stop.fill"), rightLast);
    stop_->setObjectName(QStringLiteral("claudeStop"));
    stop_->setAccessibleName(QStringLiteral("Detener"));
    stop_->setToolTip(QStringLiteral("Detener"));
    stop_->setFill(withOpacity(palette().color(QPalette::Text), 0.8));
    connect(stop_, &QAbstractButton::clicked, this, &ChatComposer::stopRequested);
    rightLastRow->addWidget(stop_);
    send_ = new RoundButton(QStringLiteral("arrow.up"), rightLast);
    send_->setObjectName(QStringLiteral("claudeSend"));
    send_->setAccessibleName(QStringLiteral("Enviar"));
    connect(send_, &QAbstractButton::clicked, this, &ChatComposer::sendRequested);
    rightLastRow->addWidget(send_);

    // Ctrl+Return presses the send button; on a shortcut of its own, as a shortcut set on a
    // button is lost when its text changes.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // The context covers child widgets because the focus is normally in the draft, not in the
        // composer itself. handleKey() returns false for Ctrl alone, leaving this combination to
        // the shortcut.
        auto* shortcut =
            new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // click() already ignores a disabled button but would still fire a hidden one, so
            // visibility is checked too. With a blank draft the shortcut does nothing.
            if (send_->isVisible() && send_->isEnabled()) send_->click();
        });
    }

    connect(&draftHolder_, &ChatDraft::textChanged, this, &ChatComposer::onDraftChanged);
    connect(&draftHolder_, &ChatDraft::attachmentsChanged, this,
            &ChatComposer::onAttachmentsChanged);
    // Carries typing to the holder. While onDraftChanged() is writing the holder's text into the
    // editor, syncing_ stops that text from being sent back.
    connect(draft_, &QPlainTextEdit::textChanged, this, [this] {
        if (syncing_) return;
        draftHolder_.setText(draft_->toPlainText());
    });
    // The holder may already carry text and attachments when the composer is made, so both
    // handlers run once by hand to show them.
    onAttachmentsChanged();
    onDraftChanged();
}

// Disconnects the old chat first, so its later state changes cannot redraw a composer that now
// shows another. Suggestions are asked for again because they depend on the chat's repository. A
// null chat is allowed and gives the default state.
void ChatComposer::setChat(ClaudeChat* chat) {
    if (chat_ == chat) return;
    if (chat_) disconnect(chat_, nullptr, this, nullptr);
    chat_ = chat;
    if (chat_) connect(chat_, &ClaudeChat::stateChanged, this, &ChatComposer::onStateChanged);
    onStateChanged();
    refreshSuggestions();
}

// Deleting a layout item does not delete the widget it held, so the previous control still belongs
// to its parent. Null just empties the slot.
void ChatComposer::setSpecialist(QWidget* control) {
    while (QLayoutItem* item = specialistSlot_->takeAt(0)) delete item;
    if (control) specialistSlot_->addWidget(control);
}

// Offers a suggestion only with a chat that is not running and a draft with no characters at all.
// A single space is enough to withdraw it, although draftEmpty() still counts that draft as empty.
std::optional<QString> ChatComposer::promptSuggestion() const {
    if (!chat_ || !draftHolder_.text().isEmpty()) return std::nullopt;
    const ChatState& state = chat_->state();
    if (state.running || !state.promptSuggestion || state.promptSuggestion->isEmpty())
        return std::nullopt;
    return state.promptSuggestion;
}

bool ChatComposer::draftEmpty() const {
    return draftHolder_.text().trimmed().isEmpty();
}

bool ChatComposer::barWrapped() const {
    return bar_->wrapped();
}

// Returns true when the key has been dealt with. Any key other than Tab is treated as Return, so
// the editor must pass only Tab and the Return keys here; a letter would send the message.
bool ChatComposer::handleKey(QKeyEvent* event) {
    // Enter on the numeric keypad carries the keypad modifier. Without this mask it would count as
    // a modified key and be turned down below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Tab accepts the prompt suggestion, not a slash command; with nothing to accept it returns
    // false and the key keeps its usual meaning.
    if (event->key() == Qt::Key_Tab) {
        if (modifiers != Qt::NoModifier) return false;
        const auto suggestion = promptSuggestion();
        if (!suggestion) return false;
        draftHolder_.setText(*suggestion);
        return true;
    }
    // Tested before the suggestions, so Shift+Return adds a line even while the command list is
    // open. Shift together with other modifiers does the same.
    if (modifiers & Qt::ShiftModifier) {
        // At the end of the draft, wherever the insertion point is.
        draftHolder_.setText(draftHolder_.text() + u'\n');
        return true;
    }
    if (modifiers != Qt::NoModifier) return false;
    // While commands are listed, Return completes the first one instead of sending; the next
    // Return sends once the list is empty.
    if (!suggestions_.isEmpty()) {
        chooseCommand(0);
        return true;
    }
    emit sendRequested();
    return true;
}

// Replaces the whole draft with the command and a space ready for its arguments. Rows are a prefix
// of suggestions_, so a row number is also an index into it; the range check covers a list that
// has changed since.
void ChatComposer::chooseCommand(int row) {
    if (row < 0 || row >= suggestions_.size()) return;
    draftHolder_.setText(u'/' + suggestions_[row].name + u' ');
}

// Brings the editor and everything derived from the text up to date. After typing, the two texts
// are already equal and the editor is left alone; rewriting it would move the insertion point to
// the end and drop the undo history.
void ChatComposer::onDraftChanged() {
    const QString& text = draftHolder_.text();
    if (draft_->toPlainText() != text) {
        // setPlainText() emits textChanged before it returns, so the flag has to be up around it.
        syncing_ = true;
        draft_->setPlainText(text);
        draft_->moveCursor(QTextCursor::End);
        syncing_ = false;
    }
    refreshSuggestions();
    updatePlaceholder();
    updateButtons();
}

// The counter goes up even when nothing is fetched. If "/co" was asked as generation 5 and the
// draft is then cleared, the counter becomes 6, and the late answer for 5 cannot reopen the list.
void ChatComposer::refreshSuggestions() {
    const quint64 generation = ++commandsGeneration_;
    const QString text = draftHolder_.text();
    if (!chat_ || !asksForCommands(text)) {
        setSuggestions({});
        return;
    }
    // The task is not awaited: it goes on by itself and delivers its result through
    // setSuggestions().
    fetchCommands(QPointer<ChatComposer>(this), &model_, chat_->repoId(), text, generation);
}

// Static, with its parameters by value, so the coroutine owns what it needs across the wait. The
// composer may be destroyed meanwhile, which the QPointer reveals; the model must still be alive.
QCoro::Task<void> ChatComposer::fetchCommands(QPointer<ChatComposer> composer, AppModel* model,
                                              QString repositoryId, QString draft,
                                              quint64 generation) {
    auto answer = co_await model->claude().commands(repositoryId, draft);
    // An answer for an older draft is dropped.
    if (!composer || composer->commandsGeneration_ != generation) co_return;
    // A failed request empties the list instead of leaving commands from an earlier draft on show.
    composer->setSuggestions(answer.ok() ? answer.value() : QList<ClaudeCommand>());
}

// An unchanged list returns at once, which keeps the rows, the scroll position and the highlight
// while the user types. suggestions_ keeps the full answer; only the first kMaxSuggestions become
// rows.
void ChatComposer::setSuggestions(const QList<ClaudeCommand>& commands) {
    if (commands == suggestions_) return;
    suggestions_ = commands;
    commandRows_->clear();
    for (const ClaudeCommand& command : commands.mid(0, kMaxSuggestions)) {
        auto* row = new QStandardItem(u'/' + command.name);
        row->setData(command.name, NameRole);
        row->setData(command.argumentHint.value_or(QString()), HintRole);
        row->setData(command.description.value_or(QString()), DescriptionRole);
        row->setData(commandAccessibleText(command), Qt::AccessibleTextRole);
        if (command.description && !command.description->isEmpty())
            row->setToolTip(plainToolTip(*command.description));
        commandRows_->appendRow(row);
    }
    const int rows = int(commandRows_->rowCount());
    if (rows == 0) {
        commands_->hide();
        return;
    }
    // Asked only once there are rows, as sizeHintForRow() gives -1 for an empty model. With rows
    // of 24 pixels, five of them need 5 * 24 + 2 = 122; above the maximum height the list scrolls.
    const int rowHeight = commands_->sizeHintForRow(0);
    commands_->setFixedHeight(std::min(rows * rowHeight + 2, kMaxSuggestionsHeight));
    commands_->show();
}

void ChatComposer::onAttachmentsChanged() {
    // Chips are few: they are made again on every change.
    while (chipsRow_->count() > 1) {
        QLayoutItem* item = chipsRow_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // A chip may be removing itself from its own button's click: deleted afterwards.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Frees only the layout's item; the chip itself goes through deleteLater().
        delete item;
    }
    const QList<QUrl>& attachments = draftHolder_.attachments();
    int at = 0;
    for (const QUrl& url : attachments) {
        auto* chip = new AttachmentChip(url, chips_);
        // Removing goes through the holder, whose attachmentsChanged signal then rebuilds the row,
        // so the chips never change on their own.
        connect(chip, &AttachmentChip::removeRequested, &draftHolder_, &ChatDraft::remove);
        // Inserting at a rising index keeps the holder's order and pushes the stretch along: two
        // chips take 0 and 1, and the stretch ends at 2.
        chipsRow_->insertWidget(at++, chip);
    }
    chipsArea_->setVisible(!attachments.isEmpty());
    if (!attachments.isEmpty()) {
        // The area's scroll bars are off, so its height has to follow the chips exactly or they
        // would be cut.
        chips_->adjustSize();
        chipsArea_->setFixedHeight(chips_->sizeHint().height());
    }
}

// Works on a copy of the state, or on a default one without a chat, so the widgets below need no
// separate case for null.
void ChatComposer::onStateChanged() {
    const ChatState state = chat_ ? chat_->state() : ChatState();
    queue_->setVisible(!state.queued.isEmpty());
    queue_->setText(QStringLiteral("En cola: %1").arg(state.queued.size()));
    gauge_->setVisible(state.contextFraction.has_value());
    if (state.contextFraction)
        gauge_->setFraction(*state.contextFraction, state.contextTokens, state.contextWindow);
    // Compacting needs a conversation that already has a session and no turn in progress.
    compact_->setEnabled(chat_ && !state.running && state.sessionId.has_value());
    updatePlaceholder();
    updateButtons();
}

// Running with a blank draft shows only stop; running with text shows stop and send, since a
// message can be queued; idle shows only send, dimmed and disabled while the draft is blank.
void ChatComposer::updateButtons() {
    const bool running = chat_ && chat_->state().running;
    const bool empty = draftEmpty();
    stop_->setVisible(running);
    send_->setVisible(!(running && empty));
    send_->setEnabled(!empty);
    send_->setFill(empty ? withOpacity(lvBlue(), 0.4) : lvBlue());
    send_->setToolTip(
        running ? QStringLiteral("Se enviará cuando Claude termine (o a mitad de turno si puede)")
                : QStringLiteral("Enviar (↩; Mayús+↩ para nueva línea)"));
}

// Runs after changes of the draft and of the chat's state, because promptSuggestion() depends on
// both. The accessible description is cleared along with the suggestion, or a screen reader would
// go on offering it.
void ChatComposer::updatePlaceholder() {
    const auto suggestion = promptSuggestion();
    if (suggestion) {
        draft_->setPlaceholder(*suggestion + QStringLiteral("  ⇥ Tab"));
        draft_->setAccessibleDescription(QStringLiteral("Sugerencia: ") + *suggestion +
                                         QStringLiteral(". Pulsa Tab para usarla."));
    } else {
        draft_->setPlaceholder(kDraftLabel);
        draft_->setAccessibleDescription(QString());
    }
}

// A focus change repaints the draft but not the box behind it, whose border strength depends on
// that focus. The event is only observed and still reaches the draft.
bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == draft_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        box_->update();
    return QWidget::eventFilter(watched, event);
}

// Asks again on each show, so the list does not rest on an answer fetched before the composer was
// hidden.
void ChatComposer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshSuggestions();
}

}  // namespace lumvane::app
