/*
 * Answers what a path is and, on request, what a folder holds, in one job. Each request is copied
 * into a LatestWork job, looked at on a working thread, and its finding is emitted back on the
 * owner's thread unless a newer request overtook it.
 */
#include "Lumvane/UI/Parts/FolderLook.h"

#include "Lumvane/UI/Parts/LatestWork.h"

#include <QFile>

#include <filesystem>
#include <system_error>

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

FolderFinding lookAt(const Request& request, const LatestWork::Overtaken& overtaken) {
    FolderFinding finding;
    finding.path = request.path;
    std::error_code error;
    // A failed status, such as a parent that may not be searched, leaves the kind at Missing, just
    // like a path that is not there.
    const fs::file_status status = fs::status(toNative(request.path), error);
    if (!error && fs::exists(status)) {
        finding.kind =
            fs::is_directory(status) ? FolderFinding::Kind::Folder : FolderFinding::Kind::Other;
    }
    if (request.listed) {
        finding.listed = request.listed;
        // The error_code forms don't throw: a folder that cannot be opened gives an empty list,
        // and a failure midway keeps the names already read. Hidden names are kept here, unlike in
        // listFolder.
        for (fs::directory_iterator it(toNative(*request.listed), error), end;
             !error && it != end && !overtaken(); it.increment(error)) {
            const QString name =
                QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
            std::error_code kindError;
            // A link to a folder completes as the folder it names.
            const bool folder = it->is_directory(kindError);
            if (kindError) continue;
            (folder ? finding.folders : finding.files) << name;
        }
        finding.folders.sort();
        finding.files.sort();
    }
    return finding;
}

}  // namespace

FolderLook::FolderLook(QObject* parent) : QObject(parent), work_(new LatestWork(this)) {}

// The job owns copies of both paths, so it may outlast the caller's strings and this object.
void FolderLook::look(const QString& path, const std::optional<QString>& listed) {
    work_->run([request = Request{path, listed}](
                   const LatestWork::Overtaken& overtaken) { return lookAt(request, overtaken); },
               [this](FolderFinding finding) { emit found(finding); });
}

}  // namespace lumvane::app
