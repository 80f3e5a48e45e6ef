#include "Lumvane/UI/Repository/HistoryRows.h"

#include <QPainter>
#include <QPainterPath>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Avatar.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/GraphCell.h"
#include "Lumvane/UI/Repository/HistoryView.h"

namespace lumvane::app {

namespace {

constexpr int kAvatarSize = 28;
constexpr int kSpacing = 8;
constexpr int kTrailingPadding = 10;
constexpr int kBadgeSpacing = 6;

}  // namespace

HistoryRows::HistoryRows(const AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    graphWidth_ = GraphCell::columnWidth(model_.history(), kLaneWidth);
    shownCount_ = int(model_.history().size());
    if (shownCount_ > 0) lastShown_ = model_.history().last().commit.sha;
}

void HistoryRows::rebuild() {
    const auto& history = model_.history();
    const int count = int(history.size());
    const bool grew = shownCount_ > 0 && count > shownCount_ &&
                      history.at(shownCount_ - 1).commit.sha == lastShown_;
    if (grew) {
        beginInsertRows({}, shownCount_, count - 1);
    } else {
        beginResetModel();
    }
    graphWidth_ = GraphCell::columnWidth(history, kLaneWidth);
    shownCount_ = count;
    lastShown_ = count > 0 ? history.last().commit.sha : QString();
    if (grew) {
        endInsertRows();
    } else {
        endResetModel();
    }
}

const GraphRow& HistoryRows::row(int index) const {
    return model_.history().at(index);
}

const GraphRow* HistoryRows::previous(int index) const {
    return index > 0 ? &model_.history().at(index - 1) : nullptr;
}

int HistoryRows::indexOf(const QString& sha) const {
    const auto& history = model_.history();
    for (int i = 0; i < history.size(); ++i)
        if (history[i].commit.sha == sha) return i;
    return -1;
}

int HistoryRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownCount_;
}

QVariant HistoryRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() ||
        index.row() >= int(model_.history().size()))
        return {};
    const GraphRow& graphRow = row(index.row());
    const Commit& commit = graphRow.commit;
    switch (role) {
        case Qt::DisplayRole:
            return commit.subject;
        case Qt::AccessibleTextRole:
            return HistoryView::rowLabel(graphRow);
        case ShaRole:
            return commit.sha;
        case MetaRole:
            return commit.sha.left(7) + QStringLiteral(" · ") + commit.author +
                   QStringLiteral(" · ") + relativeDate(commit.date);
        case BadgesRole:
            return HistoryView::refLabels(commit.refs);
        default:
            return {};
    }
}

HistoryRowDelegate::HistoryRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QFont HistoryRowDelegate::subjectFont() {
    // The title follows the text size as its meta line does.
    return Font::scaled(TextStyle::Body);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {std::max(option.rect.width(), 0), HistoryView::rowHeight(TextScale::shared().factor())};
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* rows = qobject_cast<const HistoryRows*>(index.model());
    if (!rows) return;
    const QRect rect = option.rect;
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (option.state & QStyle::State_Selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), 8, 8);
        painter->fillPath(shape, withOpacity(lvBlue(), 0.12));
    }

    const GraphRow& row = rows->row(index.row());
    const int graphWidth = rows->graphWidth();
    GraphCell(row, rows->previous(index.row()), HistoryRows::kLaneWidth)
        .paint(*painter, QRectF(rect.left(), rect.top(), graphWidth, rect.height()),
               lvCard(palette));

    int x = rect.left() + graphWidth + kSpacing;
    const double middle = rect.top() + rect.height() / 2.0;
    Avatar::paint(*painter, QRectF(x, middle - kAvatarSize / 2.0, kAvatarSize, kAvatarSize),
                  row.commit.author, row.commit.email);
    x += kAvatarSize + kSpacing;
    const int right = rect.right() + 1 - kTrailingPadding;
    const int available = std::max(0, right - x);

    const QFont subjectFont = HistoryRowDelegate::subjectFont();
    const QFont metaFont = Font::scaled(TextStyle::Caption1, QFont::Normal);
    const QFontMetrics subjectMetrics(subjectFont);
    const QFontMetrics metaMetrics(metaFont);
    const QStringList labels = index.data(HistoryRows::BadgesRole).toStringList();
    int badgesWidth = 0;
    int badgeHeight = 0;
    for (const QString& label : labels) {
        const QSize size = Badge::paintedSize(label);
        badgesWidth += kBadgeSpacing + size.width();
        badgeHeight = std::max(badgeHeight, size.height());
    }
    const int firstLine = std::max(subjectMetrics.height(), badgeHeight);
    const int total = firstLine + 2 + metaMetrics.height();
    const int top = static_cast<int>(std::lround(middle - total / 2.0));

    // Badges are never cut: the subject gives way first.
    const QString subject = subjectMetrics.elidedText(row.commit.subject, Qt::ElideRight,
                                                      std::max(0, available - badgesWidth));
    const int subjectWidth = subjectMetrics.horizontalAdvance(subject);
    painter->setFont(subjectFont);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(QRect(x, top, subjectWidth + 1, firstLine),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, subject);
    double badgeX = x + subjectWidth;
    for (const QString& label : labels) {
        const QSize size = Badge::paintedSize(label);
        badgeX += kBadgeSpacing;
        Badge::paint(*painter, QPointF(badgeX, top + (firstLine - size.height()) / 2.0), label,
                     HistoryView::badgeColor(label));
        badgeX += size.width();
    }

    painter->setFont(metaFont);
    painter->setPen(secondaryColor(palette));
    const QString meta = metaMetrics.elidedText(index.data(HistoryRows::MetaRole).toString(),
                                                Qt::ElideRight, available);
    painter->drawText(QRect(x, top + firstLine + 2, available, metaMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, meta);
    painter->restore();
}

}  // namespace lumvane::app
