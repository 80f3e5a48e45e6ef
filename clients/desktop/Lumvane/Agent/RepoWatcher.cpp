#include "Lumvane/Agent/RepoWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Lumvane/Agent/WatchFilter.h"

namespace lumvane::app {

namespace {

namespace fs = std::filesystem;

// Every change that can alter what Git reports about a path; the folder's own removal or move
// too, so that losing the root is reported.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

fs::path toNative(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromNative(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Object files and reflogs change on every Git operation and never decide a refresh.
bool unwatchedGitFolder(const QString& folder) {
    return folder.endsWith(QLatin1String("/.git/objects")) ||
           folder.endsWith(QLatin1String("/.git/logs"));
}

}  // namespace

std::unique_ptr<RepoWatcher> RepoWatcher::create(const QString& root, Handler onChange,
                                                 std::chrono::milliseconds latency) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<RepoWatcher> watcher(new RepoWatcher(fd, root, std::move(onChange), latency));
    if (!watcher->watchTree(root, false)) return nullptr;
    return watcher;
}

RepoWatcher::RepoWatcher(int fd, QString root, Handler onChange, std::chrono::milliseconds latency)
    : fd_(fd), root_(std::move(root)), onChange_(std::move(onChange)) {
    while (root_.size() > 1 && root_.endsWith(QLatin1Char('/'))) root_.chop(1);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &RepoWatcher::readEvents);
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(latency);
    connect(&batchTimer_, &QTimer::timeout, this, &RepoWatcher::closeBatch);
}

RepoWatcher::~RepoWatcher() {
    batchTimer_.stop();
    notifier_->setEnabled(false);
    // Closing the descriptor drops every watch at once.
    ::close(fd_);
}

int RepoWatcher::watchFolder(const QString& folder) {
    // The root may be reached through a link; nothing under it is.
    const uint32_t follow = folder == root_ ? 0 : IN_DONT_FOLLOW;
    const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                     kWatchMask | IN_ONLYDIR | follow);
    if (wd >= 0) {
        folders_.insert(wd, folder);
        return wd;
    }
    const int failure = errno;
    if (failure == ENOSPC && !limitReported_) {
        limitReported_ = true;
        std::fprintf(stderr,
                     "lumvane: the system's limit of watched folders is reached; changes in "
                     "further folders of %s are not seen (fs.inotify.max_user_watches)\n",
                     qPrintable(root_));
    }
    return -failure;
}

bool RepoWatcher::watchTree(const QString& folder, bool reportContents) {
    if (unwatchedGitFolder(folder)) return true;
    if (watchFolder(folder) < 0) return false;

    std::error_code error;
    fs::recursive_directory_iterator walk(toNative(folder),
                                          fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (reportContents) collect(fromNative(walk->path()));
        // Links are never followed: a link to a folder is a leaf. The kind comes from the
        // folder's listing where the file system gives it, so a file costs no call of its own.
        std::error_code kindError;
        if (walk->is_symlink(kindError) || kindError) continue;
        if (!walk->is_directory(kindError) || kindError) continue;
        const QString path = fromNative(walk->path());
        if (unwatchedGitFolder(path)) {
            walk.disable_recursion_pending();
            continue;
        }
        const int watched = watchFolder(path);
        if (watched >= 0) continue;
        // Past the kernel's limit, further folders cannot be watched either.
        if (watched == -ENOSPC) break;
        walk.disable_recursion_pending();
    }
    return true;
}

void RepoWatcher::forgetTree(const QString& folder) {
    const QString inside = folder + QLatin1Char('/');
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it.value() == folder || it.value().startsWith(inside)) {
            inotify_rm_watch(fd_, it.key());
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void RepoWatcher::readEvents() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return;  // EAGAIN: everything read

        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event) + event->len);

            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: any of them may have been Git metadata.
                batchOverflowed_ = true;
                collect(root_);
                continue;
            }
            const auto folder = folders_.constFind(event->wd);
            if (folder == folders_.constEnd()) continue;
            if (event->mask & IN_IGNORED) {
                folders_.remove(event->wd);
                continue;
            }
            const QString path = event->len > 0 && event->name[0] != '\0'
                                     ? *folder + QLatin1Char('/') + QFile::decodeName(event->name)
                                     : *folder;
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_MOVED_FROM) forgetTree(path);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) watchTree(path, true);
            }
            collect(path);
        }
    }
}

void RepoWatcher::collect(const QString& path) {
    batch_.append(path);
    if (!batchTimer_.isActive()) batchTimer_.start();
}

void RepoWatcher::closeBatch() {
    const QStringList paths = std::exchange(batch_, {});
    const bool overflowed = std::exchange(batchOverflowed_, false);
    std::optional<bool> report = batchReport(paths);
    if (overflowed) report = true;
    if (report) onChange_(*report);
}

}  // namespace lumvane::app
