/*
 * Draws a sidebar row in two passes: the style paints an empty item for the background, then the
 * symbol and the title go on top. paint() reads the row's data from the model and hands it to the
 * static paintLabel(), which needs no model. sizeHint() adds up the same padding, icon frame and
 * spacing that paintLabel() uses, so a change to one must be made in the other.
 */
#include "Lumvane/UI/Look/SidebarLabelStyle.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QApplication>
#include <QPainter>

namespace lumvane::app {
namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 4;

}  // namespace

int SidebarLabelStyle::iconFrameWidth() {
    return scaledSize(18, TextScale::shared().factor());
}

int SidebarLabelStyle::spacing() {
    return scaledSize(6, TextScale::shared().factor());
}

// False for a selected row whose window is inactive, although that row still has a selection
// background.
bool SidebarLabelStyle::increasedProminence(const QStyleOptionViewItem& option) {
    return option.state.testFlag(QStyle::State_Selected) &&
           option.state.testFlag(QStyle::State_Active);
}

void SidebarLabelStyle::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The option is const, so a copy takes the text, font and other data that initStyleOption()
    // reads from the index.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    paintLabel(painter, opt, opt.text, index.data(SymbolRole).toString());
}

void SidebarLabelStyle::paintLabel(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QString& title, const QString& symbol) {
    QStyleOptionViewItem opt = option;
    // The platform draws the row's background (selection included).
    opt.text.clear();
    // With text and icon gone the style paints only the background; otherwise the label would
    // appear twice.
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const bool prominent = increasedProminence(option);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // On any selection background the symbol takes the selected text's colour: blue on the
    // blue of a selection would vanish, whether or not the window is active.
    const QColor iconColor =
        prominent || selected ? option.palette.color(QPalette::HighlightedText) : lvBlue();
    const QColor textColor =
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QFont font = opt.font;
    const QRect area = option.rect.adjusted(kPadX, 0, -kPadX, 0);
    const int frame = iconFrameWidth();
    // A 13 pixel font gives a symbol of 16, placed 1 pixel into a frame of 18. A 20 pixel font
    // would give 24 and is held to 18, so the symbol never runs into the title.
    const int side = std::min(symbolSizeForText(QFontInfo(font).pixelSize()), frame);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // QRect::center() gives whole pixels: 12 for a row 25 high, whose middle is at 12.5. The added
    // half makes up for that.
    paintSymbol(*painter,
                QRectF(area.left() + (frame - side) / 2.0, area.center().y() - side / 2.0 + 0.5,
                       side, side),
                symbol, iconColor);
    painter->setFont(font);
    painter->setPen(textColor);
    // Starts after the whole frame, not after the symbol, so titles line up whatever the symbol's
    // size.
    const QRect textRect = area.adjusted(frame + spacing(), 0, 0, 0);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(title, Qt::ElideRight, textRect.width()));
    painter->restore();
}

QSize SidebarLabelStyle::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QFontMetrics metrics(opt.font);
    const int side = symbolSizeForText(QFontInfo(opt.font).pixelSize());
    // With a frame of 18, spacing of 6, text 90 wide and 17 high and a symbol of 16, the row is 12
    // + 18 + 6 + 90 = 126 by 17 + 8 = 25.
    return {2 * kPadX + iconFrameWidth() + spacing() + textWidth(opt.font, opt.text),
            std::max(metrics.height(), side) + 2 * kPadY};
}

}  // namespace lumvane::app
