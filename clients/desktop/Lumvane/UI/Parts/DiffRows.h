// The rows of a file's difference as a flat list: each hunk's header, then its lines, then the
// truncation note. Only the rows on screen are ever laid out or painted.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <optional>

#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app {

class DiffRows : public QAbstractListModel {
    Q_OBJECT

  public:
    enum class RowKind { HunkHeader, Line, TruncationNote };
    enum Role { RowKindRole = Qt::UserRole + 1, LineKindRole, OldLineRole, NewLineRole };

    explicit DiffRows(QObject* parent = nullptr);

    // The rows of a diff with hunks (a binary diff has none); empty without a diff.
    void setDiff(const std::optional<FileDiff>& diff);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the row's text as copied; AccessibleTextRole: the spoken label.
    QVariant data(const QModelIndex& index, int role) const override;

    // The text with the most characters, which sets the width of every row.
    const QString& longestText() const { return longest_; }

    // "Añadida línea 12: texto", "Sin cambios : texto", "Eliminada línea 7: vacía".
    static QString spokenLabel(const DiffLine& line);
    // The mark drawn between two spaces: " ", "+" or "−".
    static QString mark(DiffLine::Kind kind);

  private:
    struct Row {
        RowKind kind;
        int hunk;
        int line;
    };
    const DiffLine& lineOf(const Row& row) const;

    std::optional<FileDiff> diff_;
    QList<Row> rows_;
    QString longest_;
};

}  // namespace lumvane::app
