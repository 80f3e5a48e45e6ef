// Text in a colour of its own (an accent, the secondary grey) that stays readable in either
// palette, and follows the palette when the appearance changes while the text is shown.
#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

namespace lumvane::app {

// `accent` shaded just enough to read (4.5:1) on every plain surface of `palette`: the window,
// the screens' background, the cards and the fields.
QColor accentText(const QColor& accent, const QPalette& palette);

// Keeps a widget's text (its window text and button text) in `color` of the palette it
// inherits, now and after every change of that palette.
void followTextColor(QWidget* widget, std::function<QColor(const QPalette&)> color);
// The same for the secondary colour, or an accent shaded by accentText.
void followSecondaryText(QWidget* widget);
void followAccentText(QWidget* widget, const QColor& accent);

}  // namespace lumvane::app
