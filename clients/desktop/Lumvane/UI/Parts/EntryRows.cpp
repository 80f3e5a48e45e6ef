/*
 * Serves the entries of one folder to a view as a flat table, with headers, dates and sizes
 * written in Spanish. A new listing replaces the rows through a model reset; sizes and dates can
 * follow in a second pass, which finds its rows by name and leaves their order alone. Cell texts
 * are formatted on request, and icons come from a cache that is tied to the palette's text colour.
 */
#include "Lumvane/UI/Parts/EntryRows.h"

#include "Lumvane/UI/Look/FileIcon.h"
#include "Lumvane/UI/Look/Symbols.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

namespace lumvane::app {

namespace {

// Dates and sizes as the app writes them, whatever the system's locale.
QLocale spanish() {
    return QLocale(QLocale::Spanish, QLocale::Spain);
}

}  // namespace

EntryRows::EntryRows(bool withSizes, QObject* parent)
    : QAbstractTableModel(parent), withSizes_(withSizes) {}

void EntryRows::setEntries(QList<FolderEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

// Rows with no described entry of the same name keep what they had, and described names with no
// row are ignored, so an outdated description adds nothing. If a name is described twice, the
// later one wins. The hash points into `described`, so it must not outlive this call.
void EntryRows::describe(const QList<FolderEntry>& described) {
    QHash<QString, const FolderEntry*> byName;
    for (const FolderEntry& entry : described) byName.insert(entry.name, &entry);
    for (int row = 0; row < entries_.size(); ++row) {
        const FolderEntry* found = byName.value(entries_[row].name);
        if (!found) continue;
        entries_[row].size = found->size;
        entries_[row].modified = found->modified;
    }
    // Modified and Size are the last columns, so one range from Modified to the last column covers
    // both. With no rows there is no last row to name.
    if (!entries_.isEmpty())
        emit dataChanged(index(0, Modified), index(int(entries_.size()) - 1, columnCount() - 1));
}

int EntryRows::rowOf(const QString& name) const {
    for (int row = 0; row < entries_.size(); ++row)
        if (entries_[row].name == name) return row;
    return -1;
}

int EntryRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

int EntryRows::columnCount(const QModelIndex& parent) const {
    // Size is last in the enum, so leaving it out gives 3 columns instead of 4 and shifts none of
    // the others.
    return parent.isValid() ? 0 : withSizes_ ? Size + 1 : Modified + 1;
}

QVariant EntryRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const FolderEntry& entry = entries_.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case Name:
                return entry.name;
            case Size:
                // A negative size means unknown and shows as blank, while 0 is a real size. The
                // traditional format counts in steps of 1024, so 1536 bytes reads as 1,5 of the
                // next unit.
                return entry.size < 0 ? QString()
                                      : spanish().formattedDataSize(
                                            entry.size, 1, QLocale::DataSizeTraditionalFormat);
            case Type:
                return entry.type;
            case Modified:
                return entry.modified.isValid()
                           ? spanish().toString(entry.modified, QLocale::ShortFormat)
                           : QString();
            default:
                return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == Name) return iconFor(entry);
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant EntryRows::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= columnCount())
        return {};
    switch (section) {
        case Name:
            return QStringLiteral("Nombre");
        case Size:
            return QStringLiteral("Tamaño");
        case Type:
            return QStringLiteral("Tipo");
        case Modified:
            return QStringLiteral("Última modificación");
        default:
            return {};
    }
}

QIcon EntryRows::iconFor(const FolderEntry& entry) const {
    const QColor tint = QGuiApplication::palette().color(QPalette::Text);
    // The cached icons are drawn in one colour, so a palette change empties the cache. On the
    // first call iconTint_ is still an invalid colour and differs from the palette's.
    if (tint != iconTint_) {
        icons_.clear();
        iconTint_ = tint;
    }
    const QString symbol = entry.folder ? QStringLiteral("folder") : fileIcon(entry.name);
    auto found = icons_.find(symbol);
    if (found == icons_.end()) found = icons_.insert(symbol, symbolIcon(symbol, tint));
    return *found;
}

}  // namespace lumvane::app
