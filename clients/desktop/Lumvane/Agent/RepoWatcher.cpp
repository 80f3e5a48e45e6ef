#include "Lumvane/Agent/RepoWatcher.h"

#include "Lumvane/Agent/InotifyTree.h"

#include <utility>

namespace lumvane::app {

std::unique_ptr<RepoWatcher> RepoWatcher::create(const QString& root, Handler onChange,
                                                 std::chrono::milliseconds latency) {
    std::unique_ptr<RepoWatcher> watcher(new RepoWatcher(std::move(onChange), latency));
    RepoWatcher* self = watcher.get();
    // Called on the watching thread, never once the watcher has stopped it: the news crosses
    // to this thread as a queued call, which is dropped should the watcher go first.
    watcher->tree_ = InotifyTree::start(root, [self](InotifyTree::News news) {
        QMetaObject::invokeMethod(
            self, [self, news] { self->take(news.report, news.walked); }, Qt::QueuedConnection);
    });
    if (!watcher->tree_) return nullptr;
    return watcher;
}

RepoWatcher::RepoWatcher(Handler onChange, std::chrono::milliseconds latency)
    : onChange_(std::move(onChange)) {
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(latency);
    connect(&batchTimer_, &QTimer::timeout, this, &RepoWatcher::closeBatch);
}

RepoWatcher::~RepoWatcher() {
    batchTimer_.stop();
    if (tree_) tree_->stop();
}

qsizetype RepoWatcher::watchedFolders() const {
    return tree_ ? tree_->watchedFolders() : 0;
}

void RepoWatcher::take(std::optional<bool> report, bool walked) {
    if (report) {
        batch_ = batch_.value_or(false) || *report;
        if (!batchTimer_.isActive()) batchTimer_.start();
    }
    if (walked) {
        walking_ = false;
        emit walkEnded();
    }
}

void RepoWatcher::closeBatch() {
    if (const std::optional<bool> report = std::exchange(batch_, std::nullopt)) onChange_(*report);
}

}  // namespace lumvane::app
