#pragma once

// Watches the folder tree of an open repository through inotify and tells its owner, at most
// once per batch of changes, that something relevant changed and whether Git metadata was
// among it (see WatchFilter.h for what counts).
//
// Every folder of the tree is watched, folders made later are added and removed ones dropped;
// symbolic links are never followed, and ".git/objects" and ".git/logs" are not watched. Events
// are gathered into a batch that closes a fixed time after its first event; each batch gives
// one report, on the thread that made the watcher. When the kernel's watch limit is reached
// the watcher says so once on stderr and keeps watching what it has.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace lumvane::app {

class RepoWatcher : public QObject {
    Q_OBJECT

  public:
    // Called with the batch's Git-metadata flag.
    using Handler = std::function<void(bool git)>;

    static constexpr std::chrono::milliseconds kDefaultLatency{300};

    // A running watcher of `root`, or none when inotify cannot start or cannot watch `root`.
    static std::unique_ptr<RepoWatcher> create(const QString& root, Handler onChange,
                                               std::chrono::milliseconds latency = kDefaultLatency);

    // Stops watching; no report follows.
    ~RepoWatcher() override;

    // How many folders are watched now.
    qsizetype watchedFolders() const { return folders_.size(); }

  private:
    RepoWatcher(int fd, QString root, Handler onChange, std::chrono::milliseconds latency);

    // Watches `folder` and every folder under it; each entry found is added to the batch
    // when `reportContents` is set (a folder that appeared: what it already holds is new).
    bool watchTree(const QString& folder, bool reportContents);
    // The watch descriptor, or minus the error number.
    int watchFolder(const QString& folder);
    void forgetTree(const QString& folder);
    void readEvents();
    void collect(const QString& path);
    void closeBatch();

    int fd_;
    QString root_;
    Handler onChange_;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QString> folders_;  // watch descriptor → folder path
    QStringList batch_;
    bool batchOverflowed_ = false;
    QTimer batchTimer_;
    bool limitReported_ = false;
};

}  // namespace lumvane::app
