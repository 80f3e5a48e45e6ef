// The symbol table: every row is in the resources as a valid SVG, tinting
// draws in the tint alone, and an unknown name draws nothing and says so once.
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "apptesting/GuiTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <set>

using namespace lumvane::app;
namespace gui = lumvane::app::testing;

namespace {

QStringList tableNames() {
    QFile table(QStringLiteral(LUMVANE_SYMBOL_TABLE));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList names;
    while (!table.atEnd()) {
        const QString line = QString::fromUtf8(table.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        names << line.section(u'\t', 0, 0);
    }
    return names;
}

}  // namespace

TEST(Symbols, EveryTableRowIsAnSvgInTheResources) {
    const QStringList names = tableNames();
    ASSERT_GT(names.size(), 50);
    for (const QString& name : names) {
        ASSERT_TRUE(hasSymbol(name)) << name.toStdString();
        QFile file(symbolResource(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QSvgRenderer renderer(file.readAll());
        EXPECT_TRUE(renderer.isValid()) << name.toStdString();
    }
    // The resources hold the table's symbols and nothing else, with the
    // icon set's licence beside them.
    QStringList sortedNames = names;
    sortedNames.sort();
    QStringList resources = symbolNames();
    resources.sort();
    EXPECT_EQ(resources, sortedNames);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/lumvane/symbols/licence/breeze-copyright")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/lumvane/symbols/licence/breeze-LGPL-3")));

    // Every name a screen shows, drawn in a grid for a look at the icon choice.
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = new QWidget;
        auto* column = new QVBoxLayout(cell);
        auto* view = new SymbolView(names[i]);
        view->setPixelSize(28);
        column->addWidget(view, 0, Qt::AlignHCenter);
        auto* label = new QLabel(names[i]);
        QFont font = label->font();
        font.setPixelSize(9);
        label->setFont(font);
        column->addWidget(label, 0, Qt::AlignHCenter);
        grid->addWidget(cell, i / 8, i % 8);
    }
    gui::showAndSettle(&sheet);
    gui::saveScreenshot(&sheet, QStringLiteral("symbols"));
}

TEST(Symbols, TintReplacesTheIconsColoursButWhite) {
    struct Case {
        const char* name;
        bool keepsWhite;
    };
    // An outline drawn in the text colour, and a filled one with a white glyph.
    for (const Case& c : {Case{"checkmark", false}, Case{"exclamationmark.triangle.fill", true}}) {
        const QColor tint(229, 72, 77);
        const QImage image = symbolPixmap(c.name, 48, tint).toImage();
        ASSERT_FALSE(image.isNull()) << c.name;
        std::set<QRgb> opaque;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) opaque.insert(pixel.rgb());
            }
        }
        EXPECT_TRUE(opaque.count(tint.rgb())) << c.name;
        EXPECT_EQ(opaque.count(QColor(Qt::white).rgb()) > 0, c.keepsWhite) << c.name;
        // Nothing opaque in any third colour: only the tint, white, and their
        // blend where the glyph's edge meets the fill.
        for (QRgb rgb : opaque) {
            const double t = (qGreen(rgb) - tint.green()) / double(255 - tint.green());
            EXPECT_NEAR(qRed(rgb), tint.red() + t * (255 - tint.red()), 3) << c.name;
            EXPECT_NEAR(qBlue(rgb), tint.blue() + t * (255 - tint.blue()), 3) << c.name;
        }
    }
}

// A filled symbol keeps its glyph readable on every tint: the check of "checkmark.circle" in
// the dark palette's secondary colour over a dark card (Home's "No hay cambios pendientes"),
// and on the light accents, shows at 3:1 at least against its disc.
TEST(Symbols, AFilledSymbolKeepsItsGlyphOnALightTint) {
    const struct {
        const char* what;
        QColor tint;
        QColor surface;
    } cases[] = {
        {"dark secondary", secondaryColor(darkPalette()), lvCard(Appearance::Dark)},
        {"light secondary", secondaryColor(lightPalette()), lvCard(Appearance::Light)},
        {"green", lvGreen(), lvCard(Appearance::Light)},
        {"orange", lvOrange(), lvCard(Appearance::Dark)},
        {"blue", lvBlue(), lvCard(Appearance::Dark)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(48, 48, QImage::Format_RGB32);
        image.fill(c.surface);
        {
            QPainter painter(&image);
            paintSymbol(painter, QRectF(0, 0, 48, 48), QStringLiteral("checkmark.circle"), c.tint);
        }
        // Inside the disc, away from its edge: the disc is the commonest colour, the glyph the
        // one most distant from it.
        QHash<QRgb, int> counts;
        for (int y = 12; y < 36; ++y)
            for (int x = 12; x < 36; ++x) ++counts[image.pixel(x, y)];
        QRgb disc = 0;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (!counts.contains(disc) || it.value() > counts[disc]) disc = it.key();
        double strongest = 0;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value() >= 4)
                strongest = std::max(strongest, contrastRatio(QColor(it.key()), QColor(disc)));
        EXPECT_GE(strongest, 3.0);
        EXPECT_GE(contrastRatio(QColor(disc), c.surface), 1.5) << "the disc shows";
    }
}

TEST(Symbols, UnknownNameDrawsNothingAndLogsOnce) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    ::testing::internal::CaptureStderr();
    {
        QPainter painter(&image);
        paintSymbol(painter, QRectF(0, 0, 32, 32), QStringLiteral("no.such.symbol"), Qt::black);
        paintSymbol(painter, QRectF(0, 0, 32, 32), QStringLiteral("no.such.symbol"), Qt::black);
    }
    EXPECT_TRUE(symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no.such.symbol"), std::string::npos);
    EXPECT_EQ(log.find("no.such.symbol"), log.rfind("no.such.symbol"));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    }
}
