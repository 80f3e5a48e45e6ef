// The look's values: palette, lanes, text scale, scaled sizes, relative dates,
// file symbols and avatar initials and colours.
#include "Lumvane/SettingsFile.h"
#include "Lumvane/UI/Look/ActionButtonStyle.h"
#include "Lumvane/UI/Look/Avatar.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/BigButton.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/FileIcon.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace lumvane::app;

namespace {

// Sets the shared factor for one test and puts 1.0 back afterwards.
struct SharedFactor {
    explicit SharedFactor(double factor) { TextScale::shared().setFactor(factor); }
    // The destructor also runs when a fatal assertion returns early from a test, so the next test
    // still starts at 1.0. It puts back that constant and not the factor found before, so a test
    // may change the shared factor again in between without harm to later ones.
    ~SharedFactor() { TextScale::shared().setFactor(1.0); }
};

}  // namespace

// The wrap is a floored modulo, not C++'s own remainder: -1 % 8 is -1 in C++, but lane -1 has to
// be lane 7. In the same way -8 lands on 0 and -9 on 7, while 9 lands on 1.
TEST(Palette, LaneIndexWrapsBothWays) {
    const auto& lanes = Color::lanes();
    // Fatal, because the cases below read lanes[7], which would be out of range in a shorter list.
    ASSERT_EQ(lanes.size(), 8u);
    struct Case {
        long long index;
        QColor expected;
    };
    for (const Case& c :
         {Case{0, lvBlue()}, Case{8, lvBlue()}, Case{9, lvOrange()}, Case{2, lvViolet()},
          Case{-1, lanes[7]}, Case{-8, lvBlue()}, Case{-9, lanes[7]}, Case{6, lvRed()}}) {
        EXPECT_EQ(Color::lane(c.index), c.expected) << c.index;
    }
}

TEST(Palette, AccentsAndSurfacesPerAppearance) {
    struct Accent {
        QColor color;
        int r, g, b;
    };
    for (const Accent& a : {Accent{lvBlue(), 38, 117, 245}, Accent{lvViolet(), 121, 85, 238},
                            Accent{lvGreen(), 32, 184, 106}, Accent{lvOrange(), 245, 166, 35},
                            Accent{lvRed(), 229, 72, 77}}) {
        // Eight-bit sRGB components: exactly n/255.
        EXPECT_EQ(a.color.red(), a.r);
        EXPECT_EQ(a.color.green(), a.g);
        EXPECT_EQ(a.color.blue(), a.b);
        EXPECT_EQ(a.color.alpha(), 255);
        // QColor's equality compares the spec as well as the components, so an accent built as HSV
        // would fail comparisons with RGB colours that look the same.
        EXPECT_EQ(a.color.spec(), QColor::Rgb);
    }

    const QPalette light = lightPalette();
    const QPalette dark = darkPalette();
    EXPECT_EQ(appearanceOf(light), Appearance::Light);
    EXPECT_EQ(appearanceOf(dark), Appearance::Dark);
    // In the light palette the card is white on a slightly tinted background. Both are pinned to
    // numbers here, so changing either shade means changing these lines.
    EXPECT_EQ(lvCard(light), QColor(Qt::white));
    EXPECT_EQ(lvBackground(light), QColor(245, 246, 250));
    // In the dark palette both surfaces are pinned to palette roles instead of numbers, so new
    // dark shades need no change here as long as the card stays Base and the background stays
    // Window.
    EXPECT_EQ(lvCard(dark), dark.color(QPalette::Base));
    EXPECT_EQ(lvBackground(dark), dark.color(QPalette::Window));

    // The "appearance" setting: forced either way, or the system's.
    EXPECT_EQ(appearanceOf(paletteForAppearance("light", dark)), Appearance::Light);
    // The second argument plays the system's palette. The forced cases pass the opposite
    // appearance, so a result that merely echoed the system's would fail. "system" and an empty
    // setting must echo it.
    EXPECT_EQ(appearanceOf(paletteForAppearance("dark", light)), Appearance::Dark);
    EXPECT_EQ(appearanceOf(paletteForAppearance("system", dark)), Appearance::Dark);
    EXPECT_EQ(appearanceOf(paletteForAppearance("", light)), Appearance::Light);
}

namespace {

// A file that can't be opened reads as empty bytes. The case without a settings file relies on
// this: it expects an empty result after the scale has started.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fatal assertion needs a function returning void, and it leaves only this helper, not the
// calling test. QFile closes in its destructor, so the bytes are written out by the time the
// caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

TEST(TextScale, StartsFromAStoredStepOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    struct Case {
        const char* file;  // none: no settings file at all
        double factor;
    };
    // The stored number must equal a step. 1.15, 0.9 and 1.5 are taken, whereas 1.2 is not rounded
    // to a neighbour but starts at 1.0. Numbers outside the range (2.0, 0), a missing key and a
    // number stored as text ("1.15") start at 1.0 too.
    for (const Case& c : {Case{nullptr, 1.0}, Case{R"({"appearance":"dark"})", 1.0},
                          Case{R"({"textScale":1.15})", 1.15}, Case{R"({"textScale":0.9})", 0.9},
                          Case{R"({"textScale":1.5})", 1.5}, Case{R"({"textScale":1.2})", 1.0},
                          Case{R"({"textScale":2.0})", 1.0}, Case{R"({"textScale":0})", 1.0},
                          Case{R"({"textScale":"1.15"})", 1.0}}) {
        // Each case starts without a file, so the null case holds wherever it stands in the list.
        QFile::remove(path);
        if (c.file) writeFile(path, c.file);
        // The constructor loads the stored factor, so the file has to be in place before this
        // line.
        TextScale scale(std::make_shared<SettingsTextScaleStore>(path));
        EXPECT_EQ(scale.factor(), c.factor) << (c.file ? c.file : "no file");
        // Nothing is written back at start.
        EXPECT_EQ(readFile(path), QByteArray(c.file ? c.file : "")) << (c.file ? c.file : "");
    }
}

TEST(TextScale, EveryAssignmentWritesOnlyChangesNotify) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    writeFile(path, R"({"appearance":"dark"})");
    // A separate reader on the same path, so the checks below look at what reached the file and
    // not at what the scale remembers.
    SettingsFile settings(path);
    TextScale scale(std::make_shared<SettingsTextScaleStore>(path));
    // The spy has to be attached before the first assignment, or the count of 0 below would prove
    // nothing.
    QSignalSpy changes(&scale, &TextScale::factorChanged);

    // The same factor again: no notice, but the key is written.
    scale.setFactor(1.0);
    // The file has no textScale, so the scale started at 1.0 and assigning 1.0 changes nothing.
    // The write must happen all the same: it records the default as an explicit choice.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(settings.readNumber("textScale").get(), std::optional<double>(1.0));

    scale.setFactor(1.5);
    // Fatal, because the next line reads the first recorded signal and there has to be one.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toDouble(), 1.5);
    EXPECT_EQ(settings.readNumber("textScale").get(), std::optional<double>(1.5));
    // The store must replace its own key and leave the rest of the file alone: "appearance" was
    // there before either write.
    EXPECT_EQ(settings.readText("appearance").get(), std::optional<QString>("dark"));
    EXPECT_TRUE(scale.largeControls());
    // The next start shows the same size.
    EXPECT_EQ(TextScale(std::make_shared<SettingsTextScaleStore>(path)).factor(), 1.5);

    EXPECT_EQ(TextScale::steps()[3].label, QStringLiteral("Más grande"));
    EXPECT_EQ(TextScale::stepIndex(1.3), 3);
    // 1.2 is not a step, and it gets index 1 rather than the 3 of the next step up. A caller
    // therefore receives a usable index for a factor that matches no step.
    EXPECT_EQ(TextScale::stepIndex(1.2), 1);
}

TEST(ScaledFont, ControlLabelAndTextSizes) {
    struct Case {
        double factor;
        ControlSize size;
        int pixels;
    };
    // The sizes fit bases of 9 for Mini, 11 for Small and 13 for Regular and Large, multiplied by
    // the factor and rounded to the nearest pixel with halves going up. Small at 1.15 is 12.65, so
    // 13; Mini at 1.5 is 13.5, so 14; Mini at 0.9 is 8.1, so 8. Large shares the base of Regular,
    // hence 20 for both at 1.5.
    for (const Case& c : {Case{1.15, ControlSize::Regular, 15}, Case{1.15, ControlSize::Small, 13},
                          Case{1.5, ControlSize::Mini, 14}, Case{1.5, ControlSize::Small, 17},
                          Case{1.5, ControlSize::Regular, 20}, Case{1.5, ControlSize::Large, 20},
                          Case{0.9, ControlSize::Mini, 8}, Case{1.0, ControlSize::Small, 11}}) {
        EXPECT_EQ(controlFontSize(c.size, c.factor), c.pixels) << c.factor;
    }

    // The cases above pass their factor as an argument; from here on the functions read the shared
    // one. Body at 1.15 is 13 * 1.15 = 14.95, so 15.
    SharedFactor factor(1.15);
    EXPECT_EQ(Font::scaled(TextStyle::Body).pixelSize(), 15);
    EXPECT_EQ(Font::scaled(TextStyle::Title1).pixelSize(), 25);  // 25.3
    EXPECT_EQ(Font::scaled(TextStyle::Headline).weight(), QFont::DemiBold);
    EXPECT_EQ(Font::scaled(TextStyle::Caption1).weight(), QFont::Normal);
    EXPECT_EQ(controlFont(ControlSize::Regular).pixelSize(), 15);

    // A widget following a style changes with the factor at once.
    QLabel heading(QStringLiteral("Commits"));
    // The label is set up once and not touched again: the size of 20 below must come from the
    // change of the shared factor alone.
    followScaledFont(&heading, TextStyle::Headline);
    EXPECT_EQ(heading.font().pixelSize(), 15);
    EXPECT_EQ(heading.font().weight(), QFont::DemiBold);
    TextScale::shared().setFactor(1.5);
    EXPECT_EQ(heading.font().pixelSize(), 20);  // 19.5 goes up
}

TEST(ScaledButtonStyle, LabelsFollowControlSizeAndFactor) {
    // One button under the app-wide style, one whose own style wraps another.
    auto* appStyle = new ScaledButtonStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget window;
    window.setStyle(appStyle);
    auto* plain = new QPushButton(QStringLiteral("Guardar"), &window);
    // QWidget::setStyle does not reach child widgets, so the button gets the style itself,
    // although its window already has it.
    plain->setStyle(appStyle);
    ScaledButtonStyle wrapped(
        new BorderedProminentStyle(lvBlue(), QStyleFactory::create(QStringLiteral("Fusion"))));
    auto* other = new QPushButton(QStringLiteral("Publicar"), &window);
    other->setStyle(&wrapped);
    auto* small = new QPushButton(QStringLiteral("Pequeño"), &window);
    setControlSize(small, ControlSize::Small);
    small->setStyle(appStyle);

    SharedFactor factor(1.15);
    // The factor changed after the buttons had their styles, so these sizes show that existing
    // buttons follow it. Regular is 13 * 1.15 = 14.95, so 15, and Small is 11 * 1.15 = 12.65, so
    // 13.
    EXPECT_EQ(plain->font().pixelSize(), 15);
    EXPECT_EQ(other->font().pixelSize(), 15);
    EXPECT_EQ(small->font().pixelSize(), 13);
    // Kept from the 1.15 step as the height that the button has to exceed at 1.3.
    const int regularHeight = plain->sizeHint().height();

    // From 1.3 up the control grows while its label keeps the 13 base.
    TextScale::shared().setFactor(1.3);
    // 13 * 1.3 = 16.9, so 17.
    EXPECT_EQ(plain->font().pixelSize(), 17);
    // Nobody set a control size on this button: the Large it reports follows from the factor. Code
    // that asks for the size therefore gets the effective one, which can differ from what was
    // asked for.
    EXPECT_EQ(controlSizeOf(plain), ControlSize::Large);
    EXPECT_GE(plain->sizeHint().height(), 30);
    EXPECT_GT(plain->sizeHint().height(), regularHeight);
    // The small button keeps its base of 11: 11 * 1.3 = 14.3, so 14.
    EXPECT_EQ(small->font().pixelSize(), 14);
    // A widget does not own the style given to setStyle, so the test deletes it. The widgets let
    // go of it first, so that none still uses it when it is destroyed.
    plain->setStyle(nullptr);
    small->setStyle(nullptr);
    window.setStyle(nullptr);
    delete appStyle;
}

TEST(RelativeDate, FormatterWordingBothWays) {
    // A fixed "now" away from any daylight-saving change.
    const std::int64_t now = 1784116800;  // 2026-07-15 12:00 UTC
    struct Case {
        std::int64_t moment;
        const char* text;
    };
    // The largest unit that fits is used: 14 days read as 2 weeks, 40 as 1 month and 400 as 1
    // year. The spans for 3 months (93 days) and 3 years (1098 days) use the longest month and a
    // leap year, so they cover the full count wherever they fall in the calendar. A moment equal
    // to now is worded as past.
    for (const Case& c :
         {Case{now - 3 * 86400, "hace 3 d"}, Case{now - 2 * 3600, "hace 2 h"},
          Case{now + 2 * 86400, "dentro de 2 d"}, Case{now - 45 * 60, "hace 45 min"},
          Case{now - 14 * 86400, "hace 2 sem."}, Case{now - 400 * 86400, "hace 1 año"},
          Case{now, "hace 0 s"}, Case{now - 3 * 31 * 86400, "hace 3 meses"},
          Case{now - 40 * 86400, "hace 1 mes"}, Case{now - 3 * 366 * 86400, "hace 3 años"},
          Case{now + 70 * 86400, "dentro de 2 meses"}, Case{now - 3 * 60, "hace 3 min"}}) {
        // The formatter may put a no-break space between number and unit.
        QString text = relativeDate(c.moment, now);
        // Only U+00A0 is turned into a plain space. Another kind of space from the formatter, such
        // as U+202F, would still fail the comparison.
        text.replace(QChar(0x00A0), u' ');
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(FileIcon, ExtensionDecides) {
    struct Case {
        const char* path;
        const char* symbol;
    };
    // Only the last part of the path counts, so the dot in "v1.2/Makefile" is no extension, and a
    // slash at the end does not hide that of "Assets.xcassets/". Case is ignored, "app.tar.gz"
    // gets the plain "doc" symbol, and so does a name without an extension.
    for (const Case& c : {Case{"Sources/App/Main.SWIFT", "swift"}, Case{"README.Md", "doc.text"},
                          Case{"logo.svg", "photo"}, Case{"App/Assets.xcassets", "folder"},
                          Case{"App/Assets.xcassets/", "folder"}, Case{"Makefile", "doc"},
                          Case{"dist/app.tar.gz", "doc"}, Case{".github/ci.yml", "curlybraces"},
                          Case{"notes.txt", "doc.text"}, Case{"v1.2/Makefile", "doc"}}) {
        EXPECT_EQ(fileIcon(QString::fromUtf8(c.path)), QString::fromUtf8(c.symbol)) << c.path;
    }
}

TEST(Avatar, InitialsAndColour) {
    struct Case {
        QString name;
        QString initials;
    };
    // The initials come from the first two words, split at spaces but not at a tab: "ana\tbel" is
    // one word, hence "AR". A first letter is a whole visible character, so the joined emoji and
    // the "e" with its combining accent stay in one piece. The expected strings are split before
    // "A" and "D" because a hex escape would take those letters as further digits.
    for (const Case& c :
         {Case{"ada lovelace byron", "AL"}, Case{"   zav", "Z"}, Case{"", "?"}, Case{"   ", "?"},
          Case{QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB ada"),
               QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
                                 "A")},
          Case{QString::fromUtf8("e\xCC\x81lise dupont"), QString::fromUtf8("E\xCC\x81"
                                                                            "D")},
          Case{"ana\tbel ruiz", "AR"}}) {
        EXPECT_EQ(Avatar::initials(c.name), c.initials) << c.name.toStdString();
    }

    // The value fits a hash that multiplies by 31 and adds each scalar, kept to 16 bits: 97 * 31 +
    // 98 = 3105, then 3105 * 31 + 99 = 96354, and 96354 - 65536 = 30818. That leaves 2 when
    // divided by 8, which is the violet lane.
    EXPECT_EQ(Avatar::colorHash("abc"), 30818);
    EXPECT_EQ(Avatar::color("abc"), lvViolet());
    // Scalars above the basic plane count once, not as two halves.
    EXPECT_EQ(Avatar::colorHash(QString::fromUtf8("\xF0\x9F\x98\x80")), 0x1F600 % 65536);
    // Two names with one address share a colour: it depends on the second argument, so a person
    // keeps it when their name is written differently.
    Avatar first("Ada Lovelace", "ada@example.com", 30);
    Avatar second("A. L.", "ada@example.com", 30);
    EXPECT_EQ(first.color(), second.color());
    // The accessible name is the full name, not the initials that are drawn.
    EXPECT_EQ(first.accessibleName(), QStringLiteral("Ada Lovelace"));
}

namespace lumvane::app {
namespace {

// Every pair of colours the app draws text or a control's edge with, in both palettes, reads at
// the contrast a low-vision user needs: 4.5:1 for text, 3:1 for edges and the focus ring.
TEST(Palette, TextAndEdgePairsHaveEnoughContrast) {
    // The measure itself is checked at both ends first, fatally, because every check below relies
    // on it. Black on white gives (1 + 0.05) / (0 + 0.05) = 21, and a colour on itself gives 1.
    ASSERT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    ASSERT_NEAR(contrastRatio(lvBlue(), lvBlue()), 1.0, 0.001);
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QPalette palette = appearance == Appearance::Light ? lightPalette() : darkPalette();
        SCOPED_TRACE(appearance == Appearance::Light ? "light" : "dark");
        const QColor text = palette.color(QPalette::WindowText);
        const QList<std::pair<const char*, QColor>> surfaces = {
            {"window", palette.color(QPalette::Window)},
            {"background", lvBackground(appearance)},
            {"card", lvCard(appearance)},
            {"field", palette.color(QPalette::Base)},
            {"alternate row", palette.color(QPalette::AlternateBase)},
        };
        for (const auto& [name, surface] : surfaces) {
            SCOPED_TRACE(name);
            EXPECT_GE(contrastRatio(text, surface), 4.5) << "text";
            // The secondary colour may be translucent, so it is blended over each surface first
            // and the ratio is that of the colour seen there.
            EXPECT_GE(contrastRatio(composedOver(secondaryColor(palette), surface), surface), 4.5)
                << "secondary text";
            EXPECT_GE(contrastRatio(controlEdgeColor(palette), surface), 3.0) << "box edge";
            EXPECT_GE(contrastRatio(focusRingColor(palette), surface), 3.0) << "focus ring";
        }
        EXPECT_GE(
            contrastRatio(palette.color(QPalette::ButtonText), palette.color(QPalette::Button)),
            4.5);
        EXPECT_GE(contrastRatio(palette.color(QPalette::HighlightedText),
                                palette.color(QPalette::Highlight)),
                  4.5)
            << "selected text";
        // Letters on a tinted chip (the kind badges), for each accent.
        for (const QColor& accent : {lvBlue(), lvGreen(), lvOrange(), lvRed(), lvViolet()}) {
            // The chip is the accent at 14% over the card. For lvBlue on the white card that
            // blends to about (225, 236, 254), much paler than the accent, so the letters take
            // whatever readableOn gives for this chip.
            const QColor chip = composedOver(withOpacity(accent, 0.14), lvCard(appearance));
            EXPECT_GE(contrastRatio(readableOn(accent, chip), chip), 4.5)
                << accent.name().toStdString();
        }
    }
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The commonest colour of an image: the surface its letters lie on.
QColor commonest(const QImage& image) {
    // Pixels are counted by exact value. The blended edges of letters spread over many rare
    // colours, while a flat surface piles up on one, so the fill wins as long as it covers more
    // than any single ink colour. On a tie the winner depends on the hash's order.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb found = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            found = it.key();
        }
    return QColor::fromRgb(found);
}

// The controls drawn with accents, as drawn in each palette: a quick action of every accent, a
// badge of every accent on a card, the big buttons, a filled button of the accents that carry
// white letters, each reads at 4.5:1 on the surface it paints; a disabled filled button is not
// filled with its accent.
TEST(Palette, AccentControlsAsDrawnReadInBothPalettes) {
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QPalette palette = appearance == Appearance::Light ? lightPalette() : darkPalette();
        SCOPED_TRACE(appearance == Appearance::Light ? "light" : "dark");
        // Set before the widgets are built, so that they start from this palette. It is global to
        // the process, which is why the end of the test sets the light one again.
        QApplication::setPalette(palette);
        const auto drawn = [](QWidget& widget) {
            // Polishing comes before the size hint, so that a font set by the style is already
            // counted in the size.
            widget.ensurePolished();
            widget.resize(widget.sizeHint());
            QImage image(widget.size(), QImage::Format_RGB32);
            image.fill(lvCard(widget.palette()));
            // DrawChildren without DrawWindowBackground leaves the card colour wherever the
            // control paints nothing, as when it lies on a card.
            widget.render(&image, {}, {}, QWidget::DrawChildren);
            return image;
        };
        const auto reads = [](const QColor& ink, const QColor& surface) {
            return contrastRatio(composedOver(ink, surface), surface);
        };
        for (const QColor& accent : {lvBlue(), lvGreen(), lvOrange(), lvRed(), lvViolet()}) {
            SCOPED_TRACE(accent.name().toStdString());
            QPushButton action(QStringLiteral("Enviar cambios (Push)"));
            auto* style = ActionButtonStyle::apply(&action, accent);
            const QImage actionImage = drawn(action);
            // The surface is measured from the pixels, but the ink is asked of the style: smoothed
            // letters hold many blends, so no one pixel stands for their colour.
            EXPECT_GE(reads(style->labelColor(action.palette()), commonest(actionImage)), 4.5)
                << "quick action";

            Badge badge(QStringLiteral("Vinculado"), accent);
            const QImage badgeImage = drawn(badge);
            EXPECT_GE(reads(badge.palette().color(QPalette::WindowText), commonest(badgeImage)),
                      4.5)
                << "badge";
        }
        // Orange is left out: white on lvOrange has a contrast of only about 2:1.
        for (const QColor& tint : {lvBlue(), lvGreen(), lvViolet(), lvRed()}) {
            SCOPED_TRACE(tint.name().toStdString());
            QPushButton filled(QStringLiteral("Commit…"));
            ScaledButtonStyle style(new BorderedProminentStyle(tint));
            filled.setStyle(&style);
            // The fill is taken from the drawing because it need not equal the tint. White on
            // plain lvGreen would be about 2.6:1, so the 4.5 below holds only if the style fills
            // with a darker shade.
            const QColor fill = commonest(drawn(filled));
            EXPECT_GE(reads(Qt::white, fill), 4.5) << "white on " << fill.name().toStdString();
            filled.setEnabled(false);
            const QColor off = commonest(drawn(filled));
            // Saturation runs from 0 to 255. The four tints lie between about 164 and 215, so
            // below 40 the surface is close to grey in either palette.
            EXPECT_LT(off.hsvSaturation(), 40)
                << "disabled, not filled: " << off.name().toStdString();
            // The style is declared after the button and so is destroyed first; the button has to
            // let go of it before that.
            filled.setStyle(nullptr);
        }
        for (const bool prominent : {true, false}) {
            BigButton big(QStringLiteral("Abrir repositorio"), QStringLiteral("Una carpeta"),
                          QStringLiteral("folder"), prominent);
            const QColor surface = commonest(drawn(big));
            const QColor ink = prominent ? QColor(Qt::white) : palette.color(QPalette::WindowText);
            EXPECT_GE(reads(ink, surface), 4.5) << (prominent ? "prominent" : "plain");
            // The subtitle is checked as the same ink at 85% opacity, blended over the surface by
            // the helper above.
            EXPECT_GE(reads(withOpacity(ink, 0.85), surface), 4.5) << "subtitle";
        }
    }
    // The checks in the loop are not fatal, so this line is reached even when some fail, and later
    // tests find the light palette.
    QApplication::setPalette(lightPalette());
}

// The app's style gives message boxes the app's own symbols, not the platform's dated icons.
TEST(ScaledButtonStyle, MessageBoxIconsAreTheAppsSymbols) {
    ScaledButtonStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    // A plain Fusion style, the same kind as the one wrapped above, supplies the icons that must
    // not come through.
    std::unique_ptr<QStyle> platform(QStyleFactory::create(QStringLiteral("Fusion")));
    const struct {
        QStyle::StandardPixmap icon;
        const char* symbol;
        QColor tint;
    } cases[] = {
        {QStyle::SP_MessageBoxWarning, "exclamationmark.triangle.fill", lvOrange()},
        {QStyle::SP_MessageBoxCritical, "xmark.octagon.fill", lvRed()},
        {QStyle::SP_MessageBoxQuestion, "questionmark.bubble", lvBlue()},
        {QStyle::SP_MessageBoxInformation, "info.circle", lvBlue()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        const QImage shown = style.standardIcon(c.icon).pixmap(32).toImage();
        // Both sides are rendered at 32 and compared pixel by pixel, so symbol, tint and size must
        // all agree. Question and information share lvBlue and differ by symbol alone.
        EXPECT_EQ(shown, symbolPixmap(QString::fromLatin1(c.symbol), 32, c.tint).toImage());
        // Guards against a pass by coincidence: an icon handed through from the wrapped style
        // would equal this one.
        EXPECT_NE(shown, platform->standardIcon(c.icon).pixmap(32).toImage());
    }
}

}  // namespace
}  // namespace lumvane::app
