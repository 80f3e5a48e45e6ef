/*
 * Draws a person's initials in white on a round gradient. The letters come from the name and the
 * colour from the email alone, so the same email gets the same colour whatever the name. The
 * drawing is a static method on a given painter, which paintEvent() calls with the whole widget
 * and other code can use without one.
 */
#include "Lumvane/UI/Look/Avatar.h"

#include "Lumvane/UI/Look/Palette.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

namespace lumvane::app {
namespace {

// Cuts at a grapheme, so a letter with combining marks or a joined emoji stays whole. An empty
// word has no next boundary and comes back as it is.
QString firstGrapheme(const QString& word) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? word.left(end) : word;
}

}  // namespace

Avatar::Avatar(const QString& name, const QString& email, int size, QWidget* parent)
    : QWidget(parent), name_(name), email_(email), size_(size) {
    setFixedSize(size_, size_);
    setAccessibleName(name_);
}

// "ana maría lópez" gives "AM": the first two words count, not the last. An empty name or one of
// spaces gives "?".
QString Avatar::initials(const QString& name) {
    // Only the space character splits; other white space stays in the words.
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        letters += firstGrapheme(words[i]);
    }
    letters = letters.toUpper();
    return letters.isEmpty() ? QStringLiteral("?") : letters;
}

std::uint16_t Avatar::colorHash(const QString& email) {
    std::uint32_t hash = 0;
    // Runs over code points, so a surrogate pair counts once. Reducing at each step keeps the
    // product well inside 32 bits. For "ab": 97, then 97 * 31 + 98 = 3105, and 3105 % 8 picks lane
    // 1. Case is not folded, so it can change the colour.
    for (char32_t scalar : email.toUcs4()) hash = (hash * 31 + scalar) % 65536;
    return static_cast<std::uint16_t>(hash);
}

QColor Avatar::color(const QString& email) {
    return Color::lane(colorHash(email) % 8);
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), name_, email_);
}

void Avatar::paint(QPainter& painter, const QRectF& circle, const QString& name,
                   const QString& email) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = color(email);
    // A subtle top-to-bottom gradient of the one colour.
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    gradient.setColorAt(0, base.lighter(115));
    gradient.setColorAt(1, base);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(circle);

    QFont font = QApplication::font();
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // The text is 0.4 of the diameter high, turned into points for the device: a circle of 40
    // gives 16 pixels, which is 12 points at 96 dpi. The lower limit of 1 avoids dividing by zero.
    font.setPointSizeF(0.4 * circle.height() * 72.0 / std::max(1, dpi));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, initials(name));
    painter.restore();
}

}  // namespace lumvane::app
