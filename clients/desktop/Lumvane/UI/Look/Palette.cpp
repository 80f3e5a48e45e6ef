/*
 * Defines the app's accents, surfaces and lane colours as fixed RGB values, and derives the rest
 * from them. Light or dark is judged from a palette's Window colour, so helpers given a QPalette
 * need no separate appearance flag. Both widget palettes pass through buildPalette, which maps a
 * few base colours to the Qt roles. The readability helpers flatten translucent colours first,
 * then measure contrast from luminance and step the brightness until the target or a step limit is
 * reached.
 */
#include "Lumvane/UI/Look/Palette.h"

#include <algorithm>
#include <cmath>

namespace lumvane::app {
namespace {

QColor rgb(int r, int g, int b) {
    return QColor::fromRgb(r, g, b);
}

// The system colours the surfaces and lanes stand for.
const QColor& darkWindow() {
    // Built on the first call and kept for the rest of the run, so callers may hold the returned
    // reference. The accents and the lane list work the same way.
    static const QColor color = rgb(50, 50, 52);
    return color;
}
const QColor& darkControlBackground() {
    static const QColor color = rgb(30, 30, 31);
    return color;
}
const QColor& lightWindow() {
    static const QColor color = rgb(236, 236, 236);
    return color;
}

}  // namespace

const QColor& lvBlue() {
    static const QColor color = rgb(38, 117, 245);
    return color;
}
const QColor& lvViolet() {
    static const QColor color = rgb(121, 85, 238);
    return color;
}
const QColor& lvGreen() {
    static const QColor color = rgb(32, 184, 106);
    return color;
}
const QColor& lvOrange() {
    static const QColor color = rgb(245, 166, 35);
    return color;
}
const QColor& lvRed() {
    static const QColor color = rgb(229, 72, 77);
    return color;
}

QColor lvBackground(Appearance appearance) {
    // The light value differs from lightWindow(), which fills the Window role of the light
    // palette; a change to one does not move the other.
    return appearance == Appearance::Dark ? darkWindow() : rgb(245, 246, 250);
}

QColor lvCard(Appearance appearance) {
    return appearance == Appearance::Dark ? darkControlBackground() : QColor(Qt::white);
}

Appearance appearanceOf(const QPalette& palette) {
    // HSL lightness is the mean of the largest and smallest channel, from 0 to 255: the dark
    // window (50, 50, 52) gives 51 and the light one (236, 236, 236) gives 236, well to either
    // side of 128.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

namespace {

QPalette buildPalette(const QColor& window, const QColor& base, const QColor& alternate,
                      const QColor& text, const QColor& button, const QColor& disabledText) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, alternate);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    // A shade of the app's blue on which white text reads (4.5:1); the blue itself falls short.
    palette.setColor(QPalette::Highlight, rgb(33, 106, 224));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, lvBlue());
    palette.setColor(QPalette::LinkVisited, lvViolet());
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    // The bevel shades follow the button colour, so they need no parameters of their own. For the
    // dark button (70, 70, 73), Dark divides the brightness 73 by 1.6, which gives about 45.
    palette.setColor(QPalette::Light, button.lighter(130));
    palette.setColor(QPalette::Midlight, button.lighter(115));
    palette.setColor(QPalette::Mid, button.darker(130));
    palette.setColor(QPalette::Dark, button.darker(160));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes the active, inactive and disabled groups at once, so these
    // disabled overrides must come after the general roles or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, disabledText);
    return palette;
}

}  // namespace

QPalette lightPalette() {
    return buildPalette(lightWindow(), Qt::white, rgb(244, 245, 245), rgb(29, 29, 31),
                        rgb(250, 250, 250), rgb(160, 160, 164));
}

QPalette darkPalette() {
    return buildPalette(darkWindow(), darkControlBackground(), rgb(40, 40, 42), rgb(236, 236, 238),
                        rgb(70, 70, 73), rgb(110, 110, 114));
}

QPalette paletteForAppearance(const QString& setting, const QPalette& systemPalette) {
    // The match is exact and case-sensitive: "Dark" or an empty setting falls through to the
    // system palette's appearance.
    if (setting == QLatin1String("light")) return lightPalette();
    if (setting == QLatin1String("dark")) return darkPalette();
    return appearanceOf(systemPalette) == Appearance::Dark ? darkPalette() : lightPalette();
}

QColor secondaryColor(const QPalette& palette) {
    // Dimmed just so far that it still reads as text (4.5:1) on the window, cards and fields.
    return withOpacity(palette.color(QPalette::WindowText), 0.68);
}

QColor focusRingColor(const QPalette& palette) {
    // The blue itself is too dark on the dark surfaces for a 3:1 edge.
    return appearanceOf(palette) == Appearance::Dark ? rgb(77, 148, 255) : lvBlue();
}

QColor controlEdgeColor(const QPalette& palette) {
    return appearanceOf(palette) == Appearance::Dark ? rgb(140, 140, 145) : rgb(118, 118, 122);
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye sees it. The weights add up to 1, so black gives 0 and white 1. Alpha is ignored.
double luminance(const QColor& color) {
    const auto channel = [](float value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgbColor = color.toRgb();
    return 0.2126 * channel(rgbColor.redF()) + 0.7152 * channel(rgbColor.greenF()) +
           0.0722 * channel(rgbColor.blueF());
}

}  // namespace

// The order of the arguments does not matter, since the lighter colour goes on top. Translucent
// colours must go through composedOver first, because luminance does not see their alpha.
double contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The background counts as opaque and the result is opaque too. Black at alpha 0.25 over white
// gives 0 × 0.25 + 1 × 0.75 = 0.75 in each channel.
QColor composedOver(const QColor& color, const QColor& background) {
    const float alpha = color.alphaF();
    const auto mix = [alpha](float top, float bottom) {
        return top * alpha + bottom * (1 - alpha);
    };
    return QColor::fromRgbF(mix(color.redF(), background.redF()),
                            mix(color.greenF(), background.greenF()),
                            mix(color.blueF(), background.blueF()));
}

namespace {

// 4.5:1 with room for the rounding of a surface drawn in 8-bit colour (a tint over a card).
constexpr double kReadableContrast = 4.6;

}  // namespace

QColor readableOn(const QColor& color, const QColor& background) {
    const QColor base = composedOver(background, Qt::white);
    // Near 0.18 black and white contrast about equally with the base: black gives 0.23 / 0.05 =
    // 4.6, white 1.05 / 0.23 = about 4.57. Above it there is more room towards black, below it
    // towards white.
    const bool darken = luminance(base) > 0.18;
    QColor shown = composedOver(color, base);
    // A colour that already reads is returned unchanged apart from being flattened. Each step
    // divides the brightness by 1.1 or multiplies it by 1.12, and the limit of 20 ends the loop
    // whatever contrast has been reached.
    for (int step = 0; step < 20 && contrastRatio(shown, base) < kReadableContrast; ++step)
        shown = darken ? shown.darker(110) : shown.lighter(112);
    return shown;
}

QColor fillUnderWhiteText(const QColor& tint, double textOpacity) {
    QColor fill = composedOver(tint, Qt::white);
    // Translucent white takes on some of the fill beneath it, so the text colour is mixed again
    // for each candidate fill, not once up front.
    const auto reads = [textOpacity](const QColor& under) {
        return contrastRatio(composedOver(withOpacity(Qt::white, textOpacity), under), under);
    };
    // Steps of 4% stop close to the first shade that passes, which keeps the fill near its accent;
    // 40 of them divide the brightness by at most about 4.8.
    for (int step = 0; step < 40 && reads(fill) < kReadableContrast; ++step)
        fill = fill.darker(104);
    return fill;
}

QColor withOpacity(QColor color, double opacity) {
    // Multiplies the alpha the colour already has: 0.5 at opacity 0.68 becomes 0.34.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

namespace Color {

const std::array<QColor, 8>& lanes() {
    // Pink, teal and indigo are the platform's system colours of those names.
    static const std::array<QColor, 8> colors = {lvBlue(),  lvOrange(),       lvViolet(),
                                                 lvGreen(), rgb(255, 45, 85), rgb(48, 176, 199),
                                                 lvRed(),   rgb(88, 86, 214)};
    return colors;
}

const QColor& lane(long long index) {
    const auto count = static_cast<long long>(lanes().size());
    // In C++ the remainder takes the sign of the index, so count is added before the second
    // remainder: -1 gives -1, then 7, the last lane; 8 gives 0, then 8, then 0 again.
    return lanes()[static_cast<std::size_t>(((index % count) + count) % count)];
}

}  // namespace Color

}  // namespace lumvane::app
