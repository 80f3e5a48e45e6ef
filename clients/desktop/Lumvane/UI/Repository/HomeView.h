// The repository's home: who it is, three counters, the latest changed files and commits, the
// quick actions, the AI card and, during a merge, the way to the conflicts.
#pragma once

#include "Lumvane/Agent/HistoryModels.h"
#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/PlatformServices.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;
class AskAISheet;
class NewBranchSheet;
class SymbolView;

// One counter: a symbol, the number over its title, on a card; pressing it changes screen.
class StatCard : public QAbstractButton {
    Q_OBJECT

  public:
    StatCard(const QString& symbol, const QString& value, const QString& title, const QColor& color,
             QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The label and colour of a changed file's badge.
struct ChangeBadge {
    QString label;
    QColor color;

    static ChangeBadge of(const FileChange& change);
};

class HomeView : public QWidget {
    Q_OBJECT

  public:
    HomeView(AppModel& model, PlatformServices services, QWidget* parent = nullptr);
    // As the main window builds it.
    explicit HomeView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    bool showNewBranch() const { return newBranch_ != nullptr; }
    void setShowNewBranch(bool show);
    bool showAI() const { return askAI_ != nullptr; }
    void setShowAI(bool show);
    NewBranchSheet* newBranchSheet() const { return newBranch_; }
    AskAISheet* askAISheet() const { return askAI_; }

    // The current branch's newest `count` commits: first parents from the row marked as HEAD
    // ("HEAD -> " and its branch, or "HEAD" alone). Nothing when that row is not among `rows`,
    // or when a first parent needed is not (a later page holds it).
    static std::optional<QList<GraphRow>> currentBranchCommits(const QList<GraphRow>& rows,
                                                               int count);

    QLabel* pathLabel() const { return path_; }
    SymbolView* folderSymbol() const { return folder_; }
    QWidget* rightColumn() const { return right_; }

  protected:
    // The cards take their colours from the palette when built: another appearance builds them
    // again.
    void changeEvent(QEvent* event) override;

  private:
    static QCoro::Task<void> loadHeadRows(QPointer<HomeView> view, QString head);
    // The commits the "Últimos commits" card lists; nothing while HEAD's are being read.
    std::optional<QList<GraphRow>> shownCommits();
    void rebuild();
    QWidget* header();
    QWidget* counters();
    QWidget* recentChanges();
    QWidget* lastCommits();
    QWidget* quickActions();
    QWidget* aiCard();
    QWidget* mergeWarning();

    AppModel& model_;
    PlatformServices services_;
    QVBoxLayout* column_ = nullptr;
    QLabel* path_ = nullptr;
    SymbolView* folder_ = nullptr;
    QWidget* right_ = nullptr;
    QPointer<NewBranchSheet> newBranch_;
    QPointer<AskAISheet> askAI_;
    // HEAD's commits read from the engine when the loaded history does not reach them, for the
    // head they were read at; the head being read.
    std::optional<std::pair<QString, QList<GraphRow>>> headRows_;
    std::optional<QString> headLoading_;
};

}  // namespace lumvane::app
