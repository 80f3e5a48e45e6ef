// The rows of the chooser's list: the entries of the folder shown, as a listing found them
// (FolderListing), with a name, type and date column, and a size column where files are rows.
// Only what was looked at off the window's thread is shown; nothing here looks at the file
// system.
#pragma once

#include "Lumvane/UI/Parts/FolderListing.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>

namespace lumvane::app {

class EntryRows : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Name, Type, Modified, Size };

    // `withSizes`: the size column too (folders have none, files do).
    explicit EntryRows(bool withSizes, QObject* parent = nullptr);

    void setEntries(QList<FolderEntry> entries);
    void clear() { setEntries({}); }
    // Takes the sizes and dates of the described entries into the rows of the same names.
    void describe(const QList<FolderEntry>& described);

    const FolderEntry& entry(int row) const { return entries_.at(row); }
    // The row of the entry named so; -1 when there is none.
    int rowOf(const QString& name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    QIcon iconFor(const FolderEntry& entry) const;

    bool withSizes_;
    QList<FolderEntry> entries_;
    // Symbols drawn in the text colour they were drawn for.
    mutable QHash<QString, QIcon> icons_;
    mutable QColor iconTint_;
};

}  // namespace lumvane::app
