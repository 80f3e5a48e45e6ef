// The history list as a list model over the application model's history, and the delegate that
// paints each row: graph cell, avatar, subject with its badges, and the meta line. Rows are
// painted at one uniform height, never built as widgets, so the 300 commits cost only the rows
// on screen.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include "Lumvane/Agent/HistoryModels.h"

namespace lumvane::app {

class AppModel;

class HistoryRows : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        ShaRole = Qt::UserRole + 1,
        MetaRole,
        BadgesRole,
    };

    // The distance between two graph lanes.
    static constexpr double kLaneWidth = 16;

    explicit HistoryRows(const AppModel& model, QObject* parent = nullptr);

    // Reads the history again and measures the graph column once over all of it. A history
    // that only grew at its end (a further page) adds rows and keeps the view where it is.
    void rebuild();

    const GraphRow& row(int index) const;
    // The row drawn above, null for the first.
    const GraphRow* previous(int index) const;
    // The row of a commit, -1 when it is not in the list.
    int indexOf(const QString& sha) const;
    int graphWidth() const { return graphWidth_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    const AppModel& model_;
    int graphWidth_ = 24;
    // The rows the view knows of, and the last one's commit.
    int shownCount_ = 0;
    QString lastShown_;
};

class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit HistoryRowDelegate(QObject* parent = nullptr);

    // The commit title's font: body text at the current text size.
    static QFont subjectFont();

    // What a row shows in `width` pixels beside its avatar, at the current text size. The
    // title keeps at least half the width (or its whole length when shorter) and the badges
    // share what is left, shortened or left out when they do not fit; the meta line keeps the
    // commit's age, shortening the author and then leaving out the hash and the author first.
    struct Texts {
        QString subject;
        QStringList badges;
        QString meta;
    };
    // The width a row of `rowRect` has for its texts, with a graph column `graphWidth` wide.
    static int textsWidth(const QRect& rowRect, int graphWidth);
    static Texts texts(int width, const QString& subject, const QStringList& badges,
                       const QString& sha, const QString& author, const QString& age);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace lumvane::app
