// The smallest window, 1000 × 700, at the normal text and at "Máximo": every control and text of
// every screen, settings section and sheet is whole (never shorter or narrower than it needs,
// never cut by what holds it, unless a scroll area can bring it into view), and no page scrolls
// sideways.
// Offscreen over the real engine; each case in its own keyring session.
#include "Lumvane/AppModel.h"
#include "Lumvane/SettingsFile.h"
#include "Lumvane/UI/Code/CodeView.h"
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Repository/AddRemoteSheet.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"
#include "Lumvane/UI/Repository/HistoryView.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "Lumvane/UI/Settings/GitHubCodeSheet.h"
#include "Lumvane/UI/Settings/PublishSheet.h"
#include "Lumvane/UI/Settings/SettingsSections.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/CloneSheet.h"
#include "Lumvane/UI/Window/LumvaneApp.h"
#include "Lumvane/UI/Window/MainWindow.h"
#include "Lumvane/UI/Window/PreviewSheet.h"
#include "Lumvane/UI/Window/ProgressBanner.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::settle;
using testing::waitUntil;

constexpr QSize kSmallest(1000, 700);
const QString kLongAuthor = "Doña María de los Ángeles Fernández-Villaverde y Martínez de la Hoz";

const struct Look {
    const char* name;
    double factor;
} kLooks[] = {{"Normal", 1.0}, {"Máximo", 1.5}};

// What a user reaches with the mouse or the keyboard, and a text (cut, it loses letters or
// lines), unless it is one a page cuts at its edge on purpose (a path with an ignored width).
bool isControl(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() &&
               label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

QString controlName(const QWidget* widget) {
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (text.isEmpty()) text = widget->accessibleName();
    return QString::fromLatin1(widget->metaObject()->className()) + ' ' + widget->objectName() +
           " «" + text.left(40) + "»";
}

QString rectText(const QRect& rect) {
    return QStringLiteral("%1,%2 %3×%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Why `control` is not whole inside `top`, empty when it is: shorter or narrower than its least
// size, or cut by one of the widgets that hold it. A scroll area's viewport cuts its content only
// along a direction the area cannot scroll; the content itself must hold the control.
QString cutOf(QWidget* control, QWidget* top) {
    const QSize least = control->minimumSizeHint();
    const int height =
        control->hasHeightForWidth() ? control->heightForWidth(control->width()) : least.height();
    if (control->height() < height)
        return QStringLiteral("%1 high, needs %2").arg(control->height()).arg(height);
    if (control->width() < least.width())
        return QStringLiteral("%1 wide, needs %2").arg(control->width()).arg(least.width());
    QRect box = control->rect();
    for (QWidget* child = control; child != top; child = child->parentWidget()) {
        QWidget* parent = child->parentWidget();
        box.translate(child->pos());
        auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent) {
            const QRect seen = parent->rect();
            const bool across = area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
            const bool down = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
            if ((across && (box.left() < seen.left() || box.right() > seen.right())) ||
                (down && (box.top() < seen.top() || box.bottom() > seen.bottom())))
                return QStringLiteral("at %1, cut by %2 (%3)")
                    .arg(rectText(box), controlName(area), rectText(seen));
            // Outside the viewport, what shows of the content is the viewport.
            box = seen;
            continue;
        }
        if (!parent->rect().contains(box))
            return QStringLiteral("at %1, cut by %2 (%3)")
                .arg(rectText(box), controlName(parent), rectText(parent->rect()));
    }
    return {};
}

// Every visible control under `top` that is not whole, with why; and every page that scrolls
// sideways.
QStringList cutControls(QWidget* top) {
    QStringList cut;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(top) || widget->window() != top->window()) continue;
        if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            if (area->widget() && area->horizontalScrollBar()->isVisibleTo(top))
                cut << controlName(area) + ": the page scrolls sideways, " +
                           QString::number(area->widget()->width()) + " wide in " +
                           QString::number(area->viewport()->width());
        }
        if (!isControl(widget)) continue;
        const QString why = cutOf(widget, top);
        if (!why.isEmpty()) cut << controlName(widget) + ": " + why;
    }
    return cut;
}

class ControlsWhole : public ::testing::Test {
  protected:
    ControlsWhole() {
        // Nothing a sheet asks of GitHub leaves this machine.
        sandbox_.setEnvironment("LUMVANE_GITHUB_WEB", QByteArray("http://127.0.0.1:1"));
        sandbox_.setEnvironment("LUMVANE_GITHUB_API", QByteArray("http://127.0.0.1:1"));
    }

    ~ControlsWhole() override { TextScale::shared().setFactor(1.0); }

    MainWindow& openWindow() {
        app_.emplace(LumvaneAppOptions{testing::noServices(), &activity_, {}});
        MainWindow* window = app_->newWindow();
        testing::showAndSettle(window);
        window->resize(kSmallest);
        EXPECT_TRUE(waitUntil([&] { return window->size() == kSmallest; }));
        EXPECT_TRUE(
            waitUntil([&] { return model().hello().has_value() && model().recentsLoaded(); }));
        return *window;
    }

    AppModel& model() { return app_->model(); }

    void open(const QString& root) {
        runTask(model().open(root));
        ASSERT_TRUE(waitUntil([&] { return model().status().has_value() && !model().working(); }));
    }

    // A repository stopped in a merge with one file in conflict, saludo.txt.
    // One of its commits has an author's name longer than any pane.
    QString conflictedRepository() {
        const QString root = sandbox_.makeConflictingRepository("proyecto");
        sandbox_.writeFile(root + "/otro.txt", "otro\n");
        sandbox_.git(root, {"add", "otro.txt"});
        sandbox_.git(root, {"commit", "-q", "-m", "Otro", "--author", kLongAuthor + " <m@h.es>"});
        QProcess merge;
        merge.setWorkingDirectory(root);
        merge.start("git", {"merge", "-q", "feat"});
        EXPECT_TRUE(merge.waitForFinished(30000));
        EXPECT_NE(merge.exitCode(), 0);
        return root;
    }

    // Sets the text size and lets every layout follow it.
    static void setFactor(double factor) {
        TextScale::shared().setFactor(factor);
        settle(100ms);
    }

    testing::Sandbox sandbox_;
    ManualActivity activity_{true};
    std::optional<LumvaneApp> app_;
};

// Each screen of an open repository, each settings section and the start screen: "Apariencia"
// drew its text-size picker as a strip a few pixels high at 1000 × 700.
TEST_F(ControlsWhole, EveryScreenAndSettingsSection) {
    {
        // The coding screen is offered; its program is missing.
        SettingsFile settings;
        settings.write("claudeEnabled", true);
        settings.write("claudePath", sandbox_.folder("bin") + "/claude");
    }
    MainWindow& window = openWindow();
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        setFactor(look.factor);
        EXPECT_EQ(cutControls(&window), QStringList()) << "the start screen";
    }

    const QString root = conflictedRepository();
    sandbox_.writeFile(root + "/notas.txt", "pendiente\n");
    open(root);
    ASSERT_FALSE(model().conflicts().isEmpty());
    ASSERT_FALSE(model().history().isEmpty());

    const auto content = [&] { return window.detailPane()->content(); };
    const auto show = [&](Screen screen) {
        model().setScreen(screen);
        ASSERT_TRUE(waitUntil([&] { return content() && !model().working(); }));
    };
    const auto section = [&](SettingsSection section) {
        show(Screen::Settings);
        auto* settings = qobject_cast<SettingsView*>(content());
        ASSERT_NE(settings, nullptr);
        settings->select(section);
    };
    const auto provider = [&](int index) {
        section(SettingsSection::AI);
        auto* picker = content()->findChild<SegmentedPicker*>("aiProvider");
        ASSERT_NE(picker, nullptr);
        ASSERT_LT(index, picker->segments().size());
        picker->setSelection(picker->segments().at(index)->option().value);
    };
    // Each screen and section, and the states that show more controls.
    const struct {
        const char* name;
        std::function<void()> shows;
    } states[] = {
        {"Inicio", [&] { show(Screen::Home); }},
        {"Cambios, con un archivo elegido",
         [&] {
             show(Screen::Changes);
             auto* changes = qobject_cast<ChangesView*>(content());
             ASSERT_NE(changes, nullptr);
             changes->setSelection({"notas.txt"});
             ASSERT_TRUE(waitUntil([&] { return changes->diff().has_value(); }));
         }},
        {"Historial, con un commit elegido",
         [&] {
             show(Screen::History);
             auto* history = qobject_cast<HistoryView*>(content());
             ASSERT_NE(history, nullptr);
             const auto rows = model().history();
             const auto longest = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
                 return row.commit.author == kLongAuthor;
             });
             ASSERT_NE(longest, rows.end());
             history->select(longest->commit.sha);
             ASSERT_TRUE(waitUntil([&] { return history->detail().has_value(); }));
         }},
        {"Ramas", [&] { show(Screen::Branches); }},
        {"Remotos", [&] { show(Screen::Remotes); }},
        {"Conflictos", [&] { show(Screen::Conflicts); }},
        {"Programar, sin el programa",
         [&] {
             show(Screen::Code);
             auto* code = qobject_cast<CodeView*>(content());
             ASSERT_NE(code, nullptr);
             ASSERT_TRUE(
                 waitUntil([&] { return code->content() == CodeView::Content::Unavailable; }));
         }},
        {"General", [&] { section(SettingsSection::General); }},
        {"Git", [&] { section(SettingsSection::Git); }},
        {"Cuentas, con el campo del token",
         [&] {
             section(SettingsSection::Accounts);
             auto* useToken = content()->findChild<QPushButton*>("githubUseToken");
             ASSERT_NE(useToken, nullptr);
             useToken->click();
             ASSERT_NE(content()->findChild<QLineEdit*>("githubToken"), nullptr);
         }},
        {"IA, con el primer proveedor", [&] { provider(0); }},
        {"IA, con el segundo proveedor", [&] { provider(1); }},
        {"IA, con el tercer proveedor", [&] { provider(2); }},
        {"IA, con el cuarto proveedor", [&] { provider(3); }},
        {"Claude Code", [&] { section(SettingsSection::Claude); }},
        {"Apariencia", [&] { section(SettingsSection::Appearance); }},
        {"Acerca de", [&] { section(SettingsSection::About); }},
    };
    auto* banner = window.findChild<ProgressBanner*>();
    ASSERT_NE(banner, nullptr);
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        setFactor(look.factor);
        for (const auto& state : states) {
            SCOPED_TRACE(state.name);
            ASSERT_NO_FATAL_FAILURE(state.shows());
            // The progress banner slides away once the work is done.
            ASSERT_TRUE(waitUntil([&] { return !model().working() && !banner->isVisible(); }));
            settle(100ms);
            EXPECT_EQ(cutControls(&window), QStringList());
        }
    }
}

// A click where "Máximo" shows in "Apariencia" makes the text the largest.
TEST_F(ControlsWhole, AClickOnMaximoAtTheSmallestWindowMakesTheTextLargest) {
    MainWindow& window = openWindow();
    model().setScreen(Screen::Settings);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<SettingsView*>() != nullptr; }));
    window.findChild<SettingsView*>()->select(SettingsSection::Appearance);
    settle(100ms);
    auto* picker = window.findChild<SegmentedPicker*>("textScale");
    ASSERT_NE(picker, nullptr);
    SegmentButton* largest = picker->segments().last();
    ASSERT_EQ(largest->text(), "Máximo");
    ASSERT_EQ(TextScale::shared().factor(), 1.0);
    // What a click at the middle of the segment reaches, as the window hit-tests it.
    const QPoint middle = largest->mapTo(&window, largest->rect().center());
    QWidget* hit = window.childAt(middle);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit, largest) << controlName(hit).toStdString();
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&window, middle));
    EXPECT_TRUE(waitUntil([] { return TextScale::shared().factor() == 1.5; }));
}

// A remote whose name and address are longer than the window: both are shortened with the whole
// text in a plain tooltip, and the page keeps the window's width with "Añadir remoto…" and the
// connection badge in view.
TEST_F(ControlsWhole, ALongRemoteNameAndAddressAreShortened) {
    MainWindow& window = openWindow();
    const QString root = sandbox_.makeRepository("proyecto", {{"a.txt", "hola\n"}});
    const QString name = "<b>servidor</b>-" + QString(120, u'x');
    // Port 1 of this machine: the check fails without leaving it.
    const QString address = "https://127.0.0.1:1/<i>" + QString(200, u'y') + ".git";
    sandbox_.git(root, {"remote", "add", name, address});
    open(root);
    model().setScreen(Screen::Remotes);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<SyncView*>() != nullptr; }));
    auto* sync = window.findChild<SyncView*>();
    auto* banner = window.findChild<ProgressBanner*>();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        auto* badge = sync->findChild<ConnectionBadge*>("connectionBadge");
        return badge && badge->isVisible() && badge->text() == "Sin conexión" &&
               !banner->isVisible();
    }));
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        setFactor(look.factor);
        QWidget* row = sync->findChild<QWidget*>("remoteRow:" + name);
        ASSERT_NE(row, nullptr);
        const struct {
            const char* object;
            QString text;
        } texts[] = {{"remoteName", name}, {"remoteAddress", address}};
        for (const auto& t : texts) {
            SCOPED_TRACE(t.object);
            auto* label = row->findChild<ElidedLabel*>(t.object);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), t.text);
            EXPECT_NE(label->shownText(), t.text);
            EXPECT_TRUE(label->shownText().endsWith(u'…'));
            // The whole text, never read as markup.
            EXPECT_EQ(label->toolTip(), plainToolTip(t.text));
        }
        QWidget* content = window.detailPane()->content();
        const auto inWindow = [&](QWidget* widget) {
            return widget && widget->isVisibleTo(&window) &&
                   window.rect().contains(QRect(widget->mapTo(&window, QPoint()), widget->size()));
        };
        EXPECT_TRUE(inWindow(sync->addRemoteButton()));
        EXPECT_TRUE(inWindow(row->findChild<ConnectionBadge*>("connectionBadge")));
        EXPECT_LE(content->findChild<QScrollArea*>()->widget()->width(), content->width());
        EXPECT_EQ(cutControls(&window), QStringList());
    }
}

// Each sheet shown over the smallest window, at both text sizes.
TEST_F(ControlsWhole, EverySheet) {
    MainWindow& window = openWindow();
    open(conflictedRepository());

    PendingPreview pending;
    pending.preview.title = "Fusionar «feature/menú-de-temporada-de-otoño»";
    pending.preview.summary = "Se traerán 12 commits a main y habrá que resolver conflictos.";
    pending.preview.commitCount = 12;
    pending.preview.fileCount = 30;
    pending.preview.conflicts = QStringList{"src/una/carpeta/muy/honda/archivo.c", "README.md"};
    pending.preview.warnings = {"La rama tiene cambios sin subir.",
                                "Hay archivos sin guardar en la carpeta."};
    pending.preview.canProceed = true;
    pending.confirmTitle = "Fusionar";
    const ViewEnvironment environment{model(), testing::noServices()};
    const struct {
        const char* name;
        std::function<QDialog*()> make;
    } sheets[] = {
        {"add-remote", [&] { return new AddRemoteSheet(model(), &window); }},
        {"new-branch", [&] { return new NewBranchSheet(model(), &window); }},
        {"clone", [&] { return new CloneSheet(model(), testing::noServices(), &window); }},
        {"preview", [&] { return new PreviewSheet(model(), pending, &window); }},
        {"ask-ai", [&] { return new AskAISheet(model(), testing::noServices(), &window); }},
        {"ai-answer",
         [&] {
             return new AIAnswerSheet(QString("Una respuesta larga. ").repeated(200),
                                      testing::noServices(), &window);
         }},
        {"commit-all", [&] { return new CommitAllSheet(model(), &window); }},
        {"publish", [&] { return new PublishSheet(environment, &window); }},
        {"github-code",
         [&] {
             return new GitHubCodeSheet(
                 model(), testing::noServices(),
                 DeviceCode{"ABCD-1234", "http://127.0.0.1:1/device", 900, 5}, &window);
         }},
        {"conflict-resolver",
         [&] { return new ConflictResolverSheet(environment, "saludo.txt", &window); }},
    };
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        setFactor(look.factor);
        for (const auto& s : sheets) {
            SCOPED_TRACE(s.name);
            std::unique_ptr<QDialog> sheet(s.make());
            sheet->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
            ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
            settle(150ms);
            // A sheet that turns to another page once its load answers (publishing without an
            // account) is laid out again a moment later: a slow machine may still be between.
            waitUntil([&] { return cutControls(sheet.get()).isEmpty(); });
            EXPECT_EQ(cutControls(sheet.get()), QStringList());
            EXPECT_LE(sheet->height(), kSmallest.height());
            testing::saveScreenshot(sheet.get(),
                                    QStringLiteral("sheet-%1-1000x700-%2")
                                        .arg(s.name, look.factor > 1 ? "maximo" : "normal"));
            sheet->hide();
        }
    }
}

}  // namespace
}  // namespace lumvane::app
