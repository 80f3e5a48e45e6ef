// The app's colours: five accents, two surfaces that follow the appearance,
// the eight lane colours, and the light and dark widget palettes.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <array>

namespace lumvane::app {

enum class Appearance { Light, Dark };

const QColor& lvBlue();
const QColor& lvViolet();
const QColor& lvGreen();
const QColor& lvOrange();
const QColor& lvRed();

// Main window background: the dark palette's window colour in the dark
// appearance, (245, 246, 250) otherwise.
QColor lvBackground(Appearance appearance);
// Surface of cards and plain big buttons: the dark palette's control background
// in the dark appearance, white otherwise.
QColor lvCard(Appearance appearance);

// The appearance a widget is drawn in, told from its palette's window colour.
Appearance appearanceOf(const QPalette& palette);
inline QColor lvBackground(const QPalette& palette) {
    return lvBackground(appearanceOf(palette));
}
inline QColor lvCard(const QPalette& palette) {
    return lvCard(appearanceOf(palette));
}

// Our own palettes, since Qt 6.4 has no colour-scheme switch.
QPalette lightPalette();
QPalette darkPalette();
// The palette for the "appearance" setting: "light", "dark", or anything else
// to follow the system, told from the system palette.
QPalette paletteForAppearance(const QString& setting, const QPalette& systemPalette);

// The secondary text colour of a palette (labels, details, decorative symbols).
QColor secondaryColor(const QPalette& palette);
// The ring around the control that has the keyboard focus.
QColor focusRingColor(const QPalette& palette);
// The edge of an unticked check box or radio button.
QColor controlEdgeColor(const QPalette& palette);
// The contrast ratio of two opaque colours, from 1 (equal) to 21 (black on white).
double contrastRatio(const QColor& first, const QColor& second);
// `color` mixed over `background` as it shows on screen.
QColor composedOver(const QColor& color, const QColor& background);
// `color` darkened or lightened just enough to read as text on `background` (4.5:1).
QColor readableOn(const QColor& color, const QColor& background);
// `tint` darkened just enough for white text on it (at `textOpacity`) to read (4.5:1): the
// fill of the filled buttons, whose accents alone are too light under white letters.
QColor fillUnderWhiteText(const QColor& tint, double textOpacity = 1.0);
// A colour with the given opacity.
QColor withOpacity(QColor color, double opacity);

namespace Color {
// The commit graph, avatar and repository card colours, in lane order.
const std::array<QColor, 8>& lanes();
// Lane colour for any index: negative indices wrap too, never outside the list.
const QColor& lane(long long index);
}  // namespace Color

}  // namespace lumvane::app
