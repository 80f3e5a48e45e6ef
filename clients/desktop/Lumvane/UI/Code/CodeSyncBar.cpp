/*
 * Lays out the commit, pull, push and publish buttons and derives their state from the model in
 * one place, refresh(). That runs at the end of the constructor and again on five of the model's
 * signals. A click calls the commit callback or starts a coroutine on the model; no result is
 * handled here, and the buttons follow when the model signals a change.
 */
#include "Lumvane/UI/Code/CodeSyncBar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Code/WrappingRow.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Parts/PublishButton.h"

namespace lumvane::app {

namespace {

// The model refuses the pull itself while a chat of the repository works.
QCoro::Task<void> pullNow(AppModel* model) {
    co_await model->pull();
}

QCoro::Task<void> pushNow(AppModel* model) {
    co_await model->push();
}

}  // namespace

CodeSyncBar::CodeSyncBar(AppModel& model, std::function<void()> openCommit, QWidget* parent)
    : QWidget(parent), model_(model), openCommit_(std::move(openCommit)) {
    setObjectName(QStringLiteral("codeSyncBar"));
    setControlSize(this, ControlSize::Small);
    // Pull, Push and the publish button share one widget, so the wrapping row can move them
    // together.
    auto* remoteGroup = new QWidget;
    auto* remote = new QHBoxLayout(remoteGroup);
    remote->setContentsMargins(0, 0, 0, 0);
    remote->setSpacing(8);

    commit_ = new QPushButton(QStringLiteral("Commit…"));
    commit_->setObjectName(QStringLiteral("codeCommit"));
    commit_->setAutoDefault(false);
    auto* prominent = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
    // setStyle() does not take ownership; the parent makes the style go away with the button.
    prominent->setParent(commit_);
    commit_->setStyle(prominent);
    setButtonSymbol(commit_, QStringLiteral("checkmark"), Qt::white);
    connect(commit_, &QPushButton::clicked, this, &CodeSyncBar::openCommit);

    pull_ = new QPushButton(QStringLiteral("Pull"), remoteGroup);
    pull_->setObjectName(QStringLiteral("codePull"));
    pull_->setAutoDefault(false);
    setButtonSymbol(pull_, QStringLiteral("arrow.down"));
    connect(pull_, &QPushButton::clicked, this, &CodeSyncBar::pull);

    push_ = new QPushButton(QStringLiteral("Push"), remoteGroup);
    push_->setObjectName(QStringLiteral("codePush"));
    push_->setAutoDefault(false);
    push_->setToolTip(QStringLiteral("Enviar tus commits al servidor"));
    setButtonSymbol(push_, QStringLiteral("arrow.up"));
    connect(push_, &QPushButton::clicked, this, &CodeSyncBar::push);

    publish_ = new PublishButton(model_, true, remoteGroup);
    publish_->setFollowsWorking(true);
    publish_->setAutoDefault(false);

    remote->addWidget(pull_);
    remote->addWidget(push_);
    remote->addWidget(publish_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    row_ = new WrappingRow(commit_, remoteGroup, 8);
    column->addWidget(row_);

    // The list has a single element type, so a signal with other parameters cannot be added to it
    // and needs its own connect().
    for (auto signal :
         {&AppModel::statusChanged, &AppModel::remotesChanged, &AppModel::conflictsChanged,
          &AppModel::workingChanged, &AppModel::claudeWorkingChanged})
        connect(&model_, signal, this, &CodeSyncBar::refresh);
    refresh();
}

bool CodeSyncBar::clean(const AppModel& model) {
    // Says nothing about changed files: a status can list files and still pass. refresh() asks for
    // both before it enables Commit.
    return model.status() && model.status()->state == RepoState::Clean &&
           model.conflicts().isEmpty();
}

QString CodeSyncBar::pushLabel(const AppModel& model) {
    const auto& status = model.status();
    // Three commits ahead give "Push (3)"; zero or no status gives the plain label.
    if (status && status->ahead > 0) return QStringLiteral("Push (%1)").arg(status->ahead);
    return QStringLiteral("Push");
}

void CodeSyncBar::refresh() {
    const auto& status = model_.status();
    const bool hasFiles = status && !status->files.isEmpty();
    const bool clean = CodeSyncBar::clean(model_);
    const bool claude = model_.claudeWorking();
    const bool working = model_.working();

    commit_->setEnabled(hasFiles && clean && !claude && !working);
    // A working Claude is named first, even when there is also a merge or a conflict.
    commit_->setToolTip(
        claude  ? QStringLiteral("Espera a que Claude termine para hacer commit")
        : clean ? QStringLiteral("Commit de todos los cambios")
                : QStringLiteral("Hay una fusión o conflictos: termínala en Cambios o Conflictos"));

    // Needs an upstream to pull from; changed files or a merge do not disable the button here.
    pull_->setEnabled(!claude && !working && status && status->upstream);
    pull_->setToolTip(
        claude ? QStringLiteral("Claude está trabajando: el pull podría pisar sus cambios")
               : QStringLiteral("Traer cambios del servidor"));

    // A repository without a remote is offered publishing in Push's place.
    const bool publishing = model_.remotes().isEmpty();
    // Exactly one of the two is shown, so they can share the place in the row.
    push_->setVisible(!publishing);
    publish_->setVisible(publishing);
    push_->setText(pushLabel(model_));
    // A branch without an upstream can be pushed even with ahead at 0; with an upstream there must
    // be at least one commit to send.
    push_->setEnabled(!working && status &&
                      (status->ahead > 0 || status->sync == SyncState::NoUpstream));
}

bool CodeSyncBar::wrapped() const {
    return row_->wrapped();
}

void CodeSyncBar::openCommit() {
    // Calling an empty std::function would throw, so a bar made without a callback ignores the
    // click.
    if (openCommit_) openCommit_();
}

void CodeSyncBar::pull() {
    // QCoro starts the coroutine at once and lets it run on after the returned task is dropped, so
    // the click handler does not wait.
    pullNow(&model_);
}

void CodeSyncBar::push() {
    pushNow(&model_);
}

}  // namespace lumvane::app
