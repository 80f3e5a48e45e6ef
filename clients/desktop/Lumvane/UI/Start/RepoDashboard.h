// The start screen while repositories are remembered: a greeting, how many need attention,
// the open, clone and create buttons, and a grid of one card per recent repository followed by
// the add card. It loads the repositories' summaries and the user's first name.
#pragma once

#include "Lumvane/TaskCancellation.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <optional>

class QLabel;

namespace lumvane::app {

class RepoCard;

// Cells in as many equal columns of at least `minimumColumn` as fit, rows of the tallest cell.
class AdaptiveGridLayout : public QLayout {
  public:
    AdaptiveGridLayout(int minimumColumn, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    int minimumColumn() const { return minimumColumn_; }
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

  private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int minimumColumn_;
    int spacing_;
};

// The last cell: a dashed outline whose menu opens, clones or creates a repository.
class AddRepoCard : public QToolButton {
    Q_OBJECT

  public:
    AddRepoCard(const ViewEnvironment& environment, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class RepoDashboard : public QScrollArea {
    Q_OBJECT

  public:
    using Clock = std::function<QDateTime()>;
    RepoDashboard(const ViewEnvironment& environment, QWidget* parent = nullptr,
                  Clock clock = &QDateTime::currentDateTime);
    ~RepoDashboard() override;

    QString greetingText() const;
    QString attentionLine() const;
    std::optional<QString> firstName() const { return firstName_; }
    AdaptiveGridLayout* grid() const { return grid_; }
    QList<RepoCard*> cards() const { return cards_; }
    AddRepoCard* addCard() const { return addCard_; }
    // How many times the summaries have been asked for.
    int summaryLoads() const { return summaryLoads_; }

  private:
    void rebuildCards();
    void restartSummaries();
    void updateHeader();
    QCoro::Task<void> loadFirstName();

    ViewEnvironment environment_;
    AppModel& model_;
    Clock clock_;
    std::optional<QString> firstName_;
    QLabel* greeting_;
    QLabel* attention_;
    QWidget* gridHost_;
    AdaptiveGridLayout* grid_;
    QList<RepoCard*> cards_;
    AddRepoCard* addCard_;
    QStringList summaryIds_;
    TaskCancellation summaries_;
    int summaryLoads_ = 0;
};

}  // namespace lumvane::app
