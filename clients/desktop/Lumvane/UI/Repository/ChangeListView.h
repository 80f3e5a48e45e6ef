// The list of changed files as the keyboard and assistive technology use it: Space on the current
// row and each row's accessible action include or exclude the file, as its painted box does.
#pragma once

#include <QAccessible>
#include <QHash>
#include <QListView>

namespace lumvane::app {

class ChangeListView : public QListView {
    Q_OBJECT

  public:
    explicit ChangeListView(QWidget* parent = nullptr);
    ~ChangeListView() override;

    void setModel(QAbstractItemModel* model) override;

    // Includes or excludes the file of a row, as a click on its box does; false for a row
    // without a box (a conflicted file).
    bool toggleRow(int row);

    // The accessible object of a row, made on first use and kept until the rows change.
    QAccessibleInterface* rowInterface(int row);
    int rowOf(const QAccessibleInterface* row) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void forgetRows();

    QHash<int, QAccessible::Id> rows_;
};

}  // namespace lumvane::app
