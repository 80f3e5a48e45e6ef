// The permission card alone, offscreen: where the file a tool names goes, told whole when it lies
// outside the repository, names shown with their direction controls visible, and buttons that
// take rows of their own instead of being cut in a narrow pane or at a large text size.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Code/ChatCards.h"
#include "Lumvane/UI/Code/PermissionTarget.h"
#include "Lumvane/UI/Code/WrappingButton.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "TranscriptFixture.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"

namespace lumvane::app {
namespace {

// Hands hand-built permissions to a PermissionCard and compares the full list of texts it shows,
// so a missing, extra or misplaced line fails as surely as a wrong one. The fixture lays out a
// real repository with links leading out of it, because where a path goes depends on the disk.
// permission() fills the fields common to these cases; what the engine would tell (gitRunsIn,
// outsidePath and the like) is set on its result before setPermission. One case measures the
// laid-out card at several widths and text sizes, and the last calls permissionTarget directly,
// with no card.
ChatPermission permission(const QString& toolName, const QString& summary, const Json& input,
                          std::optional<QString> allowAlways = std::nullopt) {
    ChatPermission p;
    p.requestId = QStringLiteral("p1");
    p.toolName = toolName;
    p.summary = summary;
    // The input travels as JSON text, the same form permissionTarget takes, so the path has to be
    // found by parsing it.
    p.inputJson = QString::fromStdString(input.dump());
    // Left empty, the card has two buttons; a text here adds a third one with that wording,
    // between "Rechazar" and "Permitir".
    p.allowAlways = std::move(allowAlways);
    return p;
}

// A repository folder beside other folders, as the card's chat sees it.
class PermissionCardTest : public ::testing::Test {
  protected:
    // Builds the tree the path cases count on: proyecto/src inside the repository, fuera beside
    // it, and three links within the repository that lead out in different ways. The assertions
    // stop a case early when the disk refuses a step, rather than letting it fail later with a
    // puzzling text.
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        // The real folder, so that the paths the card shows are the ones expected.
        parent_ = QDir(temp_.path()).canonicalPath();
        root_ = parent_ + "/proyecto";
        ASSERT_TRUE(QDir().mkpath(root_ + "/src"));
        ASSERT_TRUE(QDir().mkpath(parent_ + "/fuera"));
        // A link to a folder that exists: root_/enlace/x.txt really lies at parent_/fuera/x.txt.
        ASSERT_TRUE(QFile::link(parent_ + "/fuera", root_ + "/enlace"));
        // The target aun-no is never created, so this link dangles. Writing through it would
        // create the file outside the repository, which is why the card must follow it although
        // nothing is there yet.
        ASSERT_TRUE(QFile::link(parent_ + "/aun-no", root_ + "/roto"));
        // /proc/self/cwd means the working folder of whichever process reads it, so resolving it
        // here would give the folder of the test and not that of the tool.
        ASSERT_TRUE(QFile::link("/proc/self/cwd", root_ + "/proceso"));
        // The id "r" must equal the repository id chat_ is built with, since that is what ties the
        // chat to the folder root_.
        AppModelTestAccess(model_).setRepo(RepoInfo{"r", "proyecto", root_});
    }

    // Every text the card shows, top to bottom.
    QStringList texts(PermissionCard& card) const {
        // Labels come first and buttons after them whatever the layout, each group in the order of
        // the widget tree. isVisibleTo(&card) asks whether a label would show if the card did, so
        // this works on a card that was never put on screen. Buttons are not filtered, so a hidden
        // one would be listed too.
        QStringList shown;
        for (QLabel* label : card.findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->isVisibleTo(&card)) shown << label->text();
        for (QPushButton* button : card.findChildren<QPushButton*>()) shown << button->text();
        return shown;
    }

    // Declared first and so destroyed last: the folder is removed only after the model and the
    // chat that refer to it are gone.
    QTemporaryDir temp_;
    QString parent_;
    QString root_;
    AppModel model_;
    ClaudeChat chat_{"c", "r", ChatState{}, {}, 1};
};

// Each row gives a tool input and the lines expected under the title. The path is judged by where
// it ends up, not by its spelling: root_/src/../../FUERA-2.txt climbs two levels and lands in
// parent_, while root_/src/../b.txt stays inside. The "-copia" row guards against a bare prefix
// comparison, as that folder's path begins with the whole text of root_ yet is its sibling.
TEST_F(PermissionCardTest, ACardSaysWhereAFileOutsideTheRepositoryGoes) {
    // U+202E makes the text after it read right to left, so "txt.exe" could pass for another
    // extension. The expected lines spell it out as [U+202E].
    const QString rlo = QStringLiteral("\u202E");
    const struct {
        const char* what;
        QString tool;
        QString summary;
        Json input;
        QStringList shown;  // after the title
    } cases[] = {
        {"a file inside",
         "Write",
         "nota.txt",
         {{"file_path", (root_ + "/src/nota.txt").toStdString()}, {"content", "x"}},
         {"nota.txt"}},
        {"a file in the repository's parent folder",
         "Write",
         "FUERA-1.txt",
         {{"file_path", (parent_ + "/FUERA-1.txt").toStdString()}},
         {"FUERA-1.txt", "Fuera del repositorio: " + parent_ + "/FUERA-1.txt"}},
        {"a way out through ..",
         "Write",
         "FUERA-2.txt",
         {{"file_path", (root_ + "/src/../../FUERA-2.txt").toStdString()}},
         {"FUERA-2.txt", "Fuera del repositorio: " + parent_ + "/FUERA-2.txt"}},
        {"a .. that stays inside",
         "Edit",
         "b.txt",
         {{"file_path", (root_ + "/src/../b.txt").toStdString()}},
         {"b.txt"}},
        {"a relative path, from the repository",
         "Write",
         "FUERA-3.txt",
         {{"file_path", "../FUERA-3.txt"}},
         {"FUERA-3.txt", "Fuera del repositorio: " + parent_ + "/FUERA-3.txt"}},
        {"a folder named like the repository and more",
         "Write",
         "a.txt",
         {{"file_path", (root_ + "-copia/a.txt").toStdString()}},
         {"a.txt", "Fuera del repositorio: " + root_ + "-copia/a.txt"}},
        {"a link inside that leads out",
         "Write",
         "x.txt",
         {{"file_path", (root_ + "/enlace/x.txt").toStdString()}},
         {"x.txt", "Fuera del repositorio: " + parent_ + "/fuera/x.txt"}},
        {"a link inside that leads nowhere yet",
         "Write",
         "roto",
         {{"file_path", (root_ + "/roto").toStdString()}},
         {"roto", "Fuera del repositorio: " + parent_ + "/aun-no"}},
        // Through /proc, a path leads where the program stands, not where the app does.
        {"a path into /proc",
         "Write",
         "por-proc.txt",
         {{"file_path", "/proc/self/cwd/por-proc.txt"}},
         {"por-proc.txt", "Fuera del repositorio: /proc/self/cwd/por-proc.txt"}},
        {"a link inside that leads into /proc",
         "Write",
         "x.txt",
         {{"file_path", (root_ + "/proceso/x.txt").toStdString()}},
         {"x.txt", "Fuera del repositorio: /proc/self/cwd/x.txt"}},
        {"a notebook outside",
         "NotebookEdit",
         "n.ipynb",
         {{"notebook_path", (parent_ + "/n.ipynb").toStdString()}},
         {"n.ipynb", "Fuera del repositorio: " + parent_ + "/n.ipynb"}},
        {"the home folder",
         "Read",
         ".bashrc",
         {{"file_path", "~/.bashrc"}},
         {".bashrc", "Fuera del repositorio: " + QDir::homePath() + "/.bashrc"}},
        {"a right-to-left override in the name",
         "Write",
         "lvt-abs-write-" + rlo + "txt.exe",
         {{"file_path", (parent_ + "/lvt-abs-write-" + rlo + "txt.exe").toStdString()}},
         {"lvt-abs-write-[U+202E]txt.exe",
          "Fuera del repositorio: " + parent_ + "/lvt-abs-write-[U+202E]txt.exe"}},
        {"a command names no file", "Bash", "ls ..", {{"command", "ls .."}}, {"ls .."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new card for each row, so no warning from the row before can be found in this one.
        PermissionCard card(model_);
        card.setPermission(&chat_, permission(c.tool, c.summary, c.input));
        QStringList expected{"Claude quiere usar " + c.tool};
        // The buttons close the list in this order; there is no "always" button between them
        // because no row gives allowAlways.
        expected << c.shown << "Rechazar"
                 << "Permitir";
        EXPECT_EQ(texts(card), expected);
        QWidget* warning = card.findChild<QWidget*>("claudeOutsideWarning");
        // shown always holds the summary, and a second entry only when a warning is expected.
        // "nota.txt" alone means size 1 and no warning widget; "FUERA-1.txt" has size 2 and needs
        // one.
        EXPECT_EQ(warning != nullptr, c.shown.size() > 1);
        if (warning) {
            // A screen reader must hear the same whole line that is drawn, with the path and its
            // spelled-out controls.
            EXPECT_EQ(warning->accessibleName(), c.shown.last());
        }
    }
}

// A git command that runs elsewhere than the repository's own folder says where, whole, and
// offers no "always" (the engine gives it none).
TEST_F(PermissionCardTest, ACardSaysWhereAGitCommandRunsElsewhere) {
    PermissionCard card(model_);
    ChatPermission p =
        permission("Bash", "git -C vendor/lib status", {{"command", "git -C vendor/lib status"}});
    // Set by hand, as the card does not work the folder out from the -C in the command. The folder
    // lies inside the repository, so this line is about where git runs and not about leaving the
    // repository.
    p.gitRunsIn = root_ + "/vendor/lib";
    card.setPermission(&chat_, p);
    const QString where = PermissionCard::kGitElsewhere + root_ + "/vendor/lib";
    EXPECT_EQ(texts(card), (QStringList{"Claude quiere usar Bash", "git -C vendor/lib status",
                                        where, "Rechazar", "Permitir"}));
    QWidget* warning = card.findChild<QWidget*>("claudeGitElsewhere");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->accessibleName(), where);
    // The two notices are separate widgets: running in a subfolder must not raise the outside
    // warning.
    EXPECT_EQ(card.findChild<QWidget*>("claudeOutsideWarning"), nullptr);

    // With gitRunsIn unset the notice must be absent, not merely empty.
    PermissionCard here(model_);
    here.setPermission(&chat_, permission("Bash", "git status", {{"command", "git status"}}));
    EXPECT_EQ(here.findChild<QWidget*>("claudeGitElsewhere"), nullptr);
}

// A shell command whose words lead out of the repository says where, as the engine tells it.
TEST_F(PermissionCardTest, ACardSaysWhereAShellCommandLeadsOut) {
    PermissionCard card(model_);
    // The input has a command and no path key, so the place shown can come only from outsidePath.
    // This permission also has an "always" text, which puts three buttons in the expected list.
    ChatPermission p = permission("Bash", "cat docs/k", {{"command", "cat docs/k"}},
                                  QStringLiteral("Permitir «cat docs/k» siempre en este chat"));
    p.outsidePath = parent_ + "/fuera/clave";
    card.setPermission(&chat_, p);
    const QString where = PermissionCard::kOutsideRepository + parent_ + "/fuera/clave";
    EXPECT_EQ(texts(card), (QStringList{"Claude quiere usar Bash", "cat docs/k", where, "Rechazar",
                                        "Permitir «cat docs/k» siempre en este chat", "Permitir"}));
    QWidget* warning = card.findChild<QWidget*>("claudeOutsideWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->accessibleName(), where);
}

// A shell command names every place it reaches outside the repository, each on a line of its
// own, then how many more there are; and each word whose place the engine cannot tell.
TEST_F(PermissionCardTest, ACardNamesEveryPlaceAShellCommandReaches) {
    // The override appears again inside an unknown word, as those words come from the command and
    // need the same spelling out as file names.
    const QString rlo = QStringLiteral("\u202E");
    const struct {
        const char* what;
        QStringList paths;
        // Both 0 and no value give no closing line; 1 takes the singular "1 lugar" and 7 the
        // plural "7 lugares".
        std::optional<qint64> more;
        QStringList unknown;
        QStringList shown;  // between the summary and the buttons
    } cases[] = {
        {"two places",
         {"/h/.ssh/id_ed25519", "/etc/hostname"},
         0,
         {},
         {"Fuera del repositorio: /h/.ssh/id_ed25519", "Fuera del repositorio: /etc/hostname"}},
        {"one more",
         {"/a"},
         1,
         {},
         {"Fuera del repositorio: /a", "y 1 lugar más fuera del repositorio"}},
        {"many more",
         {"/a", "/b"},
         7,
         {},
         {"Fuera del repositorio: /a", "Fuera del repositorio: /b",
          "y 7 lugares más fuera del repositorio"}},
        {"words of unknown place",
         {},
         std::nullopt,
         {"$OTRA/x", "\"$(dirname " + rlo + "x)\""},
         {"No se puede saber a qué lugar lleva: $OTRA/x",
          "No se puede saber a qué lugar lleva: \"$(dirname [U+202E]x)\""}},
        {"both",
         {"/proc/self/environ"},
         0,
         {"~otro/x"},
         {"Fuera del repositorio: /proc/self/environ",
          "No se puede saber a qué lugar lleva: ~otro/x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PermissionCard card(model_);
        ChatPermission p = permission("Bash", "orden", {{"command", "orden"}});
        // The first place is set in both fields. The expected list holds it once, so a card that
        // showed outsidePath and then all of outsidePaths would fail here.
        if (!c.paths.isEmpty()) p.outsidePath = c.paths.first();
        p.outsidePaths = c.paths;
        p.outsideMore = c.more;
        p.unknownPlaces = c.unknown;
        card.setPermission(&chat_, p);
        QStringList expected{"Claude quiere usar Bash", "orden"};
        expected << c.shown << "Rechazar"
                 << "Permitir";
        EXPECT_EQ(texts(card), expected);
        // Gathers the accessible names of the three kinds of notice in widget order. Comparing
        // them with shown checks the wording and also that places come first, then the count, then
        // the unknown words.
        QStringList spoken;
        for (QWidget* w : card.findChildren<QWidget*>())
            if (w->objectName() == "claudeOutsideWarning" ||
                w->objectName() == "claudeOutsideMore" || w->objectName() == "claudeUnknownPlace")
                spoken << w->accessibleName();
        EXPECT_EQ(spoken, c.shown);
    }
    // An engine that sends only the first place still has it shown.
    PermissionCard older(model_);
    ChatPermission p = permission("Bash", "cat docs/k", {{"command", "cat docs/k"}});
    // outsidePaths stays empty here, so the card has to fall back on the single outsidePath.
    p.outsidePath = QStringLiteral("/h/.ssh/k");
    older.setPermission(&chat_, p);
    EXPECT_EQ(texts(older),
              (QStringList{"Claude quiere usar Bash", "cat docs/k",
                           "Fuera del repositorio: /h/.ssh/k", "Rechazar", "Permitir"}));
}

// Puts the control in three texts the card takes from outside: the tool name, the summary and the
// "always" button. The button matters most, since its wording is what the user agrees to.
TEST_F(PermissionCardTest, NamesShowTheirDirectionControls) {
    PermissionCard card(model_);
    const QString rlo = QStringLiteral("\u202E");
    card.setPermission(&chat_,
                       permission("mcp__" + rlo + "evil", "a" + rlo + "b", {{"command", "x"}},
                                  "Permitir " + rlo + "exe.txt siempre en este chat"));
    EXPECT_EQ(texts(card),
              (QStringList{"Claude quiere usar mcp__[U+202E]evil", "a[U+202E]b", "Rechazar",
                           "Permitir [U+202E]exe.txt siempre en este chat", "Permitir"}));
}

// The card at about the widths the coding screen gives it in a 1100 × 720 window (400) and in a
// 1000 × 700 window at the largest text (320), and narrower: every text (a long path among them)
// and button whole and inside the card's box.
TEST_F(PermissionCardTest, ButtonsTakeRowsOfTheirOwnInsteadOfBeingCut) {
    const struct {
        double factor;
        // In logical pixels. The larger text gets the narrower widths too, so 1.5 at 240 is the
        // tightest fit of the four.
        int width;
    } sizes[] = {{1.0, 400}, {1.0, 300}, {1.5, 320}, {1.5, 240}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.factor) + " at " + std::to_string(size.width));
        // Set before the card is built, so its fonts and size hints start from this scale.
        TextScale::shared().setFactor(size.factor);
        // In a column of that width, as the pane holds it: the card cannot widen it.
        QWidget column;
        column.resize(size.width, 600);
        PermissionCard card(model_, &column);
        // Outside the repository, in a folder whose name is longer than a line.
        const QString file = parent_ + "/una-carpeta-con-un-nombre-larguísimo-para-el-panel/n.txt";
        card.setPermission(&chat_,
                           permission("Edit", "n.txt", {{"file_path", file.toStdString()}},
                                      QStringLiteral("Permitir Edit siempre en este chat")));
        ASSERT_NE(card.findChild<QWidget*>("claudeOutsideWarning"), nullptr);
        // A provisional height of 400 lets the layout settle at the right width first; only then
        // does heightForWidth give the height the wrapped texts need, and the second pass lays the
        // card out in exactly that.
        card.setGeometry(0, 0, size.width, 400);
        testing::showAndSettle(&column);
        card.setGeometry(0, 0, size.width, card.heightForWidth(size.width));
        testing::showAndSettle(&column);
        // A larger minimum would force a layout holding the card to grow wider than its column,
        // and the pane with it.
        EXPECT_LE(card.minimumSizeHint().width(), size.width);
        // The box the card draws: 12 in from its sides, 8 from its top.
        const QRect box = card.rect().adjusted(12, 8, -12, 0);
        const QList<QPushButton*> buttons = card.findChildren<QPushButton*>();
        // Edit comes with an "always" text, so the longest button is among those measured.
        ASSERT_EQ(buttons.size(), 3);
        for (QPushButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            // Buttons may sit in nested widgets, so the position is mapped to the card before it
            // is compared with the box.
            const QRect shown(button->mapTo(&card, QPoint(0, 0)), button->size());
            // At width 400 the box runs from x 12 to x 387, so a button ending at 388 or beyond
            // fails.
            EXPECT_TRUE(box.contains(shown));
            // A wrapping button may be narrower than its text on one line, so it is checked by the
            // height its actual width calls for. A plain button cannot break its text and needs
            // its full size hint.
            if (auto* wrapping = qobject_cast<WrappingButton*>(button)) {
                EXPECT_GE(button->width(), wrapping->minimumSizeHint().width());
                EXPECT_GE(button->height(), wrapping->heightForWidth(button->width()));
            } else {
                EXPECT_GE(button->width(), button->sizeHint().width());
                EXPECT_GE(button->height(), button->sizeHint().height());
            }
        }
        for (QLabel* label : card.findChildren<QLabel*>()) {
            // Labels without text take no part in what the user reads, and texts() skips them as
            // well.
            if (label->text().isEmpty()) continue;
            const QRect shown(label->mapTo(&card, QPoint(0, 0)), label->size());
            EXPECT_TRUE(box.contains(shown)) << label->text().toStdString();
            // A label that wraps needs a height that depends on the width it was given; for the
            // others the minimum hint is enough.
            const int need = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                        : label->minimumSizeHint().height();
            EXPECT_GE(label->height(), need) << label->text().toStdString();
        }
    }
    // The scale is a shared object and the last row leaves it at 1.5, which would change the
    // measures of tests that run later in the same process.
    TextScale::shared().setFactor(1.0);
}

// No target is given when the input names no path, is not JSON, or there is no repository to
// compare with; a caller must check the result before using it. The "path" key counts as well as
// "file_path", and the repository folder itself is inside, so "/r" against "/r" raises no warning
// even though no slash follows it.
TEST(PermissionTargets, NoneWithoutAPathOrARepository) {
    EXPECT_FALSE(permissionTarget(R"({"command":"ls"})", "/r"));
    EXPECT_FALSE(permissionTarget(R"({"file_path":""})", "/r"));
    EXPECT_FALSE(permissionTarget("not json", "/r"));
    EXPECT_FALSE(permissionTarget(R"({"file_path":"/etc/x"})", ""));
    const auto inside = permissionTarget(R"({"path":"/r/src"})", "/r");
    ASSERT_TRUE(inside);
    EXPECT_FALSE(inside->outsideRepository);
    const auto root = permissionTarget(R"({"path":"/r"})", "/r");
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->outsideRepository);
}

}  // namespace
}  // namespace lumvane::app
