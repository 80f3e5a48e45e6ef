// Tooltips built from outside text, hovered offscreen as a pointer would: each shows the text as
// written, and an <img> in it never makes the app open the file it names. The file is a FIFO,
// so an opening is seen (and answered at once) instead of blocking the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <functional>
#include <thread>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Code/ChatListModel.h"
#include "Lumvane/UI/Code/CodeChangeRows.h"
#include "Lumvane/UI/Code/ComposerControls.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Repository/BranchesView.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "Lumvane/UI/Start/RepoCard.h"
#include "Lumvane/UI/Window/Sidebar.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"

namespace lumvane::app {
namespace {

// A FIFO that counts how often it is opened. A thread keeps opening it for writing, which
// succeeds only once a reader opens it, and closes it at once: a reader sees an empty file.
class FifoWatch {
  public:
    explicit FifoWatch(const QString& path) : path_(QFile::encodeName(path).toStdString()) {
        created_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (created_) thread_ = std::thread([this] { answer(); });
    }
    ~FifoWatch() {
        if (!created_) return;
        stop_ = true;
        // Our own reader lets the thread's last opening through.
        const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (reader >= 0) ::close(reader);
    }
    bool created() const { return created_; }
    int opens() const { return opens_; }

  private:
    void answer() {
        while (true) {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            if (stop_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd >= 0) {
                ++opens_;
                ::close(fd);
                // Until the reader closes its end a new opening would succeed at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    std::string path_;
    bool created_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> opens_{0};
    std::thread thread_;
};

// What a tooltip shows: QToolTip reads a text that looks like markup as rich text.
QString shownAs(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Hovers `target` at `at`, as the pointer resting there does, and reads the tooltip shown.
QString hover(QWidget* target, QPoint at) {
    QToolTip::hideText();
    QCoreApplication::processEvents();
    QHelpEvent event(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    const QString shown = QToolTip::isVisible() ? shownAs(QToolTip::text()) : QString();
    QToolTip::hideText();
    QCoreApplication::processEvents();
    return shown;
}

QString hoverRow(QListView& view, const QModelIndex& index) {
    view.resize(400, 300);
    testing::showAndSettle(&view);
    return hover(view.viewport(), view.visualRect(index).center());
}

TEST(PlainToolTips, OutsideTextShowsAsWrittenAndNamesNoFileToOpen) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    FifoWatch fifo(temp.filePath("lv-fifo"));
    ASSERT_TRUE(fifo.created());
    // A relative <img> is looked up from the working folder: a file name can name the FIFO.
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    const QString img = QStringLiteral("<img src=lv-fifo>");
    const QString absoluteImg = QStringLiteral("<img src=\"%1\">").arg(temp.filePath("lv-fifo"));
    // Git allows no space in a branch's name, but a no-break space, which Qt's markup takes for
    // one.
    const QString nbspImg = QStringLiteral("<img\u00A0src=lv-fifo>");

    AppModel model;
    AppModelTestAccess access(model);
    testing::Recorded recorded;
    const ViewEnvironment environment{model, testing::recordingServices(recorded)};

    const struct {
        const char* what;
        QString expected;
        std::function<QString()> hover;
    } cases[] = {
        {"a repository card's path", "/home/ana/" + absoluteImg,
         [&] {
             RepoCard card(environment,
                           RecentRepo{"r1", "proyecto", "/home/ana/" + absoluteImg, 0, true});
             card.resize(320, 160);
             testing::showAndSettle(&card);
             return hover(card.face(), card.face()->rect().center());
         }},
        {"a missing repository's card", "No se encuentra: /srv/" + img,
         [&] {
             RepoCard card(environment, RecentRepo{"r2", "viejo", "/srv/" + img, 0, false});
             card.resize(320, 160);
             testing::showAndSettle(&card);
             return hover(card.face(), card.face()->rect().center());
         }},
        {"a sidebar row's path", "/home/ana/" + img,
         [&] {
             RecentRepoRow row(model, RecentRepo{"r3", "proyecto", "/home/ana/" + img, 0, true},
                               environment.services, nullptr);
             row.resize(240, 30);
             testing::showAndSettle(&row);
             return hover(row.openButton(), row.openButton()->rect().center());
         }},
        {"a specialist's description in the menu", img + " Revisa el código & más",
         [&] {
             MenuPicker picker(QStringLiteral("Especialista"),
                               {{QStringLiteral("Claude"), QString(), {}},
                                {QStringLiteral("revisor"), QStringLiteral("revisor"),
                                 img + " Revisa el código & más"}},
                               QString(), true);
             testing::showAndSettle(&picker);
             QMenu* menu = picker.menu();
             menu->popup(picker.mapToGlobal(QPoint(0, picker.height())));
             QCoreApplication::processEvents();
             const QRect item = menu->actionGeometry(menu->actions().at(1));
             const QString shown = hover(menu, item.center());
             menu->hide();
             return shown;
         }},
        {"an attachment's remove button", "Quitar " + img,
         [&] {
             AttachmentChip chip(QUrl::fromLocalFile(temp.filePath(img)));
             testing::showAndSettle(&chip);
             return hover(chip.removeButton(), chip.removeButton()->rect().center());
         }},
        {"an attachment's path", temp.filePath(img),
         [&] {
             AttachmentChip chip(QUrl::fromLocalFile(temp.filePath(img)));
             testing::showAndSettle(&chip);
             return hover(&chip, QPoint(4, chip.height() / 2));
         }},
        {"a remote that answered with markup", img + " Could not resolve host",
         [&] {
             const std::optional<std::optional<RemoteCheck>> check{
                 RemoteCheck{false, QStringLiteral("NETWORK"), img + " Could not resolve host"}};
             ConnectionBadge badge(check);
             testing::showAndSettle(&badge);
             return hover(&badge, badge.rect().center());
         }},
        {"an earlier chat's title with an ampersand", "Tom & Jerry",
         [&] {
             ChatListModel rows(model.claude(), QStringLiteral("r1"));
             rows.setSessions({ClaudeSession{"s1", "Tom & Jerry", "", {}, {}}});
             QListView view;
             view.setModel(&rows);
             for (int row = 0; row < rows.rowCount(); ++row)
                 if (rows.index(row).data().toString() == "Tom & Jerry")
                     return hoverRow(view, rows.index(row));
             return QStringLiteral("(no row)");
         }},
        {"an earlier chat's title with an image", img + " hola",
         [&] {
             ChatListModel rows(model.claude(), QStringLiteral("r1"));
             rows.setSessions({ClaudeSession{"s1", img + " hola", "", {}, {}}});
             QListView view;
             view.setModel(&rows);
             for (int row = 0; row < rows.rowCount(); ++row)
                 if (rows.index(row).data().toString() == img + " hola")
                     return hoverRow(view, rows.index(row));
             return QStringLiteral("(no row)");
         }},
        // Shown as written; in a tooltip a no-break space reads as any space.
        {"a branch's tracking numbers, its upstream named with a no-break space",
         "0 commit(s) por subir, 0 por descargar respecto a origin/x<img "
         "src=lv-fifo><b>NEGRITA</b>",
         [&] {
             Branch branch;
             branch.name = QStringLiteral("x");
             branch.upstream = "origin/x" + nbspImg + "<b>NEGRITA</b>";
             BranchRow row(model, branch);
             testing::showAndSettle(&row);
             return hover(row.tracking(), row.tracking()->rect().center());
         }},
        {"a long branch name shortened in its row", "rama-" + QString(120, u'n') + img,
         [&] {
             Branch branch;
             branch.name = "rama-" + QString(120, u'n') + img;
             BranchRow row(model, branch);
             row.resize(400, 60);
             testing::showAndSettle(&row);
             return hover(row.nameLabel(), row.nameLabel()->rect().center());
         }},
        {"a changed file beside the chat", "src/" + img,
         [&] {
             RepoStatus status;
             status.files = {FileChange{"src/" + img, {}, {}, ChangeKind::Modified, false}};
             access.setStatus(status);
             CodeChangeRows rows(model);
             QListView view;
             view.setModel(&rows);
             return hoverRow(view, rows.index(0));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = fifo.opens();
        EXPECT_EQ(c.hover(), c.expected);
        EXPECT_EQ(fifo.opens(), before) << "the tooltip opened the file its <img> names";
    }
    QDir::setCurrent(previousFolder);
}

}  // namespace
}  // namespace lumvane::app
