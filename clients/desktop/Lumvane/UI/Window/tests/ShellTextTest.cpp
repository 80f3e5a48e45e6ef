// The shell's text rules as tables: Git stages, the banner's stage line, the clone sheet's
// folder name and the AI answer's rich text.
#include "Lumvane/UI/Parts/AnswerMarkdown.h"
#include "Lumvane/UI/Window/CloneName.h"
#include "Lumvane/UI/Window/StageText.h"
#include "apptesting/EventLoop.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

namespace lumvane::app {
namespace {

TEST(ShellText, StagesAreTranslatedOnlyOnAnExactMatch) {
    const struct {
        QString stage;
        QString shown;
    } cases[] = {
        {"RECEIVING OBJECTS", "Descargando objetos"},
        {"Receiving Objects", "Descargando objetos"},
        {"Resolving deltas", "Procesando cambios"},
        {"Enumerating objects", "Contando objetos"},
        {"Compressing objects", "Comprimiendo"},
        {"Writing objects", "Subiendo objetos"},
        {"Updating files", "Actualizando archivos"},
        {"Receiving objects: 45%", "Receiving objects: 45%"},
        {"receiving objects ", "receiving objects "},
        {"Checking connectivity", "Checking connectivity"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translateStage(c.stage), c.shown) << c.stage.toStdString();
}

TEST(ShellText, TheStageLineCarriesAClampedPercentage) {
    const struct {
        QString stage;
        std::optional<qint64> percent;
        std::optional<QString> line;
    } cases[] = {
        {"Receiving objects", 42, "Descargando objetos · 42%"},
        {"Resolving deltas", std::nullopt, "Procesando cambios"},
        {"Receiving objects", 0, "Descargando objetos · 0%"},
        {"Receiving objects", 255, "Descargando objetos · 100%"},
        {"Receiving objects", -3, "Descargando objetos · 0%"},
        {"", 42, std::nullopt},
        {"remote: see https://ghp_token@host/x", 7, "remote: see https://***@host/x · 7%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stageLine(c.stage, c.percent), c.line) << c.stage.toStdString();
    }
}

TEST(ShellText, TheCloneFolderNameComesFromTheAddress) {
    const struct {
        QString url;
        QString name;
    } cases[] = {
        {"https://host/owner/repo.git", "repo"},
        {"git@host:owner/repo.git", "repo"},
        {"host:owner/repo.git", "repo"},
        {"https://host/owner/repo/", "repo"},
        {"https://host/owner/repo.git.git", "repo.git"},
        {"https://host/owner/Repo.GIT", "Repo.GIT"},
        {".git", ""},
        {"", ""},
        {"https://host/owner/.", ""},
        {"https://host/owner/..", ""},
        {"https://host/owner/...git", ""},
        {"https://host/owner/repo.git ", "repo.git "},
        // Never the user part, where many keep a token.
        {"https://ghp_token@host", "host"},
        {"https://ana:ghp_token@host/owner/repo.git", "repo"},
        {"https://ghp_token@host/", "host"},
        {"https://a@b@host/owner/repo.git", "repo"},
        {"git@host:repo.git", "repo"},
        {"ana@host", "host"},
        {"https://", ""},
        {"/srv/git/a@b.git", "a@b"},
    };
    for (const auto& c : cases) EXPECT_EQ(derivedName(c.url), c.name) << c.url.toStdString();
}

TEST(ShellText, CloneStartsWithAnAddressAndSomeFolderName) {
    const struct {
        QString url;
        QString name;
        bool enabled;
        QString destination;  // with "Guardar en" /p
    } cases[] = {
        {"   ", "", false, ""},
        {" \t", "x", false, ""},
        {"https://host/o/repo.git", "", true, "/p/repo"},
        {"https://host/o/.git", "", false, ""},
        {"https://host/o/.git", "mio", true, "/p/mio"},
        {"https://host/o/..", "", false, ""},
        {"https://host/o/repo.git", "  ", true, "/p/  "},
        {"\thttps://host/o/repo.git ", "", true, "/p/repo.git "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canClone(c.url, c.name), c.enabled) << c.url.toStdString();
        if (c.enabled) {
            EXPECT_EQ(cloneDestination("/p", c.url, c.name), c.destination);
        }
    }
    EXPECT_EQ(trimmedAddress(" \thttps://host/o/repo.git \t"), "https://host/o/repo.git");
    EXPECT_EQ(trimmedAddress("https://host/o/r\n"), "https://host/o/r\n");
    EXPECT_EQ(cloneDestination("/p/", "x/repo", ""), "/p/repo");
}

// What a rich-text label would show of the HTML, and the links it would offer.
struct Shown {
    QString text;
    QStringList links;
    QStringList styles;  // "b", "i" or "code" per styled fragment, in order
};

Shown show(const QString& markdown) {
    QTextDocument document;
    document.setHtml(answerHtml(markdown));
    Shown shown;
    shown.text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor()) shown.links << format.anchorHref();
            if (format.fontWeight() >= QFont::Bold) shown.styles << "b";
            if (format.fontItalic()) shown.styles << "i";
            if (format.fontFixedPitch() ||
                format.fontFamilies().toStringList().contains("monospace"))
                shown.styles << "code";
        }
    }
    return shown;
}

TEST(ShellText, AnswersShowOnlySafeStylesAndLinks) {
    const struct {
        QString markdown;
        QString text;
        QStringList links;
        QStringList styles;
    } cases[] = {
        {"<b>x</b>", "<b>x</b>", {}, {}},
        {"[a](javascript:alert(1))", "[a](javascript:alert(1))", {}, {}},
        {"[a](https://example.org)", "a", {"https://example.org"}, {}},
        {"[a](mailto:ana@example.org)", "a", {"mailto:ana@example.org"}, {}},
        {"[a](file:///etc/passwd)", "[a](file:///etc/passwd)", {}, {}},
        {"[a](https://e.org/\"onmouseover=x)", "[a](https://e.org/\"onmouseover=x)", {}, {}},
        {"**[a](https://e.org/x)** y", "a y", {"https://e.org/x"}, {"b"}},
        {"*x*", "x", {}, {"i"}},
        {"**x**", "x", {}, {"b"}},
        {"`x`", "x", {}, {"code"}},
        {"`<i>*y*</i>`", "<i>*y*</i>", {}, {"code"}},
        {"snake_case_name", "snake_case_name", {}, {}},
        {"2 * 3 * 4", "2 * 3 * 4", {}, {}},
        {"uno\n  dos & tres", "uno\n  dos & tres", {}, {}},
        {"**negrita** y `x`", "negrita y x", {}, {"b", "code"}},
        {"# título", "# título", {}, {}},
        {"<https://example.org>", "https://example.org", {"https://example.org"}, {}},
        {"<javascript:alert(1)>", "<javascript:alert(1)>", {}, {}},
        {"a   b\n\n  c", "a   b\n\n  c", {}, {}},
        // No span crosses a line break.
        {"**a\nb**", "**a\nb**", {}, {}},
        {"*a\nb*", "*a\nb*", {}, {}},
        {"`a\nb`", "`a\nb`", {}, {}},
        {"[a\nb](https://e.org)", "[a\nb](https://e.org)", {}, {}},
        {"`a\n`b`", "`a\nb", {}, {"code"}},
        // A target never holds "](", so the labels before a later one are never read again.
        {"[a](https://e.org/](b)", "[a](https://e.org/](b)", {}, {}},
        {"[a](https://e.org/x) [b](https://e.org/y)",
         "a b",
         {"https://e.org/x", "https://e.org/y"},
         {}},
    };
    for (const auto& c : cases) {
        const Shown shown = show(c.markdown);
        EXPECT_EQ(shown.text, c.text) << c.markdown.toStdString();
        EXPECT_EQ(shown.links, c.links) << c.markdown.toStdString();
        EXPECT_EQ(shown.styles, c.styles) << c.markdown.toStdString();
        EXPECT_EQ(answerPlainText(c.markdown), c.text) << c.markdown.toStdString();
    }
}

TEST(ShellText, EmphasisPairsItsMarksAsBefore) {
    // One line each, as HTML: which marks open and close a span.
    const struct {
        QString markdown;
        QString html;
    } cases[] = {
        {"*a*", "<i>a</i>"},
        {"**a**", "<b>a</b>"},
        {"***a***", "<b>*a</b>*"},
        {"*a **b** c*", "<i>a <b>b</b> c</i>"},
        {"**a *b* c**", "<b>a <i>b</i> c</b>"},
        {"_a_", "<i>a</i>"},
        {"__a__", "<b>a</b>"},
        {"snake_case_name", "snake_case_name"},
        {"_a_b", "_a_b"},
        {"a_b_", "a_b_"},
        {"*a *b*", "<i>a *b</i>"},
        {"* a*", "* a*"},
        {"*a *", "*a *"},
        {"**a*", "*<i>a</i>"},
        {"*a**", "*a**"},
        {"a*b*c", "a<i>b</i>c"},
        {"*_a_*", "<i><i>a</i></i>"},
        {"**a**b**", "<b>a</b>b**"},
        {"*a**b*", "<i>a**b</i>"},
        {"*a***", "<i>a**</i>"},
        {"***a**", "<b>*a</b>"},
        {"**a***", "<b>a</b>*"},
        {"*a*a*", "<i>a</i>a*"},
        {"__a__b __c__", "<b>a__b __c</b>"},
        {"_é_é_", "<i>é_é</i>"},
        {"*a [b](https://e.org) c*", "<i>a <a href=\"https://e.org\">b</a> c</i>"},
        {"[*a*](https://e.org)", "<a href=\"https://e.org\"><i>a</i></a>"},
        {"`*a*` *b*", "<code>*a*</code> <i>b</i>"},
        {"*a `b*` c*", "<i>a `b</i>` c*"},
        {"*<b>*", "<i>&lt;b&gt;</i>"},
        {"*a *a *a", "*a *a *a"},
        {"**a **a **a", "**a **a **a"},
        {"_a _a _a", "_a _a _a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answerLineHtml(c.markdown), c.html) << c.markdown.toStdString();
    // A line of marks that close nothing stays as it is, however long.
    const QString marks = QStringLiteral("*a ").repeated(20'000);
    EXPECT_EQ(answerLineHtml(marks), marks);
}

TEST(ShellText, AGrowingAnswerConvertsOnlyItsLastLines) {
    GrowingAnswerHtml growing;
    const QStringList steps = {"**a", "**a**\nuno `x", "**a**\nuno `x`\n", "otro"};
    for (const QString& text : steps)
        EXPECT_EQ(growing.update(text), answerHtml(text)) << text.toStdString();
    growing.update("uno\ndos");
    growing.update("uno\ndos **tres**");
    EXPECT_EQ(growing.lines(), (QStringList{"uno", "dos <b>tres</b>"}));
}

}  // namespace
}  // namespace lumvane::app
