// Outside text shown as written: direction controls made visible, tooltips that never read as
// markup, and what a screen reader hears of such a tooltip.
#include "Lumvane/UI/Look/PlainText.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTextDocument>

using namespace lumvane::app;

namespace {

// What QToolTip shows for a tooltip text: markup when the text looks like it.
QString shownAs(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

QString accessibleDescription(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Description) : QString();
}

}  // namespace

TEST(PlainText, DirectionControlsShowInsteadOfReordering) {
    const struct {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"a right-to-left override in a file name", QStringLiteral("factura-\u202Etxt.exe"),
         "factura-[U+202E]txt.exe"},
        {"every embedding and override", QStringLiteral("\u202A\u202B\u202C\u202D\u202Ex"),
         "[U+202A][U+202B][U+202C][U+202D][U+202E]x"},
        {"every isolate", QStringLiteral("a\u2066b\u2067c\u2068d\u2069"),
         "a[U+2066]b[U+2067]c[U+2068]d[U+2069]"},
        {"the two marks", QStringLiteral("\u200E/r/\u200F"), "[U+200E]/r/[U+200F]"},
        {"right-to-left letters and other invisible characters stay",
         QStringLiteral("שלום\u200B\u2060.txt"), QStringLiteral("שלום\u200B\u2060.txt")},
        {"nothing to show", "/home/ana/proyecto", "/home/ana/proyecto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visibleControls(c.text), c.shown);
    }
}

TEST(PlainText, ToolTipsShowTheirTextAsWritten) {
    const QString texts[] = {
        "/home/ana/proyecto",
        "/home/ana/<img src=x>",
        "<b>negrita</b> & más",
        "Tom & Jerry",
        "a &lt; b",
        "línea uno\n<i>línea</i>   dos",
        "",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString tip = plainToolTip(text);
        EXPECT_EQ(shownAs(tip), text);
        // Text that reads as plain is kept as it is, so every other tooltip stays the same.
        if (!Qt::mightBeRichText(text)) {
            EXPECT_EQ(tip, text);
        }
    }
    EXPECT_EQ(shownAs(plainToolTip(QStringLiteral("<b>\u202Eexe.txt</b>"))),
              "<b>[U+202E]exe.txt</b>");
}

TEST(PlainText, AScreenReaderHearsTheTextNotItsMarkup) {
    QPushButton button;
    setPlainToolTip(&button, "/srv/<b>x</b>");
    EXPECT_EQ(shownAs(button.toolTip()), "/srv/<b>x</b>");
    EXPECT_EQ(accessibleDescription(&button), "/srv/<b>x</b>");
    // A plain tooltip again: the description follows it.
    setPlainToolTip(&button, "/srv/y");
    EXPECT_EQ(button.toolTip(), "/srv/y");
    EXPECT_EQ(accessibleDescription(&button), "/srv/y");
    // A description of the widget's own is never replaced.
    QPushButton card;
    card.setAccessibleDescription("Abre el repositorio");
    setPlainToolTip(&card, "/srv/<b>x</b>");
    EXPECT_EQ(accessibleDescription(&card), "Abre el repositorio");
}
