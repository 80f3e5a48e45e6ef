/*
 * Turns a symbol name into a tinted drawing: the SVG is read from the resources, its colours are
 * rewritten as text, and the result is rendered to a pixmap that is cached and drawn. Pixmaps,
 * icons, button symbols and SymbolView all end in paintSymbol(), so tinting, proportions and
 * caching are settled there. Unknown names draw nothing and go through reportMissing(), whose
 * record is shared by the whole process.
 */
#include "Lumvane/UI/Look/Symbols.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace lumvane::app {
namespace {

const QString kSymbolDir = QStringLiteral(":/lumvane/symbols");

// The glyph inside a filled icon (the check of a filled circle): white, unless white would
// hardly show on the tint (a light grey, green or orange), then a near-black.
QColor glyphOn(const QColor& tint) {
    // A contrast of 4 keeps the glyph white; a contrast of 2 gives the near-black.
    return contrastRatio(Qt::white, tint) >= 3.0 ? QColor(Qt::white) : QColor(29, 29, 31);
}

// The icons carry their own colours, either in a style sheet block (the usual
// case) or directly on their shapes. Tinting rewrites every colour but white,
// which the filled icons use for the glyph cut out of them; that one becomes the
// glyph's colour for the tint.
QByteArray tinted(QByteArray svg, const QColor& tint) {
    const QString hex = tint.name(QColor::HexRgb);
    const QString glyph = glyphOn(tint).name(QColor::HexRgb);
    QString text = QString::fromUtf8(svg);
    // Only three and six digit hex colours are matched, so named colours stay as they are. The
    // word boundary keeps the short form from matching the start of a longer number.
    static const QRegularExpression color(QStringLiteral("#[0-9a-fA-F]{6}\\b|#[0-9a-fA-F]{3}\\b"));
    static const QRegularExpression style(QStringLiteral("<style.*?</style>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // Copies the text between matches unchanged and puts a replacement for each match. The match
    // is lowered first, so #FFF counts as white too.
    auto recolour = [&](QString part) {
        QString out;
        qsizetype last = 0;
        for (auto it = color.globalMatch(part); it.hasNext();) {
            const auto match = it.next();
            const QString found = match.captured().toLower();
            out += part.mid(last, match.capturedStart() - last);
            out +=
                (found == QLatin1String("#fff") || found == QLatin1String("#ffffff")) ? glyph : hex;
            last = match.capturedEnd();
        }
        out += part.mid(last);
        return out;
    };
    // When there is a style block, colours outside it stay as they are except white; without one,
    // every hex colour in the file is rewritten.
    const auto block = style.match(text);
    if (block.hasMatch()) {
        // The glyph is often drawn outside the block, in a white of its own.
        static const QRegularExpression white(QStringLiteral("#fff(fff)?\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
        QString before = text.left(block.capturedStart());
        QString after = text.mid(block.capturedEnd());
        text =
            before.replace(white, glyph) + recolour(block.captured()) + after.replace(white, glyph);
    } else {
        text = recolour(text);
    }
    return text.toUtf8();
}

// Empty for a file that can't be opened as well as for an empty one; paintSymbol() treats both as
// missing.
QByteArray symbolData(const QString& name) {
    QFile file(symbolResource(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Painting repeats often, so the names already reported are kept, under a lock because the set is
// shared between callers.
void reportMissing(const QString& name) {
    static std::mutex mutex;
    static QSet<QString> reported;
    std::lock_guard lock(mutex);
    if (reported.contains(name)) return;
    reported.insert(name);
    std::fprintf(stderr, "lumvane: el símbolo «%s» no está en la tabla de símbolos\n",
                 name.toUtf8().constData());
}

}  // namespace

QString symbolResource(const QString& name) {
    return kSymbolDir + u'/' + name + QStringLiteral(".svg");
}

bool hasSymbol(const QString& name) {
    return !name.isEmpty() && QFile::exists(symbolResource(name));
}

QStringList symbolNames() {
    QStringList names;
    for (const QString& file : QDir(kSymbolDir).entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        // Cuts the four characters of ".svg": "doc.text.svg" becomes "doc.text", with its inner
        // dot kept.
        names << file.chopped(4);
    }
    return names;
}

// An empty name means no symbol and is not reported. The file is read and parsed even when the
// rendering is cached, since the proportions come from it.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint) {
    if (name.isEmpty()) return;
    const QByteArray data = symbolData(name);
    if (data.isEmpty()) {
        reportMissing(name);
        return;
    }
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) return;
    // Keep the icon's proportions inside the rectangle.
    QSizeF size = renderer.defaultSize();
    // A 24 by 12 icon in a 16 by 16 rectangle becomes 16 by 8, drawn 4 below the top.
    size.scale(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    // The pixmap is rendered in device pixels to stay sharp: 16 wide at a ratio of 1.5 makes 24.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(static_cast<int>(std::ceil(target.width() * ratio)),
                       static_cast<int>(std::ceil(target.height() * ratio)));
    if (pixels.isEmpty()) return;

    // Lists draw the same few symbols over and over: keep each rendering in
    // Qt's pixmap cache by name, colour and size.
    const QColor opaque(tint.red(), tint.green(), tint.blue());
    const QString key = QStringLiteral("lumvane-symbol:%1:%2:%3x%4")
                            .arg(name, opaque.name())
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(tinted(data, opaque)).render(&imagePainter, QRectF(QPointF(0, 0), pixels));
        // The painter has to let go of the image before it is converted.
        imagePainter.end();
        pixmap = QPixmap::fromImage(image);
        QPixmapCache::insert(key, pixmap);
    }
    // Set on hits and misses alike: the key holds device pixels only, so 16 at ratio 2 and 32 at
    // ratio 1 share an entry. Only this copy gets the ratio, not the cached pixmap.
    pixmap.setDevicePixelRatio(ratio);
    painter.save();
    // The tint's own opacity applies to the whole drawing.
    painter.setOpacity(painter.opacity() * tint.alphaF());
    painter.drawPixmap(target.topLeft(), pixmap);
    painter.restore();
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& tint, qreal devicePixelRatio) {
    // Checked up front so that an unknown name gives a null pixmap, not a transparent square.
    if (!hasSymbol(name)) {
        reportMissing(name);
        return {};
    }
    const int device = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(device, device);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, QRectF(0, 0, size, size), name, tint);
    return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& tint) {
    if (!hasSymbol(name)) {
        reportMissing(name);
        return {};
    }
    QIcon icon;
    // Several sizes let QIcon pick a near one instead of scaling a single rendering.
    for (int size : {16, 22, 32, 48, 64}) icon.addPixmap(symbolPixmap(name, size, tint));
    return icon;
}

void setButtonSymbol(QAbstractButton* button, const QString& name, const QColor& tint) {
    button->setProperty("symbol", name);
    // The colour is read now and baked into the icon; after a palette change this has to be called
    // again.
    const QColor color = tint.isValid() ? tint : button->palette().color(QPalette::ButtonText);
    button->setIcon(symbolIcon(name, color));
}

// 13 pixel text gives 15.6, rounded to 16.
int symbolSizeForText(int pixelSize) {
    return static_cast<int>(std::round(pixelSize * 1.2));
}

SymbolView::SymbolView(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void SymbolView::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void SymbolView::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

// Clears the fixed size, which side() would otherwise prefer.
void SymbolView::setTextStyle(TextStyle style) {
    style_ = style;
    fixedSize_ = 0;
    updateGeometry();
    update();
}

// Zero or less goes back to the text style set before, or to body.
void SymbolView::setPixelSize(int size) {
    fixedSize_ = size;
    updateGeometry();
    update();
}

int SymbolView::side() const {
    if (fixedSize_ > 0) return fixedSize_;
    return symbolSizeForText(Font::scaled(style_.value_or(TextStyle::Body)).pixelSize());
}

QSize SymbolView::sizeHint() const {
    return {side(), side()};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = tint_.isValid() ? tint_ : palette().color(QPalette::WindowText);
    // A widget smaller than the symbol shrinks it; a larger one centres it. A side of 16 in 30 by
    // 20 lands at (7, 2).
    const int s = std::min({side(), width(), height()});
    const QRectF box((width() - s) / 2.0, (height() - s) / 2.0, s, s);
    paintSymbol(painter, box, symbol_, color);
}

}  // namespace lumvane::app
