/*
 * Keeps the application model's values and tells the rest of the program about changes through Qt
 * signals. Many setters compare first through `assign` and signal only on a difference; the ones
 * for the pending preview, hello, summaries, status and remote health replace the value and signal
 * regardless. `claudeWorking` and `localBranches` are computed at each call from other members, so
 * the constructor chains their change signals to those of their inputs. The model also owns the
 * agent client and the chat store built on it.
 */
#include <algorithm>

#include "Lumvane/AppModel.h"
#include "Lumvane/SettingsKeys.h"

namespace lumvane::app {

namespace {

// Stores the value and says whether it differed from the stored one.
template <class T>
bool assign(T& stored, T value) {
    // T needs an equality operator. Two empty optionals compare equal, so clearing an error that
    // is already clear sends no signal.
    if (stored == value) return false;
    stored = std::move(value);
    return true;
}

}  // namespace

// A setting without a readable value falls back to off or to an empty path. Members are
// initialised in the order the class declares them, so `settings_` has to be declared before the
// two values read from it.
AppModel::AppModel(AppModelOptions options, QObject* parent)
    : QObject(parent),
      options_(options),
      claudeEnabled_(settings_.readBool(settings_keys::kClaudeEnabled).get().value_or(false)),
      claudePath_(settings_.readText(settings_keys::kClaudePath).get().value_or(QString())) {
    agent_ = std::make_unique<AgentClient>();
    // The store keeps a reference to the client, so the client is created first.
    claude_ = std::make_unique<ClaudeStore>(*agent_);

    // A single-shot timer fires once per start, and starting it again while it runs begins the
    // wait anew. A burst of starts therefore ends in one `debouncedRefresh`.
    watchTask_.setSingleShot(true);
    watchTask_.setTimerType(Qt::PreciseTimer);
    connect(&watchTask_, &QTimer::timeout, this, &AppModel::debouncedRefresh);

    // The derived values follow their inputs.
    for (auto signal : {&AppModel::claudeEnabledChanged, &AppModel::repoChanged}) {
        // This fires whenever an input changes, even if `claudeWorking` comes out the same.
        connect(this, signal, this, &AppModel::claudeWorkingChanged);
    }
    connect(claude_.get(), &ClaudeStore::chatsChanged, this, &AppModel::claudeWorkingChanged);
    connect(claude_.get(), &ClaudeStore::chatStateChanged, this, &AppModel::claudeWorkingChanged);
    connect(this, &AppModel::branchesChanged, this, &AppModel::localBranchesChanged);
}

// The store's destructor still calls the client to take its event callback away, so swapping these
// two resets would leave it calling a destroyed object.
AppModel::~AppModel() {
    // The store's chats go before the client they were opened with.
    claude_.reset();
    agent_.reset();
}

// Only chats filed under the open repository count: a chat running in another repository leaves
// this false.
bool AppModel::claudeWorking() const {
    if (!claudeEnabled_ || !repo_) return false;
    const auto& chats = claude_->chats();
    return std::any_of(chats.begin(), chats.end(), [this](const ClaudeChat* chat) {
        return chat->repoId() == repo_->id && chat->state().running;
    });
}

QList<Branch> AppModel::localBranches() const {
    QList<Branch> local;
    for (const Branch& branch : branches_) {
        if (!branch.remote) local.append(branch);
    }
    // The sort is stable, so the current branch moves to the front and the others keep their
    // order: dev, main (current), fix becomes main, dev, fix.
    std::stable_sort(local.begin(), local.end(),
                     [](const Branch& a, const Branch& b) { return a.current && !b.current; });
    return local;
}

void AppModel::setScreen(Screen screen) {
    if (assign(screen_, screen)) emit screenChanged();
}

void AppModel::setShowClone(bool show) {
    if (assign(showClone_, show)) emit showCloneChanged();
}

void AppModel::setShowPublish(bool show) {
    if (assign(showPublish_, show)) emit showPublishChanged();
}

void AppModel::setPending(std::optional<PendingPreview> pending) {
    pending_ = std::move(pending);
    emit pendingChanged();
}

void AppModel::setError(std::optional<AgentError> error) {
    if (assign(error_, std::move(error))) emit errorChanged();
}

void AppModel::clearStartupError() {
    setStartupError(std::nullopt);
}

void AppModel::setClaudePath(const QString& path) {
    const bool changed = assign(claudePath_, path);
    // Written on every set; an empty path stays an empty text.
    settings_.write(settings_keys::kClaudePath, claudePath_);
    if (changed) emit claudePathChanged();
}

void AppModel::setCodeChatId(std::optional<QString> chatId) {
    if (assign(codeChatId_, std::move(chatId))) emit codeChatIdChanged();
}

// Written even when unchanged, like the path. The signal also sets off `claudeWorkingChanged`.
void AppModel::setClaudeEnabledValue(bool enabled) {
    const bool changed = assign(claudeEnabled_, enabled);
    settings_.write(settings_keys::kClaudeEnabled, claudeEnabled_);
    if (changed) emit claudeEnabledChanged();
}

void AppModel::setHello(std::optional<Hello> hello) {
    hello_ = std::move(hello);
    emit helloChanged();
}

void AppModel::setStartupError(std::optional<QString> error) {
    if (assign(startupError_, std::move(error))) emit startupErrorChanged();
}

void AppModel::setRecents(QList<RecentRepo> recents) {
    if (assign(recents_, std::move(recents))) emit recentsChanged();
}

void AppModel::setRecentsLoaded(bool loaded) {
    if (assign(recentsLoaded_, loaded)) emit recentsLoadedChanged();
}

void AppModel::setSummaries(QMap<QString, RepoSummary> summaries) {
    summaries_ = std::move(summaries);
    emit summariesChanged();
}

// Replaces the repository alone; status, branches and history keep their values until their own
// setters run.
void AppModel::setRepo(std::optional<RepoInfo> repo) {
    if (assign(repo_, std::move(repo))) emit repoChanged();
}

void AppModel::setStatus(std::optional<RepoStatus> status) {
    // Stored first because `pushRefusalNow` reads it. If a push was refused at 2 commits behind, a
    // status with 0 behind drops the note, while one with the same branch, upstream and count
    // keeps it.
    status_ = std::move(status);
    // A refused push is told apart by the status it came with: once that changes, the note
    // no longer says anything true.
    if (pushRefusal_ && pushRefusalNow() != pushRefusal_) notePushRefused(false);
    emit statusChanged();
}

void AppModel::setBranches(QList<Branch> branches) {
    if (assign(branches_, std::move(branches))) emit branchesChanged();
}

void AppModel::setRemotes(QList<Remote> remotes) {
    if (assign(remotes_, std::move(remotes))) emit remotesChanged();
}

void AppModel::setHistory(QList<GraphRow> history) {
    if (assign(history_, std::move(history))) emit historyChanged();
}

void AppModel::setRepoLoading(bool loading) {
    if (assign(repoLoading_, loading)) emit repoLoadingChanged();
}

void AppModel::setConflicts(QStringList conflicts) {
    if (assign(conflicts_, std::move(conflicts))) emit conflictsChanged();
}

void AppModel::setRemoteHealth(QMap<QString, std::optional<RemoteCheck>> health) {
    remoteHealth_ = std::move(health);
    emit remoteHealthChanged();
}

void AppModel::setProgress(std::optional<ProgressInfo> progress) {
    if (assign(progress_, std::move(progress))) emit progressChanged();
}

void AppModel::setGithubUser(std::optional<QString> user) {
    if (assign(githubUser_, std::move(user))) emit githubUserChanged();
}

void AppModel::setAiConfigured(bool configured) {
    if (assign(aiConfigured_, configured)) emit aiConfiguredChanged();
}

void AppModel::setClaudeCodeAvailable(bool available) {
    if (assign(claudeCodeAvailable_, available)) emit claudeCodeAvailableChanged();
}

void AppModel::setAiConfigError(std::optional<QString> error) {
    if (assign(aiConfigError_, std::move(error))) emit aiConfigErrorChanged();
}

void AppModel::setWorking(bool working) {
    if (assign(working_, working)) emit workingChanged();
}

// A report that comes after the progress was cleared is ignored, so it cannot bring the progress
// back.
void AppModel::updateProgress(const QString& stage, std::optional<qint64> percent) {
    if (!progress_) return;
    progress_->stage = stage;
    progress_->percent = percent;
    emit progressChanged();
}

void AppModel::setSummary(const QString& repositoryId, RepoSummary summary) {
    summaries_.insert(repositoryId, std::move(summary));
    emit summariesChanged();
}

// These four values identify the situation of a refused push; without a repository or a status
// there is nothing to compare.
std::optional<AppModel::PushRefusal> AppModel::pushRefusalNow() const {
    if (!repo_ || !status_) return std::nullopt;
    return PushRefusal{repo_->id, status_->branch, status_->upstream, status_->behind};
}

// A refusal noted without a repository or status leaves the note empty.
void AppModel::notePushRefused(bool refused) {
    std::optional<PushRefusal> note = refused ? pushRefusalNow() : std::nullopt;
    if (assign(pushRefusal_, std::move(note))) emit pushRefusedChanged();
}

// Adds the remote or replaces its entry; the other remotes keep theirs.
void AppModel::setRemoteHealthEntry(const QString& remote, std::optional<RemoteCheck> check) {
    remoteHealth_.insert(remote, std::move(check));
    emit remoteHealthChanged();
}

}  // namespace lumvane::app
