// The two folder panels: what a choice or a cancel does through the model and the real engine.
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Parts/FolderPanels.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// Saves the widget once in each palette, so a layout or contrast problem that shows in only one of
// them can be seen in the pictures.
void saveShots(QWidget* widget, const QString& name) {
    testing::saveScreenshotsLightAndDark(widget, name, lightPalette(), darkPalette());
}

// Puts a scripted answer in place of the folder dialog, while the model and the engine behind it
// stay real. Each test hands a panel function the services from choosing() and then looks at the
// requests sent, the model's state and the disk.
class FolderPanels : public ModelTest {
  protected:
    // Builds services whose folder dialog answers at once with the given folder; nullopt plays a
    // cancelled dialog. The message is recorded before the answer is given, so cancelled dialogs
    // are counted too. The lambda holds this, so the services must not be used after the fixture
    // is gone.
    PlatformServices choosing(std::optional<QString> folder) {
        PlatformServices services;
        services.pickFolder = [this, folder](QWidget*, const FolderRequest& request) {
            requests_ << request.message;
            return folder;
        };
        return services;
    }

    // Dialog messages in the order the panels asked for them.
    QStringList requests_;
};

// The question asked before a repository is made of a folder that already holds files, if it
// shows now.
QMessageBox* visibleInitQuestion() {
    // The panel functions hand back no box, so it is looked up among the application's top-level
    // widgets. The visibility check matters because a dismissed box may still exist for a while,
    // and the object name tells this question from other message boxes.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top);
            box && box->isVisible() && box->objectName() == "initQuestion")
            return box;
    return nullptr;
}

// That question once it shows.
QMessageBox* initQuestionShown() {
    // The result of the wait is dropped on purpose: if the question never shows, the second lookup
    // gives null, which callers must assert on before using the box.
    waitUntil([] { return visibleInitQuestion() != nullptr; });
    return visibleInitQuestion();
}

TEST_F(FolderPanels, CancellingStartsNothing) {
    startModel();
    // Both panels run before the requests are compared, so the list proves that each asked exactly
    // once, with its own message, opening first.
    openRepoPanel(model(), nullptr, choosing(std::nullopt));
    initRepoPanel(model(), nullptr, choosing(std::nullopt));
    EXPECT_EQ(requests_, (QStringList{"Elige la carpeta de un repositorio Git",
                                      "Elige la carpeta donde crear el repositorio"}));
    EXPECT_FALSE(model().working());
    // A request sent late would slip past checks made at once, so the event loop gets 50 ms before
    // their absence is tested.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(sent("repo.open").isEmpty());
    EXPECT_TRUE(sent("repo.init").isEmpty());
    EXPECT_FALSE(model().error().has_value());
}

TEST_F(FolderPanels, TheChosenFolderIsOpenedOrCreatedByTheEngine) {
    startModel();
    // An existing folder without a repository: opening it must reach the engine and come back as
    // an error, leaving the model with no repository.
    const QString plain = sandbox_.folder("sin-git");
    openRepoPanel(model(), nullptr, choosing(plain));
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(model().error()->message, "La carpeta no es un repositorio Git.");
    EXPECT_EQ(sent("repo.open").first().params().value("path", ""), plain.toStdString());
    EXPECT_FALSE(model().repo().has_value());

    const QString empty = sandbox_.folder("nuevo");
    initRepoPanel(model(), nullptr, choosing(empty));
    // Repository and status are both awaited because the lines below dereference both, and one may
    // be set before the other.
    ASSERT_TRUE(waitUntil([&] { return model().repo().has_value() && model().status(); }));
    EXPECT_EQ(model().repo()->path, empty);
    EXPECT_EQ(model().status()->branch, QString("main"));
    // Work still running is allowed to finish before the test ends.
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
}

// A folder that already holds files is made a repository only once the user says so, the home
// folder with a stronger warning; cancelling changes nothing. The engine counts the entries,
// stopping past 1,000.
TEST_F(FolderPanels, AFolderWithFilesIsAskedAboutFirst) {
    startModel();
    const QString full = sandbox_.folder("con-archivos");
    // Three entries at the top level: a plain file, a hidden file and an empty folder. The
    // question must say 3, so hidden files and folders count as well.
    sandbox_.writeFile(full + "/notas.txt", "hola\n");
    sandbox_.writeFile(full + "/.oculto", "x\n");
    QDir(full).mkpath("fotos");
    // Its single hidden entry checks the singular wording, "1 archivo".
    const QString one = sandbox_.folder("uno");
    sandbox_.writeFile(one + "/.oculto", "x\n");
    // Makes a folder holding the given number of empty files, named f0, f1 and so on.
    const auto filled = [&](const QString& name, int files) {
        const QString folder = sandbox_.folder(name);
        for (int i = 0; i < files; ++i) sandbox_.writeFile(folder + "/f" + QString::number(i), "");
        return folder;
    };
    // The two sides of the counting limit: 1,000 entries are still given as an exact number, while
    // 1,500 become "más de 1.000".
    const QString thousand = filled("mil", 1000);
    const QString many = filled("muchos", 1500);
    const QString home = QDir::homePath();
    // Counts the home folder as the engine is expected to: top level only, with hidden and system
    // entries but without "." and "..". The expected text is built from this number, so nothing
    // may be added to the home folder before its case runs.
    const qsizetype inHome =
        QDir(home)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .size();
    // The home case needs a count it can state: an empty folder would not fit a question about
    // existing files, and past 1,000 the text no longer gives the exact number.
    ASSERT_GT(inHome, 0);
    ASSERT_LE(inHome, 1000);
    const QString question = "Git verá todo lo que contiene";
    const struct {
        const char* what;
        QString folder;
        QString text;
        // Only the start of the explanation is compared, so its remaining words can change without
        // touching this table.
        QString detailStart;
        QMessageBox::Icon icon;
    } cases[] = {
        {"a folder with files", full,
         "La carpeta «" + full + "» ya tiene 3 archivos. ¿Crear el repositorio aquí?", question,
         QMessageBox::Question},
        {"a folder with one file", one,
         "La carpeta «" + one + "» ya tiene 1 archivo. ¿Crear el repositorio aquí?", question,
         QMessageBox::Question},
        {"a folder with 1,000 files", thousand,
         "La carpeta «" + thousand + "» ya tiene 1.000 archivos. ¿Crear el repositorio aquí?",
         question, QMessageBox::Question},
        {"a folder with more than 1,000 files", many,
         "La carpeta «" + many + "» ya tiene más de 1.000 archivos. ¿Crear el repositorio aquí?",
         question, QMessageBox::Question},
        {"the home folder", home,
         "La carpeta «" + home + "» ya tiene " + QString::number(inHome) +
             (inHome == 1 ? " archivo" : " archivos") + ". ¿Crear el repositorio aquí?",
         "Es tu carpeta personal: Git vería todos tus archivos, también los ocultos",
         QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        // Earlier cases have already sent checks, so the number is taken before the call and must
        // grow by exactly one.
        const qsizetype checks = sent("repo.initCheck").size();
        initRepoPanel(model(), nullptr, choosing(c.folder));
        QMessageBox* box = initQuestionShown();
        ASSERT_NE(box, nullptr) << c.what;
        // The engine was asked first, about this folder.
        ASSERT_EQ(sent("repo.initCheck").size(), checks + 1) << c.what;
        EXPECT_EQ(sent("repo.initCheck").last().params().value("path", ""), c.folder.toStdString())
            << c.what;
        EXPECT_EQ(box->text(), c.text) << c.what;
        EXPECT_TRUE(box->informativeText().startsWith(c.detailStart)) << c.what;
        EXPECT_EQ(box->icon(), c.icon) << c.what;
        // Cancel is the default button, so pressing Enter without reading creates nothing.
        EXPECT_EQ(box->defaultButton(), box->findChild<QPushButton*>("cancelButton")) << c.what;
        // The other cases differ from these two only in the folder and the count, so two pictures
        // cover both looks of the question.
        if (c.folder == full || c.folder == home)
            saveShots(box, c.icon == QMessageBox::Warning ? "init-question-home" : "init-question");
        box->findChild<QPushButton*>("cancelButton")->click();
        // Gives a wrongly sent repo.init time to appear before the request list, the disk and the
        // model are checked. No case has created anything so far, so the whole list must be empty,
        // not just its newest part.
        testing::settle(std::chrono::milliseconds(50));
        EXPECT_TRUE(sent("repo.init").isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(c.folder + "/.git")) << c.what;
        EXPECT_FALSE(model().repo().has_value()) << c.what;
    }

    // The folder cancelled earlier is chosen again and accepted this time, which also shows that
    // cancelling did not block it.
    initRepoPanel(model(), nullptr, choosing(full));
    QMessageBox* box = initQuestionShown();
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>("createHere")->click();
    ASSERT_TRUE(waitUntil([&] { return model().repo().has_value() && model().status(); }));
    EXPECT_EQ(model().repo()->path, full);
    // The question counted 3 entries, yet the status lists 2: Git does not track empty folders, so
    // fotos is left out and only notas.txt and .oculto remain.
    EXPECT_EQ(model().status()->files.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
}

// A folder the engine would refuse is refused at once, with the engine's reason, however many
// files it holds: no question first, nothing made.
TEST_F(FolderPanels, AFolderTheEngineRefusesIsNotAskedAbout) {
    startModel();
    const QString repository = sandbox_.folder("ya-repo");
    sandbox_.writeFile(repository + "/notas.txt", "hola\n");
    // Made with the git command itself, so the engine meets a repository it did not create. The
    // folder also holds a file, so a question would be due if the refusal did not come first.
    ASSERT_EQ(QProcess::execute("git", {"init", "-q", repository}), 0);
    const struct {
        const char* what;
        QString folder;
        QString message;
    } cases[] = {
        {"a system folder", "/etc",
         "No se puede crear un repositorio en «/etc»: es una carpeta del sistema. Elige o crea "
         "una carpeta para el proyecto."},
        {"the root", "/",
         "No se puede crear un repositorio en la raíz del disco («/»). Elige o crea una carpeta "
         "para el proyecto."},
        {"a repository already", repository, "La carpeta ya es un repositorio Git."},
    };
    for (const auto& c : cases) {
        // Clears the previous case's error; otherwise the wait below would end at once on the old
        // message.
        model().setError(std::nullopt);
        initRepoPanel(model(), nullptr, choosing(c.folder));
        ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); })) << c.what;
        EXPECT_EQ(model().error()->message, c.message) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !model().working(); })) << c.what;
        // A question could still open after the error arrives, so time is given before checking
        // that none is visible.
        testing::settle(std::chrono::milliseconds(50));
        EXPECT_EQ(visibleInitQuestion(), nullptr) << c.what;
        EXPECT_TRUE(sent("repo.init").isEmpty()) << c.what;
    }
    // Looks at the disk itself, apart from the record of sent requests.
    EXPECT_FALSE(QFileInfo::exists("/etc/.git"));
}

}  // namespace
}  // namespace lumvane::app
