/*
 * Turns an answer's light markup into an HTML fragment in one pass from left to right. Plain runs
 * are escaped and copied, while inline code, links and emphasis are replaced by tags. Link labels
 * and emphasised text go through a Renderer of their own, so styles can nest; code content is only
 * escaped. Markup that breaks a rule stays in the text as written.
 */
#include "Lumvane/UI/Shell/AnswerMarkdown.h"

#include <QUrl>

namespace lumvane::app {
namespace {

QString escaped(QStringView text) {
    return text.toString().toHtmlEscaped();
}

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber();
}

// Holds a view and not a copy, so the text must outlive the renderer.
class Renderer {
  public:
    explicit Renderer(QStringView text) : text_(text) {}

    // plainStart marks the first character not yet written out. For "a *b*" the scan reaches index
    // 2, where styledAt returns 5: "a " is flushed, the italic "b" is added and scanning resumes
    // at 5. An unstyled mark just joins the plain run.
    QString run() {
        QString html;
        qsizetype plainStart = 0;
        qsizetype i = 0;
        auto flush = [&](qsizetype upTo) {
            html += escaped(text_.mid(plainStart, upTo - plainStart));
        };
        while (i < text_.size()) {
            QString styled;
            const qsizetype next = styledAt(i, styled);
            if (next > i) {
                flush(i);
                html += styled;
                i = next;
                plainStart = i;
            } else {
                ++i;
            }
        }
        flush(text_.size());
        return html;
    }

  private:
    // When a styled span starts at `at`, its HTML and the index after it; else `at`.
    qsizetype styledAt(qsizetype at, QString& html) const {
        const QChar c = text_[at];
        if (c == u'`') return code(at, html);
        if (c == u'[') return link(at, html);
        if (c == u'*' || c == u'_') return emphasis(at, html);
        return at;
    }

    qsizetype code(qsizetype at, QString& html) const {
        const qsizetype close = text_.indexOf(u'`', at + 1);
        // Covers both a missing closing backtick, where close is -1, and an empty pair.
        if (close <= at + 1) return at;
        html = QStringLiteral("<code>") + escaped(text_.mid(at + 1, close - at - 1)) +
               QStringLiteral("</code>");
        return close + 1;
    }

    // The label ends at the first "](" and the target at the first ")" after it. A label therefore
    // cannot contain another link.
    qsizetype link(qsizetype at, QString& html) const {
        const qsizetype labelEnd = text_.indexOf(QStringLiteral("]("), at + 1);
        if (labelEnd < 0) return at;
        const qsizetype close = text_.indexOf(u')', labelEnd + 2);
        if (close < 0) return at;
        const QStringView label = text_.mid(at + 1, labelEnd - at - 1);
        const QString target = text_.mid(labelEnd + 2, close - labelEnd - 2).toString();
        if (label.isEmpty() || label.contains(u'\n') || !isSafeLinkTarget(target)) return at;
        html = QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") +
               Renderer(label).run() + QStringLiteral("</a>");
        return close + 1;
    }

    qsizetype emphasis(qsizetype at, QString& html) const {
        const QChar mark = text_[at];
        // "_" inside a word (snake_case) is no emphasis.
        if (mark == u'_' && at > 0 && isWordCharacter(text_[at - 1])) return at;
        const bool strong = at + 1 < text_.size() && text_[at + 1] == mark;
        const qsizetype width = strong ? 2 : 1;
        const qsizetype start = at + width;
        // A mark followed by a space opens nothing, so a list line such as "* item" keeps its
        // asterisk.
        if (start >= text_.size() || text_[start].isSpace()) return at;
        const QString closing = strong ? QString(2, mark) : QString(mark);
        qsizetype close = text_.indexOf(closing, start);
        while (close >= 0) {
            const bool afterSpace = text_[close - 1].isSpace();
            const bool doubled = !strong && close + 1 < text_.size() && text_[close + 1] == mark;
            const bool inWord = mark == u'_' && close + width < text_.size() &&
                                isWordCharacter(text_[close + width]);
            if (close > start && !afterSpace && !doubled && !inWord) break;
            // A single mark must not close on half of a double one, so both characters are
            // skipped. In "*a **b** c*" the pairs at 3 and 6 are passed over and the mark at 10
            // closes; the inner run then makes "b" bold.
            close = text_.indexOf(closing, close + (doubled ? 2 : 1));
        }
        if (close < 0) return at;
        const QStringView inner = text_.mid(start, close - start);
        if (inner.contains(u'\n')) return at;
        const QString tag = strong ? QStringLiteral("b") : QStringLiteral("i");
        html = u'<' + tag + u'>' + Renderer(inner).run() + QStringLiteral("</") + tag + u'>';
        return close + width;
    }

    QStringView text_;
};

}  // namespace

bool isSafeLinkTarget(const QString& target) {
    if (target.isEmpty() || target.contains(u' ') || target.contains(u'\n')) return false;
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A mailto URL has no host; its address is in the path, so that is the part that must not be
    // empty.
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString answerHtml(const QString& markdown) {
    return QStringLiteral("<div style=\"white-space: pre-wrap\">") + Renderer(markdown).run() +
           QStringLiteral("</div>");
}

}  // namespace lumvane::app
