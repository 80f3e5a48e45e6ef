/*
 * Turns the changed files of the model's status into list rows and draws them. ChangeRows stores
 * no files, just positions in the status's file list, so rebuild() has to run after a status
 * change before the rows are read again. FileRowDelegate reads a row through the model's roles,
 * and painting, clicks and tooltips share geometry(), so what is drawn and what reacts coincide. A
 * click on a checkbox ends in setData(), which emits toggleRequested and changes nothing itself;
 * the tick moves when a later status reports it.
 */
#include "Lumvane/UI/Repository/ChangeList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/FileIcon.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/ChangeKinds.h"

namespace lumvane::app {

// ---- ChangeRows -------------------------------------------------------------------------------

ChangeRows::ChangeRows(const AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    rebuild();
}

void ChangeRows::setFilter(ChangesFilter filter) {
    // Leaving early avoids a model reset, which would make attached views drop their selection and
    // current row.
    if (filter == filter_) return;
    filter_ = filter;
    rebuild();
}

void ChangeRows::rebuild() {
    // The reset is announced before shown_ changes, as attached views require. Without a status
    // the list simply ends up empty.
    beginResetModel();
    shown_.clear();
    if (const auto& status = model_.status()) {
        const QList<FileChange>& files = status->files;
        shown_.reserve(files.size());
        for (int i = 0; i < files.size(); ++i) {
            // The comparison serves both narrower filters: New keeps files for which countsAsNew()
            // is true, and the remaining filter those for which it is false. For files new,
            // modified, new, the New filter leaves shown_ as 0, 2.
            if (filter_ == ChangesFilter::All ||
                (filter_ == ChangesFilter::New) == countsAsNew(files[i]))
                shown_.append(i);
        }
    }
    endResetModel();
}

// Checks nothing: the caller must have tested the row against shown_, and a status must exist. The
// reference points into the model's status, so it must not be kept across a status change.
const FileChange& ChangeRows::file(int row) const {
    return model_.status()->files[shown_[row]];
}

// A flat list: rows have no children, so a valid parent gives zero.
int ChangeRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant ChangeRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_.size()) return {};
    const FileChange& change = file(index.row());
    switch (role) {
        // Shown with direction controls visible; spoken and sent as they are.
        case Qt::DisplayRole:
            return visibleControls(fileName(change.path));
        case Qt::AccessibleTextRole: {
            const QString folder = folderPart(change.path);
            QString text = fileName(change.path);
            // A file without a folder skips this part and is read as its name followed by its
            // kind.
            if (!folder.isEmpty()) text += QStringLiteral(", en ") + folder;
            return text + QStringLiteral(", ") + kindText(change);
        }
        case Qt::AccessibleDescriptionRole:
        case CheckboxTextRole:
            return QStringLiteral("Incluir %1 en el commit").arg(fileName(change.path));
        case Qt::CheckStateRole:
            // staged is an optional, so this asks whether it holds a value, not what that value
            // is; StagedRole does the same.
            return change.staged ? Qt::Checked : Qt::Unchecked;
        case PathRole:
            return change.path;
        case FolderRole:
            return visibleControls(folderPart(change.path));
        case KindLetterRole:
            return kindLetter(effectiveKind(change));
        case KindColorRole:
            return kindColor(effectiveKind(change));
        case KindTextRole:
            return kindText(change);
        case StagedRole:
            return change.staged.has_value();
        case ConflictedRole:
            return change.conflicted;
        default:
            return {};
    }
}

// The value passed in is ignored. The method returns true once the request is emitted and does not
// emit dataChanged, because the row still shows the current status. Conflicted files are refused
// here as well as in flags(), so a direct call cannot toggle them.
bool ChangeRows::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= shown_.size())
        return false;
    const FileChange& change = file(index.row());
    if (change.conflicted) return false;
    emit toggleRequested(change);
    return true;
}

Qt::ItemFlags ChangeRows::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // A conflicted row keeps its other flags but loses the checkable one, which editorEvent()
    // tests before toggling.
    if (index.isValid() && index.row() < shown_.size() && !file(index.row()).conflicted)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// ---- FileRowDelegate --------------------------------------------------------------------------

namespace {

QFont nameFont() {
    return Font::scaled(TextStyle::Body);
}

QFont folderFont() {
    return Font::scaled(TextStyle::Caption1);
}

QFont badgeFont() {
    QFont font = Font::scaled(TextStyle::Caption1);
    font.setBold(true);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the families come from the system's fixed font; the size stays that of the scaled
    // caption, so the badge follows the text scale.
    font.setFamilies(fixed.families());
    font.setFixedPitch(true);
    return font;
}

}  // namespace

FileRowDelegate::FileRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Room for both text lines plus 10 pixels of margin, whether or not the row has a folder, so rows
// share one height. Line heights of 17 and 14 give 41.
int FileRowDelegate::rowHeight() {
    return QFontMetrics(nameFont()).height() + QFontMetrics(folderFont()).height() + 10;
}

// Works inwards from both ends: checkbox and icon from the left, badge from the right, and the
// text takes what remains. With the row at x 0 and a 16 pixel checkbox, the box starts at 8, the
// icon at 32 and the text at 58.
FileRowDelegate::Geometry FileRowDelegate::geometry(const QRect& row, bool hasFolder,
                                                    const QWidget* widget) {
    const double factor = TextScale::shared().factor();
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int box = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
    Geometry g;
    const int spacing = 8;
    int x = row.left() + 8;
    g.checkbox = QRect(x, row.center().y() - box / 2, box, box);
    x += box + spacing;
    g.icon = QRect(x, row.center().y() - 9, 18, 18);
    x += 18 + spacing;
    const int badgeWidth = scaledSize(20, factor);
    const int badgeHeight = scaledSize(18, factor);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a row covering 0 to
    // 199, a badge 20 wide starts at 172 and ends at 191, leaving 8 pixels free.
    g.badge = QRect(row.right() - 8 - badgeWidth + 1, row.center().y() - badgeHeight / 2,
                    badgeWidth, badgeHeight);
    const int textRight = g.badge.left() - spacing;
    const int nameHeight = QFontMetrics(nameFont()).height();
    if (hasFolder) {
        const int folderHeight = QFontMetrics(folderFont()).height();
        const int top = row.center().y() - (nameHeight + folderHeight) / 2;
        // A QRect built from two corners includes both, so the - 1 makes the height exactly
        // nameHeight and lets the folder line start on the very next pixel.
        g.name = QRect(QPoint(x, top), QPoint(textRight, top + nameHeight - 1));
        g.folder = QRect(QPoint(x, top + nameHeight),
                         QPoint(textRight, top + nameHeight + folderHeight - 1));
    } else {
        // Without a folder the name is centred alone and g.folder stays an empty rectangle, which
        // paint() does not use.
        const int top = row.center().y() - nameHeight / 2;
        g.name = QRect(QPoint(x, top), QPoint(textRight, top + nameHeight - 1));
    }
    return g;
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, rowHeight()};
}

// Draws the whole row without calling the base class, so selection, checkbox and text all have to
// be handled here.
void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(shape, withOpacity(palette.color(QPalette::Highlight), 0.22));
    }
    const QString path = index.data(ChangeRows::PathRole).toString();
    const QString folder = index.data(ChangeRows::FolderRole).toString();
    const Geometry g = geometry(option.rect, !folder.isEmpty(), widget);

    QStyleOptionButton box;
    box.rect = g.checkbox;
    box.palette = palette;
    box.state = QStyle::State_Enabled;
    // Without State_Enabled the style draws the box as disabled, which matches the model refusing
    // to toggle a conflicted file.
    if (index.data(ChangeRows::ConflictedRole).toBool()) box.state = QStyle::State_None;
    box.state |= index.data(ChangeRows::StagedRole).toBool() ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    const QColor iconTint =
        path.endsWith(QLatin1String(".swift")) ? lvOrange() : secondaryColor(palette);
    paintSymbol(*painter, g.icon, fileIcon(path), iconTint);

    painter->setFont(nameFont());
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(g.name, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(nameFont())
                          .elidedText(index.data().toString(), Qt::ElideRight, g.name.width()));
    if (!folder.isEmpty()) {
        painter->setFont(folderFont());
        painter->setPen(secondaryColor(palette));
        // Elided on the left, unlike the name, so the folders nearest to the file remain readable.
        painter->drawText(
            g.folder, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(folderFont()).elidedText(folder, Qt::ElideLeft, g.folder.width()));
    }

    const QColor color = index.data(ChangeRows::KindColorRole).value<QColor>();
    QPainterPath badge;
    badge.addRoundedRect(QRectF(g.badge), 4, 4);
    painter->fillPath(badge, withOpacity(color, 0.14));
    painter->setFont(badgeFont());
    // The letter keeps its kind's hue, shaded until it reads on its tinted chip.
    painter->setPen(readableOn(color, composedOver(withOpacity(color, 0.14), lvCard(palette))));
    painter->drawText(g.badge, Qt::AlignCenter, index.data(ChangeRows::KindLetterRole).toString());
    painter->restore();
}

// Handles just the left button inside the checkbox; other events return false. Press and double
// click there are reported as handled without acting, and the toggle waits for the release, so one
// click sends one request.
bool FileRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool hasFolder = !index.data(ChangeRows::FolderRole).toString().isEmpty();
    const Geometry g = geometry(option.rect, hasFolder, option.widget);
    if (mouse->button() != Qt::LeftButton || !g.checkbox.contains(mouse->position().toPoint()))
        return false;
    // The click belongs to the checkbox, not to the selection.
    if (event->type() == QEvent::MouseButtonRelease && (index.flags() & Qt::ItemIsUserCheckable))
        model->setData(index, !index.data(ChangeRows::StagedRole).toBool(), Qt::CheckStateRole);
    return true;
}

// Answers tooltip events itself, without falling back to the base class. Only the checkbox and the
// badge have a text.
bool FileRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip) return false;
    const bool hasFolder = !index.data(ChangeRows::FolderRole).toString().isEmpty();
    const Geometry g = geometry(option.rect, hasFolder, view);
    QString tip;
    if (g.checkbox.contains(event->pos())) {
        tip = index.data(ChangeRows::StagedRole).toBool()
                  ? QStringLiteral("Incluido en el próximo commit")
                  : QStringLiteral("Incluir en el próximo commit");
    } else if (g.badge.contains(event->pos())) {
        tip = index.data(ChangeRows::KindTextRole).toString();
    }
    if (tip.isEmpty()) {
        // Over the rest of the row an earlier tip is taken down, so it does not linger after the
        // pointer leaves the checkbox or the badge.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
    return true;
}

}  // namespace lumvane::app
