// The coding screen's right column: the open repository's changed files, the selected file's
// diff under them and the sync bar at the foot, which also opens the commit-all sheet. It reads
// the model's state and acts only through the model's operations; its own state is the
// selection, the diff shown and the sheet.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/TaskCancellation.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"

class QLabel;
class QListView;
class QPushButton;

namespace lumvane::app {

class AppModel;
class CodeChangeRows;
class CodeSyncBar;
class CommitAllSheet;
class DiffView;
class HeadingLabel;

class CodeChangesColumn : public QWidget {
    Q_OBJECT

  public:
    CodeChangesColumn(const ViewEnvironment& environment, QWidget* parent = nullptr);
    ~CodeChangesColumn() override;

    // ---- View state ----
    // The selected file's path; kept when the file leaves the list.
    const std::optional<QString>& selected() const { return selected_; }
    void setSelected(std::optional<QString> path);
    const std::optional<FileDiff>& diff() const { return diff_; }
    // The open commit-all sheet; null when none is shown.
    CommitAllSheet* commitSheet() const { return sheet_; }
    bool showCommit() const { return sheet_ != nullptr; }

    // ---- Derived values ----
    // "selected|head|files|refresh": the diff shown belongs to this key. `refresh` counts the
    // status readings, so a file Claude keeps editing reloads once per status refresh even
    // when neither the head nor the number of files changes.
    static QString diffKey(const std::optional<QString>& selected,
                           const std::optional<RepoStatus>& status, quint64 refresh);
    QString diffKey() const;
    static QString headerText(int files);

    // ---- Actions ----
    // Opens a new commit-all sheet with an empty message (or brings the open one forward).
    void openCommitSheet();

    // ---- Parts ----
    HeadingLabel* header() const { return header_; }
    QPushButton* goToChangesButton() const { return goToChanges_; }
    QListView* fileList() const { return list_; }
    CodeChangeRows* rows() const { return rows_; }
    QLabel* emptyLabel() const { return empty_; }
    DiffView* diffView() const { return diffView_; }
    CodeSyncBar* syncBar() const { return bar_; }

  signals:
    void selectedChanged();

  private:
    friend class CodeChangesColumnTasks;

    void statusChanged();
    void restoreListSelection();
    void reloadDiffIfKeyChanged();
    void showDiff(std::optional<FileDiff> diff);

    AppModel& model_;
    std::optional<QString> selected_;
    std::optional<FileDiff> diff_;
    quint64 statusReadings_ = 0;
    QString loadedKey_;
    TaskCancellation diffLoad_;
    bool restoring_ = false;
    QPointer<CommitAllSheet> sheet_;

    HeadingLabel* header_;
    QPushButton* goToChanges_;
    QListView* list_;
    CodeChangeRows* rows_;
    QLabel* empty_;
    DiffView* diffView_;
    CodeSyncBar* bar_;
};

}  // namespace lumvane::app
