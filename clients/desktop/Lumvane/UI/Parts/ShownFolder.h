// The folder a chooser shows: where it is, what its listing found, and its rows. Every look runs
// off the window's thread (LatestWork): the rows come once listed, their sizes and dates after,
// and going elsewhere drops what is still on its way about the folder left.
#pragma once

#include "Lumvane/UI/Parts/EntryRows.h"

#include <QObject>
#include <QString>

namespace lumvane::app {

class LatestWork;

class ShownFolder : public QObject {
    Q_OBJECT

  public:
    enum class State { Loading, Listed, Missing, NotFolder, Unreadable };

    // `withFiles`: files are rows too, not only folders.
    ShownFolder(bool withFiles, QObject* parent = nullptr);

    EntryRows* entries() const { return entries_; }
    QString path() const { return path_; }
    State state() const { return state_; }
    // Whether the path is known to be a folder: listed, or found one by the look that led here.
    bool knownFolder() const { return knownFolder_ || state_ == State::Listed; }
    // The folder holding the one shown, by its path alone; empty at the root.
    QString parentPath() const;
    // The path of a row's entry.
    QString pathOf(int row) const;

    // Shows `path` (made clean): no rows until its listing is back. `knownFolder`: a look made
    // before found it a folder (a row of the folder left, a place).
    void goTo(const QString& path, bool knownFolder = false);
    // Lists the folder shown again.
    void reload();
    // Makes the folder `name` in the folder shown, off the window's thread.
    void makeFolder(const QString& name);

  signals:
    // Another folder shows, or the same is listed again: its rows are gone until listed.
    void moved();
    // The listing of the folder shown is back: its state and rows are set.
    void listed();
    // The folder `name` was made in `parent`, or not (`error`, an errno).
    void folderMade(const QString& parent, const QString& name, int error);

  private:
    void list();

    bool withFiles_;
    EntryRows* entries_;
    LatestWork* listing_;
    LatestWork* describing_;
    LatestWork* making_;
    QString path_;
    State state_ = State::Loading;
    bool knownFolder_ = false;
};

}  // namespace lumvane::app
