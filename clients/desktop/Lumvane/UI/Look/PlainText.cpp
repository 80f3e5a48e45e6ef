#include "Lumvane/UI/Look/PlainText.h"

#include "Lumvane/AddressSecrets.h"

#include <QAction>
#include <QFontMetrics>
#include <QStringList>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace lumvane::app {

namespace {

// The description this helper gave a widget, so that a later tooltip replaces it but never one
// the widget's owner set.
constexpr const char* kGivenDescription = "lumvanePlainToolTipDescription";

bool isDirectionControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

// What a menu would act on instead of showing: C0 and C1 controls, DEL, the line and paragraph
// separators, and the direction controls.
bool isMenuControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           isDirectionControl(c);
}

// A tooltip shows at most kTipCharacters of a text, and a line longer than kLongTipLine in lines
// of at most kTipColumns: Qt never breaks a word in a tooltip, so a name of 100,000 characters
// made one wider than any screen.
constexpr qsizetype kTipCharacters = 2000;
constexpr qsizetype kLongTipLine = 160;
constexpr qsizetype kTipColumns = 80;

// The text cut to kTipCharacters ("…" after a cut), its long lines broken at a space where there
// is one in reach, else within the word.
QString fittedForTip(const QString& text) {
    const QString kept =
        text.size() > kTipCharacters ? text.left(kTipCharacters) + QStringLiteral("…") : text;
    QStringList lines;
    for (QStringView line : QStringView(kept).split(u'\n')) {
        if (line.size() > kLongTipLine) {
            while (line.size() > kTipColumns) {
                const qsizetype space = line.left(kTipColumns + 1).lastIndexOf(u' ');
                const qsizetype cut = space > 0 ? space : kTipColumns;
                lines << line.left(cut).toString();
                line = line.mid(space > 0 ? cut + 1 : cut);
            }
        }
        lines << line.toString();
    }
    return lines.join(u'\n');
}

QString written(char32_t c) {
    return QStringLiteral("[U+%1]").arg(QString::number(uint(c), 16).toUpper(), 4, u'0');
}

// The text with each character `hidden` takes written out; the text itself when there is none.
template <class Hidden>
QString writtenOut(const QString& text, Hidden hidden) {
    qsizetype first = 0;
    while (first < text.size() && !hidden(text[first].unicode())) ++first;
    if (first == text.size()) return text;
    QString shown = text.left(first);
    for (qsizetype at = first; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (hidden(c))
            shown += written(c);
        else
            shown += text[at];
    }
    return shown;
}

}  // namespace

QString visibleControls(const QString& text) {
    return writtenOut(text, isDirectionControl);
}

QString visibleInvisibles(const QString& text) {
    // Whole characters, so that one beyond U+FFFF is written as itself.
    const auto invisible = [](char32_t c) {
        switch (QChar::category(c)) {
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
            case QChar::Other_Surrogate:
                return true;
            default:
                // Whatever the character tables say of them.
                return c <= 0xFFFF && isDirectionControl(char16_t(c));
        }
    };
    QString shown;
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const QChar unit = text[at];
        qsizetype length = 1;
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[at + 1]);
            length = 2;
        }
        if (invisible(c)) {
            shown += QStringView(text).mid(copied, at - copied);
            shown += written(c);
            copied = at + length;
        }
        at += length;
    }
    if (copied == 0) return text;
    shown += QStringView(text).mid(copied);
    return shown;
}

QString menuText(const QString& text) {
    return writtenOut(text, isMenuControl).replace(u'&', QStringLiteral("&&"));
}

QString menuText(const QString& text, const QFontMetrics& metrics, int width) {
    // Shortened as shown, before "&" is doubled: a cut never splits a doubled one.
    return metrics.elidedText(writtenOut(text, isMenuControl), Qt::ElideRight, width)
        .replace(u'&', QStringLiteral("&&"));
}

QString plainToolTip(const QString& text) {
    const QString shown = fittedForTip(visibleControls(hideAddressSecrets(text)));
    // The same test QToolTip makes: what it would take for markup is escaped.
    return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown) : shown;
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    const QString shown = visibleControls(hideAddressSecrets(text));
    const QString tip = plainToolTip(text);
    widget->setToolTip(tip);
    const QString given = widget->property(kGivenDescription).toString();
    const QString description = widget->accessibleDescription();
    if (!description.isEmpty() && description != given) return;
    const QString next = tip == shown ? QString() : shown;
    widget->setAccessibleDescription(next);
    widget->setProperty(kGivenDescription, next);
}

void setPlainToolTip(QAction* action, const QString& text) {
    action->setToolTip(plainToolTip(text));
}

}  // namespace lumvane::app
