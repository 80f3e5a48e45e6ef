// The desktop autostart entry: the quoting of its Exec line, the file it writes (checked by
// desktop-file-validate), and the switch of the General pane over it.
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Settings/Autostart.h"
#include "Lumvane/UI/Settings/GeneralSettings.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

namespace lumvane::app {
namespace {

// Checks autostart in three layers: the quoted Exec value, the entry that writes, reads and
// removes the file, and the checkbox that drives such an entry. The file on disk holds the state,
// so the tests confirm a change by looking there or by making a fresh entry or pane. Tests that
// touch files make their Sandbox first, because the default path is expected under its config
// home. The quoting cases show two rounds of escaping: one backslash in the path becomes two
// inside the quotes and four in the file, while a percent sign is simply doubled.
TEST(Autostart, TheExecLineIsQuotedForTheDesktopEntry) {
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/opt/Lumvane/lumvane", R"("/opt/Lumvane/lumvane")"},
        {"/opt/Mi Lumvane/lumvane", R"("/opt/Mi Lumvane/lumvane")"},
        {"/opt/100%/lumvane", R"("/opt/100%%/lumvane")"},
        {"/opt/$HOME/lumvane", R"("/opt/\\$HOME/lumvane")"},
        {"/opt/a\"b/lumvane", R"("/opt/a\\"b/lumvane")"},
        {"/opt/a`b/lumvane", R"("/opt/a\\`b/lumvane")"},
        {"/opt/a\\b/lumvane", R"("/opt/a\\\\b/lumvane")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopExecValue(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec))
            << c.program;
}

// desktop-file-validate's complaints about a file; empty when it passes.
QString validate(const QString& file) {
    // Merging the channels puts stdout and stderr into one string, so a complaint on either one
    // reaches the test's message.
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {file});
    if (!validator.waitForFinished(20000)) return QStringLiteral("desktop-file-validate hung");
    const QString output = QString::fromUtf8(validator.readAll());
    // Output counts as a failure even with exit code 0, so warnings fail the test too. A silent
    // bad exit gives "failed", because an empty string would read as a pass.
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0 ||
        !output.trimmed().isEmpty())
        return output.isEmpty() ? QStringLiteral("failed") : output;
    return {};
}

TEST(Autostart, SwitchingWritesAValidEntryAndRemovesIt) {
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        GTEST_SKIP() << "scripts/install-deps.sh installs desktop-file-utils";
    testing::Sandbox sandbox;
    AutostartEntry defaults;
    EXPECT_EQ(defaults.file(), sandbox.configHome() + "/autostart/lumvane.desktop");

    // The second path mixes a space with the characters that need escaping: %, $, a double quote,
    // a backtick and a backslash. Both rounds use the same file, so the removal at the end of the
    // first is what lets the second start from disabled.
    for (const QString& program : {QStringLiteral("/opt/Lumvane/lumvane"),
                                   QStringLiteral("/opt/Mi 100% $app/\"a`b\\c/lumvane")}) {
        AutostartEntry entry(sandbox.folder("config") + "/autostart/lumvane.desktop", program);
        EXPECT_FALSE(entry.enabled());
        ASSERT_EQ(entry.setEnabled(true), std::nullopt);
        EXPECT_TRUE(entry.enabled());
        EXPECT_EQ(validate(entry.file()), QString()) << program.toStdString();
        QFile written(entry.file());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), AutostartEntry::contents(program));
        written.close();
        ASSERT_EQ(entry.setEnabled(false), std::nullopt);
        EXPECT_FALSE(QFile::exists(entry.file()));
        EXPECT_EQ(entry.setEnabled(false), std::nullopt) << "a missing file counts as removed";
    }
    // Spelled out in full to pin the key order and the final newline; the comparison in the loop
    // has contents() on its expected side and would accept any change to it.
    EXPECT_EQ(AutostartEntry::contents("/opt/Lumvane/lumvane"),
              QByteArray("[Desktop Entry]\nType=Application\nName=Lumvane\n"
                         "Exec=\"/opt/Lumvane/lumvane\"\nX-GNOME-Autostart-enabled=true\n"));
}

// Hidden=true turns an existing file off when it stands in the [Desktop Entry] group, with or
// without spaces around the equals sign. Under [Desktop Action x] it is ignored, and an empty file
// still reads as on.
TEST(Autostart, HiddenReadsAsOff) {
    testing::Sandbox sandbox;
    const QString file = sandbox.folder("autostart") + "/lumvane.desktop";
    const struct {
        const char* contents;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Lumvane\nExec=lumvane\n", true},
        {"[Desktop Entry]\nType=Application\nHidden=true\nExec=lumvane\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\n[Desktop Action x]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        sandbox.writeFile(file, c.contents);
        // The program given here matches none of the Exec lines above, so enabled() must not
        // depend on which program the file starts.
        EXPECT_EQ(AutostartEntry(file, "/opt/l").enabled(), c.enabled) << c.contents;
    }
}

// A plain file where the autostart folder should be: one alert, and the switch back off
// without a second attempt.
TEST(Autostart, AFailedChangeAlertsOnceAndShowsTheRealState) {
    testing::Sandbox sandbox;
    sandbox.writeFile(sandbox.configHome() + "/autostart", "no soy una carpeta\n");
    AppModel model;
    GeneralSettings pane(model, AutostartEntry());
    testing::showAndSettle(&pane);
    // Attached once the pane is shown, so the count covers the click and nothing from the setup.
    QSignalSpy errors(&model, &AppModel::errorChanged);
    ASSERT_FALSE(pane.launchAtLogin()->isChecked());

    pane.launchAtLogin()->click();
    // Putting the checkbox back is itself a change of state; handled like a user's click, it would
    // try the write again and raise a second alert.
    EXPECT_EQ(errors.count(), 1);
    ASSERT_TRUE(model.error().has_value());
    EXPECT_EQ(model.error()->kind, "INTERNAL");
    EXPECT_TRUE(model.error()->message.startsWith("No se pudo cambiar el inicio automático: "))
        << model.error()->message.toStdString();
    // Longer than the bare prefix means that some reason follows it, whatever its wording.
    EXPECT_GT(model.error()->message.size(),
              QString("No se pudo cambiar el inicio automático: ").size());
    EXPECT_FALSE(model.error()->detail.has_value());
    EXPECT_FALSE(pane.launchAtLogin()->isChecked());
    EXPECT_FALSE(QFileInfo(sandbox.configHome() + "/autostart").isDir());
}

// The switch reads the entry when the pane is made, and each change goes to the file.
TEST(Autostart, TheSwitchFollowsTheEntry) {
    testing::Sandbox sandbox;
    AppModel model;
    const QString file = AutostartEntry::defaultFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The file is already there but hidden, so the click below has to change its contents; the
    // mere presence of a file is not enough.
    sandbox.writeFile(file, "[Desktop Entry]\nType=Application\nName=Lumvane\nHidden=true\n");
    {
        GeneralSettings pane(model, AutostartEntry());
        EXPECT_FALSE(pane.launchAtLogin()->isChecked()) << "Hidden=true is off";
        pane.launchAtLogin()->click();
        EXPECT_TRUE(AutostartEntry().enabled());
    }
    GeneralSettings again(model, AutostartEntry());
    EXPECT_TRUE(again.launchAtLogin()->isChecked());
    again.launchAtLogin()->click();
    // Switching off deletes the file instead of marking it Hidden=true.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(model.error().has_value());
}

}  // namespace
}  // namespace lumvane::app
