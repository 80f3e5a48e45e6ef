/*
 * A tool button that paints its symbol and optional chevron itself and opens its QMenu when
 * pressed. The sizes are worked out from the current text scale at each call, so a scale change
 * needs only a new layout and a repaint.
 */
#include "Lumvane/UI/Look/IconMenu.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QPainter>

namespace lumvane::app {
namespace {

constexpr int kGap = 2;
constexpr int kMargin = 2;

int symbolSide() {
    return symbolSizeForText(Font::scaled(TextStyle::Body).pixelSize());
}
int chevronSide() {
    return scaledSize(8, TextScale::shared().factor());
}

}  // namespace

IconMenu::IconMenu(const QString& icon, bool indicator, QWidget* parent)
    : QToolButton(parent), icon_(icon), indicator_(indicator) {
    installLookAccessibility();
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* popup = new QMenu(this);
    popup->setToolTipsVisible(true);
    setMenu(popup);
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QSize IconMenu::sizeHint() const {
    int width = symbolSide();
    // With a symbol of 16 and a chevron of 8: 16 + 2 + 8 + 2 * 2 = 30 wide and 20 high.
    if (indicator_) width += kGap + chevronSide();
    return {width + 2 * kMargin, symbolSide() + 2 * kMargin};
}

void IconMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = isEnabled() ? lvBlue() : withOpacity(lvBlue(), 0.4);
    const QSize natural = sizeHint();
    const int side = symbolSide();
    // Centres the natural width in the actual one: 30 in 40 leaves 5 on the left, and the symbol
    // starts at 7.
    const double x = (width() - natural.width()) / 2.0 + kMargin;
    const double middle = height() / 2.0;
    paintSymbol(painter, QRectF(x, middle - side / 2.0, side, side), icon_, tint);
    if (indicator_) {
        const int chevron = chevronSide();
        paintSymbol(painter, QRectF(x + side + kGap, middle - chevron / 2.0, chevron, chevron),
                    QStringLiteral("chevron.down"), tint);
    }
}

void IconMenu::accessiblePress() {
    // Queued because showMenu returns only when the menu closes; a direct call would hold up the
    // accessibility request for that long.
    QMetaObject::invokeMethod(this, &QToolButton::showMenu, Qt::QueuedConnection);
}

}  // namespace lumvane::app
