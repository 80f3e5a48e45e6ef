// The two folder panels: how Qt's dialog is set up, and what a choice or a cancel does through
// the model and the real engine.
#include "Lumvane/UI/Parts/FolderPanels.h"
#include "apptesting/ModelFixture.h"

#include <gtest/gtest.h>

#include <QFileDialog>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

TEST(FolderDialog, OpenShowsFoldersOnlyAndCreateAllowsNewFolders) {
    const struct {
        const char* what;
        FolderRequest request;
        QString message;
        QString accept;
        bool readOnly;
    } cases[] = {
        {"open", openFolderRequest(), "Elige la carpeta de un repositorio Git", "Abrir", true},
        {"create", createFolderRequest(), "Elige la carpeta donde crear el repositorio",
         "Crear aquí", false},
    };
    for (const auto& c : cases) {
        QFileDialog dialog;
        configureFolderDialog(dialog, c.request);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog)) << c.what;
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory) << c.what;
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly)) << c.what;
        EXPECT_EQ(dialog.testOption(QFileDialog::ReadOnly), c.readOnly) << c.what;
        EXPECT_EQ(dialog.windowTitle(), c.message) << c.what;
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), c.accept) << c.what;
    }
}

class FolderPanels : public ModelTest {
  protected:
    PlatformServices choosing(std::optional<QString> folder) {
        PlatformServices services;
        services.pickFolder = [this, folder](QWidget*, const FolderRequest& request) {
            requests_ << request.message;
            return folder;
        };
        return services;
    }

    QStringList requests_;
};

TEST_F(FolderPanels, CancellingStartsNothing) {
    startModel();
    openRepoPanel(model(), nullptr, choosing(std::nullopt));
    initRepoPanel(model(), nullptr, choosing(std::nullopt));
    EXPECT_EQ(requests_, (QStringList{"Elige la carpeta de un repositorio Git",
                                      "Elige la carpeta donde crear el repositorio"}));
    EXPECT_FALSE(model().working());
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(sent("repo.open").isEmpty());
    EXPECT_TRUE(sent("repo.init").isEmpty());
    EXPECT_FALSE(model().error().has_value());
}

TEST_F(FolderPanels, TheChosenFolderIsOpenedOrCreatedByTheEngine) {
    startModel();
    const QString plain = sandbox_.folder("sin-git");
    openRepoPanel(model(), nullptr, choosing(plain));
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(model().error()->message, "La carpeta no es un repositorio Git.");
    EXPECT_EQ(sent("repo.open").first().params().value("path", ""), plain.toStdString());
    EXPECT_FALSE(model().repo().has_value());

    const QString empty = sandbox_.folder("nuevo");
    initRepoPanel(model(), nullptr, choosing(empty));
    ASSERT_TRUE(waitUntil([&] { return model().repo().has_value() && model().status(); }));
    EXPECT_EQ(model().repo()->path, empty);
    EXPECT_EQ(model().status()->branch, QString("main"));
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
}

}  // namespace
}  // namespace lumvane::app
