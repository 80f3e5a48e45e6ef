#include "Lumvane/Agent/InotifyTree.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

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

// What only the watching thread touches.
struct InotifyTree::Private {
    InotifyTree& tree;
    QString root;
    QHash<int, QString> folders;  // watch descriptor → folder path
    bool limitReported = false;

    // The watch descriptor, or minus the error number.
    int watchFolder(const QString& folder);
    // Watches `folder` and every folder under it; each entry found is added to `report` when
    // `reportContents` is set (a folder that appeared: what it already holds is new). False
    // when `folder` itself cannot be watched.
    bool watchTree(const QString& folder, bool reportContents, std::optional<bool>& report);
    void forgetTree(const QString& folder);
    // Reads what inotify holds and hands on one report per read.
    void readEvents();
    void counted() { tree.watched_.store(folders.size()); }
};

std::shared_ptr<InotifyTree> InotifyTree::start(const QString& root, Deliver deliver) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<InotifyTree> tree(new InotifyTree(fd, wake, root, std::move(deliver)));
    try {
        // The thread holds the tree for as long as it runs; the owner may be long gone by then.
        std::thread([tree] { tree->run(); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return tree;
}

InotifyTree::InotifyTree(int fd, int wake, QString root, Deliver deliver)
    : fd_(fd), wake_(wake), deliver_(std::move(deliver)), d_(new Private{*this, {}, {}, false}) {
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
    d_->root = std::move(root);
}

InotifyTree::~InotifyTree() {
    // Closing the descriptor drops every watch at once.
    ::close(fd_);
    ::close(wake_);
}

void InotifyTree::stop() {
    stopping_.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    const std::lock_guard<std::mutex> lock(deliverLock_);
    deliver_ = nullptr;
}

void InotifyTree::run() {
    std::optional<bool> none;
    const bool watching = d_->watchTree(d_->root, false, none);
    {
        const std::lock_guard<std::mutex> lock(deliverLock_);
        if (deliver_) deliver_(News{std::nullopt, true});
    }
    if (!watching) return;

    pollfd waiting[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopping_.load()) {
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waiting[1].revents != 0) return;
        if (waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        if (waiting[0].revents & POLLIN) d_->readEvents();
    }
}

int InotifyTree::Private::watchFolder(const QString& folder) {
    // The root may be reached through a link; nothing under it is.
    const uint32_t follow = folder == root ? 0 : IN_DONT_FOLLOW;
    const int wd = inotify_add_watch(tree.fd_, QFile::encodeName(folder).constData(),
                                     kWatchMask | IN_ONLYDIR | follow);
    if (wd >= 0) {
        folders.insert(wd, folder);
        counted();
        return wd;
    }
    const int failure = errno;
    if (failure == ENOSPC && !limitReported) {
        limitReported = true;
        std::fprintf(stderr,
                     "lumvane: the system's limit of watched folders is reached; changes in "
                     "further folders of %s are not seen (fs.inotify.max_user_watches)\n",
                     qPrintable(root));
    }
    return -failure;
}

bool InotifyTree::Private::watchTree(const QString& folder, bool reportContents,
                                     std::optional<bool>& report) {
    if (unwatchedGitFolder(folder)) return true;
    if (watchFolder(folder) < 0) return false;

    std::error_code error;
    fs::recursive_directory_iterator walk(toNative(folder),
                                          fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (tree.stopping_.load()) break;
        if (reportContents) addToReport(report, fromNative(walk->path()));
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

void InotifyTree::Private::forgetTree(const QString& folder) {
    const QString inside = folder + QLatin1Char('/');
    for (auto it = folders.begin(); it != folders.end();) {
        if (it.value() == folder || it.value().startsWith(inside)) {
            inotify_rm_watch(tree.fd_, it.key());
            it = folders.erase(it);
        } else {
            ++it;
        }
    }
    counted();
}

void InotifyTree::Private::readEvents() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    while (!tree.stopping_.load()) {
        const ssize_t length = ::read(tree.fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return;  // EAGAIN: everything read

        std::optional<bool> report;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event) + event->len);

            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: any of them may have been Git metadata.
                report = true;
                continue;
            }
            const auto folder = folders.constFind(event->wd);
            if (folder == folders.constEnd()) continue;
            if (event->mask & IN_IGNORED) {
                folders.remove(event->wd);
                counted();
                continue;
            }
            const QString path = event->len > 0 && event->name[0] != '\0'
                                     ? *folder + QLatin1Char('/') + QFile::decodeName(event->name)
                                     : *folder;
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_MOVED_FROM) forgetTree(path);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) watchTree(path, true, report);
            }
            addToReport(report, path);
        }
        if (!report) continue;
        const std::lock_guard<std::mutex> lock(tree.deliverLock_);
        if (tree.deliver_) tree.deliver_(News{report, false});
    }
}

}  // namespace lumvane::app
