// The section list, the section a text names and the section the screen opens on.
#include "Lumvane/SettingsFile.h"
#include "Lumvane/UI/Settings/SettingsSections.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace lumvane::app {
namespace {

// Title and symbol are joined into one string per section, so a single list comparison checks the
// number of sections, their order and the pairing of each title with its symbol.
TEST(SettingsSections, SevenInTheirOrderWithTheirSymbols) {
    QStringList seen;
    for (const SettingsSectionInfo& info : settingsSections())
        seen << info.title + QStringLiteral("|") + info.symbol;
    EXPECT_EQ(seen,
              (QStringList{"General|gearshape", "Git|arrow.triangle.branch",
                           "Cuentas|person.crop.circle", "IA|sparkles", "Claude Code|terminal",
                           "Apariencia|paintpalette", "Acerca de|info.circle"}));
}

// The match is on the whole title, with case and outer spaces counting: "Claude Code" names a
// section, while "Claude code" and "Git " do not. A text that matches nothing, the empty one
// included, gives nullopt and not a default section.
TEST(SettingsSections, ATextNamesASectionOnlyExactly) {
    const struct {
        const char* text;
        std::optional<SettingsSection> section;
    } cases[] = {
        {"General", SettingsSection::General},
        {"Claude Code", SettingsSection::Claude},
        {"Acerca de", SettingsSection::About},
        {"IA", SettingsSection::AI},
        {"git", std::nullopt},
        {"Ajustes", std::nullopt},
        {"", std::nullopt},
        {" Git", std::nullopt},
        {"Claude code", std::nullopt},
        {"Git ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sectionFromText(QString::fromUtf8(c.text)), c.section) << c.text;
}

// A complete pair on the command line beats the file, even when its value is empty: with
// "Apariencia" stored, an empty argument gives an empty text, not "Apariencia". When the pair is
// repeated the last one counts, so "Git" then "IA" gives "IA". A flag without a value, or one
// spelled with two dashes, counts as absent.
TEST(SettingsSections, LVSettingsFromTheCommandLineElseTheSettingsFile) {
    QTemporaryDir dir;
    SettingsFile stored(dir.filePath("settings.json"));
    SettingsFile empty(dir.filePath("other.json"));
    ASSERT_TRUE(stored.write("LVSettings", QStringLiteral("Apariencia")));
    const struct {
        QStringList arguments;
        const SettingsFile* file;
        std::optional<QString> value;
    } cases[] = {
        {{"lumvane"}, &empty, std::nullopt},
        {{"lumvane"}, &stored, QString("Apariencia")},
        {{"lumvane", "-LVSettings", "Claude Code"}, &stored, QString("Claude Code")},
        {{"lumvane", "-LVSettings", ""}, &stored, QString("")},
        {{"lumvane", "-LVSettings", "Git", "-LVSettings", "IA"}, &empty, QString("IA")},
        {{"lumvane", "-LVSettings"}, &empty, std::nullopt},
        {{"lumvane", "--LVSettings", "Git"}, &empty, std::nullopt},
        {{"-LVSettings", "Git"}, &empty, std::nullopt},  // the program's own name is no pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(lvSettingsValue(c.arguments, *c.file), c.value)
            << c.arguments.join(' ').toStdString();
    // Some cases above passed other values on the command line while using this file, so the
    // unchanged text shows that a lookup does not store what it found.
    EXPECT_EQ(stored.readText("LVSettings").get(), QString("Apariencia")) << "never written";
}

// An LVSettings value decides alone as soon as it is present, even if it names no section: "nada"
// with a request for "IA" gives General, not AI. The request counts only when LVSettings is
// nullopt, and General is the result when neither names a section.
TEST(SettingsSections, TheInitialSection) {
    const struct {
        std::optional<QString> lvSettings;
        std::optional<QString> requested;
        SettingsSection section;
    } cases[] = {
        {std::nullopt, std::nullopt, SettingsSection::General},
        {QString("Claude Code"), std::nullopt, SettingsSection::Claude},
        {QString("git"), std::nullopt, SettingsSection::General},
        {QString("Ajustes"), std::nullopt, SettingsSection::General},
        {QString(""), std::nullopt, SettingsSection::General},
        {std::nullopt, QString("IA"), SettingsSection::AI},
        {std::nullopt, QString("Claude Code"), SettingsSection::Claude},
        {QString("Git"), QString("IA"), SettingsSection::Git},
        {QString("nada"), QString("IA"), SettingsSection::General},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initialSection(c.lvSettings, c.requested), c.section)
            << c.lvSettings.value_or("(none)").toStdString() << " / "
            << c.requested.value_or("(none)").toStdString();
    }
}

}  // namespace
}  // namespace lumvane::app
