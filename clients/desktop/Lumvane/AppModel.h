#pragma once

// The app's one state object: what the screens show, the engine client, and the operations
// that keep them in step. It lives on the main thread and needs no GUI module.
//
// The class is split by concern: each section below lists its own members and names the file
// that defines them, so that new operations land in their own files.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Lumvane/Agent/AgentClient.h"
#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/Agent/HistoryModels.h"
#include "Lumvane/Agent/PreviewAccountModels.h"
#include "Lumvane/Agent/RepoWatcher.h"
#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/Announcer.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/Keychain.h"
#include "Lumvane/ModelTypes.h"
#include "Lumvane/SettingsFile.h"
#include "Lumvane/TaskCancellation.h"

namespace lumvane::app {

struct AppModelTestAccess;

// The body of one action run through `perform`.
using ActionBody = std::function<QCoro::Task<Outcome>()>;

// How long the model waits on what may never answer; tests shorten them.
struct AppModelOptions {
    // The engine's answer to its greeting; an engine that stays silent is ended.
    std::chrono::milliseconds greetingTimeLimit{std::chrono::seconds(10)};
    // Each call to the keyring.
    std::chrono::milliseconds keyringTimeLimit = Keychain::kTimeLimit;
};

class AppModel : public QObject {
    Q_OBJECT

  public:
    // Reads "claudeEnabled" and "claudePath" from the settings; starts and sends nothing.
    explicit AppModel(AppModelOptions options = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- State (AppModelState.cpp) ----------------------------------------------------------

    AgentClient& agent() { return *agent_; }
    ClaudeStore& claude() { return *claude_; }
    SettingsFile& settings() { return settings_; }
    Announcer& announcer() { return announcer_; }
    // The time limit of every keyring call made for the model and its screens.
    std::chrono::milliseconds keyringTimeLimit() const { return options_.keyringTimeLimit; }

    bool claudeEnabled() const { return claudeEnabled_; }
    const QString& claudePath() const { return claudePath_; }
    const std::optional<Hello>& hello() const { return hello_; }
    const std::optional<QString>& startupError() const { return startupError_; }
    const QList<RecentRepo>& recents() const { return recents_; }
    bool recentsLoaded() const { return recentsLoaded_; }
    const QMap<QString, RepoSummary>& summaries() const { return summaries_; }
    const std::optional<RepoInfo>& repo() const { return repo_; }
    const std::optional<RepoStatus>& status() const { return status_; }
    const QList<Branch>& branches() const { return branches_; }
    const QList<Remote>& remotes() const { return remotes_; }
    const QList<GraphRow>& history() const { return history_; }
    // Every commit of the history is loaded: the last page asked for came back short.
    bool historyComplete() const { return historyComplete_; }
    // A repository was chosen and its first refresh has not landed yet.
    bool repoLoading() const { return repoLoading_; }
    const QStringList& conflicts() const { return conflicts_; }
    // An entry without a value: that remote's check is running.
    const QMap<QString, std::optional<RemoteCheck>>& remoteHealth() const { return remoteHealth_; }
    Screen screen() const { return screen_; }
    const std::optional<ProgressInfo>& progress() const { return progress_; }
    const std::optional<AgentError>& error() const { return error_; }
    const std::optional<PendingPreview>& pending() const { return pending_; }
    bool showClone() const { return showClone_; }
    const std::optional<QString>& githubUser() const { return githubUser_; }
    bool showPublish() const { return showPublish_; }
    bool aiConfigured() const { return aiConfigured_; }
    bool claudeCodeAvailable() const { return claudeCodeAvailable_; }
    const std::optional<QString>& aiConfigError() const { return aiConfigError_; }
    bool working() const { return working_; }
    const std::optional<QString>& codeChatId() const { return codeChatId_; }

    // A chat of the open repository is running while the assistant is on.
    bool claudeWorking() const;
    // The open branch's last push was refused because the remote has commits the branch lacks.
    // It holds until a push succeeds or the branch, its upstream or what is known of the remote
    // (the commits behind) changes.
    bool pushRefused() const { return pushRefusal_.has_value(); }
    // The local branches, the current one first, the others in their order.
    QList<Branch> localBranches() const;

    // What the views assign themselves.
    void setScreen(Screen screen);
    void setShowClone(bool show);
    void setShowPublish(bool show);
    void setPending(std::optional<PendingPreview> pending);
    void setError(std::optional<AgentError> error);
    // The start-up error screen gives way before the engine is started again.
    void clearStartupError();
    void setClaudePath(const QString& path);
    void setCodeChatId(std::optional<QString> chatId);

    // ---- Engine calls and the action runner (AppModelRunner.cpp) ---------------------------

    // Runs an action: `working` while it runs, its failure in `error` (a cancellation
    // dropped), then the full refresh when asked. True when the body completed. `retry` starts
    // the action again; one that met a lock the user may remove is run again once it is gone
    // (`removeLock`), and a preview the body makes takes it along.
    // Inside a coroutine, pass a named ActionBody: g++ 12 destroys a lambda that is converted
    // to a std::function within a co_await expression twice.
    QCoro::Task<bool> perform(bool refresh, ActionBody body, Retry retry = {});
    // Runs the previewed operation through the runner, with a refresh.
    QCoro::Task<void> confirm(PendingPreview pending);
    // Asks the engine to stop the operation of the banner shown; nothing without a banner.
    void cancelProgress();
    void announce(const QString& text);

    // ---- Refresh and file-system changes (AppModelRefresh.cpp) -----------------------------

    // Reads status, branches, remotes, history and conflicts together and stores them all.
    QCoro::Task<void> refresh();
    // Reads the status; a new head, branch or state leads to a full refresh.
    QCoro::Task<void> refreshStatus();
    // Appends the next page of the history; nothing while a page loads or when all is loaded.
    QCoro::Task<void> loadMoreHistory();
    // The newest commits reachable from HEAD, read from the engine; none on a failure.
    QCoro::Task<std::optional<QList<GraphRow>>> headHistory(int limit);
    // The watcher's report; one refresh follows 250 ms after the last of a burst.
    void fileSystemChanged(bool git);

    // ---- Start-up and engine configuration (AppModelStartup.cpp) --------------------------------

    // Launches the engine unless it runs, greets it, sends it the assistant path, the AI
    // configuration and the GitHub account, and loads the recent list (never after a keyring
    // call). Every failure ends in the model's state (`startupError` and the others), and so
    // does an engine that stops for good; an engine silent past the greeting's time limit is
    // ended. It may run again at any time; a new engine then also reads the open repository.
    QCoro::Task<void> start();
    // Starts the engine process alone, ahead of `start` (which then finds it running), so that
    // it gets ready while the first window is being built. Sends nothing.
    void launchEngine();
    // Hands the assistant program's path to the engine while the assistant is on.
    QCoro::Task<void> configureClaude();
    // Sends the stored AI settings and the provider's key, or clears the engine's.
    QCoro::Task<void> configureAIFromKeychain();
    // Sends the stored GitHub account with its token, or none.
    QCoro::Task<void> configureAccounts();
    // Switches the assistant on (sending its path) or off (closing every open chat).
    QCoro::Task<void> setClaudeEnabled(bool on);

    // ---- Opening, closing and recent repositories (AppModelRepositories.cpp) --------------------

    // Opens the repository holding `path`, creates one there, or clones `url` into `path`;
    // each through the runner, then selects the repository.
    QCoro::Task<void> open(QString path);
    QCoro::Task<void> initRepo(QString path);
    // Asks the engine whether it would create a repository in `path`, through the runner: what
    // the folder holds already, or nothing when the engine refuses (its reason is then the
    // model's error, as creating there would have made it).
    QCoro::Task<std::optional<FolderEntries>> checkNewRepoFolder(QString path);
    QCoro::Task<void> clone(QString url, QString path);
    // Makes it the open repository: a new watcher, the recent list and a full refresh.
    QCoro::Task<void> select(RepoInfo repository);
    // Back to the start screen, with every list of the repository emptied.
    void closeRepo();
    // Removes a repository from the recent list (closing it when it is the open one).
    QCoro::Task<void> forget(QString repositoryId);
    // Removes every recent repository but the open one; the list is left empty.
    QCoro::Task<void> forgetAllRecents();
    // Has the engine remove the open repository's lock file that an error showed, once the
    // user confirmed, through the runner. The action that met the lock then runs again, and
    // the task ends with it; without one a refresh follows.
    QCoro::Task<LockRemovalOutcome> removeLock(BlockingLock lock);
    // Asks the engine for the recent list unless remembering is switched off.
    QCoro::Task<void> loadRecents();
    // Fills `summaries` one existing recent repository at a time; a cancellation is looked at
    // before each repository's first request.
    QCoro::Task<void> loadSummaries(TaskCancellation cancellation = {});

    // ---- Changes and commits (AppModelChanges.cpp) ----------------------------------------------

    // Each runs through the runner with a refresh; true when the engine accepted.
    QCoro::Task<bool> stage(QStringList paths);
    QCoro::Task<bool> unstage(QStringList paths);
    QCoro::Task<bool> stageAll();
    // A file wholly in the index leaves it; any other file goes in whole.
    QCoro::Task<void> toggle(FileChange change);
    // The index's diff for a file wholly in the index, else the working tree's; none on failure.
    QCoro::Task<std::optional<FileDiff>> diff(FileChange change);
    // Previews discarding the paths' changes into `pending`; confirming discards them.
    QCoro::Task<void> discard(QStringList paths);
    // What is announced, and shown, after a discard that copied the files into `backupPath`.
    static QString discardedText(const QString& backupPath);
    // True when the engine made the commit; "Commit creado" is announced after the refresh.
    QCoro::Task<bool> commit(QString message);
    // The AI's proposal for the staged changes; none after a failure (shown in the alert).
    QCoro::Task<std::optional<QString>> suggestCommitMessage();
    // Reading a commit: none on any failure, never an alert.
    QCoro::Task<std::optional<CommitDetail>> commitDetail(QString sha);
    QCoro::Task<std::optional<FileDiff>> commitDiff(QString sha, QString path);

    // ---- Branches and sync (AppModelBranches.cpp) -----------------------------------------------

    QCoro::Task<bool> checkout(QString name);
    // True when the engine created the branch; the sheet closes only then.
    QCoro::Task<bool> createBranch(QString name, bool checkout);
    // These four preview into `pending`; `confirm` runs the operation.
    QCoro::Task<bool> deleteBranch(QString name);
    QCoro::Task<bool> merge(QString source);
    QCoro::Task<bool> pull();
    QCoro::Task<bool> push();
    // True when the fetch completed.
    QCoro::Task<bool> fetch();
    // Tests every remote concurrently into `remoteHealth`; no runner, no alert.
    QCoro::Task<void> checkRemotes();
    QCoro::Task<bool> addRemote(QString name, QString url);

    // ---- Conflicts and identity (AppModelConflicts.cpp) -----------------------------------------

    // An engine error shows in the alert; none on any failure.
    QCoro::Task<std::optional<ConflictVersions>> conflictVersions(QString path);
    // `strategy` "ours", "theirs" or "content" (with the edited text); true when accepted.
    QCoro::Task<bool> resolve(QString path, QString strategy,
                              std::optional<QString> content = std::nullopt);
    // Marks every conflicted file that the user fixed by hand as resolved.
    QCoro::Task<void> resolveEditedConflicts();
    QCoro::Task<bool> completeMerge();
    QCoro::Task<bool> abortMerge();
    // Opens an assistant chat that resolves the conflicts and shows it.
    QCoro::Task<void> askClaudeToResolveConflicts();
    // The global Git identity; none on any failure, never an alert.
    QCoro::Task<std::optional<Identity>> identity();
    QCoro::Task<bool> setIdentity(QString name, QString email);

    // ---- GitHub account, publishing and AI questions (AppModelAccounts.cpp) ---------------------

    // The sign-in steps and publishing hand their failures to the calling view.
    QCoro::Task<CallResult<DeviceCode>> githubDeviceStart();
    QCoro::Task<CallResult<Done>> githubDeviceWait();
    // Asks the engine to stop the running device wait; nothing when none runs.
    void cancelGitHubLogin();
    QCoro::Task<CallResult<Done>> githubUseToken(QString token);
    // Forgets the account here and in the engine; never fails.
    QCoro::Task<void> githubDisconnect();
    const std::optional<QString>& githubLoginOp() const { return githubLoginOp_; }
    QCoro::Task<std::optional<PublishInfo>> publishInfo();
    QCoro::Task<CallResult<PublishResult>> publish(QString name, QString description,
                                                   bool isPrivate);
    // The AI's answer; none after a failure (shown in the alert).
    QCoro::Task<std::optional<QString>> ask(QString topic);
    QCoro::Task<std::optional<QString>> explainError(AgentError error);
    QCoro::Task<std::optional<QString>> explainConflict(QString path);

  signals:
    void claudeEnabledChanged();
    void claudePathChanged();
    void helloChanged();
    void startupErrorChanged();
    void recentsChanged();
    void recentsLoadedChanged();
    void summariesChanged();
    void repoChanged();
    void statusChanged();
    void branchesChanged();
    void remotesChanged();
    void historyChanged();
    void repoLoadingChanged();
    void conflictsChanged();
    void remoteHealthChanged();
    void pushRefusedChanged();
    void screenChanged();
    void progressChanged();
    void errorChanged();
    void pendingChanged();
    void showCloneChanged();
    void githubUserChanged();
    void showPublishChanged();
    void aiConfiguredChanged();
    void claudeCodeAvailableChanged();
    void aiConfigErrorChanged();
    void workingChanged();
    void codeChatIdChanged();
    // Derived values: emitted whenever one of their inputs notifies.
    void claudeWorkingChanged();
    void localBranchesChanged();
    // A confirmed discard copied the files into this folder first.
    void backupSaved(const QString& path);
    // A commit with this message was made; also one run again after a lock was removed, whose
    // screen no longer waits for it.
    void commitCreated(const QString& message);

  private:
    friend struct AppModelTestAccess;

    // ---- State setters (AppModelState.cpp) --------------------------------------------------
    // Values with equality notify only on change; hello, summaries, status, remoteHealth and
    // pending on every set.
    // Stores and persists the flag; `setClaudeEnabled` of the start-up operations calls it.
    void setClaudeEnabledValue(bool enabled);
    void setHello(std::optional<Hello> hello);
    void setStartupError(std::optional<QString> error);
    void setRecents(QList<RecentRepo> recents);
    void setRecentsLoaded(bool loaded);
    void setSummaries(QMap<QString, RepoSummary> summaries);
    void setRepo(std::optional<RepoInfo> repo);
    void setStatus(std::optional<RepoStatus> status);
    void setBranches(QList<Branch> branches);
    void setRemotes(QList<Remote> remotes);
    void setHistory(QList<GraphRow> history);
    void setRepoLoading(bool loading);
    void setConflicts(QStringList conflicts);
    void setRemoteHealth(QMap<QString, std::optional<RemoteCheck>> health);
    void setProgress(std::optional<ProgressInfo> progress);
    void setGithubUser(std::optional<QString> user);
    void setAiConfigured(bool configured);
    void setClaudeCodeAvailable(bool available);
    void setAiConfigError(std::optional<QString> error);
    void setWorking(bool working);
    // Changes in place, each notifying once without comparing.
    void updateProgress(const QString& stage, std::optional<qint64> percent);
    void setSummary(const QString& repositoryId, RepoSummary summary);
    void setRemoteHealthEntry(const QString& remote, std::optional<RemoteCheck> check);
    // Notes, or forgets, that the remote refused the open branch's push for commits it lacks.
    void notePushRefused(bool refused);

    // ---- Engine calls (AppModel.h) -----------------------------------------------------------

    // Sends a request about the open repository: adds its "repositoryId" unless the params
    // name one. `opId` is the request id (a banner's id for a long operation).
    template <class T>
    QCoro::Task<CallResult<T>> call(QString method, Json params, QString opId = newRequestId()) {
        if (!params.is_object()) params = Json::object();
        if (repo_ && !params.contains("repositoryId")) params["repositoryId"] = jsonText(repo_->id);
        co_return co_await agent_->call<T>(std::move(method), std::move(params), std::move(opId));
    }

    template <class T>
    QCoro::Task<CallResult<T>> call(EngineRequest<T> request, QString opId = newRequestId()) {
        return call<T>(std::move(request.method), std::move(request.params), std::move(opId));
    }

    // Shows a banner around one long request; the body gets the banner's id for its request.
    // The body is called with the id and returns a QCoro::Task; the banner goes on both paths.
    template <class Body, class R = typename std::invoke_result_t<Body&, QString>::value_type>
    QCoro::Task<R> withProgress(QString title, bool cancellable, Body body) {
        const QString opId = newRequestId();
        setProgress(ProgressInfo{opId, title, QString(), std::nullopt, cancellable});
        announce(title);
        R result = co_await body(opId);
        setProgress(std::nullopt);
        co_return result;
    }

    // The runner's handling of a failure: a cancellation shows nothing, an engine error shows
    // as it came, any other failure as "INTERNAL".
    void showFailure(const CallError& failure);

    // ---- Refresh (AppModelRefresh.cpp) -------------------------------------------------------

    // Ends a pending debounce of file-system reports (closing the repository).
    void cancelPendingFileSystemRefresh();
    void debouncedRefresh();

    // ---- Start-up and engine configuration (AppModelStartup.cpp) --------------------------------

    // Whether the assistant path goes out again when the running engine already took it.
    enum class PathSending { Always, UnlessAccepted };
    // Run once a configuration is about to wait on the keyring.
    using BeforeKeyring = std::function<void()>;

    void installEngineHandlers();
    // The handlers installed, then the engine launched unless it runs; why it could not start.
    std::optional<LocalError> installHandlersAndLaunch();
    // The main-thread tasks of the client's progress and restart callbacks.
    void engineProgressed(const OperationProgress& progress);
    static QCoro::Task<void> reconfigureRelaunchedEngine(QPointer<AppModel> model);
    QCoro::Task<void> configureClaude(PathSending sending);
    QCoro::Task<void> configureAIFromKeychain(PathSending sending, BeforeKeyring beforeKeyring);
    QCoro::Task<void> configureAccounts(BeforeKeyring beforeKeyring);
    // Says that the engine stopped, after reopening the chat that was shown (its id and
    // repository) from its session.
    QCoro::Task<void> reopenAfterEngineStop(std::optional<std::pair<QString, QString>> shown,
                                            std::optional<QString> session);
    QCoro::Task<void> sendClaudePath(PathSending sending);
    // A new engine process knows no assistant path yet.
    void engineProcessChanged();

    // The assistant path the running engine process accepted, and which process that is.
    std::optional<QString> acceptedClaudePath_;
    // The path of a request still on its way: a start meanwhile must not send it twice.
    std::optional<QString> sendingClaudePath_;
    quint64 engineProcess_ = 0;

    // ---- Opening, closing and recent repositories (AppModelRepositories.cpp) --------------------

    QCoro::Task<Outcome> openWith(EngineRequest<RepoInfo> request);
    QCoro::Task<Outcome> cloneInto(QString url, QString path);
    std::unique_ptr<RepoWatcher> watchRepository(const QString& root);
    // The watcher's first walk is over: a read made while it ran is made again.
    void watcherWalked();
    // Called as a read of the repository starts: remembers one made while the watcher walks.
    void noteReadWhileWalking();

    // The watcher of the open repository (`watcher`); none while nothing is watched.
    std::unique_ptr<RepoWatcher> watcher_;
    // The last action, when its failure carried a lock the user may remove.
    struct LockedAction {
        QString repositoryId;
        QString lockPath;
        Retry retry;
    };
    std::optional<LockedAction> lockedAction_;
    // The retry of the action running now, for a preview it makes.
    Retry runningRetry_;
    // The repository was read while the watcher's first walk ran.
    bool readWhileWalking_ = false;

    // ---- Changes and commits (AppModelChanges.cpp) ----------------------------------------------

    // Says that the changes are gone and, when files were copied first, where the copy is.
    void announceDiscard(const std::optional<QString>& backupPath);

    // ---- Branches and sync (AppModelBranches.cpp) -----------------------------------------------

    // While a chat of the open repository works: sets the REPO_BUSY error and answers true,
    // so that the caller sends nothing. The guarded actions of every file use it.
    bool refuseWhileClaudeWorks();
    // Announces the success, or shows the conflicts screen and their count.
    void announceMerge(const MergeResult& result, const QString& success);
    // Stores a preview for the confirmation sheet, with the repository it was made for and,
    // for a push, the remote it goes to.
    void setPreview(OperationPreview preview, QString confirmTitle, bool destructive,
                    PreviewAction action, QString repositoryId,
                    std::optional<Remote> remote = std::nullopt);
    // Tests one remote of the open repository and stores its answer.
    QCoro::Task<void> checkRemote(QString remote);

    // ---- Conflicts and identity (AppModelConflicts.cpp) -----------------------------------------

    // ---- GitHub account, publishing and AI questions (AppModelAccounts.cpp) ---------------------

    // Keeps the account: the token in the keyring first, then the name.
    QCoro::Task<CallResult<Done>> saveGitHub(QString username, QString token);
    // One AI question under a banner that cannot be cancelled, through the runner without a
    // refresh; `aboutRepository` sends it with the open repository's id.
    QCoro::Task<std::optional<QString>> askAI(QString title, EngineRequest<TextResult> request,
                                              bool aboutRepository);

    // ---- Members ----------------------------------------------------------------------------

    AppModelOptions options_;
    SettingsFile settings_;
    Announcer announcer_;
    std::unique_ptr<AgentClient> agent_;
    std::unique_ptr<ClaudeStore> claude_;

    bool claudeEnabled_ = false;
    QString claudePath_;
    std::optional<Hello> hello_;
    std::optional<QString> startupError_;
    QList<RecentRepo> recents_;
    bool recentsLoaded_ = false;
    QMap<QString, RepoSummary> summaries_;
    std::optional<RepoInfo> repo_;
    std::optional<RepoStatus> status_;
    QList<Branch> branches_;
    QList<Remote> remotes_;
    QList<GraphRow> history_;
    bool historyComplete_ = false;
    bool historyPageLoading_ = false;
    bool repoLoading_ = false;
    QStringList conflicts_;
    QMap<QString, std::optional<RemoteCheck>> remoteHealth_;
    // What the status said when a push was refused; the note holds while it says the same.
    struct PushRefusal {
        QString repositoryId;
        std::optional<QString> branch;
        std::optional<QString> upstream;
        qint64 behind = 0;
        bool operator==(const PushRefusal&) const = default;
    };
    std::optional<PushRefusal> pushRefusal_;
    std::optional<PushRefusal> pushRefusalNow() const;
    Screen screen_ = Screen::Home;
    std::optional<ProgressInfo> progress_;
    std::optional<AgentError> error_;
    std::optional<PendingPreview> pending_;
    bool showClone_ = false;
    // The repository watcher (`watcher`) is declared with the start-up and opening members.
    // The pending debounce of file-system reports (`watchTask`); running while one waits.
    QTimer watchTask_;
    bool pendingFullRefresh_ = false;
    std::optional<QString> githubUser_;
    bool showPublish_ = false;
    std::optional<QString> githubLoginOp_;
    bool aiConfigured_ = false;
    bool claudeCodeAvailable_ = false;
    std::optional<QString> aiConfigError_;
    bool working_ = false;
    std::optional<QString> codeChatId_;
};

}  // namespace lumvane::app
