/*
 * Copies the file list out of the model's status into a flat list model, and paints each entry
 * through a delegate. Nothing here listens to the model, so the owner has to call rebuild() after
 * a status change. The delegate takes the letter, its colour and the name from data() by role and
 * keeps no state of its own.
 */
#include "Lumvane/UI/Code/CodeChangeRows.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/ChangeKinds.h"

namespace lumvane::app {

// ---- CodeChangeRows ---------------------------------------------------------------------------

CodeChangeRows::CodeChangeRows(const AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    rebuild();
}

void CodeChangeRows::rebuild() {
    // The reset makes an attached view drop its selection, so the caller has to put it back
    // afterwards.
    beginResetModel();
    // Without a status the list becomes empty instead of keeping the old rows.
    files_ = model_.status() ? model_.status()->files : QList<FileChange>();
    endResetModel();
}

int CodeChangeRows::rowOf(const QString& path) const {
    for (int row = 0; row < files_.size(); ++row)
        if (files_[row].path == path) return row;
    return -1;
}

int CodeChangeRows::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a file, and files have no children.
    return parent.isValid() ? 0 : int(files_.size());
}

QVariant CodeChangeRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= files_.size()) return {};
    const FileChange& change = files_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return visibleControls(fileName(change.path));
        case Qt::AccessibleTextRole:
            // The row shows just the file's name, so a screen reader gets the full path and the
            // kind in words.
            return change.path + QStringLiteral(", ") + kindWord(effectiveKind(change));
        case Qt::ToolTipRole:
            return plainToolTip(change.path);
        case PathRole:
            return change.path;
        case KindLetterRole:
            return kindLetter(effectiveKind(change));
        case KindColorRole:
            return kindColor(effectiveKind(change));
        default:
            return {};
    }
}

// ---- CodeChangeDelegate -----------------------------------------------------------------------

namespace {

QFont nameFont() {
    return Font::scaled(TextStyle::Body);
}

QFont letterFont() {
    QFont font = Font::scaled(TextStyle::Caption1);
    font.setBold(true);
    // Swaps the family for the system's fixed-width one and keeps the scaled size and the bold
    // weight.
    font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    font.setFixedPitch(true);
    return font;
}

constexpr int kInset = 8;
constexpr int kLetterWidth = 16;
constexpr int kSpacing = 6;

}  // namespace

CodeChangeDelegate::CodeChangeDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int CodeChangeDelegate::rowHeight() {
    // Follows the scaled font, so views must lay out again when the text scale changes.
    return QFontMetrics(nameFont()).height() + 10;
}

QSize CodeChangeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {160, rowHeight()};
}

void CodeChangeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    if (option.state & QStyle::State_Selected) {
        QPainterPath shape;
        // One pixel less at top and bottom leaves two pixels between the shapes of neighbouring
        // rows.
        shape.addRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(shape, withOpacity(palette.color(QPalette::Highlight), 0.22));
    }
    const int letterWidth = scaledSize(kLetterWidth, TextScale::shared().factor());
    const QRect letter(option.rect.left() + kInset, option.rect.top(), letterWidth,
                       option.rect.height());
    painter->setFont(letterFont());
    painter->setPen(index.data(CodeChangeRows::KindColorRole).value<QColor>());
    painter->drawText(letter, Qt::AlignCenter,
                      index.data(CodeChangeRows::KindLetterRole).toString());

    // QRect::right() is the last pixel inside, hence the + 1: with a row starting at 0 and a
    // letter 16 wide, the letter covers 8 to 23 and the name starts at 30.
    const QRect name(QPoint(letter.right() + 1 + kSpacing, option.rect.top()),
                     QPoint(option.rect.right() - kInset, option.rect.bottom()));
    painter->setFont(nameFont());
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(
        name, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(nameFont()).elidedText(index.data().toString(), Qt::ElideRight, name.width()));
    painter->restore();
}

}  // namespace lumvane::app
