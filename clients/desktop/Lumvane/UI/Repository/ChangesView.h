// The changes screen: what changed in the open repository's working tree, a filter over it, the
// files ticked in or out of the next commit, the selected file's difference, discarding through
// the confirmation sheet, and the commit bar. Everything shown comes from the application model;
// every change goes through one of its operations.
#pragma once

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>
#include <optional>

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Parts/PlatformServices.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Repository/ChangeList.h"

class QHBoxLayout;
class QListView;
class QMenu;
class QSplitter;

namespace lumvane::app {

class AppModel;
class CommitBar;
class DiffView;
class EmptyState;
class HeadingLabel;
class SegmentedPicker;

class ChangesView : public QWidget {
    Q_OBJECT

  public:
    using Filter = ChangesFilter;

    // As the main window builds it: the model and the desktop's services of its environment.
    explicit ChangesView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    explicit ChangesView(AppModel& model, QWidget* parent = nullptr);
    ~ChangesView() override;

    // The file manager used by "Mostrar en el gestor de archivos"; the desktop's by default.
    void setPlatformServices(PlatformServices services);

    // ---- View state ----
    Filter filter() const;
    void setFilter(Filter filter);
    // The selected paths, in the order they were selected; a file leaving the status leaves it.
    QStringList selection() const { return selection_; }
    void setSelection(const QStringList& paths);
    const std::optional<FileDiff>& diff() const { return diff_; }
    QString message() const;
    void setMessage(const QString& message);

    // ---- Derived values ----
    // The files the list shows under the current filter, in the status's order.
    QList<FileChange> files() const;
    int stagedCount() const;
    // "Todos", "Modificados (n)", "Nuevos (n)".
    QString label(Filter filter) const;
    static QString kindText(const FileChange& file);
    // What the diff pane must show: path|staged|unstaged|head for one selected file, else "".
    QString selectionKey() const;

    // Shows the selected file's diff, dropping an answer that comes after the key changed.
    QCoro::Task<void> loadDiff();
    // Puts a loaded diff in the pane.
    void showDiff(std::optional<FileDiff> diff);
    // Refuses while Claude works in the repository; else previews the discard for the sheet.
    QCoro::Task<void> discardGuarded(QStringList paths);
    // What the context menu opened on a row acts on: the whole selection when the row is
    // selected, else that row alone; nothing over the empty part of the list.
    QStringList contextPaths(const QModelIndex& clicked) const;
    // The context menu for these paths (the caller shows it and owns it).
    QMenu* contextMenu(const QStringList& paths, QWidget* parent = nullptr);

    // ---- Parts ----
    QListView* fileList() const { return list_; }
    ChangeRows* rows() const { return rows_; }
    CommitBar* commitBar() const { return commitBar_; }
    DiffView* diffView() const { return diffView_; }
    HeadingLabel* header() const { return header_; }
    SegmentedPicker* filterPicker() const { return picker_; }
    EmptyState* emptyState() const { return empty_; }

  signals:
    void selectionChanged();

  private:
    void statusChanged();
    void rebuildPicker();
    // Selects the rows of `selection_` again after the rows were rebuilt, and puts the current
    // row back on `current` when it is still listed.
    void restoreListSelection(const QString& current = {});
    void listSelectionChanged();
    void reloadDiffIfKeyChanged();
    void showContextMenu(const QPoint& position);
    std::optional<FileChange> selectedFile() const;
    void updateEmptyState();

    AppModel& model_;
    PlatformServices services_;
    QStringList selection_;
    // The path of the list's current row (the one the keyboard is on), kept as it moves: the
    // rows cannot be read once the status they stand for has been replaced.
    QString currentPath_;
    std::optional<FileDiff> diff_;
    QString loadedKey_;
    bool restoring_ = false;
    QStringList pickerLabels_;

    HeadingLabel* header_;
    QWidget* leftPane_;
    QHBoxLayout* filterRow_;  // the filter and the menu of actions on every file
    SegmentedPicker* picker_ = nullptr;
    QListView* list_;
    ChangeRows* rows_;
    EmptyState* empty_;
    DiffView* diffView_;
    CommitBar* commitBar_;
    QSplitter* split_;
};

}  // namespace lumvane::app
