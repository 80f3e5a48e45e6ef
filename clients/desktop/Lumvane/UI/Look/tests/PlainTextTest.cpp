// Outside text shown as written: direction controls and other invisible characters made
// visible, tooltips that never read as markup nor show an address's user part, what a screen
// reader hears of such a tooltip, and menu texts with no mnemonic.
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/PlainText.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>

using namespace lumvane::app;

namespace {

// What QToolTip shows for a tooltip text: markup when the text looks like it.
QString shownAs(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// What a menu shows of an item's text: the part before a tab (the rest is its shortcut column),
// a lone "&" dropped as the mark of a mnemonic and "&&" shown as "&".
QString menuShows(const QString& text) {
    const QString label = text.section(u'\t', 0, 0);
    QString shown;
    for (qsizetype at = 0; at < label.size(); ++at) {
        if (label[at] != u'&') {
            shown += label[at];
        } else if (at + 1 < label.size() && label[at + 1] == u'&') {
            shown += u'&';
            ++at;
        }
    }
    return shown;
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
        {"the Arabic letter mark", QStringLiteral("a\u061Cb"), "a[U+061C]b"},
        {"right-to-left letters and other invisible characters stay",
         QStringLiteral("שלום\u200B\u2060.txt"), QStringLiteral("שלום\u200B\u2060.txt")},
        {"nothing to show", "/home/ana/proyecto", "/home/ana/proyecto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visibleControls(c.text), c.shown);
    }
}

// Git's and a remote's lines show every character: what shows nothing (U+200B, U+FEFF, a tag)
// or moves the text (a direction control, a line or paragraph separator) is written out.
TEST(PlainText, InvisibleCharactersOfOutsideLinesAreWrittenOut) {
    const struct {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"a zero-width space and a byte-order mark", QStringLiteral("ma\u200Bin\uFEFF"),
         "ma[U+200B]in[U+FEFF]"},
        {"line and paragraph separators", QStringLiteral("uno\u2028dos\u2029tres"),
         "uno[U+2028]dos[U+2029]tres"},
        {"every direction control",
         QStringLiteral("\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C"),
         "[U+202A][U+202B][U+202C][U+202D][U+202E][U+2066][U+2067][U+2068][U+2069][U+200E]"
         "[U+200F][U+061C]"},
        {"the word joiner and a soft hyphen", QStringLiteral("a\u2060b\u00ADc"),
         "a[U+2060]b[U+00AD]c"},
        {"a tag beyond U+FFFF, whole", QString::fromUcs4(U"x\U000E0041y"), "x[U+E0041]y"},
        {"a lone surrogate", QString(QChar(0xD800)) + "z", "[U+D800]z"},
        {"letters of any script, a tab and a line break stay", QStringLiteral("שלום\tñ 😀\nfin"),
         QStringLiteral("שלום\tñ 😀\nfin")},
        {"nothing to show", "remote: rechazado", "remote: rechazado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visibleInvisibles(c.text), c.shown);
    }
}

// Every tooltip, and what a screen reader hears of it, hides the user part of an address: a
// token set as an https address's user name most of all.
TEST(PlainText, ATipHidesTheUserPartOfAddresses) {
    EXPECT_EQ(plainToolTip("Se enviarán a origin (https://ghp_abc123@github.com/ana/r.git)"),
              "Se enviarán a origin (https://***@github.com/ana/r.git)");
    EXPECT_EQ(plainToolTip("https://ana:s3cret@h/r.git"), "https://***@h/r.git");
    QPushButton button;
    setPlainToolTip(&button, "<b>https://ghp_abc123@h/r.git</b>");
    EXPECT_EQ(shownAs(button.toolTip()), "<b>https://***@h/r.git</b>");
    EXPECT_EQ(accessibleDescription(&button), "<b>https://***@h/r.git</b>");
    EXPECT_FALSE(button.toolTip().contains("ghp_"));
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

TEST(PlainText, ATipTooLongForTheScreenIsCutAndBrokenIntoLines) {
    const QString name = "rama-" + QString(100'000, u'n');
    QWidget anchor;
    anchor.resize(100, 30);
    anchor.show();
    for (const QString& text : {name, "<img src=x>" + name}) {
        SCOPED_TRACE(text.left(12).toStdString());
        const QString tip = plainToolTip(text);
        const QString shown = shownAs(tip);
        // Broken into lines at its space, else within the word.
        EXPECT_TRUE(QString(shown).remove(u'\n').startsWith(QString(text.left(80)).remove(u' ')))
            << shown.left(90).toStdString();
        EXPECT_TRUE(shown.endsWith(u'…'));
        EXPECT_LE(shown.size(), 2100);
        for (const QString& line : shown.split(u'\n')) EXPECT_LE(line.size(), 81);
        // Shown, it fits the screen.
        QToolTip::showText(anchor.mapToGlobal(QPoint(5, 5)), tip, &anchor);
        int widest = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel") && window->isVisible())
                widest = std::max(widest, window->width());
        QToolTip::hideText();
        EXPECT_GT(widest, 0) << "no tooltip shown";
        EXPECT_LE(widest, anchor.screen()->geometry().width());
    }
    // A long sentence breaks at its spaces, every word whole; a line of up to 160 characters
    // stays as it is.
    const QString sentence = QStringLiteral("palabra ").repeated(60).trimmed();
    const QString wrapped = plainToolTip(sentence);
    EXPECT_EQ(QString(wrapped).replace(u'\n', u' '), sentence);
    for (const QString& line : wrapped.split(u'\n')) EXPECT_LE(line.size(), 80);
    const QString path = "/srv/" + QString(155, u'x');
    EXPECT_EQ(plainToolTip(path), path);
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

TEST(PlainText, MenuTextsShowAsWrittenWithNoMnemonicNorShortcut) {
    const struct {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"an ampersand and a tab", QStringLiteral("r&d\tCtrl+Q"), "r&d[U+0009]Ctrl+Q"},
        {"ampersands only", "&&&", "&&&"},
        {"a line break and a carriage return", "uno\ndos\r", "uno[U+000A]dos[U+000D]"},
        {"DEL and a C1 control", QStringLiteral("a\u007Fb\u0085c"), "a[U+007F]b[U+0085]c"},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029"), "a[U+2028]b[U+2029]"},
        {"a direction control", QStringLiteral("factura-\u202Efdp.exe"), "factura-[U+202E]fdp.exe"},
        {"letters of any script stay", QStringLiteral("ñandú/שלום"), QStringLiteral("ñandú/שלום")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = menuText(c.text);
        EXPECT_EQ(menuShows(text), c.shown);
        EXPECT_FALSE(text.contains(u'\t'));
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty());
    }

    // Shortened, a doubled "&" is never split: what shows ends in "…" and holds no mnemonic.
    const QFontMetrics metrics{QFont()};
    for (const QString& text : {QString(300, u'&'), "a" + QString(300, u'&'), QString(300, u'a')}) {
        const QString shortened = menuText(text, metrics, 80);
        EXPECT_TRUE(menuShows(shortened).endsWith(u'…')) << shortened.toStdString();
        EXPECT_TRUE(QKeySequence::mnemonic(shortened).isEmpty()) << shortened.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(menuShows(shortened)), 80);
    }
    EXPECT_EQ(menuText("corto & claro", metrics, 400), "corto && claro");
}

TEST(PlainText, APickersOptionsAndLabelShowTheirTextAsWritten) {
    // A specialist's name is outside text.
    MenuPicker picker(QStringLiteral("Especialista"),
                      {{QStringLiteral("Claude"), QString(), {}},
                       {QStringLiteral("r&d\tCtrl+Q"), QStringLiteral("rd"), {}}},
                      QStringLiteral("rd"), true);
    emit picker.menu()->aboutToShow();
    const QString item = picker.menu()->actions().at(1)->text();
    EXPECT_EQ(menuShows(item), "r&d[U+0009]Ctrl+Q");
    EXPECT_TRUE(QKeySequence::mnemonic(item).isEmpty());
    EXPECT_TRUE(QKeySequence::mnemonic(picker.text()).isEmpty()) << "the button takes Alt+D";
    EXPECT_EQ(picker.currentText(), "r&d\tCtrl+Q");
}
