// The repository's home: who it is, three counters, the latest changed files and commits, the
// quick actions, the AI card and, during a merge, the way to the conflicts.
#pragma once

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"
#include "Lumvane/UI/Shell/AISheets.h"
#include "Lumvane/UI/Shell/PlatformServices.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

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

    QLabel* pathLabel() const { return path_; }
    SymbolView* folderSymbol() const { return folder_; }
    QWidget* rightColumn() const { return right_; }

  private:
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
    QVBoxLayout* column_;
    QLabel* path_ = nullptr;
    SymbolView* folder_ = nullptr;
    QWidget* right_ = nullptr;
    QPointer<NewBranchSheet> newBranch_;
    QPointer<AskAISheet> askAI_;
};

}  // namespace lumvane::app
