/*
 * Feeds the commit history to a list view and paints each commit as one row of graph, avatar and
 * two lines of text. The model copies no commits: it reads them from the application model and
 * keeps only the row count, the last commit's hash and the graph width it last announced.
 * rebuild() has to run after each change of the history, since it compares the new list with those
 * values to tell an added page from a different history. The delegate asks texts() what fits into
 * the row's width and then draws exactly that.
 */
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
    // The same three values rebuild() keeps, set without model signals because no view can be
    // attached yet.
    graphWidth_ = GraphCell::columnWidth(model_.history(), kLaneWidth);
    shownCount_ = int(model_.history().size());
    if (shownCount_ > 0) lastShown_ = model_.history().last().commit.sha;
}

void HistoryRows::rebuild() {
    const auto& history = model_.history();
    const int count = int(history.size());
    // With 100 rows shown and 150 loaded, row 99 still holding the remembered commit means rows
    // 100 to 149 were added. A shorter, equally long or differently ending list is a reset, and so
    // is the first page after an empty list.
    const bool grew = shownCount_ > 0 && count > shownCount_ &&
                      history.at(shownCount_ - 1).commit.sha == lastShown_;
    if (grew) {
        beginInsertRows({}, shownCount_, count - 1);
    } else {
        beginResetModel();
    }
    // The count has to change between the begin and end calls: views ask rowCount() again as soon
    // as the end call signals them.
    graphWidth_ = GraphCell::columnWidth(history, kLaneWidth);
    shownCount_ = count;
    lastShown_ = count > 0 ? history.last().commit.sha : QString();
    if (grew) {
        endInsertRows();
    } else {
        endResetModel();
    }
}

// There is no range check here, so callers pass an index below the history's current size.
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
    // Gives the announced count rather than the history's size, so a view sees no new rows before
    // rebuild() has told it of them. A valid parent has no children, as this is a flat list.
    return parent.isValid() ? 0 : shownCount_;
}

QVariant HistoryRows::data(const QModelIndex& index, int role) const {
    // The history may already be shorter than the announced count until rebuild() runs, so both
    // limits are checked.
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

namespace {

QFont metaFont() {
    return Font::scaled(TextStyle::Caption1, QFont::Normal);
}

QString metaLine(const QStringList& parts) {
    return parts.join(QStringLiteral(" · "));
}

}  // namespace

int HistoryRowDelegate::textsWidth(const QRect& rowRect, int graphWidth) {
    const int x = rowRect.left() + graphWidth + kSpacing + kAvatarSize + kSpacing;
    // QRect::right() is the last pixel inside, hence the + 1. A row 400 wide from 0 with a graph
    // of 24 starts its texts at 24 + 8 + 28 + 8 = 68 and leaves 400 - 10 - 68 = 322.
    return std::max(0, rowRect.right() + 1 - kTrailingPadding - x);
}

HistoryRowDelegate::Texts HistoryRowDelegate::texts(int width, const QString& subject,
                                                    const QStringList& badges, const QString& sha,
                                                    const QString& author, const QString& age) {
    Texts shown;
    const QFont titleFont = subjectFont();
    const QFontMetrics titleMetrics(titleFont);
    int badgesWidth = 0;
    for (const QString& label : badges)
        badgesWidth += kBadgeSpacing + Badge::paintedSize(label).width();
    // For a width of 300, badges of 200 and a title of 250, the title gets max(100, min(250, 150))
    // = 150. With a title of 80 the same sum gives 100, and the title is shown whole.
    const int titleWidth = textWidth(titleFont, subject);
    // The title gives way to the badges only down to half the row.
    const int titleRoom =
        std::min(width, std::max(width - badgesWidth, std::min(titleWidth, width / 2)));
    shown.subject = titleWidth <= titleRoom
                        ? subject
                        : titleMetrics.elidedText(subject, Qt::ElideRight, titleRoom);
    // Measured from the title as shown, so whatever a short or shortened title leaves over goes to
    // the badges.
    int left = width - textWidth(titleFont, shown.subject);
    for (const QString& label : badges) {
        const QString fitted = Badge::fitted(label, left - kBadgeSpacing);
        if (fitted.isEmpty()) break;
        shown.badges << fitted;
        left -= kBadgeSpacing + Badge::paintedSize(fitted).width();
        // A shortened badge is the last one. The shown badges are therefore the first ones of the
        // full list in the same order, which paint() relies on to find their colours.
        if (fitted != label) break;
    }

    const QFont font = metaFont();
    const QFontMetrics metrics(font);
    const auto fits = [&](const QString& text) { return textWidth(font, text) <= width; };
    const QString shortSha = sha.left(7);
    // Two rounds: first with the hash, then without it. Each tries the whole author before a
    // shortened one.
    for (const QStringList& parts :
         {QStringList{shortSha, author, age}, QStringList{author, age}}) {
        if (fits(metaLine(parts))) {
            shown.meta = metaLine(parts);
            return shown;
        }
        // The author shortened, keeping a few letters of it.
        QStringList without = parts;
        const int index = int(parts.indexOf(author));
        // Emptying the author keeps both separators in the measured line, so the room is exactly
        // what the name may take.
        without[index] = QString();
        const int room = width - textWidth(font, metaLine(without));
        const QString name = metrics.elidedText(author, Qt::ElideRight, room);
        // The ellipsis counts as a character, so a shortened name keeps at least three of its own.
        // Anything shorter moves on to the next round, and after the second only the age is left.
        if (room > 0 && name.size() >= 4) {
            without[index] = name;
            shown.meta = metaLine(without);
            return shown;
        }
    }
    shown.meta = metrics.elidedText(age, Qt::ElideRight, width);
    return shown;
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height depends on the text size alone and not on the row, as the uniform row height of
    // the list and the joining graph halves need.
    return {std::max(option.rect.width(), 0), HistoryView::rowHeight(TextScale::shared().factor())};
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The delegate needs the neighbouring row and the graph width, which only HistoryRows offers;
    // under another model it paints nothing.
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
    const int available = textsWidth(rect, graphWidth);

    const QFont subjectFont = HistoryRowDelegate::subjectFont();
    const QFont meta = metaFont();
    const QFontMetrics subjectMetrics(subjectFont);
    const QFontMetrics metaMetrics(meta);
    const Commit& commit = row.commit;
    const Texts shown =
        texts(available, commit.subject, index.data(HistoryRows::BadgesRole).toStringList(),
              commit.sha, commit.author, relativeDate(commit.date));
    int badgeHeight = 0;
    for (const QString& label : shown.badges)
        badgeHeight = std::max(badgeHeight, Badge::paintedSize(label).height());
    const int firstLine = std::max(subjectMetrics.height(), badgeHeight);
    // The two lines and their gap of 2 are centred as one block: lines of 20 and 15 make 37, so in
    // a row of 48 starting at 0 the top is 24 - 18.5 = 5.5, rounded to 6.
    const int total = firstLine + 2 + metaMetrics.height();
    const int top = static_cast<int>(std::lround(middle - total / 2.0));

    const int subjectWidth = textWidth(subjectFont, shown.subject);
    painter->setFont(subjectFont);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(QRect(x, top, subjectWidth + 1, firstLine),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.subject);
    double badgeX = x + subjectWidth;
    // The colour comes from the full label, since a shortened one may have lost the slash that
    // badgeColor() looks for.
    const QStringList full = index.data(HistoryRows::BadgesRole).toStringList();
    for (int i = 0; i < shown.badges.size(); ++i) {
        const QString& label = shown.badges[i];
        const QSize size = Badge::paintedSize(label);
        badgeX += kBadgeSpacing;
        Badge::paint(*painter, QPointF(badgeX, top + (firstLine - size.height()) / 2.0), label,
                     HistoryView::badgeColor(full.value(i)));
        badgeX += size.width();
    }

    painter->setFont(meta);
    painter->setPen(secondaryColor(palette));
    painter->drawText(QRect(x, top + firstLine + 2, available, metaMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.meta);
    painter->restore();
}

}  // namespace lumvane::app
