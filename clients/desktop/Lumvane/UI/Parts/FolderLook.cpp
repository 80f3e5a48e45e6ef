#include "Lumvane/UI/Parts/FolderLook.h"

#include <QFile>
#include <QMetaObject>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumvane::app {

namespace {

namespace fs = std::filesystem;

struct Request {
    QString path;
    std::optional<QString> listed;
};

fs::path toNative(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

FolderFinding lookAt(const Request& request) {
    FolderFinding finding;
    finding.path = request.path;
    std::error_code error;
    const fs::file_status status = fs::status(toNative(request.path), error);
    if (!error && fs::exists(status)) {
        finding.kind =
            fs::is_directory(status) ? FolderFinding::Kind::Folder : FolderFinding::Kind::Other;
    }
    if (request.listed) {
        finding.listed = request.listed;
        for (fs::directory_iterator it(toNative(*request.listed), error), end; !error && it != end;
             it.increment(error)) {
            std::error_code kindError;
            // A link to a folder completes as the folder it names.
            if (!it->is_directory(kindError) || kindError) continue;
            finding.folders << QFile::decodeName(
                QByteArray::fromStdString(it->path().filename().native()));
        }
        finding.folders.sort();
    }
    return finding;
}

}  // namespace

// What the asking thread and the looking thread share.
struct FolderLook::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<Request> waiting;
    bool stopping = false;
    FolderLook* owner = nullptr;  // none once the owner is gone

    void run() {
        for (;;) {
            Request request;
            {
                std::unique_lock<std::mutex> held(lock);
                wake.wait(held, [this] { return stopping || waiting.has_value(); });
                if (stopping) return;
                request = std::move(*waiting);
                waiting.reset();
            }
            FolderFinding finding = lookAt(request);
            const std::lock_guard<std::mutex> held(lock);
            if (!owner) return;
            FolderLook* receiver = owner;
            // Posted while the owner is known to live; dropped should it go before it lands.
            QMetaObject::invokeMethod(
                receiver, [receiver, finding] { emit receiver->found(finding); },
                Qt::QueuedConnection);
        }
    }
};

FolderLook::FolderLook(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    try {
        std::thread([shared = shared_] { shared->run(); }).detach();
    } catch (const std::system_error&) {
        // Without a thread nothing is looked at: the chooser finds nothing, and waits.
        shared_->owner = nullptr;
    }
}

FolderLook::~FolderLook() {
    {
        const std::lock_guard<std::mutex> held(shared_->lock);
        shared_->owner = nullptr;
        shared_->stopping = true;
    }
    shared_->wake.notify_one();
}

void FolderLook::look(const QString& path, const std::optional<QString>& listed) {
    {
        const std::lock_guard<std::mutex> held(shared_->lock);
        shared_->waiting = Request{path, listed};
    }
    shared_->wake.notify_one();
}

}  // namespace lumvane::app
