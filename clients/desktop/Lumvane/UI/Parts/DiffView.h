// The difference of one file as a read-only listing: a header with the path and the added and
// removed line counts, then the hunks' rows in a fixed-width font. It holds no state beyond the
// value it is given, calls nothing and never reaches the engine: the screen that embeds it
// fetches the diff and passes it in.
#pragma once

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Look/ElidedLabel.h"

class QStackedWidget;

namespace lumvane::app {

class DiffRows;
class EmptyState;
class SymbolView;

// "+N" in green and "−M" in red, one accessible element with a sentence of its own.
class DiffCounts : public QWidget {
    Q_OBJECT

  public:
    explicit DiffCounts(QWidget* parent = nullptr);

    void setCounts(qint64 additions, qint64 deletions);
    QString addedText() const;
    QString removedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qint64 additions_ = 0;
    qint64 deletions_ = 0;
};

// Paints one row: a hunk header, a line with its numbers and mark, or the truncation note.
// Every row has the same height and the width of the longest line, so nothing wraps and the
// list scrolls sideways.
class DiffRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit DiffRowDelegate(QObject* parent = nullptr);

    // Follows the text size: number columns of round(38 × f), a font of round(12 × f).
    void setFactor(double factor);
    void setLongestText(const QString& text);
    int numberColumnWidth() const { return numberWidth_; }
    const QFont& lineFont() const { return lineFont_; }
    int rowHeight() const;
    int rowWidth() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    QFont captionFont() const;

    int numberWidth_ = 38;
    QFont lineFont_;
    QString longest_;
};

// The rows' list: line-wise selection, and Ctrl+C copies the selected rows' text.
class DiffList : public QListView {
    Q_OBJECT

  public:
    explicit DiffList(QWidget* parent = nullptr);

    // The selected rows' text, top to bottom, one per line.
    QString selectedText() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class DiffView : public QWidget {
    Q_OBJECT

  public:
    explicit DiffView(QWidget* parent = nullptr);

    void setDiff(std::optional<FileDiff> diff);
    const std::optional<FileDiff>& diff() const { return diff_; }

    // What is shown, for the embedding screens and their tests.
    EmptyState* placeholder() const { return placeholder_; }
    EmptyState* binaryState() const { return binary_; }
    EmptyState* noContentState() const { return noContent_; }
    DiffList* list() const { return list_; }
    DiffRows* rows() const { return rows_; }
    DiffRowDelegate* rowDelegate() const { return delegate_; }
    MiddleElidedLabel* pathLabel() const { return path_; }
    DiffCounts* counts() const { return counts_; }
    // The page in front: the placeholder or the diff.
    QWidget* currentPage() const;
    // The body under the header: the binary note, the list or the no-content note.
    QWidget* currentBody() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  signals:
    // After every new value, for screens that watch what is shown.
    void diffShown(const std::optional<FileDiff>& diff);

  private:
    void applyFactor(double factor);

    std::optional<FileDiff> diff_;
    QStackedWidget* pages_;
    EmptyState* placeholder_;
    QWidget* diffPage_;
    SymbolView* icon_;
    MiddleElidedLabel* path_;
    DiffCounts* counts_;
    QStackedWidget* body_;
    EmptyState* binary_;
    EmptyState* noContent_;
    DiffList* list_;
    DiffRows* rows_;
    DiffRowDelegate* delegate_;
};

}  // namespace lumvane::app
