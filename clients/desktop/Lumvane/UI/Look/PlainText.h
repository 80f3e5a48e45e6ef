// Text that comes from outside the app (paths, names, descriptions, engine messages) shown as
// written. A tooltip that looks like markup is read as markup by Qt, and an <img> in it makes
// the app open the file it names; right-to-left and other direction marks in a name reorder what
// the user reads. Every tooltip built from such text goes through here.
#pragma once

#include <QString>

class QAction;
class QWidget;

namespace lumvane::app {

// The text with its direction controls (U+202A–U+202E, U+2066–U+2069, U+200E, U+200F) written
// out as "[U+202E]", so they show instead of reordering what follows them.
QString visibleControls(const QString& text);

// A tooltip that shows `text` exactly as written, direction controls visible: the text itself
// when Qt would read it as plain text, else the same text escaped as rich text.
QString plainToolTip(const QString& text);

// Sets the tooltip to plainToolTip(text). A screen reader takes a widget's tooltip as its
// description when it has none of its own: such a widget gets the text itself as its
// description, so what it hears is never the escaped markup.
void setPlainToolTip(QWidget* widget, const QString& text);
void setPlainToolTip(QAction* action, const QString& text);

}  // namespace lumvane::app
