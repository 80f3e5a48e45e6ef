/*
 * Picks the coding screen's page from Claude's status and the open repository, building the larger
 * pages when first needed and keeping them. Signals drive it: updateContent() chooses the page and
 * updateChat() fills the middle column. A new screen or another repository starts an entry, which
 * configures Claude if there is no status yet, lets go of a chat from another repository and then
 * loads the sessions. Two counters, one for entries and one for session loads, let a coroutine
 * find out after a wait that a newer one has replaced it.
 */
#include "Lumvane/UI/Code/CodeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Lumvane/AppModel.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ChatList.h"
#include "Lumvane/UI/Code/ChatListModel.h"
#include "Lumvane/UI/Code/ChatPane.h"
#include "Lumvane/UI/Code/CodeChangesColumn.h"
#include "Lumvane/UI/Code/CodeColumns.h"
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TabOrder.h"
#include "Lumvane/UI/Parts/AnswerMarkdown.h"
#include "Lumvane/UI/Parts/SettingsRequest.h"
#include "Lumvane/UI/Parts/Spinner.h"

namespace lumvane::app {

namespace {

std::optional<QString> repoKey(const AppModel& model) {
    return model.repo() ? std::optional<QString>(model.repo()->id) : std::nullopt;
}

}  // namespace

// The environment's draft is used when there is one, else a draft owned here. draft_ reads
// ownDraft_, so ownDraft_ must be declared before it: members are initialised in the order of
// declaration.
CodeView::CodeView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      model_(environment.model),
      ownDraft_(environment.chatDraft ? nullptr : std::make_unique<ChatDraft>()),
      draft_(environment.chatDraft ? environment.chatDraft : ownDraft_.get()),
      pages_(new QStackedLayout(this)),
      empty_(new QWidget(this)) {
    setObjectName(QStringLiteral("codeView"));
    pages_->addWidget(empty_);

    ClaudeStore& store = model_.claude();
    connect(&store, &ClaudeStore::statusChanged, this, &CodeView::updateContent);
    connect(&store, &ClaudeStore::chatsChanged, this, &CodeView::updateChat);
    connect(&model_, &AppModel::repoChanged, this, &CodeView::repoChanged);
    connect(&model_, &AppModel::codeChatIdChanged, this, &CodeView::updateChat);
    updateContent();
    // Set before the entry starts, so a repoChanged for the same repository does not start a
    // second one.
    entryKey_ = repoKey(model_);
    startEntry();
}

// Left to the QWidget destructor, the pane would be deleted after this class's members, and so
// after ownDraft_.
CodeView::~CodeView() {
    // The pane goes before the draft it writes into.
    delete pane_;
    pane_ = nullptr;
}

// The order matters: a missing status or an unavailable Claude is reported even when no repository
// is open.
CodeView::Content CodeView::content() const {
    const auto& status = model_.claude().status();
    if (!status) return Content::Checking;
    if (!status->available) return Content::Unavailable;
    if (!model_.repo()) return Content::Nothing;
    return Content::Columns;
}

ClaudeChat* CodeView::chat() const {
    const auto& id = model_.codeChatId();
    // An id the store does not list gives null, just like no id, and updateChat() then shows the
    // placeholder.
    return id ? model_.claude().chats().value(*id) : nullptr;
}

void CodeView::updateContent() {
    // Stays the choice for Content::Nothing. The page functions return the existing page when it
    // was built before, so this can run on each signal.
    QWidget* page = empty_;
    switch (content()) {
        case Content::Checking:
            page = checkingPage();
            break;
        case Content::Unavailable:
            page = unavailablePage();
            break;
        case Content::Nothing:
            break;
        case Content::Columns:
            page = columnsPage();
            break;
    }
    pages_->setCurrentWidget(page);
}

QWidget* CodeView::checkingPage() {
    if (checking_) return checking_;
    checking_ = new QWidget(this);
    checking_->setObjectName(QStringLiteral("claudeChecking"));
    auto* column = new QVBoxLayout(checking_);
    column->addStretch(1);
    auto* spinner = new Spinner(ControlSize::Regular, checking_);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("Comprobando Claude Code…"), checking_);
    label->setTextFormat(Qt::PlainText);
    followScaledFont(label, TextStyle::Body);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    pages_->addWidget(checking_);
    return checking_;
}

QWidget* CodeView::unavailablePage() {
    if (unavailablePage_) return unavailablePage_;
    unavailablePage_ = new QWidget(this);
    auto* column = new QVBoxLayout(unavailablePage_);
    unavailable_ =
        new EmptyState(QStringLiteral("Claude Code no está disponible"), QStringLiteral("terminal"),
                       QStringLiteral(" "), unavailablePage_);
    unavailable_->setObjectName(QStringLiteral("claudeUnavailable"));
    QLabel* description = unavailable_->descriptionLabel();
    description->setTextFormat(Qt::RichText);
    description->setText(answerHtml(
        QStringLiteral("Instala Claude Code (") + kInstallPage +
        QStringLiteral(") e inicia sesión en la terminal con `claude`. Si está en otra ruta, "
                       "indícala en Ajustes › Claude Code.")));
    // A screen reader gets the text without the markup.
    description->setAccessibleName(answerPlainText(description->text()));
    // With this on, QLabel would open links itself and not emit linkActivated, passing by the
    // environment's openUrl.
    description->setOpenExternalLinks(false);
    description->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(description, &QLabel::linkActivated, this, [this](const QString& link) {
        if (environment_.services.openUrl) environment_.services.openUrl(QUrl(link));
    });

    auto* retryButton = new QPushButton(QStringLiteral("Reintentar"), unavailable_);
    retryButton->setObjectName(QStringLiteral("claudeRetry"));
    auto* settings = new QPushButton(QStringLiteral("Abrir Ajustes"), unavailable_);
    settings->setObjectName(QStringLiteral("claudeOpenSettings"));
    for (QPushButton* button : {retryButton, settings}) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        unavailable_->addControl(button);
    }
    connect(retryButton, &QPushButton::clicked, this, [this] { retry(&model_); });
    connect(settings, &QPushButton::clicked, this,
            [this] { openSettingsAt(model_, QStringLiteral("Claude Code")); });
    column->addWidget(unavailable_);
    pages_->addWidget(unavailablePage_);
    return unavailablePage_;
}

// Works with the model pointer alone, so it touches nothing of the view after the wait.
QCoro::Task<void> CodeView::retry(AppModel* model) {
    // The new status redraws the screen; the sessions wait for the next entry.
    co_await model->configureClaude();
}

QWidget* CodeView::columnsPage() {
    if (columns_) {
        // updateContent() also runs when the repository changes, and this is how the existing chat
        // list learns of the new one.
        if (chatList_) chatList_->rows().setRepoId(model_.repo() ? model_.repo()->id : QString());
        return columns_;
    }
    columns_ = new QWidget(this);
    columns_->setObjectName(QStringLiteral("codeColumns"));
    auto* row = new QHBoxLayout(columns_);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(12);

    chatList_ = new ChatList(
        model_, model_.repo() ? model_.repo()->id : QString(), [this] { loadSessions(); },
        columns_);
    // Sessions may have arrived before the columns existed; fetchSessions() keeps them in
    // sessions_ for this moment.
    chatList_->rows().setSessions(sessions_);
    row->addWidget(chatList_);

    middle_ = new QStackedWidget(columns_);
    middle_->setObjectName(QStringLiteral("codeMiddle"));
    placeholder_ = new EmptyState(
        QStringLiteral("Programar con Claude"), QStringLiteral("sparkles"),
        QStringLiteral("Empieza un chat nuevo o retoma uno anterior. Claude trabaja en la carpeta "
                       "de este repositorio; los cambios aparecen a la derecha y luego haces "
                       "commit desde Lumvane."),
        middle_);
    placeholder_->setObjectName(QStringLiteral("claudePlaceholder"));
    middle_->addWidget(placeholder_);
    row->addWidget(middle_, 1);

    changes_ = new CodeChangesColumn(environment_, columns_);
    row->addWidget(changes_);

    pages_->addWidget(columns_);
    applyWidths();
    // Chat signals that came before middle_ existed were ignored, so a chat that is already
    // selected is picked up here.
    updateChat();
    return columns_;
}

void CodeView::updateChat() {
    // The columns are not built yet; columnsPage() calls this again once they are.
    if (!middle_) return;
    ClaudeChat* shown = chat();
    if (!shown) {
        // The pane is emptied but kept, and the next chat uses it again.
        if (pane_) pane_->setChat(nullptr);
        middle_->setCurrentWidget(placeholder_);
        return;
    }
    if (!pane_) {
        pane_ = new ChatPane(model_, *draft_, environment_.services, middle_);
        pane_->setObjectName(QStringLiteral("claudeChatPane"));
        middle_->addWidget(pane_);
    }
    // chatsChanged can fire while the same chat stays selected; the pane is then left as it is.
    if (pane_->chat() != shown) pane_->setChat(shown);
    // The pane and its transcript are made after the changes column: Tab goes left to right
    // all the same.
    chainTabStops({chatList_, middle_, changes_});
    middle_->setCurrentWidget(pane_);
}

void CodeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidths();
}

void CodeView::applyWidths() {
    // The chat list and the changes column are made along with columns_, so this one test covers
    // them too.
    if (!columns_) return;
    // columnWidths() expects the width inside the margins, so both insets come off first. The
    // middle gets the rest through its stretch of 1.
    const ColumnWidths widths = columnWidths(width() - 2 * kInset);
    chatList_->setFixedWidth(widths.chatList);
    changes_->setFixedWidth(widths.changes);
}

void CodeView::repoChanged() {
    const std::optional<QString> key = repoKey(model_);
    // Runs even when the id is unchanged; only a different id goes on to start a new entry.
    updateContent();
    if (key == entryKey_) return;
    entryKey_ = key;
    startEntry();
}

void CodeView::startEntry() {
    // A new key stops the running entry at its next step and drops its answers.
    const quint64 generation = ++entryGeneration_;
    enter(QPointer<CodeView>(this), &model_, generation);
}

QCoro::Task<void> CodeView::enter(QPointer<CodeView> view, AppModel* model, quint64 generation) {
    // With a status at hand there is no wait, so the view needs no check before it is used below.
    if (!model->claude().status()) {
        co_await model->configureClaude();
        // If this entry holds 3 and a repository change has raised the counter to 4, it ends here
        // and leaves the rest to the newer entry.
        if (!view || view->entryGeneration_ != generation) co_return;
    }
    if (const auto& chatId = model->codeChatId()) {
        const ClaudeChat* selected = model->claude().chats().value(*chatId);
        const std::optional<QString> chatRepo =
            selected ? std::optional<QString>(selected->repoId()) : std::nullopt;
        // A selected id the store does not list counts as having no repository: it is cleared when
        // a repository is open and kept when none is.
        if (chatRepo != repoKey(*model)) model->setCodeChatId(std::nullopt);
    }
    view->loadSessions();
}

void CodeView::loadSessions() {
    // Counted apart from the entries, so reloading the sessions from the chat list does not stop
    // an entry that is still running.
    const quint64 generation = ++sessionsGeneration_;
    fetchSessions(QPointer<CodeView>(this), &model_, generation);
}

QCoro::Task<void> CodeView::fetchSessions(QPointer<CodeView> view, AppModel* model,
                                          quint64 generation) {
    // Stays empty without a repository, without an available Claude or when the request fails, and
    // the old sessions are then replaced by none.
    QList<ClaudeSession> sessions;
    const auto& status = model->claude().status();
    if (model->repo() && status && status->available) {
        // A copy, because the model may open another repository during the wait.
        const QString repositoryId = model->repo()->id;
        auto listed = co_await model->claude().sessions(repositoryId);
        if (listed.ok()) sessions = std::move(listed).value();
    }
    // Drops the answer of an older request, which could otherwise overwrite newer sessions by
    // arriving late.
    if (!view || view->sessionsGeneration_ != generation) co_return;
    // Kept even without a chat list, so that columns built later can show them.
    view->sessions_ = sessions;
    if (view->chatList_) view->chatList_->rows().setSessions(std::move(sessions));
}

}  // namespace lumvane::app
