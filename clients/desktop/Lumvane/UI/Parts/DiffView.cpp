/*
 * Shows one file's diff as a card with a header above a list of rows. DiffView::setDiff drives the
 * display: it hands the diff to the DiffRows model, passes the model's longest text to the
 * delegate, lays the list out again and picks the page and body to show. The delegate computes one
 * size for all rows from that text and the text scale, and paints each row from the model's roles.
 * A scale change comes in through applyFactor, which renews the fonts and the row size. Copying is
 * handled by the list, which reads the selected rows back from the model.
 */
#include "Lumvane/UI/Parts/DiffView.h"

#include "Lumvane/UI/Look/ElidedLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/FileIcon.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/DiffRows.h"

namespace lumvane::app {

namespace {

QColor tertiaryColor(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::Text), 0.3);
}

}  // namespace

// ---- DiffCounts -------------------------------------------------------------------------------

DiffCounts::DiffCounts(QWidget* parent) : QWidget(parent) {
    setCounts(0, 0);
}

void DiffCounts::setCounts(qint64 additions, qint64 deletions) {
    additions_ = additions;
    deletions_ = deletions;
    setAccessibleName(
        QStringLiteral("%1 línea(s) añadida(s), %2 eliminada(s)").arg(additions).arg(deletions));
    // The width depends on the digits, so the layout must be told too: going from 9 to 10
    // additions widens the hint.
    updateGeometry();
    update();
}

QString DiffCounts::addedText() const {
    return QStringLiteral("+%1").arg(additions_);
}

QString DiffCounts::removedText() const {
    return QStringLiteral("\u2212%1").arg(deletions_);
}

QSize DiffCounts::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // layoutSpacing may return a negative value when the style has no single spacing, so the gap
    // is at least 6 pixels.
    const int spacing =
        style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal);
    return {metrics.horizontalAdvance(addedText()) + std::max(spacing, 6) +
                metrics.horizontalAdvance(removedText()),
            metrics.height()};
}

void DiffCounts::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(lvGreen());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, addedText());
    painter.setPen(lvRed());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignRight, removedText());
}

// ---- DiffRowDelegate --------------------------------------------------------------------------

DiffRowDelegate::DiffRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    setFactor(1.0);
}

void DiffRowDelegate::setFactor(double factor) {
    numberWidth_ = scaledSize(38, factor);
    lineFont_ = codeFont(factor);
}

void DiffRowDelegate::setLongestText(const QString& text) {
    longest_ = text;
}

QFont DiffRowDelegate::captionFont() const {
    QFont font = codeFont();
    // Gives the code font the caption's size. pixelSize() is -1 for a font sized in points, so
    // Font::scaled has to set its size in pixels.
    font.setPixelSize(Font::scaled(TextStyle::Caption1).pixelSize());
    return font;
}

// One height has to fit both code lines and headers, as the list gives all rows the same size.
// With font heights of 17 and 14 the candidates are 21 and 22, and 22 wins.
int DiffRowDelegate::rowHeight() const {
    return std::max(QFontMetrics(lineFont_).height() + 4, QFontMetrics(captionFont()).height() + 8);
}

int DiffRowDelegate::rowWidth() const {
    const QFontMetrics metrics(lineFont_);
    // The longest text may be a line or a header, so it is measured in both fonts and the wider
    // result is used.
    const int text = std::max(metrics.horizontalAdvance(longest_),
                              QFontMetrics(captionFont()).horizontalAdvance(longest_));
    // Two number columns, the mark, the text, then 24 pixels of fixed room. With columns of 38, a
    // mark of 24 and a text of 400, the row is 76 + 24 + 400 + 24 = 524 wide.
    return 2 * numberWidth_ + metrics.horizontalAdvance(QStringLiteral(" + ")) + text + 8 + 16;
}

QSize DiffRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {rowWidth(), rowHeight()};
}

void DiffRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    QRect row = option.rect;
    // The background spans the row even where the view is wider than the longest line.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        row.setRight(std::max(row.right(),
                              view->viewport()->width() + view->horizontalScrollBar()->value()));
    const QPalette& palette = option.palette;
    const auto kind = DiffRows::RowKind(index.data(DiffRows::RowKindRole).toInt());
    const QString text = index.data(Qt::DisplayRole).toString();

    if (kind == DiffRows::RowKind::HunkHeader) {
        painter->fillRect(row, withOpacity(lvBlue(), 0.06));
        painter->setFont(captionFont());
        painter->setPen(lvBlue());
        painter->drawText(row.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    } else if (kind == DiffRows::RowKind::TruncationNote) {
        painter->setFont(Font::scaled(TextStyle::Caption1));
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(row.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    } else {
        const auto lineKind = DiffLine::Kind(index.data(DiffRows::LineKindRole).toInt());
        if (lineKind == DiffLine::Kind::Added) painter->fillRect(row, withOpacity(lvGreen(), 0.16));
        if (lineKind == DiffLine::Kind::Removed) painter->fillRect(row, withOpacity(lvRed(), 0.14));
        painter->setFont(lineFont_);
        const QFontMetrics metrics(lineFont_);
        QRect cell = row;
        cell.setWidth(numberWidth_);
        painter->setPen(tertiaryColor(palette));
        const QVariant oldLine = index.data(DiffRows::OldLineRole);
        const QVariant newLine = index.data(DiffRows::NewLineRole);
        if (oldLine.isValid())
            painter->drawText(cell, Qt::AlignVCenter | Qt::AlignRight, oldLine.toString());
        // Each number is right-aligned in its own column. With the row starting at 0 and
        // numberWidth_ at 38, the old number's cell covers 0 to 37, the new one's 38 to 75, and
        // the mark starts at 76.
        cell.translate(numberWidth_, 0);
        if (newLine.isValid())
            painter->drawText(cell, Qt::AlignVCenter | Qt::AlignRight, newLine.toString());
        const QString mark = ' ' + DiffRows::mark(lineKind) + ' ';
        cell.moveLeft(cell.right() + 1);
        cell.setWidth(metrics.horizontalAdvance(mark));
        painter->setPen(secondaryColor(palette));
        painter->drawText(cell, Qt::AlignVCenter | Qt::AlignLeft, mark);
        QRect textCell = row;
        textCell.setLeft(cell.right() + 1);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(textCell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextExpandTabs,
                          text.isEmpty() ? QStringLiteral(" ") : text);
    }
    // Painted last and translucent, so the text and the added or removed tint still show through.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row, withOpacity(palette.color(QPalette::Highlight), 0.25));
    painter->restore();
}

// ---- DiffList ---------------------------------------------------------------------------------

DiffList::DiffList(QWidget* parent) : QListView(parent) {
    // The delegate gives all rows one size, so the view need not measure each of them in a long
    // diff.
    setUniformItemSizes(true);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAccessibleName(QStringLiteral("Diferencia"));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

QString DiffList::selectedText() const {
    QModelIndexList chosen =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // Selected indexes come in no set order: rows picked as 5, 2, 3 are copied as 2, 3, 5.
    std::sort(chosen.begin(), chosen.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList texts;
    // The display text carries no mark or line number, so added and removed lines are copied
    // without their signs. Selected headers and the truncation note are copied too.
    for (const QModelIndex& index : chosen) texts.append(index.data(Qt::DisplayRole).toString());
    return texts.join('\n');
}

void DiffList::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        const QString text = selectedText();
        // With nothing selected the clipboard keeps its content. The key is still accepted and
        // kept from QListView, whose own handling would copy just the current item.
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- DiffView ---------------------------------------------------------------------------------

DiffView::DiffView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    placeholder_ = new EmptyState(QStringLiteral("Selecciona un archivo"),
                                  QStringLiteral("doc.text.magnifyingglass"),
                                  QStringLiteral("Verás aquí las líneas añadidas y eliminadas."));
    pages_->addWidget(placeholder_);

    diffPage_ = new QWidget;
    auto* column = new QVBoxLayout(diffPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("diffHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 10, 10, 10);
    icon_ = new SymbolView(QStringLiteral("doc"));
    icon_->setTextStyle(TextStyle::Callout);
    path_ = new MiddleElidedLabel;
    path_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    path_->setObjectName(QStringLiteral("diffPath"));
    counts_ = new DiffCounts;
    counts_->setObjectName(QStringLiteral("diffCounts"));
    headerRow->addWidget(icon_);
    headerRow->addWidget(path_, 1);
    headerRow->addWidget(counts_);
    column->addWidget(header);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    column->addWidget(divider);

    body_ = new QStackedWidget;
    binary_ = new EmptyState(QStringLiteral("Archivo binario"), QStringLiteral("doc.zipper"),
                             QStringLiteral("No se puede mostrar la diferencia de este archivo."));
    noContent_ = new EmptyState(QStringLiteral("Sin diferencias de contenido"),
                                QStringLiteral("equal.circle"));
    list_ = new DiffList;
    list_->setObjectName(QStringLiteral("diffLines"));
    // The list does not take ownership of its model or delegate, so DiffView is their parent.
    rows_ = new DiffRows(this);
    delegate_ = new DiffRowDelegate(this);
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    body_->addWidget(binary_);
    body_->addWidget(list_);
    body_->addWidget(noContent_);
    column->addWidget(body_, 1);
    pages_->addWidget(diffPage_);

    TextScale& scale = TextScale::shared();
    // Runs after the labels, list and delegate exist, because applyFactor uses them all. The
    // signal then brings later changes only.
    applyFactor(scale.factor());
    connect(&scale, &TextScale::factorChanged, this, &DiffView::applyFactor);
    setDiff(std::nullopt);
}

void DiffView::applyFactor(double factor) {
    path_->setFont([] {
        QFont font = Font::scaled(TextStyle::Callout);
        font.setWeight(QFont::Medium);
        return font;
    }());
    counts_->setFont(Font::scaled(TextStyle::Callout));
    // Must come before the layout below, which asks the delegate for the new size. The reset in
    // between also clears the selection.
    delegate_->setFactor(factor);
    // Uniform rows take their size from the first row; a new size needs a new layout.
    list_->reset();
    list_->doItemsLayout();
}

void DiffView::setDiff(std::optional<FileDiff> diff) {
    diff_ = std::move(diff);
    // The order matters: the model finds the longest text, the delegate takes its width from it,
    // and only then is the list laid out.
    rows_->setDiff(diff_);
    delegate_->setLongestText(rows_->longestText());
    list_->doItemsLayout();
    if (!diff_) {
        pages_->setCurrentWidget(placeholder_);
    } else {
        pages_->setCurrentWidget(diffPage_);
        icon_->setSymbol(fileIcon(diff_->path));
        path_->setText(visibleControls(diff_->path));
        path_->setAccessibleName(diff_->path);
        counts_->setCounts(diff_->additions, diff_->deletions);
        // Tested before the hunks: a binary diff without hunks would otherwise be shown as having
        // no content differences.
        if (diff_->binary) {
            body_->setCurrentWidget(binary_);
        } else if (!diff_->hunks.isEmpty()) {
            body_->setCurrentWidget(list_);
            // A newly set diff starts at its first row and left edge, even when it is a newer one
            // of the same file.
            list_->scrollToTop();
            list_->horizontalScrollBar()->setValue(0);
        } else {
            body_->setCurrentWidget(noContent_);
        }
    }
    // Sent last, so a receiver sees the page and body already switched. It is also sent when the
    // diff is cleared.
    emit diffShown(diff_);
}

QWidget* DiffView::currentPage() const {
    return pages_->currentWidget();
}

// While the placeholder is shown this still names the body of the last diff, so check currentPage
// first.
QWidget* DiffView::currentBody() const {
    return body_->currentWidget();
}

void DiffView::paintEvent(QPaintEvent*) {
    // The card: a rounded surface with a faint border drawn inside its edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen reaches half a pixel to each side of the path. In a widget 200 wide the path
    // runs from 0.5 to 199.5, and the border covers 0 to 1 and 199 to 200.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    painter.fillPath(shape, lvCard(palette()));
    painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.07), 1));
    painter.drawPath(shape);
}

}  // namespace lumvane::app
