// Fonts that follow the text scale: the platform text styles and the control
// label font, in pixel sizes (one point of the design is one Qt pixel).
#pragma once

#include <QFont>

#include <functional>

class QPaintDevice;
class QString;
class QWidget;

namespace lumvane::app {

enum class TextStyle {
    Title1,
    Title2,
    Title3,
    Headline,
    Body,
    Callout,
    Subheadline,
    Caption1,
    Caption2,
};

enum class ControlSize { Mini, Small, Regular, Large, ExtraLarge };

// The platform size of a text style before scaling.
int baseSize(TextStyle style);
// The weight a style is asked for: semibold for the headline, regular otherwise.
QFont::Weight defaultWeight(TextStyle style);
// base × factor to the nearest whole pixel, halves away from zero.
int scaledSize(double base, double factor);

namespace Font {
// The system font for a text style at the current text scale.
QFont scaled(TextStyle style, QFont::Weight weight);
inline QFont scaled(TextStyle style) {
    return scaled(style, defaultWeight(style));
}
}  // namespace Font

// The code font: the system's fixed-width font at scaledSize(12, factor) pixels (11, 12, 14,
// 16 and 18 for the five text-size steps); without a factor, at the current text scale.
QFont codeFont(double factor);
QFont codeFont();

// The whole pixels `text` takes in `font` on `device` (the screen when none): its
// fractional advance rounded up. A box that wide never elides or clips the text;
// QFontMetrics::horizontalAdvance rounds to the nearest pixel and may fall short.
int textWidth(const QFont& font, const QString& text, const QPaintDevice* device = nullptr);

// The label size of a control: mini 9, small 11, any other 13, times the factor.
int controlFontSize(ControlSize size, double factor);
// The control label font at the current text scale.
QFont controlFont(ControlSize size);

// The control size in force for a widget: the nearest one set with
// setControlSize on it or an ancestor, else large from factor 1.3 up and
// regular below.
ControlSize controlSizeOf(const QWidget* widget);
void setControlSize(QWidget* widget, ControlSize size);

// Keeps a widget's font at a text style now and after every change of the text
// scale; `adjust` may change the font further (bold, monospaced, …).
void followScaledFont(QWidget* widget, TextStyle style, QFont::Weight weight,
                      std::function<void(QFont&)> adjust = {});
inline void followScaledFont(QWidget* widget, TextStyle style) {
    followScaledFont(widget, style, defaultWeight(style));
}
// Keeps a widget's font at the control font of its control size.
void followControlFont(QWidget* widget);

// Keeps the application's default font, which every text that sets no font of its own takes
// (labels, fields, menus, message boxes, the pickers' titles), at the body style of the current
// text scale, for as long as `owner` lives.
void followScaledApplicationFont(QObject* owner);

}  // namespace lumvane::app
