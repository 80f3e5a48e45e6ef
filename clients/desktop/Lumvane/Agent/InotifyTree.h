#pragma once

// The inotify side of the repository watcher, on a thread of its own: every look at the folders
// (the walk of the tree, each watch added, each new folder's contents) happens there, so a slow
// folder (a network share, a tree of 100,000 folders) never holds the thread that asked.
//
// Every folder of the tree is watched, folders made later are added and removed ones dropped;
// symbolic links are never followed, and ".git/objects" and ".git/logs" are not watched. The
// changed paths read are judged there too (WatchFilter.h) and handed on as one report per read.
// When the kernel's watch limit is reached the thread says so once on stderr and keeps watching
// what it has.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumvane::app {

class InotifyTree {
  public:
    // What the thread found.
    struct News {
        std::optional<bool> report;  // the report of the paths read (see batchReport)
        bool walked = false;         // the first walk of the tree is over
    };
    // Called on the watching thread; it must hand the news on and return at once.
    using Deliver = std::function<void(News)>;

    // Starts watching `root` on a new thread; none when inotify or the thread cannot start. A
    // root that cannot be watched ends the thread after its one news (walked, nothing watched).
    static std::shared_ptr<InotifyTree> start(const QString& root, Deliver deliver);

    // Ends the watching: once it returns, `deliver` is never called again. It does not wait for
    // the thread, which may be held inside a look at a slow folder; the thread ends, dropping
    // its watches, as soon as that look returns.
    void stop();

    // How many folders are watched now.
    qsizetype watchedFolders() const { return watched_.load(); }

    ~InotifyTree();
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

  private:
    struct Private;
    InotifyTree(int fd, int wake, QString root, Deliver deliver);
    void run();

    int fd_;
    int wake_;
    std::atomic<bool> stopping_ = false;
    std::atomic<qsizetype> watched_ = 0;
    std::mutex deliverLock_;
    Deliver deliver_;             // emptied by stop(), under deliverLock_
    std::unique_ptr<Private> d_;  // touched by the watching thread alone
};

}  // namespace lumvane::app
