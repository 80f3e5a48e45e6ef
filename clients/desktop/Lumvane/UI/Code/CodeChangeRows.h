// The changed files of the open repository as the coding screen's column lists them: a list
// model over the model's status, one row per file in the status's order, and the delegate that
// paints a row as the kind's letter beside the file's name. Rows are painted, never widgets.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app {

class AppModel;

class CodeChangeRows : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        KindLetterRole,
        KindColorRole,
    };

    explicit CodeChangeRows(const AppModel& model, QObject* parent = nullptr);

    // Reads the status again.
    void rebuild();
    const FileChange& file(int row) const { return files_[row]; }
    // The row of a path; -1 when the status does not list it.
    int rowOf(const QString& path) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    const AppModel& model_;
    QList<FileChange> files_;
};

class CodeChangeDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit CodeChangeDelegate(QObject* parent = nullptr);

    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace lumvane::app
