// The two folder panels: how Qt's dialog is set up, and what a choice or a cancel does through
// the model and the real engine.
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Parts/FolderPanels.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

void saveShots(QWidget* widget, const QString& name) {
    testing::saveScreenshotsLightAndDark(widget, name, lightPalette(), darkPalette());
}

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

// A path typed into the create panel is chosen as typed, a folder that does not exist yet
// included, even while the dialog is not the active window (then Qt would write the rows the
// path passes through, "/" and "tmp", back into the field and choose "/").
TEST(FolderDialog, ATypedPathIsChosenAsTyped) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath();
    QDir(base).mkpath("existente");
    const struct {
        const char* what;
        QString typed;
        QString chosen;
    } cases[] = {
        {"a new folder's full path", base + "/nuevo", base + "/nuevo"},
        {"a new folder's name", "otro nuevo", base + "/otro nuevo"},
        {"a folder that exists", base + "/existente", base + "/existente"},
    };
    for (const auto& c : cases) {
        FolderRequest request = createFolderRequest();
        request.startDirectory = base;
        FolderDialog dialog(nullptr, request);
        dialog.show();
        QWidget elsewhere;
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.typed) << c.what;
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        QPushButton* create = buttons->button(QDialogButtonBox::Open);
        EXPECT_EQ(create->text(), "Crear aquí");
        EXPECT_TRUE(create->isEnabled()) << c.what;
        if (c.typed == "otro nuevo") saveShots(&dialog, "folder-dialog-new-folder");
        create->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(dialog.choice(), std::optional<QString>(c.chosen)) << c.what;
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

// The question asked before a repository is made of a folder that already holds files.
QMessageBox* initQuestionShown() {
    QMessageBox* shown = nullptr;
    waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top);
                box && box->isVisible() && box->objectName() == "initQuestion")
                shown = box;
        return shown != nullptr;
    });
    return shown;
}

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

// A folder that already holds files is made a repository only once the user says so, the home
// folder with a stronger warning; cancelling changes nothing.
TEST_F(FolderPanels, AFolderWithFilesIsAskedAboutFirst) {
    startModel();
    const QString full = sandbox_.folder("con-archivos");
    sandbox_.writeFile(full + "/notas.txt", "hola\n");
    sandbox_.writeFile(full + "/.oculto", "x\n");
    QDir(full).mkpath("fotos");
    const QString home = QDir::homePath();
    const qsizetype inHome =
        QDir(home)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .size();
    ASSERT_GT(inHome, 0);
    const struct {
        const char* what;
        QString folder;
        QString text;
        QString detailStart;
        QMessageBox::Icon icon;
    } cases[] = {
        {"a folder with files", full,
         "La carpeta «" + full + "» ya tiene 3 archivos. ¿Crear el repositorio aquí?",
         "Git verá todo lo que contiene", QMessageBox::Question},
        {"the home folder", home,
         "La carpeta «" + home + "» ya tiene " + QString::number(inHome) +
             " archivos. ¿Crear el repositorio aquí?",
         "Es tu carpeta personal: Git vería todos tus archivos, también los ocultos",
         QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        initRepoPanel(model(), nullptr, choosing(c.folder));
        QMessageBox* box = initQuestionShown();
        ASSERT_NE(box, nullptr) << c.what;
        EXPECT_EQ(box->text(), c.text) << c.what;
        EXPECT_TRUE(box->informativeText().startsWith(c.detailStart)) << c.what;
        EXPECT_EQ(box->icon(), c.icon) << c.what;
        EXPECT_EQ(box->defaultButton(), box->findChild<QPushButton*>("cancelButton")) << c.what;
        saveShots(box, c.icon == QMessageBox::Warning ? "init-question-home" : "init-question");
        box->findChild<QPushButton*>("cancelButton")->click();
        testing::settle(std::chrono::milliseconds(50));
        EXPECT_TRUE(sent("repo.init").isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(c.folder + "/.git")) << c.what;
        EXPECT_FALSE(model().repo().has_value()) << c.what;
    }

    initRepoPanel(model(), nullptr, choosing(full));
    QMessageBox* box = initQuestionShown();
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>("createHere")->click();
    ASSERT_TRUE(waitUntil([&] { return model().repo().has_value() && model().status(); }));
    EXPECT_EQ(model().repo()->path, full);
    EXPECT_EQ(model().status()->files.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
}

}  // namespace
}  // namespace lumvane::app
