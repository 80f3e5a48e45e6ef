/*
 * Measures a button's title on one line and wrapped, and takes what the style adds around it from
 * the difference between the button's own hint and the text. At its size hint or wider it is a
 * plain push button. Narrower, heightForWidth gives the wrapped height and paintEvent draws the
 * bevel and the title apart.
 */
#include "Lumvane/UI/Code/WrappingButton.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace lumvane::app {

namespace {

constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
// Tall enough that the height of the measuring rectangle does not limit the wrapped title.
constexpr int kLargeHeight = 1 << 20;

}  // namespace

WrappingButton::WrappingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts ask for heightForWidth only when the policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrappingButton::padding() const {
    const QSize oneLine = QFontMetrics(font()).size(Qt::TextShowMnemonic, text());
    const QSize whole = QPushButton::sizeHint();
    return {std::max(whole.width() - oneLine.width(), 0),
            std::max(whole.height() - oneLine.height(), 0)};
}

QRect WrappingButton::titleBounds(int textWidth) const {
    return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(textWidth, 1), kLargeHeight),
                                             kTextFlags, text());
}

QSize WrappingButton::minimumSizeHint() const {
    // The widest word: narrower, a word itself would be cut.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& word : text().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word) + 1);
    const QSize pad = padding();
    // A title of one word needs no more than the one-line width.
    return {std::min(widest + pad.width(), sizeHint().width()), sizeHint().height()};
}

int WrappingButton::heightForWidth(int width) const {
    const QSize pad = padding();
    if (width >= sizeHint().width()) return sizeHint().height();
    return std::max(titleBounds(width - pad.width()).height() + pad.height(), sizeHint().height());
}

void WrappingButton::paintEvent(QPaintEvent* event) {
    if (width() >= sizeHint().width()) return QPushButton::paintEvent(event);
    // The bevel as the style draws it, then the title wrapped inside it.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString title = option.text;
    // Emptied so that the style draws the bevel without its one-line title.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QSize pad = padding();
    // An odd padding leaves its extra pixel on the right or bottom: 33 gives 16 and 17, so the
    // title gets the same width heightForWidth measured.
    const QRect inside =
        rect().adjusted(pad.width() / 2, pad.height() / 2, -(pad.width() - pad.width() / 2),
                        -(pad.height() - pad.height() / 2));
    painter.drawItemText(inside, kTextFlags, option.palette, isEnabled(), title,
                         QPalette::ButtonText);
}

}  // namespace lumvane::app
