#pragma once

// Watches the folder tree of an open repository through inotify and tells its owner, at most
// once per batch of changes, that something relevant changed and whether Git metadata was
// among it (see WatchFilter.h for what counts).
//
// Every folder of the tree is watched, folders made later are added and removed ones dropped;
// symbolic links are never followed, and ".git/objects" and ".git/logs" are not watched
// (InotifyTree.h). Every look at the folders happens on a thread of the watcher's own, so
// making, running and ending a watcher never waits on a slow folder. Until the first walk of
// the tree is over (`walking`, then `walkEnded`), a change in a folder the walk has not reached
// yet raises no report: whoever read the repository meanwhile reads it again then.
//
// Reports are gathered into a batch that closes a fixed time after its first one; each batch
// gives one report, on the thread that made the watcher.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumvane::app {

class InotifyTree;

class RepoWatcher : public QObject {
    Q_OBJECT

  public:
    // Called with the batch's Git-metadata flag.
    using Handler = std::function<void(bool git)>;

    static constexpr std::chrono::milliseconds kDefaultLatency{300};

    // A running watcher of `root`, or none when inotify cannot start. A root that cannot be
    // watched (gone, not a folder) is found on the watcher's thread: its walk ends with nothing
    // watched.
    static std::unique_ptr<RepoWatcher> create(const QString& root, Handler onChange,
                                               std::chrono::milliseconds latency = kDefaultLatency);

    // Stops watching at once; no report follows.
    ~RepoWatcher() override;

    // How many folders are watched now.
    qsizetype watchedFolders() const;
    // Whether the first walk of the tree still runs.
    bool walking() const { return walking_; }

  signals:
    // The first walk of the tree is over: from here on every change is reported.
    void walkEnded();

  private:
    RepoWatcher(Handler onChange, std::chrono::milliseconds latency);

    void take(std::optional<bool> report, bool walked);
    void closeBatch();

    std::shared_ptr<InotifyTree> tree_;
    Handler onChange_;
    std::optional<bool> batch_;
    QTimer batchTimer_;
    bool walking_ = true;
};

}  // namespace lumvane::app
