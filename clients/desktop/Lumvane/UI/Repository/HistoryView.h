// The history screen: the open repository's recent commits as a painted list with the commit
// graph beside them, and the selected commit's detail: author, date, short hash, message, a
// merge mark, the changed files and the diff of the file last pressed. It reads the history the
// model already holds and asks the model only for a commit's detail and a file's diff.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

#include "Lumvane/Agent/HistoryModels.h"
#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"

class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;
class Avatar;
class Badge;
class DiffView;
class EmptyState;
class HeadingLabel;
class HistoryRows;

class HistoryView : public QWidget {
    Q_OBJECT

  public:
    explicit HistoryView(AppModel& model, QWidget* parent = nullptr);
    // As the main window builds it: the environment's model.
    explicit HistoryView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The badge labels of a commit's decorations, in order: the current branch without its
    // "HEAD -> ", tags without "tag: ", no head pointers.
    static QStringList refLabels(const QStringList& refs);
    // A badge's colour: violet for a name with a "/" (a remote's branch), blue otherwise.
    static QColor badgeColor(const QString& label);
    // The sentence a screen reader speaks for a row.
    static QString rowLabel(const GraphRow& row);
    // The uniform row height for a text-size factor.
    static int rowHeight(double factor);
    // A moment in Spanish (es_ES) whatever the process locale: long date, short time.
    static QString longDate(qint64 unixSeconds);

    // The two panes.
    QWidget* list() const { return listPane_; }
    QWidget* detailPane() const { return detailPane_; }

    // Selects a commit as a tap on its row does; the selected one again does nothing.
    void select(const QString& sha);
    // Opens a file of the shown detail as pressing its row does.
    void openFile(const QString& path);

    const std::optional<QString>& selected() const { return selected_; }
    const std::optional<CommitDetail>& detail() const { return detail_; }
    const std::optional<FileDiff>& fileDiff() const { return fileDiff_; }

    // What is shown, for tests.
    QListView* historyList() const { return historyList_; }
    HistoryRows* rows() const { return rows_; }
    EmptyState* emptyHistory() const { return emptyHistory_; }
    EmptyState* placeholder() const { return placeholder_; }
    QWidget* detailView() const { return detailView_; }
    QLabel* authorLabel() const { return author_; }
    QLabel* dateLabel() const { return date_; }
    QLabel* shaLabel() const { return sha_; }
    QLabel* messageLabel() const { return message_; }
    Badge* mergeBadge() const { return merge_; }
    HeadingLabel* filesHeading() const { return filesHeading_; }
    QListWidget* fileList() const { return files_; }
    DiffView* diffView() const { return diffView_; }

  signals:
    // After each change of what the detail pane shows.
    void detailChanged();
    void fileDiffChanged();

  private:
    void historyChanged();
    void loadMoreWhenNearTheEnd();
    void selectionMoved();
    QCoro::Task<void> loadDetail();
    void showDetail(std::optional<CommitDetail> detail);
    void showFileDiff(std::optional<FileDiff> diff);
    QCoro::Task<void> fetchFileDiff(QString sha, QString path);
    void fileActivated(QListWidgetItem* item);
    void applyFactor(double factor);

    AppModel& model_;
    std::optional<QString> selected_;
    std::optional<CommitDetail> detail_;
    std::optional<FileDiff> fileDiff_;
    // The file whose diff is wanted: a later answer for another one is dropped.
    std::optional<std::pair<QString, QString>> lastPressed_;
    bool restoring_ = false;

    QWidget* listPane_;
    QStackedWidget* listPages_;
    QListView* historyList_;
    HistoryRows* rows_;
    EmptyState* emptyHistory_;
    QWidget* detailPane_;
    QStackedWidget* detailPages_;
    EmptyState* placeholder_;
    QWidget* detailView_;
    QVBoxLayout* detailColumn_;
    Avatar* avatar_ = nullptr;
    QHBoxLayout* headerRow_;
    QLabel* author_;
    QLabel* date_;
    QLabel* sha_;
    QLabel* message_;
    Badge* merge_;
    HeadingLabel* filesHeading_;
    QListWidget* files_;
    DiffView* diffView_;
};

}  // namespace lumvane::app
