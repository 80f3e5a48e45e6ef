#include "Lumvane/UI/Look/PlainText.h"

#include <QAction>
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
           c == 0x200F;
}

}  // namespace

QString visibleControls(const QString& text) {
    qsizetype first = 0;
    while (first < text.size() && !isDirectionControl(text[first].unicode())) ++first;
    if (first == text.size()) return text;
    QString shown = text.left(first);
    for (qsizetype at = first; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (isDirectionControl(c))
            shown += QStringLiteral("[U+%1]").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += text[at];
    }
    return shown;
}

QString plainToolTip(const QString& text) {
    const QString shown = visibleControls(text);
    // The same test QToolTip makes: what it would take for markup is escaped.
    return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown) : shown;
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    const QString shown = visibleControls(text);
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
