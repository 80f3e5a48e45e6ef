// The app's own chooser: a folder or several files and folders, every look at the file system
// off the window's thread, whatever the folder's slowness; keyboard, accessible names, places.
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Parts/FolderChooser.h"
#include "Lumvane/UI/Parts/FolderListing.h"
#include "Lumvane/UI/Parts/FolderPanels.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/SlowFolder.h"
#include "apptesting/StallMeter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

const QString kLoading = QStringLiteral("Cargando la carpeta…");

QTreeView* listOf(FolderChooser& chooser) {
    return chooser.findChild<QTreeView*>("entries");
}

QString statusOf(FolderChooser& chooser) {
    return chooser.findChild<QLabel*>("status")->text();
}

bool loading(FolderChooser& chooser) {
    return statusOf(chooser) == kLoading;
}

// The names of the rows the list shows, once the folder shown is listed.
QStringList rowNames(FolderChooser& chooser) {
    if (!waitUntil([&] { return !loading(chooser); })) return {"still loading"};
    QStringList names;
    QAbstractItemModel* rows = listOf(chooser)->model();
    for (int row = 0; row < rows->rowCount(); ++row) names << rows->index(row, 0).data().toString();
    return names;
}

QStringList headersOf(FolderChooser& chooser) {
    QStringList headers;
    QAbstractItemModel* rows = listOf(chooser)->model();
    for (int column = 0; column < rows->columnCount(); ++column)
        headers << rows->headerData(column, Qt::Horizontal).toString();
    return headers;
}

int rowNamed(QAbstractItemView* view, const QString& name) {
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 0).data().toString() == name) return row;
    return -1;
}

// Runs the default action of a row as the accessibility bus does: what a click does.
void pressRow(QAbstractItemView* view, int row) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->actionInterface(), nullptr);
    const QStringList actions = cell->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty());
    cell->actionInterface()->doAction(actions.first());
}

void makeCurrent(QAbstractItemView* view, const QString& name) {
    const int row = rowNamed(view, name);
    ASSERT_GE(row, 0) << name.toStdString();
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::NoUpdate);
}

void write(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x\n");
}

// Shows the chooser and gives it the keyboard, as a user's click on it would.
void activate(FolderChooser& chooser) {
    chooser.show();
    QApplication::setActiveWindow(&chooser);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
}

void saveShots(QWidget* widget, const QString& name) {
    testing::saveScreenshotsLightAndDark(widget, name, lightPalette(), darkPalette());
}

TEST(FolderDialog, OpenShowsFoldersOnlyAndCreateAllowsNewFolders) {
    QTemporaryDir scratch;
    QDir(scratch.path()).mkpath("docs");
    QDir(scratch.path()).mkpath(".oculta");
    write(scratch.path() + "/notas.txt");
    const struct {
        const char* what;
        FolderRequest request;
        QString message;
        QString accept;
        bool newFolders;
    } cases[] = {
        {"open", openFolderRequest(), "Elige la carpeta de un repositorio Git", "Abrir", false},
        {"create", createFolderRequest(), "Elige la carpeta donde crear el repositorio",
         "Crear aquí", true},
    };
    for (const auto& c : cases) {
        FolderRequest request = c.request;
        request.startDirectory = scratch.path();
        FolderChooser dialog(nullptr, request);
        // The folders alone, hidden ones left out; folders have no size.
        EXPECT_EQ(rowNames(dialog), QStringList{"docs"}) << c.what;
        EXPECT_EQ(headersOf(dialog), (QStringList{"Nombre", "Tipo", "Última modificación"}))
            << c.what;
        EXPECT_EQ(dialog.findChild<QPushButton*>("newFolderButton") != nullptr, c.newFolders)
            << c.what;
        EXPECT_EQ(dialog.windowTitle(), c.message) << c.what;
        EXPECT_EQ(dialog.findChild<QPushButton*>("acceptButton")->text(), c.accept) << c.what;
        EXPECT_EQ(dialog.findChild<QPushButton*>("cancelButton")->text(), "Cancelar") << c.what;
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
        FolderChooser dialog(nullptr, request);
        dialog.show();
        QWidget elsewhere;
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        auto* field = dialog.findChild<QLineEdit*>("pathField");
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.typed) << c.what;
        auto* create = dialog.findChild<QPushButton*>("acceptButton");
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->text(), "Crear aquí");
        EXPECT_TRUE(create->isEnabled()) << c.what;
        if (c.typed == "otro nuevo") saveShots(&dialog, "folder-dialog-new-folder");
        create->click();
        // The choice waits for the look at the typed path, made off the window's thread.
        EXPECT_TRUE(waitUntil([&] { return dialog.result() == QDialog::Accepted; })) << c.what;
        EXPECT_EQ(dialog.choice(), std::optional<QString>(c.chosen)) << c.what;
    }
}

// Typing a path into a share that answers each look slowly, and choosing it, never holds the
// window's thread: the dialog looks at the typed path (does it exist, what completes it) on a
// thread of its own, and the choice waits for that look without holding the window.
TEST(FolderDialog, TypingIntoASlowShareLeavesTheThreadFree) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath();
    QDir(base).mkpath("lejos/proyectos/viejo");
    testing::SlowFolder slow(base + "/lejos", base + "/red", testing::kSlowLook);
    if (!slow.unavailable().isEmpty()) GTEST_SKIP() << slow.unavailable().toStdString();

    const struct {
        const char* what;
        FolderRequest request;
        QString typed;
    } cases[] = {
        {"a new folder to create there", createFolderRequest(), slow.path() + "/proyectos/nuevo"},
        {"a folder there to open", openFolderRequest(), slow.path() + "/proyectos/viejo"},
    };
    for (const auto& c : cases) {
        FolderRequest request = c.request;
        request.startDirectory = base;
        FolderChooser dialog(nullptr, request);
        dialog.show();
        auto* field = dialog.findChild<QLineEdit*>("pathField");
        ASSERT_NE(field, nullptr);
        auto* accept = dialog.findChild<QPushButton*>("acceptButton");
        ASSERT_NE(accept, nullptr);
        testing::settle(std::chrono::milliseconds(100));

        testing::StallMeter meter;
        for (const QChar typed : c.typed) {
            QTest::keyClick(field, typed.unicode());
            testing::settle(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(field->text(), c.typed) << c.what;
        // What the looks started by the typing find lands later: the folders that complete the
        // text, and whether it may be chosen.
        const QStringList completions = {slow.path() + "/proyectos/viejo"};
        EXPECT_TRUE(waitUntil([&] {
            auto* offered = qobject_cast<QStringListModel*>(field->completer()->model());
            return offered && offered->stringList() == completions;
        })) << c.what;
        ASSERT_TRUE(waitUntil([&] { return accept->isEnabled(); })) << c.what;
        accept->click();
        ASSERT_TRUE(waitUntil([&] { return dialog.result() == QDialog::Accepted; })) << c.what;
        EXPECT_EQ(dialog.choice(), std::optional<QString>(c.typed)) << c.what;
        testing::settle(testing::kSlowLook);
        RecordProperty(std::string("longestStallMs ") + c.what, int(meter.longest().count()));
        EXPECT_LT(meter.longest(), testing::kLookStall) << c.what << ": the longest stall";
    }
}

// Enter on a row enters its folder and never presses the default button; Backspace, Alt+Up and
// «Subir» go up, to the row of the folder left.
TEST(FolderChooser, TheKeyboardEntersFoldersAndGoesUp) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath();
    QDir(base).mkpath("uno/dos");
    QDir(base).mkpath("tres");
    const struct {
        const char* what;
        std::function<void(FolderChooser&)> goUp;
    } ways[] = {
        {"Backspace", [](FolderChooser& c) { QTest::keyClick(listOf(c), Qt::Key_Backspace); }},
        {"Alt+Up",
         [](FolderChooser& c) { QTest::keyClick(listOf(c), Qt::Key_Up, Qt::AltModifier); }},
        {"«Subir»", [](FolderChooser& c) { c.findChild<QPushButton*>("upButton")->click(); }},
    };
    for (const auto& way : ways) {
        FolderRequest request = openFolderRequest();
        request.startDirectory = base;
        FolderChooser chooser(nullptr, request);
        activate(chooser);
        listOf(chooser)->setFocus();
        ASSERT_EQ(rowNames(chooser), (QStringList{"tres", "uno"})) << way.what;
        makeCurrent(listOf(chooser), "uno");
        QTest::keyClick(listOf(chooser), Qt::Key_Return);
        EXPECT_EQ(chooser.folder(), base + "/uno") << way.what;
        EXPECT_EQ(rowNames(chooser), QStringList{"dos"}) << way.what;
        // The first row is current: Enter goes on down.
        QTest::keyClick(listOf(chooser), Qt::Key_Enter);
        EXPECT_EQ(chooser.folder(), base + "/uno/dos") << way.what;
        EXPECT_EQ(rowNames(chooser), QStringList()) << way.what;
        EXPECT_EQ(statusOf(chooser), "No hay carpetas aquí.") << way.what;
        EXPECT_TRUE(chooser.isVisible()) << way.what;
        EXPECT_NE(chooser.result(), QDialog::Accepted) << way.what;

        way.goUp(chooser);
        EXPECT_EQ(chooser.folder(), base + "/uno") << way.what;
        EXPECT_EQ(rowNames(chooser), QStringList{"dos"}) << way.what;
        EXPECT_EQ(listOf(chooser)->currentIndex().data().toString(), "dos") << way.what;
        way.goUp(chooser);
        EXPECT_EQ(chooser.folder(), base) << way.what;
        rowNames(chooser);
        EXPECT_EQ(listOf(chooser)->currentIndex().data().toString(), "uno") << way.what;
        // No row chosen: the folder shown is the choice.
        chooser.findChild<QPushButton*>("acceptButton")->click();
        EXPECT_EQ(chooser.choice(), std::optional<QString>(base)) << way.what;
    }
}

// Tab goes from the field to the list, the places and the buttons; every control has a Spanish
// name, and the rows of both lists are model rows named by what they show.
TEST(FolderChooser, EveryControlIsNamedAndTabGoesFieldListPlacesButtons) {
    QTemporaryDir scratch;
    QDir(scratch.path()).mkpath("recetas");
    FolderRequest request = createFolderRequest();
    request.startDirectory = scratch.path();
    FolderChooser chooser(nullptr, request);
    activate(chooser);
    ASSERT_EQ(rowNames(chooser), QStringList{"recetas"});
    auto* field = chooser.findChild<QLineEdit*>("pathField");
    ASSERT_EQ(QApplication::focusWidget(), field);
    QStringList stops;
    for (int i = 0; i < 8; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(focused);
        stops << (spoken ? spoken->text(QAccessible::Name) : QString("?"));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(stops, (QStringList{"Nombre o ruta de la carpeta", "Contenido de la carpeta",
                                  "Lugares", "Subir", "Nueva carpeta…", "Cancelar", "Crear aquí",
                                  "Nombre o ruta de la carpeta"}));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(listOf(chooser));
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), "recetas");
    QAccessibleInterface* places =
        QAccessible::queryAccessibleInterface(chooser.findChild<QListView*>("places"));
    ASSERT_NE(places->tableInterface(), nullptr);
    EXPECT_EQ(places->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), "Carpeta personal");
}

// A row pressed through the accessibility bus is chosen, as a click chooses it; a place pressed
// shows its folder, which is the choice while no row is chosen there.
TEST(FolderChooser, RowsAndPlacesWorkThroughTheAccessibilityBus) {
    QTemporaryDir scratch;
    QDir(scratch.path()).mkpath("recetas");
    FolderRequest request = openFolderRequest();
    request.startDirectory = scratch.path();
    FolderChooser chooser(nullptr, request);
    activate(chooser);
    ASSERT_EQ(rowNames(chooser), QStringList{"recetas"});
    pressRow(listOf(chooser), 0);
    const QModelIndexList chosen = listOf(chooser)->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().data().toString(), "recetas");

    pressRow(chooser.findChild<QListView*>("places"), 0);
    EXPECT_EQ(chooser.folder(), QDir::cleanPath(QDir::homePath()));
    EXPECT_TRUE(listOf(chooser)->selectionModel()->selectedRows().isEmpty());
    chooser.findChild<QPushButton*>("acceptButton")->click();
    ASSERT_TRUE(waitUntil([&] { return chooser.result() == QDialog::Accepted; }));
    EXPECT_EQ(chooser.choice(), std::optional<QString>(QDir::cleanPath(QDir::homePath())));
}

// The places beside the list: the folders mounted under the roots of the user's disks and
// shares, hidden ones and files left out, a share by the names it is known by.
TEST(FolderChooser, PlacesAreTheFoldersMountedForTheUser) {
    QTemporaryDir scratch;
    const QString media = scratch.path() + "/media/ana";
    const QString gvfs = scratch.path() + "/gvfs";
    QDir(media).mkpath("USB");
    QDir(media).mkpath(".oculto");
    write(media + "/nota.txt");
    QDir(gvfs).mkpath("smb-share:server=nas,share=mis%20fotos");
    QDir(gvfs).mkpath("sftp:host=ejemplo.org,user=ana");
    const QList<Place> places = mountedPlaces({media, scratch.path() + "/no-existe", gvfs});
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places[0].name, "USB");
    EXPECT_EQ(places[0].path, media + "/USB");
    EXPECT_FALSE(places[0].network);
    EXPECT_EQ(places[1].name, "ejemplo.org");
    EXPECT_EQ(places[2].name, "mis fotos en nas");
    EXPECT_EQ(places[2].path, gvfs + "/smb-share:server=nas,share=mis%20fotos");
    EXPECT_TRUE(places[2].network);

    const QStringList roots = mountRoots();
    EXPECT_TRUE(roots.contains(QString("/run/user/%1/gvfs").arg(::getuid())));
    ASSERT_EQ(roots.size(), 3);
    EXPECT_TRUE(roots[0].startsWith("/media/"));
    EXPECT_TRUE(roots[1].startsWith("/run/media/"));
}

// The attach chooser: files and folders, several at once, hidden ones left out; a folder's row
// entered by Enter, a file's chosen by it; a typed file chosen, a typed folder entered.
TEST(FolderChooser, AttachingChoosesSeveralFilesAndFolders) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath();
    QDir(base).mkpath("fotos");
    write(base + "/a.txt");
    write(base + "/b.md");
    write(base + "/.oculto");
    write(base + "/fotos/playa.png");
    const QString message = "Archivos o carpetas para Claude";
    const struct {
        const char* what;
        std::function<void(FolderChooser&)> choose;
        QStringList chosen;
    } cases[] = {
        {"two rows pressed",
         [](FolderChooser& c) {
             pressRow(listOf(c), rowNamed(listOf(c), "fotos"));
             pressRow(listOf(c), rowNamed(listOf(c), "b.md"));
             c.findChild<QPushButton*>("acceptButton")->click();
         },
         {base + "/fotos", base + "/b.md"}},
        {"Enter on a file",
         [](FolderChooser& c) {
             makeCurrent(listOf(c), "a.txt");
             QTest::keyClick(listOf(c), Qt::Key_Return);
         },
         {base + "/a.txt"}},
        {"a file typed",
         [](FolderChooser& c) {
             QTest::keyClicks(c.findChild<QLineEdit*>("pathField"), "b.md");
             auto* accept = c.findChild<QPushButton*>("acceptButton");
             ASSERT_TRUE(waitUntil([&] { return accept->isEnabled(); }));
             accept->click();
         },
         {base + "/b.md"}},
        {"a file in a folder entered by Enter",
         [](FolderChooser& c) {
             makeCurrent(listOf(c), "fotos");
             QTest::keyClick(listOf(c), Qt::Key_Return);
             ASSERT_EQ(rowNames(c), QStringList{"playa.png"});
             pressRow(listOf(c), 0);
             c.findChild<QPushButton*>("acceptButton")->click();
         },
         {base + "/fotos/playa.png"}},
        {"a file in a folder typed",
         [](FolderChooser& c) {
             QTest::keyClicks(c.findChild<QLineEdit*>("pathField"), "fotos");
             auto* accept = c.findChild<QPushButton*>("acceptButton");
             ASSERT_TRUE(waitUntil([&] { return accept->isEnabled(); }));
             accept->click();
             ASSERT_TRUE(waitUntil([&] { return c.folder().endsWith("/fotos"); }));
             ASSERT_EQ(rowNames(c), QStringList{"playa.png"});
             EXPECT_TRUE(c.findChild<QLineEdit*>("pathField")->text().isEmpty());
             EXPECT_FALSE(c.findChild<QPushButton*>("acceptButton")->isEnabled());
             pressRow(listOf(c), 0);
             c.findChild<QPushButton*>("acceptButton")->click();
         },
         {base + "/fotos/playa.png"}},
    };
    for (const auto& c : cases) {
        FolderChooser chooser(nullptr, {message, "Abrir", false, base}, Choosing::Items);
        activate(chooser);
        EXPECT_EQ(chooser.windowTitle(), message) << c.what;
        EXPECT_NE(testing::findByAccessibleName(&chooser, "Nombre o ruta del archivo"), nullptr);
        ASSERT_EQ(rowNames(chooser), (QStringList{"fotos", "a.txt", "b.md"})) << c.what;
        EXPECT_EQ(headersOf(chooser),
                  (QStringList{"Nombre", "Tipo", "Última modificación", "Tamaño"}))
            << c.what;
        EXPECT_FALSE(chooser.findChild<QPushButton*>("acceptButton")->isEnabled()) << c.what;
        c.choose(chooser);
        ASSERT_TRUE(waitUntil([&] { return chooser.result() == QDialog::Accepted; })) << c.what;
        EXPECT_EQ(chooser.chosenItems(), c.chosen) << c.what;
    }
}

// «Nueva carpeta…» makes the folder off the window's thread and shows it chosen; a name taken
// is refused with the reason.
TEST(FolderChooser, ANewFolderIsMadeAndChosen) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath();
    QDir(base).mkpath("existente");
    const struct {
        const char* what;
        QString name;
        QString refusal;
    } cases[] = {
        {"a new name", "proyecto nuevo", ""},
        {"a name taken", "existente", "Ya hay algo llamado «existente» en «" + base + "»."},
    };
    for (const auto& c : cases) {
        FolderRequest request = createFolderRequest();
        request.startDirectory = base;
        FolderChooser chooser(nullptr, request);
        activate(chooser);
        rowNames(chooser);
        QString refused;
        QTimer::singleShot(0, [&] {
            auto* ask = chooser.findChild<QInputDialog*>("newFolderName");
            ASSERT_NE(ask, nullptr);
            EXPECT_EQ(ask->labelText(), "Nombre de la carpeta nueva:");
            ask->setTextValue(c.name);
            ask->accept();
        });
        chooser.findChild<QPushButton*>("newFolderButton")->click();
        if (!c.refusal.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return false;
                refused = box->text();
                box->accept();
                return true;
            })) << c.what;
            EXPECT_EQ(refused, c.refusal) << c.what;
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return rowNamed(listOf(chooser), c.name) >= 0; })) << c.what;
        EXPECT_TRUE(QFileInfo(base + "/" + c.name).isDir()) << c.what;
        const QModelIndexList chosen = listOf(chooser)->selectionModel()->selectedRows();
        ASSERT_EQ(chosen.size(), 1) << c.what;
        EXPECT_EQ(chosen.first().data().toString(), c.name) << c.what;
        chooser.findChild<QPushButton*>("acceptButton")->click();
        EXPECT_EQ(chooser.choice(), std::optional<QString>(base + "/" + c.name)) << c.what;
    }
}

// Entering a folder of a share that answers each look slowly through the list, making a folder
// there, going up and choosing a row never hold the window's thread: the chooser says it is
// loading meanwhile.
TEST(FolderChooser, BrowsingASlowShareLeavesTheThreadFree) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath();
    QDir(base).mkpath("disco/proyectos");
    testing::SlowFolder slow(base + "/disco", base + "/inicio/red", testing::kSlowLook);
    if (!slow.unavailable().isEmpty()) GTEST_SKIP() << slow.unavailable().toStdString();
    FolderRequest request = createFolderRequest();
    request.startDirectory = base + "/inicio";
    FolderChooser chooser(nullptr, request);
    activate(chooser);
    ASSERT_EQ(rowNames(chooser), QStringList{"red"});
    listOf(chooser)->setFocus();
    testing::settle(100ms);

    testing::StallMeter meter;
    makeCurrent(listOf(chooser), "red");
    QTest::keyClick(listOf(chooser), Qt::Key_Return);
    EXPECT_EQ(chooser.folder(), slow.path());
    EXPECT_TRUE(loading(chooser));
    EXPECT_TRUE(chooser.findChild<Spinner*>()->isVisible());
    EXPECT_EQ(rowNames(chooser), QStringList{"proyectos"});

    QTimer::singleShot(0, [&] {
        auto* ask = chooser.findChild<QInputDialog*>("newFolderName");
        ASSERT_NE(ask, nullptr);
        ask->setTextValue("nuevo");
        ask->accept();
    });
    chooser.findChild<QPushButton*>("newFolderButton")->click();
    ASSERT_TRUE(waitUntil([&] { return rowNamed(listOf(chooser), "nuevo") >= 0; }));
    EXPECT_EQ(rowNames(chooser), (QStringList{"nuevo", "proyectos"}));

    QTest::keyClick(listOf(chooser), Qt::Key_Backspace);
    EXPECT_EQ(chooser.folder(), base + "/inicio");
    EXPECT_EQ(rowNames(chooser), QStringList{"red"});
    pressRow(listOf(chooser), 0);
    chooser.findChild<QPushButton*>("acceptButton")->click();
    ASSERT_TRUE(waitUntil([&] { return chooser.result() == QDialog::Accepted; }));
    EXPECT_EQ(chooser.choice(), std::optional<QString>(slow.path()));
    testing::settle(testing::kSlowLook);
    RecordProperty("longestStallMs", int(meter.longest().count()));
    EXPECT_LT(meter.longest(), testing::kLookStall) << "the longest stall";
}

// A folder on a share that no longer answers (each look held for minutes) is left at once:
// the folder left is listed while the look there still waits, and the chooser closes at once,
// never waiting for it. The look that ends later, once the share is gone, touches nothing.
TEST(FolderChooser, AFolderThatNeverAnswersIsLeftAndClosedAtOnce) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath();
    QDir(base).mkpath("disco/proyectos");
    QDir(base).mkpath("inicio/aqui");
    {
        testing::SlowFolder slow(base + "/disco", base + "/inicio/red", 10min);
        if (!slow.unavailable().isEmpty()) GTEST_SKIP() << slow.unavailable().toStdString();
        FolderRequest request = openFolderRequest();
        request.startDirectory = base + "/inicio";
        auto chooser = std::make_unique<FolderChooser>(nullptr, request);
        activate(*chooser);
        ASSERT_EQ(rowNames(*chooser), (QStringList{"aqui", "red"}));
        listOf(*chooser)->setFocus();

        testing::StallMeter meter;
        makeCurrent(listOf(*chooser), "red");
        QTest::keyClick(listOf(*chooser), Qt::Key_Return);
        EXPECT_TRUE(loading(*chooser));
        testing::settle(100ms);
        EXPECT_TRUE(loading(*chooser));
        QTest::keyClick(listOf(*chooser), Qt::Key_Backspace);
        EXPECT_EQ(rowNames(*chooser), (QStringList{"aqui", "red"}));
        // Entered again: another look waits there, and the chooser closes meanwhile.
        QTest::keyClick(listOf(*chooser), Qt::Key_Return);
        EXPECT_EQ(chooser->folder(), slow.path());
        EXPECT_TRUE(loading(*chooser));
        chooser->findChild<QPushButton*>("cancelButton")->click();
        EXPECT_FALSE(chooser->isVisible());
        EXPECT_EQ(chooser->choice(), std::nullopt);
        chooser.reset();
        testing::settle(100ms);
        RecordProperty("longestStallMs", int(meter.longest().count()));
        EXPECT_LT(meter.longest(), testing::kLookStall) << "the longest stall";
    }
    // The share went: the looks that waited there end now, for nothing.
    testing::settle(500ms);
}

// The chooser as a user sees it, at 1000×700: a folder of projects, one chosen, and the places.
TEST(FolderChooserScreenshots, FolderChooser) {
    QTemporaryDir scratch;
    const QString base = QFileInfo(scratch.path()).canonicalFilePath() + "/proyectos";
    for (const char* folder : {"recetas-web", "app-movil", "notas de clase", "fotos 2024", "tesis"})
        QDir(base).mkpath(folder);
    write(base + "/LEEME.txt");
    FolderRequest request = openFolderRequest();
    request.startDirectory = base;
    FolderChooser chooser(nullptr, request);
    chooser.resize(1000, 700);
    activate(chooser);
    ASSERT_EQ(rowNames(chooser).size(), 5);
    QAbstractItemModel* rows = listOf(chooser)->model();
    ASSERT_EQ(rows->headerData(2, Qt::Horizontal).toString(), "Última modificación");
    ASSERT_TRUE(waitUntil([&] { return !rows->index(0, 2).data().toString().isEmpty(); }));
    pressRow(listOf(chooser), rowNamed(listOf(chooser), "recetas-web"));
    testing::settle(200ms);
    chooser.repaint();
    const QImage image = chooser.screen()->grabWindow(chooser.winId()).toImage();
    EXPECT_EQ(image.size(), QSize(1000, 700) * chooser.devicePixelRatio());
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3)
            varied = image.pixel(x, y) != image.pixel(0, 0);
    EXPECT_TRUE(varied) << "a blank grab";
    image.save(testing::screenshotDir() + "/folder-chooser.png");
}

}  // namespace
}  // namespace lumvane::app
