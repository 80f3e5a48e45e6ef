/*
 * Turns text styles and control sizes into pixel-sized fonts at the shared TextScale factor. The
 * plain functions compute a font once; the follow functions apply it at once and again on each
 * factorChanged. A control size lives as a dynamic property on a widget and is looked up through
 * its parents, so setting it on a container covers the controls inside.
 */
#include "Lumvane/UI/Look/ScaledFont.h"

#include "Lumvane/UI/Look/TextScale.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QVariant>
#include <QWidget>

#include <cmath>
#include <optional>

namespace lumvane::app {
namespace {

constexpr const char* kControlSizeProperty = "lvControlSize";

// Starts from the application font, which followScaledApplicationFont itself replaces. The pixel
// size is set outright, so scaling never builds up from one change to the next. Without a weight,
// the application font's own is kept.
QFont systemFont(int pixelSize, std::optional<QFont::Weight> weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    if (weight) font.setWeight(*weight);
    return font;
}

}  // namespace

int baseSize(TextStyle style) {
    switch (style) {
        case TextStyle::Title1:
            return 22;
        case TextStyle::Title2:
            return 17;
        case TextStyle::Title3:
            return 15;
        case TextStyle::Headline:
            return 13;
        case TextStyle::Body:
            return 13;
        case TextStyle::Callout:
            return 12;
        case TextStyle::Subheadline:
            return 11;
        case TextStyle::Caption1:
            return 10;
        case TextStyle::Caption2:
            return 10;
    }
    // Reached only by a value outside the enum, which gets the body size.
    return 13;
}

QFont::Weight defaultWeight(TextStyle style) {
    return style == TextStyle::Headline ? QFont::DemiBold : QFont::Normal;
}

int scaledSize(double base, double factor) {
    // 11 at factor 1.5 is 16.5 and becomes 17.
    return static_cast<int>(std::round(base * factor));
}

namespace Font {
QFont scaled(TextStyle style, QFont::Weight weight) {
    return systemFont(scaledSize(baseSize(style), TextScale::shared().factor()), weight);
}
}  // namespace Font

QFont codeFont(double factor) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(scaledSize(12, factor));
    return font;
}

QFont codeFont() {
    return codeFont(TextScale::shared().factor());
}

int textWidth(const QFont& font, const QString& text, const QPaintDevice* device) {
    // Metrics for a device use its resolution, which may differ from the screen's. An advance of
    // 41.2 becomes 42.
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
}

int controlFontSize(ControlSize size, double factor) {
    // Large and ExtraLarge share the regular 13, so a larger control gets more room around its
    // label, not larger text.
    const int base = size == ControlSize::Mini ? 9 : size == ControlSize::Small ? 11 : 13;
    return scaledSize(base, factor);
}

QFont controlFont(ControlSize size) {
    return systemFont(controlFontSize(size, TextScale::shared().factor()), std::nullopt);
}

ControlSize controlSizeOf(const QWidget* widget) {
    // The search begins at the widget itself, so its own size wins over an ancestor's. An unset
    // property reads as an invalid QVariant; a null widget skips the loop and gets the text
    // scale's default.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kControlSizeProperty);
        if (value.isValid()) return static_cast<ControlSize>(value.toInt());
    }
    return TextScale::shared().largeControls() ? ControlSize::Large : ControlSize::Regular;
}

void setControlSize(QWidget* widget, ControlSize size) {
    // Only stores the value: fonts already applied stay as they are until something reads the size
    // again.
    widget->setProperty(kControlSizeProperty, static_cast<int>(size));
}

void followScaledFont(QWidget* widget, TextStyle style, QFont::Weight weight,
                      std::function<void(QFont&)> adjust) {
    // Each run starts from a fresh font, so what `adjust` changes does not pile up. The check is
    // needed because calling an empty std::function throws.
    auto apply = [widget, style, weight, adjust = std::move(adjust)] {
        QFont font = Font::scaled(style, weight);
        if (adjust) adjust(font);
        widget->setFont(font);
    };
    apply();
    // With the widget as context, Qt drops the connection when the widget is destroyed, so the
    // captured pointer is not used afterwards.
    QObject::connect(&TextScale::shared(), &TextScale::factorChanged, widget, apply);
}

void followControlFont(QWidget* widget) {
    // The size is looked up on every run, so one set since the last run takes effect at the next
    // scale change.
    auto apply = [widget] { widget->setFont(controlFont(controlSizeOf(widget))); };
    apply();
    QObject::connect(&TextScale::shared(), &TextScale::factorChanged, widget, apply);
}

void followScaledApplicationFont(QObject* owner) {
    const auto apply = [] { QApplication::setFont(Font::scaled(TextStyle::Body)); };
    apply();
    // The lambda captures nothing; `owner` serves only to end the connection.
    QObject::connect(&TextScale::shared(), &TextScale::factorChanged, owner, apply);
}

}  // namespace lumvane::app
