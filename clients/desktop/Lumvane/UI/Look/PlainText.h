// Text that comes from outside the app (paths, names, descriptions, engine messages) shown as
// written. A tooltip that looks like markup is read as markup by Qt, and an <img> in it makes
// the app open the file it names; an "&" in a menu text is read as a mnemonic and a tab as the
// start of its shortcut; right-to-left and other direction marks in a name reorder what the
// user reads. Every tooltip and menu text built from such text goes through here
// (UI/check_plain_text.py fails on one that does not).
#pragma once

#include <QString>

class QAction;
class QFontMetrics;
class QWidget;

namespace lumvane::app {

// The text with its direction controls (U+202A–U+202E, U+2066–U+2069, U+200E, U+200F, U+061C)
// written out as "[U+202E]", so they show instead of reordering what follows them.
QString visibleControls(const QString& text);

// The text with every character that shows nothing or moves the text around it written out the
// same way ("[U+200B]", "[U+E0001]"): the direction controls and every other format character
// (U+200B, U+FEFF, U+2060, the tags…), the line and paragraph separators U+2028 and U+2029, and
// a lone surrogate; for text from outside whose every character must be seen (git's and a
// remote's lines).
QString visibleInvisibles(const QString& text);

// The text of a menu item, a menu's title or a menu button, shown as written: "&" doubled so it
// is no mnemonic, and control characters (a tab, a line break), line and paragraph separators
// and direction controls written out as "[U+0009]".
QString menuText(const QString& text);
// The same, shortened with "…" at its end to at most `width` pixels of `metrics`' font.
QString menuText(const QString& text, const QFontMetrics& metrics, int width);

// A tooltip that shows `text` as written, direction controls visible and the user part of each
// address hidden (hideAddressSecrets, which every address shown goes through): the text itself
// when Qt would read it as plain text, else the same text escaped as rich text. A text too long
// for a screen shows its first 2,000 characters, a line longer than 160 in lines of 80.
QString plainToolTip(const QString& text);

// Sets the tooltip to plainToolTip(text). A screen reader takes a widget's tooltip as its
// description when it has none of its own: such a widget gets the text as shown as its
// description, so what it hears is never the escaped markup, nor an address's user part.
void setPlainToolTip(QWidget* widget, const QString& text);
void setPlainToolTip(QAction* action, const QString& text);

}  // namespace lumvane::app
