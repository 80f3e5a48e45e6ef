// The sync screen: how the current branch stands against its server, the remotes with a live
// connection check each, pull, push and fetch, and adding a remote.
#pragma once

#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Repository/AddRemoteSheet.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace lumvane::app {

class AddRemoteSheet;
class AppModel;
class BigButton;
class SymbolView;

// A remote's connection as last checked: nothing, checking, connected, or why not.
class ConnectionBadge : public QWidget {
    Q_OBJECT

  public:
    // The outer none: never checked; the inner none: a check is running. A remote in a folder
    // of this machine that cannot be reached is missing, not offline.
    explicit ConnectionBadge(const std::optional<std::optional<RemoteCheck>>& check,
                             QWidget* parent = nullptr, bool localFolder = false);

    // A remote address that names a folder of this machine: a path or a file:// address.
    static bool isLocalFolder(const QString& address);

    // Empty when there is nothing to show.
    QString text() const { return text_; }
    QString symbol() const { return symbol_; }
    QColor color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QString symbol_;
    QColor color_;
};

// What the status card says for a status (none before the first one arrives).
struct SyncCardState {
    QString symbol;
    QColor color;  // invalid: the secondary colour
    QString title;
    QString detail;

    // The help never sends the user to Pull or Push while that button cannot be used. After a
    // push the remote refused for commits the branch lacks (`pushRefused`), commits to push are
    // no longer "ready to send": the card says what the refusal said.
    static SyncCardState of(const std::optional<RepoStatus>& status, bool canPull = true,
                            bool canPush = true, bool pushRefused = false);
};

class SyncView : public QWidget {
    Q_OBJECT

  public:
    explicit SyncView(AppModel& model, QWidget* parent = nullptr);
    // As the main window builds it.
    explicit SyncView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    ~SyncView() override;

    bool showAdd() const { return addSheet_ != nullptr; }
    void setShowAdd(bool show);
    AddRemoteSheet* addRemoteSheet() const { return addSheet_; }

    QLabel* statusTitle() const { return statusTitle_; }
    QLabel* statusDetail() const { return statusDetail_; }
    SymbolView* statusSymbol() const { return statusSymbol_; }
    BigButton* pullButton() const { return pull_; }
    BigButton* pushButton() const { return push_; }
    BigButton* fetchButton() const { return fetch_; }
    // The action row's "Añadir remoto…"; null without remotes.
    QPushButton* addRemoteButton() const { return addInRow_; }
    // The no-remote card; null while there are remotes.
    QWidget* noRemoteCard() const { return noRemote_; }

    // Whether a remote's row shows "Vinculado" for the upstream (remote name and "/").
    static bool isLinked(const QString& remote, const std::optional<QString>& upstream);

  private:
    void rebuildRemotes();
    void followStatus();
    void followActions();
    void checkWhenNamesChange();

    AppModel& model_;
    QVBoxLayout* remotesColumn_;
    QWidget* noRemote_ = nullptr;
    QWidget* statusCard_;
    SymbolView* statusSymbol_;
    QLabel* statusTitle_;
    QLabel* statusDetail_;
    QWidget* actionRow_;
    BigButton* pull_;
    BigButton* push_;
    BigButton* fetch_;
    QPushButton* addInRow_;
    QPointer<AddRemoteSheet> addSheet_;
    std::optional<QStringList> checkedNames_;
    // Shared with the running check, which ends quietly once the screen has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumvane::app
