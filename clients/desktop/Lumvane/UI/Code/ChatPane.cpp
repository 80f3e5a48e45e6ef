/*
 * Shows one chat at a time and turns clicks, drops and typed text into requests for it. setChat
 * swaps the transcript and connects the chat's signals; after that updateCards and
 * updateSpecialist work out from the chat's current state which widgets should exist, and create,
 * refresh or delete them to match. Requests run as coroutines that may outlast the pane, so those
 * that touch the pane or the draft after an await hold a QPointer and check it first. A generation
 * counter ties a loaded agent list to the latest request for one.
 */
#include "Lumvane/UI/Code/ChatPane.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Lumvane/Agent/ClaudeRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/CardsArea.h"
#include "Lumvane/UI/Code/ChatCards.h"
#include "Lumvane/UI/Code/ChatComposer.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ChatTranscriptModel.h"
#include "Lumvane/UI/Code/ChatTranscriptView.h"
#include "Lumvane/UI/Code/ComposerText.h"
#include "Lumvane/UI/Code/ShownAtOnce.h"
#include "Lumvane/UI/Code/SubagentsStrip.h"
#include "Lumvane/UI/Code/TrustNotice.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TabOrder.h"

namespace lumvane::app {

// The dashed frame shown while files are dragged over the pane; it takes no clicks.
class DropOverlay : public QWidget {
  public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("claudeDropOverlay"));
        // A child made before its parent is shown would appear with it, so the frame stays hidden
        // until setDropping shows it.
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(lvBlue(), 2);
        pen.setDashPattern({3.0, 3.0});  // dashes of 6 at a width of 2
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide is centred on its path, with 1 pixel on each side; the inset of 1 keeps the
        // whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
};

namespace {

// A setting that yields no value reaches chosenValue as an empty string, and that function settles
// which value counts for the choice.
QString settingText(AppModel& model, const ComposerChoice& choice) {
    return chosenValue(choice, model.settings().readText(choice.key).get().value_or(QString()));
}

// Runs after send() has taken the text out of the draft, so an agent error has to give text and
// attachments back. The parameters are values because a coroutine's frame keeps its own copies,
// while references could dangle once send() has returned. The draft may be gone by the time the
// reply comes, hence the QPointer.
QCoro::Task<void> sendMessage(AppModel* model, QPointer<ChatDraft> draft, QString chatId,
                              QString text, QList<QUrl> attachments) {
    QStringList paths;
    for (const QUrl& url : attachments) paths << url.toLocalFile();
    // The choices as they are now: a menu changed after the draft was written still counts.
    auto reply = co_await model->agent().call(requests::claudeSend(
        chatId, text, paths, settingText(*model, modelChoice()),
        settingText(*model, effortChoice()), settingText(*model, permissionChoice())));
    if (reply.ok()) co_return;
    const AgentError* error = asAgentError(reply.error());
    if (!error) co_return;
    // What was typed meanwhile stays, after the text that comes back.
    if (draft) draft->restore(text, attachments);
    model->setError(*error);
}

// Waits for a request whose success needs no follow-up here, because the chat's own signals bring
// any change to the screen. The task is moved into the coroutine's frame so that it lives until
// the reply. compact() passes true and reports an agent error; stop() passes false and stays
// silent.
QCoro::Task<void> acknowledged(AppModel* model, QCoro::Task<CallResult<Done>> request,
                               bool showError) {
    auto reply = co_await std::move(request);
    if (reply.ok() || !showError) co_return;
    if (const AgentError* error = asAgentError(reply.error())) model->setError(*error);
}

// Calls `settle` after success and failure alike, since the menu already shows the clicked entry
// and must go back to the chat's own agent when the request was refused. It does nothing if the
// chat is gone before the request starts.
QCoro::Task<void> chooseAgentTask(QPointer<ChatPane> pane, AppModel* model,
                                  QPointer<ClaudeChat> chat, QString name,
                                  std::function<void()> settle) {
    if (!chat) co_return;
    // Named first: g++ 12 destroys a temporary argument of an awaited coroutine call twice.
    std::optional<QString> agent;
    // The empty name is the menu's "Claude" entry and is sent as no agent, not as an agent with an
    // empty name.
    if (!name.isEmpty()) agent = name;
    QCoro::Task<CallResult<Done>> request = model->claude().setAgent(chat, agent);
    auto reply = co_await std::move(request);
    if (!reply.ok())
        if (const AgentError* error = asAgentError(reply.error())) model->setError(*error);
    // The menu shows what the chat carries, chosen or not.
    if (pane) settle();
}

}  // namespace

// Builds the parts that stay for the pane's whole life: the notice, the cards area with its three
// slots, the composer and the overlay. The transcript, the strip and the cards come and go with
// the chat.
ChatPane::ChatPane(AppModel& model, ChatDraft& draft, PlatformServices services, QWidget* parent)
    : QFrame(parent), model_(model), draft_(draft), services_(std::move(services)) {
    setObjectName(QStringLiteral("claudeChatPane"));
    setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    column_ = new QVBoxLayout(this);
    // The margin of 1 leaves the border drawn in paintEvent uncovered by the children.
    column_->setContentsMargins(1, 1, 1, 1);
    column_->setSpacing(0);
    subagentsSlot_ = new QVBoxLayout;
    permissionSlot_ = new QVBoxLayout;
    questionSlot_ = new QVBoxLayout;
    trustNotice_ = new TrustNotice(model_, this);
    column_->addWidget(trustNotice_);
    cards_ = new CardsArea(this);
    for (QVBoxLayout* slot : {subagentsSlot_, permissionSlot_, questionSlot_}) {
        slot->setContentsMargins(0, 0, 0, 0);
        slot->setSpacing(0);
        cards_->column()->addLayout(slot);
    }
    cards_->hide();
    column_->addWidget(cards_);
    composer_ = new ChatComposer(model_, draft_, this);
    column_->addWidget(composer_);
    // Not added to the layout: it covers the pane and gets its size in resizeEvent.
    overlay_ = new DropOverlay(this);

    connect(composer_, &ChatComposer::sendRequested, this, &ChatPane::send);
    connect(composer_, &ChatComposer::stopRequested, this, &ChatPane::stop);
    connect(composer_, &ChatComposer::compactRequested, this, &ChatPane::compact);
    connect(composer_, &ChatComposer::attachRequested, this, &ChatPane::pickAttachments);
    // Needs the composer and the notice, so it comes last. It makes the transcript for the state
    // without a chat, and from here on transcript_ is set, which send() and orderTabs() rely on.
    setChat(nullptr);
}

ChatPane::~ChatPane() = default;

void ChatPane::setChat(ClaudeChat* chat) {
    // Testing transcript_ as well lets the constructor's call through, where the old and the new
    // chat are both null.
    if (transcript_ && chat_ == chat) return;
    // Must come before chat_ is replaced; otherwise signals of the old chat would go on refreshing
    // a pane that shows another one.
    if (chat_) disconnect(chat_, nullptr, this, nullptr);
    chat_ = chat;
    // A transcript belongs to one chat: another chat gets a list of its own.
    delete transcript_;
    // The view goes first, then the model it reads from.
    delete transcriptModel_;
    transcriptModel_ = new ChatTranscriptModel(chat, this);
    transcript_ = new ChatTranscriptView(transcriptModel_, services_, this);
    // Index 0 puts the new list above the notice, and the stretch of 1 gives it the height the
    // other parts leave over.
    column_->insertWidget(0, transcript_, 1);
    composer_->setChat(chat);
    trustNotice_->setChat(chat);
    if (chat_) {
        connect(chat_, &ClaudeChat::stateChanged, this, &ChatPane::updateSpecialist);
        // A first item locks the choice of specialist, so new items matter here as much as a new
        // state does.
        connect(chat_, &ClaudeChat::itemsChanged, this, &ChatPane::updateSpecialist);
        connect(chat_, &ClaudeChat::stateChanged, this, &ChatPane::updateCards);
    }
    // The old list may belong to another repository. With it empty, an unlocked chat has no menu
    // until its own agents arrive.
    agents_.clear();
    updateSpecialist();
    updateCards();
    // A hidden pane loads nothing now, because showEvent asks for the list when the pane appears.
    if (isVisible()) reloadAgents();
}

// Brings the strip and the two cards in line with the chat's state. Each is made when first
// needed, refreshed in place while it lasts and deleted when its part of the state is gone, so the
// pointers double as "is shown" flags. Without a chat the state is empty and all three go.
void ChatPane::updateCards() {
    const ChatState state = chat_ ? chat_->state() : ChatState();
    // Shown before a card comes, so that the card is shown and placed at once.
    const bool anyCard =
        (state.subagents && !state.subagents->isEmpty()) || state.permission || state.question;
    if (anyCard) cards_->show();
    if (state.subagents && !state.subagents->isEmpty()) {
        // Read before the widget is made: showAtOnce is for a new strip alone, and comes after its
        // content is set so that it does not appear empty.
        const bool added = !strip_;
        if (added) {
            strip_ = new SubagentsStrip(this);
            subagentsSlot_->addWidget(strip_);
        }
        strip_->setSubagents(*state.subagents);
        if (added) showAtOnce(strip_);
    } else {
        // A strip that comes back starts open with no detail shown.
        delete strip_;
        strip_ = nullptr;
    }
    if (state.permission) {
        const bool added = !permissionCard_;
        if (added) {
            permissionCard_ = new PermissionCard(model_, this);
            permissionSlot_->addWidget(permissionCard_);
        }
        permissionCard_->setPermission(chat_, *state.permission);
        if (added) showAtOnce(permissionCard_);
    } else {
        delete permissionCard_;
        // Reset along with the delete, so that the next permission builds a new card instead of
        // using a dead pointer.
        permissionCard_ = nullptr;
    }
    if (state.question) {
        const bool added = !questionCard_;
        if (added) {
            questionCard_ = new QuestionCard(model_, this);
            questionSlot_->addWidget(questionCard_);
        }
        questionCard_->setQuestion(chat_, *state.question);
        if (added) showAtOnce(questionCard_);
    } else {
        delete questionCard_;
        questionCard_ = nullptr;
    }
    if (anyCard)
        cards_->placeNow();
    else
        cards_->hide();
    // Runs on every update, because a card made just now would otherwise stand last in the tab
    // order.
    orderTabs();
}

void ChatPane::orderTabs() {
    // The cards are made long after the composer under them: Tab would reach them last.
    chainTabStops({trustNotice_, transcript_, strip_, permissionCard_, questionCard_, composer_});
}

void ChatPane::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    reloadAgents();
}

// The generation goes up even without a chat, so that a load still on its way is dropped. For
// example, with load 4 waiting, a call here makes the current generation 5 and the answer to 4 no
// longer matches.
void ChatPane::reloadAgents() {
    const quint64 generation = ++agentsGeneration_;
    if (!chat_) return;
    loadAgents(QPointer<ChatPane>(this), &model_, chat_->repoId(), generation);
}

// Static, with a QPointer in place of `this`, because the pane may be destroyed during the wait.
QCoro::Task<void> ChatPane::loadAgents(QPointer<ChatPane> pane, AppModel* model,
                                       QString repositoryId, quint64 generation) {
    auto reply = co_await model->claude().agents(repositoryId);
    // Only the latest load sets the list: an answer for an earlier chat is dropped.
    if (!pane || pane->agentsGeneration_ != generation) co_return;
    // A failed load counts as an empty list and is not reported; an unlocked chat then offers no
    // menu.
    pane->agents_ = reply.ok() ? reply.value() : QList<ClaudeAgent>();
    pane->updateSpecialist();
}

// Chooses between three outcomes: a fixed label for a started chat that has an agent, a menu for a
// chat not yet started when agents are known, and nothing otherwise. A started chat without an
// agent thus shows nothing. It runs on each change of state or items, so it returns early wherever
// the present widget still fits.
void ChatPane::updateSpecialist() {
    const ChatState state = chat_ ? chat_->state() : ChatState();
    // A session, an item or a running turn each count as started, and from then on the specialist
    // can't be changed.
    const bool locked = chat_ && (state.sessionId || !chat_->items().isEmpty() || state.running);
    QWidget* next = nullptr;
    if (locked && state.agent) {
        if (specialist_ && specialist_->objectName() == QStringLiteral("claudeAgentLabel") &&
            specialist_->property("agent").toString() == *state.agent)
            return;
        auto* label = new QWidget;
        label->setObjectName(QStringLiteral("claudeAgentLabel"));
        label->setProperty("agent", *state.agent);
        label->setToolTip(
            QStringLiteral("Especialista de este chat. Para usar otro, abre un chat nuevo."));
        label->setAccessibleName(*state.agent);
        auto* row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        const QFont caption = Font::scaled(TextStyle::Caption1, QFont::Normal);
        const QColor secondary = secondaryColor(palette());
        auto* icon = new QLabel(label);
        const int side = symbolSizeForText(caption.pixelSize());
        icon->setPixmap(
            symbolPixmap(QStringLiteral("person.crop.circle.badge.checkmark"), side, secondary));
        row->addWidget(icon);
        auto* name = new QLabel(*state.agent, label);
        // Plain text keeps a name that looks like HTML from being rendered as markup.
        name->setTextFormat(Qt::PlainText);
        name->setFont(caption);
        QPalette faded = name->palette();
        faded.setColor(QPalette::WindowText, secondary);
        name->setPalette(faded);
        row->addWidget(name);
        next = label;
    } else if (!locked && !agents_.isEmpty()) {
        // The first entry carries an empty value, which chooseAgent takes as Claude itself.
        QList<PickerOption> options{{QStringLiteral("Claude"), QString(), {}}};
        for (const ClaudeAgent& agent : agents_) {
            const QString label = agent.source == QStringLiteral("project")
                                      ? agent.name + QStringLiteral(" (repo)")
                                      : agent.name;
            options.append({label, agent.name, agent.description});
        }
        const QString selected = state.agent.value_or(QString());
        if (auto* existing = qobject_cast<MenuPicker*>(specialist_)) {
            // Equal sizes are checked first, since the loop reads both lists with one index.
            // Keeping a menu whose entries are the same spares one the user may have open.
            if (existing->options().size() == options.size()) {
                bool same = true;
                for (qsizetype i = 0; i < options.size() && same; ++i)
                    same = existing->options()[i].label == options[i].label &&
                           existing->options()[i].help == options[i].help;
                if (same) {
                    // With signals on, setting the selection could come back through
                    // selectionChanged and send the chat's own agent as a new choice.
                    const QSignalBlocker quiet(existing);
                    existing->setSelection(selected);
                    return;
                }
            }
        }
        auto* picker = new MenuPicker(QStringLiteral("Especialista"), options, selected, true,
                                      QStringLiteral("person.crop.circle"));
        picker->setObjectName(QStringLiteral("claudeAgent"));
        picker->setToolTip(QStringLiteral(
            "Especialista de Claude Code para este chat (agentes de ~/.claude/agents y del repo)"));
        setControlSize(picker, ControlSize::Small);
        connect(picker, &MenuPicker::selectionChanged, this,
                [this](const QVariant& value) { chooseAgent(value.toString()); });
        next = picker;
    } else if (!specialist_) {
        return;
    }
    if (specialist_) {
        // Out of the pane at once; deleted once the event that got here is done with it.
        specialist_->hide();
        specialist_->setParent(nullptr);
        specialist_->deleteLater();
    }
    specialist_ = next;
    composer_->setSpecialist(next);
}

void ChatPane::chooseAgent(const QString& name) {
    if (!chat_) return;
    QPointer<ChatPane> pane(this);
    // The callback reads the chat's state again instead of using `name`, so a refused choice falls
    // back to the earlier agent. By then the menu may have turned into the label or be gone; the
    // cast gives null in both cases and nothing is set.
    chooseAgentTask(pane, &model_, chat_, name, [pane] {
        if (!pane) return;
        if (auto* picker = qobject_cast<MenuPicker*>(pane->specialist_)) {
            const QSignalBlocker quiet(picker);
            picker->setSelection(pane->chat_ ? pane->chat_->state().agent.value_or(QString())
                                             : QString());
        }
    });
}

void ChatPane::send() {
    if (!chat_) return;
    // Attachments alone are not sent: a draft needs some text that is not blank.
    if (draft_.text().trimmed().isEmpty()) return;
    auto [text, attachments] = draft_.take();
    transcript_->followEnd();
    sendMessage(&model_, QPointer<ChatDraft>(&draft_), chat_->id(), text.trimmed(), attachments);
}

void ChatPane::compact() {
    if (!chat_) return;
    acknowledged(&model_, model_.claude().compact(chat_), true);
}

void ChatPane::stop() {
    if (!chat_) return;
    acknowledged(&model_, model_.claude().stop(chat_), false);
}

// The picker is an optional service, and without it the request does nothing. An empty choice
// leaves the draft as it is.
void ChatPane::pickAttachments() {
    if (!services_.pickItems) return;
    const QList<QUrl> chosen = services_.pickItems(window(), kPickMessage);
    if (!chosen.isEmpty()) draft_.add(chosen);
}

void ChatPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on whole pixels: in a pane 100 wide it runs
    // from 0.5 to 99.5, and its stroke covers exactly the first and the last column.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(lvCard(palette()));
    painter.setPen(QPen(withOpacity(palette().color(QPalette::Text), 0.07), 1));
    painter.drawRoundedRect(shape, 10, 10);
}

void ChatPane::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    overlay_->setGeometry(rect());
}

void ChatPane::setDropping(bool dropping) {
    dropping_ = dropping;
    overlay_->setVisible(dropping);
    // Transcripts and cards made after the overlay are stacked above it, so it has to be raised
    // each time it is shown.
    if (dropping) overlay_->raise();
}

void ChatPane::dragEnterEvent(QDragEnterEvent* event) {
    // An ignored enter event refuses the drag, so no drop follows and the frame stays hidden.
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    setDropping(true);
}

void ChatPane::dragLeaveEvent(QDragLeaveEvent* event) {
    QFrame::dragLeaveEvent(event);
    setDropping(false);
}

void ChatPane::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the frame has to be taken away here too,
    // before the early return.
    setDropping(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return event->ignore();
    draft_.add(urls);
    event->acceptProposedAction();
}

}  // namespace lumvane::app
