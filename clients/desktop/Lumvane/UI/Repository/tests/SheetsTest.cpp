// The new branch and add remote sheets against the real engine: what they send, when they
// close, and that a failure leaves them open as typed.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "Lumvane/UI/Repository/AddRemoteSheet.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"
#include "Lumvane/UI/Repository/ScreenParts.h"
#include "ScreensFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

class Sheets : public ScreensTest {
  protected:
    template <class Sheet>
    Sheet* openSheet() {
        auto* sheet = new Sheet(model());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheets_.append(sheet);
        sheet->open();
        testing::showAndSettle(sheet);
        return sheet;
    }
    QList<QPointer<QDialog>> sheets_;

    void TearDown() override {
        for (const auto& sheet : sheets_) delete sheet.data();
    }
};

TEST(SheetText, TrimmingTakesSpacesAndTabsButKeepsLineBreaks) {
    const struct {
        QString typed, trimmed;
    } cases[] = {
        {"  fix  ", "fix"}, {"\tfix\t ", "fix"},  {" \t ", ""},   {"\u00a0fix\u2003", "fix"},
        {"fix\n", "fix\n"}, {"\n fix", "\n fix"}, {"a b", "a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimSpacesAndTabs(c.typed), c.trimmed) << c.typed.toStdString();
}

TEST(SheetText, HomeFolderIsShortenedOnlyAsTheLeadingComponent) {
    const struct {
        QString path, home, shown;
    } cases[] = {
        {"/home/ana/proyectos/web", "/home/ana", "~/proyectos/web"},
        {"/home/ana", "/home/ana", "~"},
        {"/home/ana/x", "/home/ana/", "~/x"},
        {"/home/anabel/x", "/home/ana", "/home/anabel/x"},
        {"/rootfs/x", "/root", "/rootfs/x"},
        {"/srv/home/ana/x", "/home/ana", "/srv/home/ana/x"},
        {"/x/home/ana", "/home/ana", "/x/home/ana"},
        {"/tmp/x", "/", "/tmp/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abbreviateHome(c.path, c.home), c.shown) << c.path.toStdString();
}

TEST_F(Sheets, NewBranchExplanationNamesTheCurrentBranchOrTheCurrentVersion) {
    startModel();
    RepoStatus detached;
    detached.head = QStringLiteral("abc");
    RepoStatus onMain = detached;
    onMain.branch = QStringLiteral("main");
    const QString start =
        QStringLiteral("Una rama es una línea de trabajo independiente. Se creará a partir de ");
    const struct {
        const char* what;
        std::optional<RepoStatus> status;
        QString text;
    } cases[] = {
        {"no status", std::nullopt, start + "la versión actual."},
        {"detached head", detached, start + "la versión actual."},
        {"on main", onMain, start + "main."},
    };
    for (const auto& c : cases) {
        access().setStatus(c.status);
        auto* sheet = openSheet<NewBranchSheet>();
        EXPECT_EQ(sheet->explanation()->text(), c.text) << c.what;
        EXPECT_EQ(sheet->width(), 440) << c.what;
        EXPECT_TRUE(sheet->nameField()->text().isEmpty()) << c.what;
        EXPECT_TRUE(sheet->checkoutToggle()->isChecked()) << c.what;
        EXPECT_FALSE(sheet->createButton()->isEnabled()) << c.what;
        sheet->nameField()->setText(" \t ");
        EXPECT_FALSE(sheet->createButton()->isEnabled()) << c.what;
        sheet->nameField()->setText("x");
        EXPECT_TRUE(sheet->createButton()->isEnabled()) << c.what;
        sheet->reject();
    }
}

TEST_F(Sheets, NewBranchCreatesSwitchesAndStaysOpenWhenRefused) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    open(root);

    auto* sheet = openSheet<NewBranchSheet>();
    QPointer<NewBranchSheet> watched(sheet);
    QTest::keyClicks(sheet->nameField(), "  fix  ");
    // A second press while the first request runs sends nothing more.
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(sent("branch.create").size(), 1);
    EXPECT_EQ(sent("branch.create")[0].params().at("name"), "fix");
    EXPECT_EQ(model().status()->branch, QStringLiteral("fix"));
    EXPECT_TRUE(model().announcer().texts().contains("Rama fix creada; ahora estás en ella"));
    EXPECT_FALSE(model().error());

    // The same name again: the engine refuses and the sheet keeps what was typed.
    auto* again = openSheet<NewBranchSheet>();
    QTest::keyClicks(again->nameField(), "  fix  ");
    QTest::mouseClick(again->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !again->creating(); }));
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->nameField()->text(), "  fix  ");
    EXPECT_NE(errorKind(), "REPO_BUSY");
    EXPECT_FALSE(errorText().isEmpty());
}

TEST_F(Sheets, NewBranchWhileAChatWorksSwitchesOnlyWhenAsked) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    access().setClaudeEnabled(true);
    const RepoInfo info = open(root);
    model().claude().insertForTesting("chat-1", info.id, true);

    auto* sheet = openSheet<NewBranchSheet>();
    QTest::keyClicks(sheet->nameField(), "tema");
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->creating(); }));
    EXPECT_EQ(errorKind(), "REPO_BUSY");
    EXPECT_EQ(errorText(),
              "Claude está trabajando en este repositorio. Detén el chat o espera a que termine.");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sent("branch.create").isEmpty());

    model().setError(std::nullopt);
    sheet->checkoutToggle()->setChecked(false);
    QPointer<NewBranchSheet> watched(sheet);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    EXPECT_FALSE(model().error());
    EXPECT_EQ(sandbox_.git(root, {"branch", "--list", "tema"}).trimmed(), "tema");
    EXPECT_EQ(model().status()->branch, QStringLiteral("main"));
}

TEST_F(Sheets, AddRemoteSendsTheNameAsTypedAndTheAddressTrimmed) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    const QString server = bare("r");
    startModel();
    open(root);

    // Refusals first: the sheet stays open with both fields as typed.
    const struct {
        QString name, url, message;
    } refused[] = {
        {" origin", server, "Nombre de remoto no válido: « origin»."},
        {"origin", "   ", "La URL del repositorio no es válida."},
    };
    for (const auto& c : refused) {
        model().setError(std::nullopt);
        auto* sheet = openSheet<AddRemoteSheet>();
        EXPECT_EQ(sheet->nameField()->text(), "origin");
        EXPECT_EQ(sheet->urlField()->placeholderText(), "https://github.com/usuario/proyecto.git");
        EXPECT_FALSE(sheet->addButton()->isEnabled());
        sheet->nameField()->setText(c.name);
        sheet->urlField()->setText(c.url);
        ASSERT_TRUE(sheet->addButton()->isEnabled());
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !sheet->adding(); }));
        EXPECT_EQ(errorText(), c.message);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->nameField()->text(), c.name);
        EXPECT_EQ(sheet->urlField()->text(), c.url);
        sheet->nameField()->clear();
        EXPECT_FALSE(sheet->addButton()->isEnabled());
        sheet->reject();
    }
    ASSERT_EQ(sent("remote.add").size(), 2);
    EXPECT_EQ(sent("remote.add")[0].params().at("name"), " origin");
    EXPECT_EQ(sent("remote.add")[1].params().at("url"), "");

    // Escape closes without sending anything.
    auto* escaped = openSheet<AddRemoteSheet>();
    escaped->urlField()->setText(server);
    QTest::keyClick(escaped->urlField(), Qt::Key_Escape);
    EXPECT_FALSE(escaped->isVisible());
    EXPECT_EQ(sent("remote.add").size(), 2);

    model().setError(std::nullopt);
    auto* sheet = openSheet<AddRemoteSheet>();
    QPointer<AddRemoteSheet> watched(sheet);
    sheet->urlField()->setText("  " + server + "\t ");
    // Pressed twice: only one request goes out, so no "already exists" follows the closing.
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    EXPECT_EQ(sent("remote.add").size(), 3);
    EXPECT_FALSE(model().error());
    EXPECT_EQ(sandbox_.git(root, {"remote", "get-url", "origin"}).trimmed(), server);
    ASSERT_EQ(model().remotes().size(), 1);
}

TEST_F(Sheets, AddRemoteOffersAFreeNameAndRefusesATakenOneBeforeSending) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    const QString server = bare("r");
    sandbox_.git(root, {"remote", "add", "origin", bare("o")});
    sandbox_.git(root, {"remote", "add", "upstream", bare("u")});
    startModel();
    open(root);
    ASSERT_EQ(model().remotes().size(), 2);

    auto* sheet = openSheet<AddRemoteSheet>();
    EXPECT_EQ(sheet->nameField()->text(), "") << "origin is taken";
    EXPECT_EQ(sheet->focusWidget(), sheet->nameField()) << "the name is what to type first";
    EXPECT_FALSE(sheet->takenLabel()->isVisible());
    sheet->urlField()->setText(server);
    const struct {
        QString name;
        bool taken;
    } names[] = {{"origin", true},
                 {"Origin", false},
                 {"upstream", true},
                 {"copia", false},
                 {"origin2", false}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.name.toStdString());
        sheet->nameField()->setText(c.name);
        EXPECT_EQ(sheet->takenLabel()->isVisible(), c.taken);
        EXPECT_EQ(sheet->addButton()->isEnabled(), !c.taken);
        if (c.taken) {
            EXPECT_EQ(sheet->takenLabel()->text(),
                      "Ya hay un remoto llamado «" + c.name + "». Elige otro nombre.");
            EXPECT_EQ(sheet->nameField()->accessibleDescription(), sheet->takenLabel()->text());
        }
    }
    // Return with a taken name sends nothing and leaves the sheet as typed.
    sheet->nameField()->setText("origin");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sent("remote.add").size(), 0);
    EXPECT_FALSE(model().error());
    testing::saveScreenshot(sheet, "add-remote-taken");

    sheet->nameField()->setText("copia");
    QPointer<AddRemoteSheet> watched(sheet);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    EXPECT_FALSE(model().error());
    EXPECT_EQ(sandbox_.git(root, {"remote", "get-url", "copia"}).trimmed(), server);

    // Without a remote called origin the sheet offers it again.
    sandbox_.git(root, {"remote", "rename", "origin", "viejo"});
    runTask(model().refresh());
    EXPECT_EQ(openSheet<AddRemoteSheet>()->nameField()->text(), "origin");
}

}  // namespace
}  // namespace lumvane::app
