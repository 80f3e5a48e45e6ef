#include "Lumvane/UI/Parts/AnswerMarkdown.h"

#include <QUrl>

#include <optional>
#include <vector>

namespace lumvane::app {
namespace {

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber();
}

// For each index of a text, the first index at or after it where `holds` is true, else -1; one
// more entry, -1, for the end of the text. Built in one pass from the end.
template <class Holds>
std::vector<qsizetype> nextWhere(qsizetype size, Holds holds) {
    std::vector<qsizetype> next(size_t(size) + 1, -1);
    for (qsizetype i = size - 1; i >= 0; --i) next[size_t(i)] = holds(i) ? i : next[size_t(i) + 1];
    return next;
}

// Converts one line. Where each kind of span can end is worked out once per line (and once per
// styled span's inner text), so a mark that opens nothing costs no search of the rest of its
// line: a line of thousands of unmatched marks converts in time linear in its length.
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
    // A table of nextWhere built on its first use: most lines hold few kinds of marks.
    using Table = std::optional<std::vector<qsizetype>>;

    bool html() const { return output_ == Output::Html; }
    qsizetype size() const { return text_.size(); }
    bool isAt(qsizetype i, QChar c) const { return i >= 0 && i < size() && text_[i] == c; }

    template <class Holds>
    qsizetype firstAt(Table& table, qsizetype from, Holds holds) {
        if (!table) table = nextWhere(size(), holds);
        return (*table)[size_t(from)];
    }

    qsizetype nextOf(Table& table, qsizetype from, QChar c) {
        return firstAt(table, from, [&](qsizetype i) { return text_[i] == c; });
    }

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
    qsizetype styledAt(qsizetype at, QString& out) {
        const QChar c = text_[at];
        if (c == u'`') return code(at, out);
        if (c == u'[') return link(at, out);
        if (c == u'<') return autolink(at, out);
        if (c == u'*' || c == u'_') return emphasis(at, out);
        return at;
    }

    qsizetype code(qsizetype at, QString& out) {
        const qsizetype close = nextOf(backticks_, at + 1, u'`');
        if (close <= at + 1) return at;
        out = tagged(QStringLiteral("code"), escaped(text_.mid(at + 1, close - at - 1)));
        return close + 1;
    }

    // "](" starting at i.
    qsizetype nextLabelEnd(qsizetype from) {
        return firstAt(labelEnds_, from,
                       [&](qsizetype i) { return text_[i] == u']' && isAt(i + 1, u'('); });
    }

    qsizetype link(qsizetype at, QString& out) {
        const qsizetype labelEnd = nextLabelEnd(at + 1);
        if (labelEnd < 0) return at;
        const qsizetype close = nextOf(parentheses_, labelEnd + 2, u')');
        if (close < 0 || labelEnd == at + 1) return at;
        // A target never holds "](": the labels before a later one all end at that one's
        // parenthesis, and none of their targets is read.
        const qsizetype another = nextLabelEnd(labelEnd + 2);
        if (another >= 0 && another < close) return at;
        // The openers of one label share its target: it is judged once.
        if (judgedLabelEnd_ != labelEnd) {
            judgedLabelEnd_ = labelEnd;
            judgedSafe_ =
                isSafeLinkTarget(text_.mid(labelEnd + 2, close - labelEnd - 2).toString());
        }
        if (!judgedSafe_) return at;
        const QString target = text_.mid(labelEnd + 2, close - labelEnd - 2).toString();
        out = anchor(target, Renderer(text_.mid(at + 1, labelEnd - at - 1), output_).run());
        return close + 1;
    }

    qsizetype autolink(qsizetype at, QString& out) {
        const qsizetype close = nextOf(greaterThans_, at + 1, u'>');
        if (close < 0) return at;
        // A target holds no "<": of the openers before one ">", only the last one is read.
        const qsizetype opener = nextOf(lessThans_, at + 1, u'<');
        if (opener >= 0 && opener < close) return at;
        const QString target = text_.mid(at + 1, close - at - 1).toString();
        if (!isSafeLinkTarget(target)) return at;
        out = anchor(target, escaped(target));
        return close + 1;
    }

    // Where a single mark closes: the marks of a run are tried from its start two by two (a
    // doubled mark is skipped with its pair), so of each run only the last mark, in a run of odd
    // length, can close; not after a space, and "_" not before a word character.
    qsizetype nextSingleCloser(QChar mark, qsizetype from) {
        Table& table = mark == u'*' ? singleStars_ : singleUnderscores_;
        if (!table) {
            std::vector<bool> closes(size_t(size()), false);
            qsizetype runStart = 0;
            for (qsizetype i = 0; i < size(); ++i) {
                if (text_[i] != mark) continue;
                if (!isAt(i - 1, mark)) runStart = i;
                if (isAt(i + 1, mark) || (i - runStart) % 2 != 0) continue;
                if (i == runStart && (i == 0 || text_[i - 1].isSpace())) continue;
                if (mark == u'_' && i + 1 < size() && isWordCharacter(text_[i + 1])) continue;
                closes[size_t(i)] = true;
            }
            table = nextWhere(size(), [&](qsizetype i) { return bool(closes[size_t(i)]); });
        }
        return (*table)[size_t(from)];
    }

    // Where a double mark closes: any pair not after a space, "__" not before a word character.
    qsizetype nextDoubleCloser(QChar mark, qsizetype from) {
        Table& table = mark == u'*' ? doubleStars_ : doubleUnderscores_;
        return firstAt(table, from, [&](qsizetype i) {
            if (text_[i] != mark || !isAt(i + 1, mark)) return false;
            if (i == 0 || text_[i - 1].isSpace()) return false;
            return !(mark == u'_' && i + 2 < size() && isWordCharacter(text_[i + 2]));
        });
    }

    qsizetype emphasis(qsizetype at, QString& out) {
        const QChar mark = text_[at];
        // "_" inside a word (snake_case) is no emphasis.
        if (mark == u'_' && at > 0 && isWordCharacter(text_[at - 1])) return at;
        const bool strong = isAt(at + 1, mark);
        const qsizetype width = strong ? 2 : 1;
        const qsizetype start = at + width;
        if (start >= size() || text_[start].isSpace()) return at;
        // The closer comes after the first inner character; after a single mark that character
        // is no mark, so the runs searched all start after it.
        const qsizetype close =
            strong ? nextDoubleCloser(mark, start + 1) : nextSingleCloser(mark, start);
        if (close < 0) return at;
        const QStringView inner = text_.mid(start, close - start);
        out = tagged(strong ? QStringLiteral("b") : QStringLiteral("i"),
                     Renderer(inner, output_).run());
        return close + width;
    }

    QStringView text_;
    Output output_;
    Table backticks_, labelEnds_, parentheses_, greaterThans_, lessThans_;
    Table singleStars_, singleUnderscores_, doubleStars_, doubleUnderscores_;
    qsizetype judgedLabelEnd_ = -1;
    bool judgedSafe_ = false;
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
