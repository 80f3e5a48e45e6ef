// The resolver's editor shows lines without their endings; these keep the result text's own
// line endings through a hand edit.
#pragma once

#include <QString>

namespace lumvane::app::lineendings {

// The text as the editor shows it: every "\r\n" as "\n".
QString editorText(const QString& text);

// The result text after the editor's content became `edited`: lines the edit left alone keep
// their endings, a new or changed line takes the ending of the line it replaced (or the file's
// usual one), and the last line keeps having an ending or not as before.
QString applyEdit(const QString& previous, const QString& edited);

}  // namespace lumvane::app::lineendings
