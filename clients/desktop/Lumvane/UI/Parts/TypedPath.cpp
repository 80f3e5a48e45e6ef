/*
 * Turns the typed text into a path and hands the look at it to FolderLook, whose answer comes back
 * later through take(). The text may have changed by then, so take() compares the finding with
 * path() again. Completions are filtered from the last listing kept, which spares a new listing
 * while the folder stays the same.
 */
#include "Lumvane/UI/Parts/TypedPath.h"

#include <QDir>
#include <QStringListModel>

namespace lumvane::app {

TypedPath::TypedPath(bool withFiles, QObject* parent)
    : QObject(parent),
      withFiles_(withFiles),
      look_(new FolderLook(this)),
      completions_(new QStringListModel(this)) {
    connect(look_, &FolderLook::found, this, &TypedPath::take);
}

void TypedPath::follow(const QString& typed, const QString& base) {
    typed_ = typed;
    base_ = base;
    finding_.reset();
    const QString typedPath = path();
    if (!typedPath.isEmpty()) {
        const QString folder = completionBase().first;
        // The folder is passed for listing only when it is not the one already held.
        look_->look(typedPath, folder != listed_ ? std::optional<QString>(folder) : std::nullopt);
    }
    offerCompletions();
}

QString TypedPath::path() const {
    if (typed_.isEmpty()) return {};
    if (typed_ == u'~' || typed_.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + typed_.mid(1));
    return QDir::cleanPath(QDir(base_).absoluteFilePath(typed_));
}

std::pair<QString, QString> TypedPath::completionBase() const {
    const qsizetype slash = typed_.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {QDir::cleanPath(base_), QString()};
    // Typing "~/do" gives the home folder and the head "~/"; completions start with the head, so
    // they extend the text as typed.
    const QString head = typed_.left(slash + 1);
    const QString folder = head.startsWith(QLatin1String("~/"))
                               ? QDir::homePath() + head.mid(1)
                               : QDir(base_).absoluteFilePath(head);
    return {QDir::cleanPath(folder), head};
}

void TypedPath::take(const FolderFinding& finding) {
    // A listing is kept even when its path is out of date, since the folder may still be the one
    // being completed.
    if (finding.listed) {
        listed_ = *finding.listed;
        listedNames_ = finding.folders;
        if (withFiles_) listedNames_ << finding.files;
        offerCompletions();
    }
    if (finding.path != path()) return;
    finding_ = finding;
    emit found();
}

void TypedPath::offerCompletions() {
    const auto [folder, head] = completionBase();
    QStringList shown;
    if (!typed_.isEmpty() && folder == listed_) {
        // Hidden entries only for a name that starts as theirs do.
        const bool hidden = typed_.mid(head.size()).startsWith(QLatin1Char('.'));
        for (const QString& name : listedNames_)
            if (hidden || !name.startsWith(QLatin1Char('.'))) shown << head + name;
    }
    if (completions_->stringList() == shown) return;
    completions_->setStringList(shown);
    emit completionsChanged();
}

}  // namespace lumvane::app
