/*
 * Lets a list view be worked by keyboard and by assistive technology, with both ending in the same
 * toggle call on the model. Qt asks the installed factory for the list's accessible object, which
 * in turn asks the view for one object per row. The view makes those row objects on demand and
 * remembers them by row number, while Qt's accessibility cache owns them. Since a row object knows
 * nothing but its position, the view throws them all away when rows are inserted, removed, moved
 * or reset.
 */
#include "Lumvane/UI/Repository/ChangeListView.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <mutex>

namespace lumvane::app {
namespace {

bool checkable(const QModelIndex& index) {
    return index.isValid() && index.flags().testFlag(Qt::ItemIsUserCheckable);
}

// A missing value converts to 0, which is Qt::Unchecked, and a partial state also counts as not
// checked.
bool checked(const QModelIndex& index) {
    return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// One file row: a checkable list item whose one action is the box's.
class ChangeRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    ChangeRowAccessible(ChangeListView* view, int row) : view_(view), row_(row) {}

    // A client may still hold this object after the view is gone or the list has shrunk. With 5
    // rows left, row 5 is already out, since 5 < 5 fails.
    bool isValid() const override {
        return view_ && view_->model() && row_ < view_->model()->rowCount();
    }
    // A row has no QObject behind it, so Qt cannot look it up by object; that is why the view
    // registers it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name:
                return index().data(Qt::AccessibleTextRole).toString();
            case QAccessible::Description:
                return index().data(Qt::AccessibleDescriptionRole).toString();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    // The view gives the area in viewport coordinates, while accessibility works in screen
    // coordinates. With the viewport's corner at (100, 200) on screen, a row at (0, 80) is
    // reported at (100, 280).
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect area = view_->visualRect(index());
        return {view_->viewport()->mapToGlobal(area.topLeft()), area.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QModelIndex at = index();
        s.selectable = true;
        s.focusable = true;
        s.multiSelectable = true;
        s.selected = view_->selectionModel()->isSelected(at);
        // Being the current row is not enough: the list keeps a current row while the focus is
        // elsewhere.
        s.focused = view_->hasFocus() && view_->currentIndex() == at;
        s.active = s.focused;
        s.checkable = checkable(at);
        // Tied to checkable, so that a row without a box is not reported as ticked.
        s.checked = s.checkable && checked(at);
        if (!view_->isVisible()) s.invisible = true;
        // Rows scrolled out of view stay in the tree and remain valid; they are just marked. In a
        // viewport 200 high, a row starting at y 240 does not intersect it.
        if (!view_->viewport()->rect().intersects(view_->visualRect(at))) s.offscreen = true;
        return s;
    }

    // The cast matters: the action base lies at another address within the object, and a plain
    // conversion of this to void* would lose that offset.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !checkable(index())) return {};
        return {toggleAction()};
    }
    // No check for a box is needed here, because toggleRow refuses a row without one.
    void doAction(const QString& action) override {
        if (isValid() && action == toggleAction()) view_->toggleRow(row_);
    }
    // Has to match the key that ChangeListView::keyPressEvent handles.
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == toggleAction()) return {QStringLiteral("Space")};
        return {};
    }

    const ChangeListView* view() const { return view_.data(); }
    int row() const { return row_; }

  private:
    // Call it only after isValid(), as it uses the view and its model unchecked.
    QModelIndex index() const { return view_->model()->index(row_, 0); }

    QPointer<ChangeListView> view_;
    // Never updated when rows shift; forgetRows discards the object instead.
    int row_;
};

// The list: its children are the rows, nothing else.
class ChangeListAccessible : public QAccessibleWidget {
  public:
    explicit ChangeListAccessible(ChangeListView* view)
        : QAccessibleWidget(view, QAccessible::List) {}

    // The base class would count child widgets such as the viewport, so the count comes from the
    // model, and is 0 without one.
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int at) const override {
        // The range is checked here because rowInterface would make and keep an object for
        // whatever number it is given.
        if (at < 0 || at >= childCount()) return nullptr;
        return view()->rowInterface(at);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return view()->rowOf(child);
    }
    // The inverse of a row's rect(): screen coordinates go back to the viewport's. A point below
    // the last row gives an invalid index, hence no child.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        if (!view()->hasFocus() || !current.isValid()) return nullptr;
        return child(current.row());
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        return s;
    }

  private:
    ChangeListView* view() const { return static_cast<ChangeListView*>(widget()); }
};

// Qt offers objects of other classes here too; null leaves them to other factories or to Qt's
// default.
QAccessibleInterface* changeListFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<ChangeListView*>(object)) return new ChangeListAccessible(view);
    return nullptr;
}

}  // namespace

ChangeListView::ChangeListView(QWidget* parent) : QListView(parent) {
    // Factories are registered for the whole process, so one registration serves however many
    // views are built.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(changeListFactory); });
}

// The row objects belong to Qt's accessibility cache, not to the view, and would stay registered
// after it.
ChangeListView::~ChangeListView() {
    forgetRows();
}

// Objects made for the old model's rows go before the new model comes in, as the same row numbers
// would then mean other files.
void ChangeListView::setModel(QAbstractItemModel* model) {
    forgetRows();
    QListView::setModel(model);
    if (!model) return;
    // Row objects stand for positions: any change of the rows makes new ones.
    connect(model, &QAbstractItemModel::modelReset, this, &ChangeListView::forgetRows);
    // dataChanged is not among these signals: a row object reads its text and state from the model
    // at each query, so changed data alone does not make it stale.
    connect(model, &QAbstractItemModel::layoutChanged, this, &ChangeListView::forgetRows);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ChangeListView::forgetRows);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ChangeListView::forgetRows);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ChangeListView::forgetRows);
}

// An out-of-range row yields an invalid index, which checkable turns down. The result is setData's
// own, so the caller learns whether the model took the request.
bool ChangeListView::toggleRow(int row) {
    if (!model()) return false;
    const QModelIndex index = model()->index(row, 0);
    if (!checkable(index)) return false;
    return model()->setData(index, checked(index) ? Qt::Unchecked : Qt::Checked,
                            Qt::CheckStateRole);
}

QAccessibleInterface* ChangeListView::rowInterface(int row) {
    if (const auto found = rows_.constFind(row); found != rows_.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* made = new ChangeRowAccessible(this, row);
    // From here the cache owns the object; the view keeps the id, and must delete through it, not
    // through the pointer.
    rows_.insert(row, QAccessible::registerAccessibleInterface(made));
    return made;
}

// The argument can be an interface of another kind or a row of another list; both give -1, as null
// does.
int ChangeListView::rowOf(const QAccessibleInterface* row) const {
    const auto* ours = dynamic_cast<const ChangeRowAccessible*>(row);
    return ours && ours->view() == this ? ours->row() : -1;
}

void ChangeListView::keyPressEvent(QKeyEvent* event) {
    // Space on the current row works its box, as a click on the box does. A row reached by Tab
    // (or Ctrl and an arrow) is current but not yet selected: it joins the selection, as Qt's
    // own Space would have it, and is ticked at once.
    const bool space = event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
    const QModelIndex current = currentIndex();
    if (space && event->modifiers() == Qt::NoModifier && selectionModel() && checkable(current)) {
        // Select adds this row and leaves the others selected.
        if (!selectionModel()->isSelected(current))
            selectionModel()->select(current, QItemSelectionModel::Select);
        // When the model refuses, the key goes on to QListView as if it had not been handled here.
        if (toggleRow(current.row())) {
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// The map is emptied before the deletions, so rows_ never holds the id of an object already
// deleted.
void ChangeListView::forgetRows() {
    const QHash<int, QAccessible::Id> rows = std::exchange(rows_, {});
    for (const QAccessible::Id id : rows) QAccessible::deleteAccessibleInterface(id);
}

}  // namespace lumvane::app
