// AI answers as rich text of our own making: the text is HTML-escaped first, then only
// emphasis, inline code, links and autolinks are styled. Only http, https and mailto targets
// become links, and a link's target holds no "](", an autolink's no "<"; any other link stays
// plain text. Every line is converted on its own: no span runs across a line break. A
// conversion takes time linear in the text's length, whatever marks it holds.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace lumvane::app {

// An HTML fragment for a rich-text label; line breaks and runs of spaces are kept.
QString answerHtml(const QString& markdown);

// One line (without its line break) as HTML, for callers that convert line by line.
QString answerLineHtml(QStringView line);

// The text as a reader sees it: the marks of the styled spans dropped, a link as its label.
QString answerPlainText(const QString& markdown);

// Whether a link target may become a link.
bool isSafeLinkTarget(const QString& target);

// The HTML of a text that grows at its end, as a live answer does: each update converts only
// the lines from the last one it had seen on; any other change converts the whole text again.
class GrowingAnswerHtml {
  public:
    QString update(const QString& markdown);
    const QStringList& lines() const { return lines_; }

  private:
    QString text_;
    QStringList lines_;  // the HTML of each line of text_
};

}  // namespace lumvane::app
