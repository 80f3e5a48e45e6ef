#include "Lumvane/UI/Parts/AnswerMarkdown.h"

#include <QUrl>

namespace lumvane::app {
namespace {

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber();
}

// Converts one line. Every search stays inside the line, so an unmatched mark costs at most
// the rest of its own line.
class Renderer {
  public:
    enum class Output { Html, Plain };

    Renderer(QStringView text, Output output) : text_(text), output_(output) {}

    QString run() {
        QString out;
        qsizetype plainStart = 0;
        qsizetype i = 0;
        auto flush = [&](qsizetype upTo) {
            out += escaped(text_.mid(plainStart, upTo - plainStart));
        };
        while (i < text_.size()) {
            QString styled;
            const qsizetype next = styledAt(i, styled);
            if (next > i) {
                flush(i);
                out += styled;
                i = next;
                plainStart = i;
            } else {
                ++i;
            }
        }
        flush(text_.size());
        return out;
    }

  private:
    bool html() const { return output_ == Output::Html; }

    QString escaped(QStringView text) const {
        return html() ? text.toString().toHtmlEscaped() : text.toString();
    }

    QString tagged(const QString& tag, const QString& inner) const {
        if (!html()) return inner;
        return u'<' + tag + u'>' + inner + QStringLiteral("</") + tag + u'>';
    }

    QString anchor(const QString& target, const QString& label) const {
        if (!html()) return label;
        return QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") +
               label + QStringLiteral("</a>");
    }

    // When a styled span starts at `at`, its output and the index after it; else `at`.
    qsizetype styledAt(qsizetype at, QString& out) const {
        const QChar c = text_[at];
        if (c == u'`') return code(at, out);
        if (c == u'[') return link(at, out);
        if (c == u'<') return autolink(at, out);
        if (c == u'*' || c == u'_') return emphasis(at, out);
        return at;
    }

    qsizetype code(qsizetype at, QString& out) const {
        const qsizetype close = text_.indexOf(u'`', at + 1);
        if (close <= at + 1) return at;
        out = tagged(QStringLiteral("code"), escaped(text_.mid(at + 1, close - at - 1)));
        return close + 1;
    }

    qsizetype link(qsizetype at, QString& out) const {
        const qsizetype labelEnd = text_.indexOf(QStringLiteral("]("), at + 1);
        if (labelEnd < 0) return at;
        const qsizetype close = text_.indexOf(u')', labelEnd + 2);
        if (close < 0) return at;
        const QStringView label = text_.mid(at + 1, labelEnd - at - 1);
        const QString target = text_.mid(labelEnd + 2, close - labelEnd - 2).toString();
        if (label.isEmpty() || !isSafeLinkTarget(target)) return at;
        out = anchor(target, Renderer(label, output_).run());
        return close + 1;
    }

    qsizetype autolink(qsizetype at, QString& out) const {
        const qsizetype close = text_.indexOf(u'>', at + 1);
        if (close < 0) return at;
        const QString target = text_.mid(at + 1, close - at - 1).toString();
        if (target.contains(u'<') || !isSafeLinkTarget(target)) return at;
        out = anchor(target, escaped(target));
        return close + 1;
    }

    qsizetype emphasis(qsizetype at, QString& out) const {
        const QChar mark = text_[at];
        // "_" inside a word (snake_case) is no emphasis.
        if (mark == u'_' && at > 0 && isWordCharacter(text_[at - 1])) return at;
        const bool strong = at + 1 < text_.size() && text_[at + 1] == mark;
        const qsizetype width = strong ? 2 : 1;
        const qsizetype start = at + width;
        if (start >= text_.size() || text_[start].isSpace()) return at;
        const QString closing = strong ? QString(2, mark) : QString(mark);
        qsizetype close = text_.indexOf(closing, start);
        while (close >= 0) {
            const bool afterSpace = text_[close - 1].isSpace();
            const bool doubled = !strong && close + 1 < text_.size() && text_[close + 1] == mark;
            const bool inWord = mark == u'_' && close + width < text_.size() &&
                                isWordCharacter(text_[close + width]);
            if (close > start && !afterSpace && !doubled && !inWord) break;
            close = text_.indexOf(closing, close + (doubled ? 2 : 1));
        }
        if (close < 0) return at;
        const QStringView inner = text_.mid(start, close - start);
        out = tagged(strong ? QStringLiteral("b") : QStringLiteral("i"),
                     Renderer(inner, output_).run());
        return close + width;
    }

    QStringView text_;
    Output output_;
};

QString wrapped(const QString& body) {
    return QStringLiteral("<div style=\"white-space: pre-wrap\">") + body +
           QStringLiteral("</div>");
}

}  // namespace

bool isSafeLinkTarget(const QString& target) {
    if (target.isEmpty() || target.contains(u' ') || target.contains(u'\n')) return false;
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString answerLineHtml(QStringView line) {
    return Renderer(line, Renderer::Output::Html).run();
}

QString answerHtml(const QString& markdown) {
    QString body;
    body.reserve(markdown.size() + markdown.size() / 8);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = markdown.indexOf(u'\n', start);
        if (end < 0) {
            body += answerLineHtml(QStringView(markdown).mid(start));
            break;
        }
        body += answerLineHtml(QStringView(markdown).mid(start, end - start));
        body += u'\n';
        start = end + 1;
    }
    return wrapped(body);
}

QString answerPlainText(const QString& markdown) {
    QStringList lines;
    for (QStringView line : QStringView(markdown).split(u'\n'))
        lines << Renderer(line, Renderer::Output::Plain).run();
    return lines.join(u'\n');
}

QString GrowingAnswerHtml::update(const QString& markdown) {
    if (!text_.isEmpty() && markdown.startsWith(text_)) {
        // The last line seen may have grown; every line before it is final.
        const qsizetype lastStart = text_.lastIndexOf(u'\n') + 1;
        lines_.removeLast();
        for (QStringView line : QStringView(markdown).mid(lastStart).split(u'\n'))
            lines_ << answerLineHtml(line);
    } else {
        lines_.clear();
        for (QStringView line : QStringView(markdown).split(u'\n')) lines_ << answerLineHtml(line);
    }
    text_ = markdown;
    return wrapped(lines_.join(u'\n'));
}

}  // namespace lumvane::app
