// Names and paths with direction controls on the rows, lists and cards of every screen: the
// controls show as "[U+202E]" instead of reversing what follows them, while a screen reader
// still gets the name as it is.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Code/CodeChangeRows.h"
#include "Lumvane/UI/Code/ComposerControls.h"
#include "Lumvane/UI/Repository/ChangeList.h"
#include "Lumvane/UI/Repository/HomeView.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "Lumvane/UI/Start/RepoCard.h"
#include "Lumvane/UI/Window/Sidebar.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"

namespace lumvane::app {
namespace {

// U+202E is the right-to-left override: text drawn after it runs backwards, so "factura-" + U+202E
// + "fdp.exe" would read as "factura-exe.pdf" although the file is an .exe.
const QString kRlo = QStringLiteral("\u202E");

// Every label's text under `root`, one a line.
QString labelTexts(const QWidget& root) {
    // The search goes through all descendants, so labels nested in rows and cards count too.
    // Joining them lets a case look for the name without knowing which label holds it.
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) texts << label->text();
    return texts.join(u'\n');
}

TEST(VisibleControls, NamesAndPathsShowTheirDirectionControls) {
    AppModel model;
    AppModelTestAccess access(model);
    testing::Recorded recorded;
    const ViewEnvironment environment{model, testing::recordingServices(recorded)};
    const QString name = "factura-" + kRlo + "fdp.exe";
    const QString shown = "factura-[U+202E]fdp.exe";
    RepoStatus status;
    status.files = {FileChange{"docs/" + name, {}, {}, ChangeKind::Modified, false}};
    access.setStatus(status);

    // A case builds its widget or model inside its lambda, so nothing exists until the loop runs
    // it. The cases share one model and run in order: a repository or remote set by one stays set
    // for the next.
    const struct {
        const char* what;
        std::function<QString()> text;
    } cases[] = {
        {"a repository card's name",
         [&] {
             RepoCard card(environment, RecentRepo{"r1", name, "/srv/" + name, 0, true});
             return card.findChild<QLabel*>("repoName")->text();
         }},
        {"a repository card's folder",
         [&] {
             RepoCard card(environment, RecentRepo{"r1", "proyecto", "/srv/" + name, 0, true});
             return card.findChild<QLabel*>("branchLine")->text();
         }},
        {"a sidebar row",
         [&] {
             RecentRepoRow row(model, RecentRepo{"r1", name, "/srv/x", 0, true},
                               environment.services, nullptr);
             return row.openButton()->text();
         }},
        {"a changed file", [&] { return ChangeRows(model).index(0).data().toString(); }},
        {"a changed file's folder",
         [&] {
             // Here the name is the directory, so the marked text has to come through the folder
             // role. The shared status goes back before returning, because later cases read row 0
             // and expect the file under docs/.
             RepoStatus nested;
             nested.files = {FileChange{name + "/a.txt", {}, {}, ChangeKind::Modified, false}};
             access.setStatus(nested);
             const QString folder =
                 ChangeRows(model).index(0).data(ChangeRows::FolderRole).toString();
             access.setStatus(status);
             return folder;
         }},
        {"a changed file beside the chat",
         [&] { return CodeChangeRows(model).index(0).data().toString(); }},
        {"an attachment",
         [&] {
             AttachmentChip chip(QUrl::fromLocalFile("/srv/" + name));
             // The first label with text is taken as the chip's name. With no such label the empty
             // string comes back, and the check in the loop fails on it.
             for (QLabel* label : chip.findChildren<QLabel*>())
                 if (!label->text().isEmpty()) return label->text();
             return QString();
         }},
        {"the home page's name",
         [&] {
             access.setRepo(RepoInfo{"r1", name, "/srv/proyecto"});
             return labelTexts(HomeView(environment));
         }},
        {"the home page's folder",
         [&] {
             access.setRepo(RepoInfo{"r1", "proyecto", "/srv/" + name});
             return labelTexts(HomeView(environment));
         }},
        {"a change on the home page",
         [&] {
             // The repository's name and path are both plain in this case, so the marked text has
             // to come from the changed file in the status.
             access.setRepo(RepoInfo{"r1", "proyecto", "/srv/proyecto"});
             return labelTexts(HomeView(environment));
         }},
        {"a remote's name",
         [&] {
             // The name alone carries the control; both addresses are plain and the repository is
             // still the plain one of the case before.
             access.setRemotes({Remote{name, "/srv/remoto", "/srv/remoto"}});
             return labelTexts(SyncView(environment));
         }},
        {"the branch a new one starts from",
         [&] {
             // Works on a copy that differs from the shared status in its branch, and puts the
             // shared one back once the sheet's labels have been read.
             RepoStatus onBranch = status;
             onBranch.branch = name;
             access.setStatus(onBranch);
             const QString texts = labelTexts(NewBranchSheet(model));
             access.setStatus(status);
             return texts;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text after << is evaluated when the check fails, so a failing case builds its widget
        // a second time to print what it showed.
        EXPECT_TRUE(c.text().contains(shown)) << c.text().toStdString();
    }

    // Spoken as it is: a screen reader does not apply the controls.
    ChangeRows rows(model);
    // The status is the docs/ one again, since the cases that replaced it put it back. The spoken
    // text starts with the bare name, not the folder, and the path role keeps the raw path,
    // control included, so it still names the real file.
    EXPECT_TRUE(rows.index(0).data(Qt::AccessibleTextRole).toString().startsWith(name));
    EXPECT_EQ(rows.index(0).data(ChangeRows::PathRole).toString(), "docs/" + name);
}

}  // namespace
}  // namespace lumvane::app
