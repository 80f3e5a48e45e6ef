/*
 * Tracks one folder path and fills its rows in two background steps: a listing, then a description
 * of the entries listed. Both goTo() and reload() go through list(), which resets the state and
 * rows before moved() is emitted, so receivers find it loading and empty. Making a folder runs on
 * a separate worker and does not refresh the rows; its result is only signalled.
 */
#include "Lumvane/UI/Parts/ShownFolder.h"

#include "Lumvane/UI/Parts/LatestWork.h"

#include <QDir>

namespace lumvane::app {

ShownFolder::ShownFolder(bool withFiles, QObject* parent)
    : QObject(parent),
      withFiles_(withFiles),
      entries_(new EntryRows(withFiles, this)),
      listing_(new LatestWork(this)),
      describing_(new LatestWork(this)),
      making_(new LatestWork(this)) {}

QString ShownFolder::parentPath() const {
    if (path_.isEmpty() || path_ == QLatin1String("/")) return {};
    // Works on the text alone: "/home/ana/.." is cleaned to "/home", without looking at the disk.
    return QDir::cleanPath(path_ + QStringLiteral("/.."));
}

QString ShownFolder::pathOf(int row) const {
    const QString name = entries_->entry(row).name;
    // A cleaned path ends in a slash only at the root, where adding another would give "//etc"
    // instead of "/etc".
    return path_.endsWith(u'/') ? path_ + name : path_ + u'/' + name;
}

void ShownFolder::goTo(const QString& path, bool knownFolder) {
    path_ = QDir::cleanPath(path);
    knownFolder_ = knownFolder;
    list();
    emit moved();
}

void ShownFolder::reload() {
    list();
    emit moved();
}

void ShownFolder::list() {
    state_ = State::Loading;
    entries_->clear();
    // Descriptions still being gathered belong to the rows just cleared and must not reach the new
    // ones.
    describing_->drop();
    // The work off the window's thread gets copies, so it never reads members that goTo() may
    // change meanwhile.
    const QString path = path_;
    const bool withFiles = withFiles_;
    listing_->run(
        [path, withFiles](const LatestWork::Overtaken& overtaken) {
            return listFolder(path, withFiles, overtaken);
        },
        [this](FolderListing listing) {
            switch (listing.outcome) {
                case FolderListing::Outcome::Listed:
                    state_ = State::Listed;
                    break;
                case FolderListing::Outcome::Missing:
                    state_ = State::Missing;
                    break;
                case FolderListing::Outcome::NotFolder:
                    state_ = State::NotFolder;
                    break;
                case FolderListing::Outcome::Unreadable:
                    state_ = State::Unreadable;
                    break;
            }
            // State and rows are both set before listed() goes out, so receivers can read either.
            entries_->setEntries(listing.entries);
            emit listed();
            if (listing.entries.isEmpty()) return;
            // Uses the path and entries that came back with the listing, so the descriptions are
            // about exactly the rows now set.
            describing_->run(
                [path = listing.path,
                 entries = listing.entries](const LatestWork::Overtaken& overtaken) {
                    return describeEntries(path, entries, overtaken);
                },
                [this](const QList<FolderEntry>& described) { entries_->describe(described); });
        });
}

void ShownFolder::makeFolder(const QString& name) {
    // Captured now, so folderMade() names the folder it was asked for even when the user has since
    // gone elsewhere.
    const QString parent = path_;
    making_->run(
        [parent, name](const LatestWork::Overtaken&) { return createFolder(parent, name); },
        [this, parent, name](int error) { emit folderMade(parent, name, error); });
}

}  // namespace lumvane::app
