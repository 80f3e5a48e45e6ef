// AI answers as rich text of our own making: the text is HTML-escaped first, then only
// emphasis, inline code and links are styled. Only http, https and mailto targets become
// links; any other link stays plain text.
#pragma once

#include <QString>

namespace lumvane::app {

// An HTML fragment for a rich-text label; line breaks and runs of spaces are kept.
QString answerHtml(const QString& markdown);

// Whether a link target may become a link.
bool isSafeLinkTarget(const QString& target);

}  // namespace lumvane::app
