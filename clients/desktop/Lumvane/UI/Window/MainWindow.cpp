#include "Lumvane/UI/Window/MainWindow.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/FocusKeeper.h"
#include "Lumvane/UI/Look/FocusRing.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/SettingsRequest.h"
#include "Lumvane/UI/Repository/CommitDrafts.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/AppMenus.h"
#include "Lumvane/UI/Window/BackupNotice.h"
#include "Lumvane/UI/Window/CloneSheet.h"
#include "Lumvane/UI/Window/ErrorAlert.h"
#include "Lumvane/UI/Window/PreviewSheet.h"
#include "Lumvane/UI/Window/ProgressBanner.h"
#include "Lumvane/UI/Window/RepoToolbar.h"
#include "Lumvane/UI/Window/SettingsNoticeBoxes.h"
#include "Lumvane/UI/Window/Sidebar.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace lumvane::app {

namespace {

// A text field that takes typing: Escape there belongs to the field.
bool isEditableText(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    return false;
}

// Follows the text scale: large controls from factor 1.3 up, regular below.
void followTextScaleControls(QWidget* widget) {
    const auto apply = [widget] {
        setControlSize(widget, TextScale::shared().largeControls() ? ControlSize::Large
                                                                   : ControlSize::Regular);
    };
    apply();
    QObject::connect(&TextScale::shared(), &TextScale::factorChanged, widget, apply);
}

// Shows a window-modal dialog that deletes itself once closed.
void present(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Closes a dialog without waiting; its own close handling runs.
template <class T>
void dismiss(QPointer<T>& dialog) {
    QPointer<T> closing = dialog;
    dialog = nullptr;
    if (closing) closing->close();
}

}  // namespace

DetailPane::DetailPane(QWidget* parent) : QWidget(parent), keeper_(new FocusKeeper(this)) {
    setObjectName(QStringLiteral("detailPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void DetailPane::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content_) layout()->addWidget(content_);
}

bool DetailPane::focusNextPrevChild(bool next) {
    // The window's own focus: while a sheet has the keyboard, a control disabled under it
    // hands its place over here too.
    QWidget* focused = window()->focusWidget();
    if (focused && isAncestorOf(focused) && (!focused->isEnabled() || !focused->isVisible()) &&
        keeper_->keepFrom(focused))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void DetailPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), lvBackground(palette()));
}

MainWindow::MainWindow(ViewEnvironment environment, AppActivity& activity, WindowOptions options,
                       QWidget* parent)
    : QMainWindow(parent),
      environment_(std::move(environment)),
      chatDraft_(new ChatDraft(this)),
      activity_(activity),
      options_(options),
      splitter_(new QSplitter(Qt::Horizontal)),
      sidebar_(new Sidebar(environment_.model, environment_.services)),
      detail_(new DetailPane(nullptr)),
      toolBar_(new QToolBar(QStringLiteral("Repositorio"), this)),
      banner_(new ProgressBanner(environment_.model)),
      backupNotice_(new BackupNotice(environment_.model, environment_.services)),
      menus_(nullptr),
      announcement_(new QLabel),
      leaveSettings_(new QShortcut(QKeySequence(Qt::Key_Escape), this)) {
    environment_.chatDraft = chatDraft_;
    environment_.commitDrafts = new CommitDrafts(this);
    setObjectName(QStringLiteral("mainWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(980, 620);
    resize(1100, 720);
    AppModel& model = environment_.model;

    // The sidebar and the detail pane; the sidebar keeps its width when the window grows.
    sidebar_->setMinimumWidth(200);
    sidebar_->setMaximumWidth(280);
    splitter_->setObjectName(QStringLiteral("mainSplitter"));
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({220, width() - 220});
    setControlSize(splitter_, ControlSize::Large);
    followTextScaleControls(sidebar_);
    followTextScaleControls(detail_);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(splitter_, 1);
    column->addWidget(backupNotice_);
    column->addWidget(banner_, 0, Qt::AlignHCenter);
    // Announcements for assistive technology: a label nobody sees.
    announcement_->setObjectName(QStringLiteral("announcement"));
    announcement_->setTextFormat(Qt::PlainText);
    announcement_->setFixedSize(1, 1);
    column->addWidget(announcement_);
    setCentralWidget(central);

    toolBar_->setObjectName(QStringLiteral("repositoryToolBar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->toggleViewAction()->setVisible(false);
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolBar_->addWidget(new RepoToolbar(model));
    addToolBar(Qt::TopToolBarArea, toolBar_);

    menus_ =
        new AppMenus(menuBar(), this, environment_,
                     {[this] { emit newWindowRequested(); }, [this] { emit quitRequested(); }});
    // The menu bar and its menus follow the text size like every other text of the window.
    followScaledFont(menuBar(), TextStyle::Body);
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) followScaledFont(menu, TextStyle::Body);

    // Only while the settings show, so that Escape stays with every other screen's controls.
    leaveSettings_->setObjectName(QStringLiteral("leaveSettings"));
    leaveSettings_->setContext(Qt::WindowShortcut);
    connect(leaveSettings_, &QShortcut::activated, this, [this] {
        // Escape in a field being typed into stays there: leaving would drop what was typed
        // and not yet saved.
        if (isEditableText(QApplication::focusWidget())) return;
        environment_.model.setScreen(screenBeforeSettings_);
        // The keyboard goes along to the screen shown, not to wherever the settings left it.
        focusDetail();
    });

    connect(&model, &AppModel::startupErrorChanged, this, &MainWindow::updateDetail);
    connect(&model, &AppModel::screenChanged, this, &MainWindow::followScreen);
    connect(&model, &AppModel::repoLoadingChanged, this, &MainWindow::updateDetail);
    connect(&model, &AppModel::repoChanged, this, [this] {
        const auto shownRepo = [this] { return shownKey_ ? std::get<1>(*shownKey_) : QString(); };
        const QString before = shownRepo();
        updateDetail();
        updateTitle();
        // A repository just opened: the keyboard starts on its screen, not on the row or menu
        // that opened it (which may be gone with the previous screen).
        if (environment_.model.repo() && shownRepo() != before) {
            focusOnOpenedScreen_ = true;
            followOpenedFocus();
        }
    });
    connect(&model, &AppModel::pendingChanged, this, &MainWindow::followPending);
    connect(&model, &AppModel::showCloneChanged, this, &MainWindow::followClone);
    connect(&model, &AppModel::showPublishChanged, this, &MainWindow::followPublish);
    connect(&model, &AppModel::errorChanged, this, &MainWindow::followError);
    connect(&activity_, &AppActivity::becameActive, this,
            [this] { refreshOnActivation(&environment_.model); });

    new FocusRingTracker(this);
    new SettingsNoticeBoxes(this, SettingsNotices::shared());

    statusTimer_.setSingleShot(true);
    statusTimer_.setTimerType(Qt::PreciseTimer);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::statusTick);

    updateDetail();
    updateTitle();
    followPending();
    followClone();
    followPublish();
    followError();
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (started_) return;
    started_ = true;
    statusTimer_.start(options_.statusPeriod);
    start(this);
}

QCoro::Task<void> MainWindow::start(QPointer<MainWindow> window) {
    co_await window->environment_.model.start();
}

QCoro::Task<void> MainWindow::retry(QPointer<MainWindow> window) {
    AppModel& model = window->environment_.model;
    model.clearStartupError();
    co_await model.start();
}

void MainWindow::followScreen() {
    const Screen screen = environment_.model.screen();
    if (screen != Screen::Settings) screenBeforeSettings_ = screen;
    updateDetail();
}

void MainWindow::updateDetail() {
    const AppModel& model = environment_.model;
    const DetailScreen screen =
        detailScreenFor(model.startupError().has_value(), model.screen(), model.repo().has_value());
    // Until the repository's first refresh lands its screens would draw an empty repository.
    const bool loading = model.repoLoading() && showsRepositoryState(screen);
    std::tuple key{screen, model.repo() ? model.repo()->id : QString(),
                   model.startupError().value_or(QString()), loading};
    if (shownKey_ == key) return;
    shownKey_ = key;
    shown_ = screen;
    leaveSettings_->setEnabled(screen == DetailScreen::Settings);
    detail_->setContent(screen == DetailScreen::StartupError
                            ? makeStartupErrorScreen(*model.startupError())
                        : loading ? makeLoadingScreen(detail_)
                                  : makeScreen(screen, environment_, detail_));
    followOpenedFocus();
}

void MainWindow::followOpenedFocus() {
    // The loading page has nothing to focus: wait for the screen that replaces it.
    if (!focusOnOpenedScreen_ || !shownKey_ || std::get<3>(*shownKey_)) return;
    focusOnOpenedScreen_ = false;
    focusDetail();
}

void MainWindow::focusDetail() {
    // The screen's widgets are shown by its layout on the next turn of the event loop.
    QTimer::singleShot(0, this, [pane = QPointer<QWidget>(detail_)] {
        if (!pane) return;
        for (QWidget* next = pane->nextInFocusChain(); next && next != pane;
             next = next->nextInFocusChain()) {
            if (!pane->isAncestorOf(next)) continue;
            if (next->isVisibleTo(pane) && next->isEnabled() &&
                next->focusPolicy() & Qt::TabFocus) {
                next->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    });
}

QWidget* MainWindow::makeStartupErrorScreen(const QString& error) {
    auto* screen = new EmptyState(QStringLiteral("Git no está disponible"),
                                  QStringLiteral("exclamationmark.triangle"), error, detail_);
    screen->setObjectName(QStringLiteral("startupError"));
    auto* retryButton = new QPushButton(QStringLiteral("Reintentar"), screen);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    connect(retryButton, &QPushButton::clicked, this, [this] { retry(this); });
    screen->addControl(retryButton);
    return screen;
}

void MainWindow::updateTitle() {
    const auto& repo = environment_.model.repo();
    // A folder's name shows its direction controls instead of reordering the title.
    setWindowTitle(repo ? visibleControls(repo->name) : QStringLiteral("Inicio"));
    toolBar_->setVisible(repo.has_value());
}

void MainWindow::followPending() {
    AppModel& model = environment_.model;
    const auto& pending = model.pending();
    if (preview_ && (!pending || pending->id != preview_->property("pendingId").toUuid())) {
        dismiss(preview_);
    }
    if (!pending || preview_) return;
    preview_ = new PreviewSheet(model, *pending, this);
    preview_->setProperty("pendingId", pending->id);
    present(preview_);
}

void MainWindow::followClone() {
    AppModel& model = environment_.model;
    if (!model.showClone()) {
        dismiss(clone_);
        return;
    }
    if (clone_) return;
    clone_ = new CloneSheet(model, environment_.services, this);
    present(clone_);
}

void MainWindow::followPublish() {
    AppModel& model = environment_.model;
    if (!model.showPublish()) {
        dismiss(publish_);
        return;
    }
    if (publish_) return;
    publish_ = makePublishSheet(environment_, this);
    QDialog* sheet = publish_;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (publish_ != sheet) return;
        publish_ = nullptr;
        environment_.model.setShowPublish(false);
    });
    present(sheet);
}

void MainWindow::setAiAnswer(std::optional<QString> answer) {
    aiAnswer_ = std::move(answer);
    dismiss(answer_);
    if (!aiAnswer_) return;
    answer_ = new AIAnswerSheet(*aiAnswer_, environment_.services, this);
    AIAnswerSheet* sheet = answer_;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (answer_ != sheet) return;
        answer_ = nullptr;
        aiAnswer_.reset();
    });
    present(sheet);
}

void MainWindow::followError() {
    AppModel& model = environment_.model;
    const auto& error = model.error();
    if (alert_ && (!error || *error != alert_->error())) dismiss(alert_);
    if (!error || alert_) return;
    alert_ = new ErrorAlert(*error, model.aiConfigured(), this);
    alert_->offerLockRemoval(options_.lockOfferAge);
    ErrorAlert* alert = alert_;
    // The button comes without a word to whoever does not see it come.
    connect(alert, &ErrorAlert::lockRemovalOffered, this,
            [this] { environment_.model.announce(QStringLiteral("Ya puedes quitar el bloqueo")); });
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (alert_ != alert) return;
        alert_ = nullptr;
        const bool explanation = alert->explanationAsked();
        const std::optional<QString> section = alert->settingsAsked();
        std::optional<BlockingLock> lock = alert->lockRemovalAsked();
        AgentError shown = alert->error();
        environment_.model.setError(std::nullopt);
        if (explanation) explain(this, std::move(shown));
        // The screen left behind keeps what was typed there (the commit message is the window's).
        if (section) openSettingsAt(environment_.model, *section);
        if (lock) confirmLockRemoval(std::move(*lock), shown.processes);
    });
    present(alert);
}

void MainWindow::confirmLockRemoval(BlockingLock lock, const QList<BusyProcess>& processes) {
    dismiss(lockRemoval_);
    lockRemoval_ = new LockRemovalConfirmation(std::move(lock), processes, this);
    LockRemovalConfirmation* dialog = lockRemoval_;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (lockRemoval_ == dialog) lockRemoval_ = nullptr;
        if (dialog->confirmed()) removeLock(this, dialog->lock());
    });
    present(dialog);
}

QCoro::Task<void> MainWindow::removeLock(QPointer<MainWindow> window, BlockingLock lock) {
    // A refusal (the file changed, or is open) comes back as the model's error; an action that
    // could be sent again as it was has run again, and shows its own outcome.
    const LockRemovalOutcome outcome =
        co_await window->environment_.model.removeLock(std::move(lock));
    if (!window || outcome != LockRemovalOutcome::Removed) co_return;
    window->noteLockRemoved();
}

void MainWindow::noteLockRemoved() {
    dismiss(lockRemoved_);
    lockRemoved_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Bloqueo quitado"),
                                   QStringLiteral("Bloqueo quitado"), QMessageBox::NoButton, this);
    lockRemoved_->setObjectName(QStringLiteral("lockRemovedNote"));
    lockRemoved_->setWindowModality(Qt::WindowModal);
    lockRemoved_->setTextFormat(Qt::PlainText);
    lockRemoved_->setInformativeText(QStringLiteral("Vuelve a intentar lo que estabas haciendo."));
    QAbstractButton* ok =
        lockRemoved_->addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    lockRemoved_->setDefaultButton(qobject_cast<QPushButton*>(ok));
    lockRemoved_->setEscapeButton(ok);
    QMessageBox* note = lockRemoved_;
    connect(note, &QDialog::finished, this, [this, note] {
        if (lockRemoved_ == note) lockRemoved_ = nullptr;
    });
    present(note);
}

QCoro::Task<void> MainWindow::explain(QPointer<MainWindow> window, AgentError error) {
    // The model's explanation runs its own runner: a failure comes back as the model's error.
    std::optional<QString> answer = co_await window->environment_.model.explainError(error);
    if (window) window->setAiAnswer(std::move(answer));
}

QCoro::Task<void> MainWindow::refreshOnActivation(AppModel* model) {
    co_await model->refresh();
}

void MainWindow::statusTick() {
    if (!activity_.isActive()) {
        statusTimer_.start(options_.statusPeriod);
        return;
    }
    refreshStatus(this);
}

QCoro::Task<void> MainWindow::refreshStatus(QPointer<MainWindow> window) {
    co_await window->environment_.model.refreshStatus();
    // The next wait starts once this refresh is over, so they never overlap.
    if (window) window->statusTimer_.start(window->options_.statusPeriod);
}

void MainWindow::postAnnouncement(const QString& text) {
    announcement_->setText(text);
    QAccessibleEvent event(announcement_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace lumvane::app
