// The changed files as a list model over the application model's status, and the delegate that
// paints each row: checkbox, icon, name, folder line and kind badge. Rows are painted, never
// widgets, so a status of thousands of files costs only the rows on screen.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app {

class AppModel;

enum class ChangesFilter { All, Modified, New };

class ChangeRows : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        FolderRole,
        KindLetterRole,
        KindColorRole,
        KindTextRole,
        StagedRole,
        ConflictedRole,
        CheckboxTextRole,
    };

    ChangeRows(const AppModel& model, QObject* parent = nullptr);

    ChangesFilter filter() const { return filter_; }
    void setFilter(ChangesFilter filter);
    // Reads the status again (the rows are positions in it, never copies).
    void rebuild();

    const FileChange& file(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Checking a row asks for the file to go in or out of the commit; the status answers.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    void toggleRequested(const FileChange& file);

  private:
    const AppModel& model_;
    ChangesFilter filter_ = ChangesFilter::All;
    QList<int> shown_;  // positions in the status's files
};

class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    struct Geometry {
        QRect checkbox;
        QRect icon;
        QRect name;
        QRect folder;
        QRect badge;
    };

    explicit FileRowDelegate(QObject* parent = nullptr);

    static int rowHeight();
    // Where each part of a row goes; the folder line is empty for a file at the top.
    static Geometry geometry(const QRect& row, bool hasFolder, const QWidget* widget);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace lumvane::app
