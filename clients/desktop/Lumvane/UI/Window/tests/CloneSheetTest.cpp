// The clone sheet: its fields and buttons, and a clone of a local bare repository through the
// real engine with the banner shown meanwhile.
#include "Lumvane/UI/Window/CloneSheet.h"
#include "Lumvane/UI/Window/ProgressBanner.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

using testing::waitUntil;

// Services whose folder picker answers with whatever `folder` holds at the moment of the call. It
// is captured by reference, so a test can change the answer after the sheet is built, and the
// variable must outlive the sheet. An empty optional plays the cancelled dialog.
PlatformServices choosing(std::optional<QString>& folder) {
    PlatformServices services;
    services.pickFolder = [&folder](QWidget*, const FolderRequest& request) {
        EXPECT_TRUE(request.allowCreate);
        return folder;
    };
    return services;
}

TEST(CloneSheet, TheFieldsDecideTheNameAndWhetherItCanClone) {
    AppModel model;
    std::optional<QString> folder;
    CloneSheet sheet(model, choosing(folder));
    testing::showAndSettle(&sheet);
    EXPECT_EQ(sheet.urlField()->objectName(), "cloneURL");
    EXPECT_EQ(sheet.nameField()->objectName(), "cloneName");
    EXPECT_EQ(sheet.parentField()->objectName(), "cloneParent");
    EXPECT_EQ(sheet.urlField()->placeholderText(), "https://github.com/usuario/proyecto.git");
    EXPECT_EQ(sheet.parentField()->text(), QDir::homePath() + "/Proyectos");
    bool intro = false;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        intro |= label->text() == "Descarga una copia de un repositorio remoto en tu equipo.";
    EXPECT_TRUE(intro);

    // The placeholder is the name the address suggests: "repo" from ".../repo.git", and "proyecto"
    // when the address is empty or ends in "..". A typed name makes up for an address that
    // suggests none, while a name of spaces counts as not typed. An address of spaces comes
    // through as the placeholder but does not enable the button.
    const struct {
        QString url;
        QString name;
        QString placeholder;
        bool enabled;
    } cases[] = {
        {"", "", "proyecto", false},
        {"   ", "", "   ", false},
        {"https://host/o/repo.git", "", "repo", true},
        {"https://host/o/..", "", "proyecto", false},
        {"https://host/o/..", "mio", "proyecto", true},
        {"https://host/o/repo.git", "  ", "repo", true},
    };
    // One sheet serves all the rows, so each row sets both fields and nothing is left over from
    // the row before.
    for (const auto& c : cases) {
        sheet.urlField()->setText(c.url);
        sheet.nameField()->setText(c.name);
        EXPECT_EQ(sheet.nameField()->placeholderText(), c.placeholder) << c.url.toStdString();
        EXPECT_EQ(sheet.cloneButton()->isEnabled(), c.enabled) << c.url.toStdString();
    }

    // `folder` is still empty here, so the picker reports a cancel and the parent folder must stay
    // as it was.
    sheet.chooseButton()->click();
    EXPECT_EQ(sheet.parentField()->text(), QDir::homePath() + "/Proyectos") << "cancelled";
    folder = "/otra/carpeta";
    sheet.chooseButton()->click();
    EXPECT_EQ(sheet.parentField()->text(), "/otra/carpeta");
    testing::saveScreenshot(&sheet, "clone-sheet");

    // The sheet was shown directly, not through the model, so the flag is raised by hand for
    // Escape to have something to clear.
    model.setShowClone(true);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(model.showClone()) << "closing clears the flag";
}

class CloneThroughTheSheet : public ModelTest {};

TEST_F(CloneThroughTheSheet, ReturnClonesWithTheBannerAndOpensTheCopy) {
    const QString source = sandbox_.makeRepository("fuente", {{"a.txt", "uno\n"}});
    const QString bare = sandbox_.root() + "/bare.git";
    sandbox_.git(sandbox_.root(), {"clone", "-q", "--bare", source, bare});
    const QString parent = sandbox_.folder("copias");
    startModel();

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto* banner = new ProgressBanner(model(), &window);
    column->addWidget(banner);
    window.resize(600, 300);
    testing::showAndSettle(&window);

    std::optional<QString> folder;
    // The window is also the sheet's parent; declared later, the unique_ptr deletes the sheet
    // first, which takes it off the window's list of children.
    auto sheet = std::make_unique<CloneSheet>(model(), choosing(folder), &window);
    model().setShowClone(true);
    sheet->open();
    // Keeps the copy inside the sandbox instead of the default folder under the home directory.
    sheet->parentField()->setText(parent);
    QTest::keyClicks(sheet->urlField(), "file://" + bare);
    EXPECT_EQ(sheet->nameField()->placeholderText(), "bare");

    // Held until release() below. A small local clone could otherwise be over before the banner
    // and the request are looked at.
    sandbox_.hold("repo.clone");
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible()) << "the sheet closes first";
    EXPECT_FALSE(model().showClone());
    ASSERT_TRUE(waitUntil([&] { return !sent("repo.clone").isEmpty(); }));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "Clonando repositorio");
    const Json params = sent("repo.clone").first().params();
    EXPECT_EQ(params.value("url", ""), ("file://" + bare).toStdString());
    // The name field was left empty, so the folder is the parent plus the suggested name, "bare".
    EXPECT_EQ(params.value("path", ""), (parent + "/bare").toStdString());

    sandbox_.release();
    // Both conditions are needed: the copy must be open and the work around it finished before the
    // path is compared.
    ASSERT_TRUE(waitUntil([&] { return model().repo().has_value() && !model().working(); }));
    EXPECT_EQ(model().repo()->path, parent + "/bare");
    // Waited for separately, since the banner may leave the screen some time after the work is
    // done.
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    EXPECT_FALSE(model().error().has_value());
}

}  // namespace
}  // namespace lumvane::app
