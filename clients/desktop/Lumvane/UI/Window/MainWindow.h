// The app's window: the sidebar and the detail pane side by side, the repository toolbar, the
// progress banner along the bottom, the model's sheets and its one error alert, and the
// refreshes on activation and every 30 s. Every window shows the same model.
#pragma once

#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Window/CloneSheet.h"
#include "Lumvane/UI/Window/ErrorAlert.h"
#include "Lumvane/UI/Window/LockRemoval.h"
#include "Lumvane/UI/Window/PreviewSheet.h"
#include "Lumvane/UI/Window/Screens.h"

#include <qcoro/qcorotask.h>

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>
#include <tuple>

#include <QDialog>

class QLabel;
class QShortcut;
class QSplitter;
class QToolBar;

namespace lumvane::app {

class FocusKeeper;

class AppActivity;
class AppMenus;
class BackupNotice;
class ProgressBanner;
class RepoToolbar;
class Sidebar;

struct WindowOptions {
    // How long the window waits between status refreshes.
    std::chrono::milliseconds statusPeriod{std::chrono::seconds(30)};
    // How old a lock file in an error must be before the alert offers to remove it.
    std::chrono::seconds lockOfferAge{kLockOfferAge};
};

// The detail pane: whatever screen is shown, over the window background colour.
class DetailPane : public QWidget {
    Q_OBJECT

  public:
    explicit DetailPane(QWidget* parent);

    QWidget* content() const { return content_; }
    void setContent(QWidget* content);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Qt moves the focus on from a control that is disabled or hidden under it through here:
    // the keyboard stays on the screen instead of jumping to the sidebar.
    bool focusNextPrevChild(bool next) override;

  private:
    QWidget* content_ = nullptr;
    FocusKeeper* keeper_;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    MainWindow(ViewEnvironment environment, AppActivity& activity, WindowOptions options = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    AppModel& model() const { return environment_.model; }
    // What the coding screen is given: the same holder whichever screen shows.
    const ViewEnvironment& environment() const { return environment_; }
    Sidebar* sidebar() const { return sidebar_; }
    QSplitter* splitter() const { return splitter_; }
    DetailPane* detailPane() const { return detail_; }
    DetailScreen detailScreen() const { return shown_; }
    QToolBar* repositoryToolBar() const { return toolBar_; }
    ProgressBanner* banner() const { return banner_; }
    // Where the last discard's copy is; hidden until a discard made one.
    BackupNotice* backupNotice() const { return backupNotice_; }
    AppMenus* menus() const { return menus_; }

    // The dialogs shown now; none when closed.
    ErrorAlert* alert() const { return alert_; }
    // Asked before a lock file is removed.
    LockRemovalConfirmation* lockRemoval() const { return lockRemoval_; }
    // Says a lock file is gone when the action that met it could not run again by itself.
    QMessageBox* lockRemovedNote() const { return lockRemoved_; }
    PreviewSheet* previewSheet() const { return preview_; }
    CloneSheet* cloneSheet() const { return clone_; }
    QDialog* publishSheet() const { return publish_; }
    AIAnswerSheet* answerSheet() const { return answer_; }

    // The AI explanation waiting to be shown in this window.
    const std::optional<QString>& aiAnswer() const { return aiAnswer_; }
    void setAiAnswer(std::optional<QString> answer);

    // Raises the accessibility announcement of `text` on this window.
    void postAnnouncement(const QString& text);

  signals:
    void newWindowRequested();
    void quitRequested();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void updateDetail();
    void followScreen();
    // Puts the keyboard focus on the first control of the screen shown.
    void focusDetail();
    // Moves the keyboard to the screen once a repository just opened has its real screen.
    void followOpenedFocus();
    QWidget* makeStartupErrorScreen(const QString& error);
    void updateTitle();
    void followPending();
    void followClone();
    void followPublish();
    void followError();
    void confirmLockRemoval(BlockingLock lock, const QList<BusyProcess>& processes);
    void noteLockRemoved();
    void statusTick();

    static QCoro::Task<void> start(QPointer<MainWindow> window);
    static QCoro::Task<void> retry(QPointer<MainWindow> window);
    static QCoro::Task<void> explain(QPointer<MainWindow> window, AgentError error);
    static QCoro::Task<void> removeLock(QPointer<MainWindow> window, BlockingLock lock);
    static QCoro::Task<void> refreshOnActivation(AppModel* model);
    static QCoro::Task<void> refreshStatus(QPointer<MainWindow> window);

    ViewEnvironment environment_;
    // Kept for the window's life and never written to disk.
    ChatDraft* chatDraft_;
    AppActivity& activity_;
    WindowOptions options_;
    bool started_ = false;

    QSplitter* splitter_;
    Sidebar* sidebar_;
    DetailPane* detail_;
    QToolBar* toolBar_;
    ProgressBanner* banner_;
    BackupNotice* backupNotice_;
    AppMenus* menus_;
    QLabel* announcement_;
    // Escape leaves the settings for the screen they were opened from.
    QShortcut* leaveSettings_;
    Screen screenBeforeSettings_ = Screen::Home;
    QTimer statusTimer_;

    DetailScreen shown_ = DetailScreen::Welcome;
    // What the shown screen was built for: rebuilt when any of it changes.
    std::optional<std::tuple<DetailScreen, QString, QString, bool>> shownKey_;
    bool focusOnOpenedScreen_ = false;

    QPointer<ErrorAlert> alert_;
    QPointer<LockRemovalConfirmation> lockRemoval_;
    QPointer<QMessageBox> lockRemoved_;
    QPointer<PreviewSheet> preview_;
    QPointer<CloneSheet> clone_;
    QPointer<QDialog> publish_;
    QPointer<AIAnswerSheet> answer_;
    std::optional<QString> aiAnswer_;
};

}  // namespace lumvane::app
