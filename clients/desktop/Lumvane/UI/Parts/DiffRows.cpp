/*
 * Flattens a diff's hunks into rows that a list view can address by number. setDiff keeps its own
 * copy of the diff and builds rows that hold only indexes into it, so rows_ and diff_ must change
 * together. data finds the row, then reads the header or line it points at, and spokenLabel
 * composes the text for screen readers.
 */
#include "Lumvane/UI/Parts/DiffRows.h"

namespace lumvane::app {

namespace {
const QString kTruncated = QStringLiteral("Diferencia truncada: el archivo es demasiado grande.");
}

DiffRows::DiffRows(QObject* parent) : QAbstractListModel(parent) {}

void DiffRows::setDiff(const std::optional<FileDiff>& diff) {
    // The reset makes attached views drop their indexes, since diff_ and rows_ disagree until the
    // loop ends.
    beginResetModel();
    diff_ = diff;
    rows_.clear();
    longest_.clear();
    if (diff_ && !diff_->binary && !diff_->hunks.isEmpty()) {
        for (int h = 0; h < diff_->hunks.size(); ++h) {
            const Hunk& hunk = diff_->hunks[h];
            // A header has no line, so its line index is -1. A first hunk of two lines gives
            // {HunkHeader, 0, -1}, {Line, 0, 0} and {Line, 0, 1}.
            rows_.append({RowKind::HunkHeader, h, -1});
            // Length is counted in characters, and a tie keeps the earlier text.
            if (hunk.header.size() > longest_.size()) longest_ = hunk.header;
            for (int l = 0; l < hunk.lines.size(); ++l) {
                rows_.append({RowKind::Line, h, l});
                if (hunk.lines[l].text.size() > longest_.size()) longest_ = hunk.lines[l].text;
            }
        }
        if (diff_->truncated) rows_.append({RowKind::TruncationNote, -1, -1});
    }
    endResetModel();
}

int DiffRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

// Only for rows of kind Line: the -1 index of the other kinds would reach outside the list.
const DiffLine& DiffRows::lineOf(const Row& row) const {
    return diff_->hunks[row.hunk].lines[row.line];
}

QString DiffRows::mark(DiffLine::Kind kind) {
    switch (kind) {
        case DiffLine::Kind::Added:
            return QStringLiteral("+");
        case DiffLine::Kind::Removed:
            return QStringLiteral("\u2212");
        case DiffLine::Kind::Context:
            break;
    }
    return QStringLiteral(" ");
}

QString DiffRows::spokenLabel(const DiffLine& line) {
    QString word;
    switch (line.kind) {
        case DiffLine::Kind::Added:
            word = QStringLiteral("Añadida");
            break;
        case DiffLine::Kind::Removed:
            word = QStringLiteral("Eliminada");
            break;
        case DiffLine::Kind::Context:
            word = QStringLiteral("Sin cambios");
            break;
    }
    QString number;
    // A context line that has both numbers is announced by its new one.
    if (line.newLine) {
        number = QStringLiteral("línea %1").arg(*line.newLine);
    } else if (line.oldLine) {
        number = QStringLiteral("línea %1").arg(*line.oldLine);
    }
    const QString text = line.text.isEmpty() ? QStringLiteral("vacía") : line.text;
    return word + ' ' + number + QStringLiteral(": ") + text;
}

QVariant DiffRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    if (role == RowKindRole) return int(row.kind);
    switch (row.kind) {
        case RowKind::HunkHeader:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return diff_->hunks[row.hunk].header;
            return {};
        case RowKind::TruncationNote:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return kTruncated;
            return {};
        case RowKind::Line:
            break;
    }
    const DiffLine& line = lineOf(row);
    switch (role) {
        case Qt::DisplayRole:
            return line.text;
        case Qt::AccessibleTextRole:
            return spokenLabel(line);
        case LineKindRole:
            return int(line.kind);
        // An invalid QVariant means there is no number on that side, and the delegate then leaves
        // the column blank.
        case OldLineRole:
            return line.oldLine ? QVariant(*line.oldLine) : QVariant();
        case NewLineRole:
            return line.newLine ? QVariant(*line.newLine) : QVariant();
        default:
            return {};
    }
}

}  // namespace lumvane::app
