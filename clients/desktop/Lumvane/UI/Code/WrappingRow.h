// A row of two groups, one at each end, that puts the second group on a row of its own when one
// row would cut a control (large text in a narrow column). Its minimum width is then only the
// wider group's. A group may be a WrappingButton, whose title then wraps. A group may itself be
// a WrappingRow: the outer row wraps first, and each inner one wraps only when its own row is
// still too narrow, so the groups take as many rows as they need.
#pragma once

#include <QWidget>

class QBoxLayout;

namespace lumvane::app {

class WrappingRow : public QWidget {
    Q_OBJECT

  public:
    WrappingRow(QWidget* leading, QWidget* trailing, int spacing, QWidget* parent = nullptr);

    bool wrapped() const;
    // The width that holds both groups, and every inner row, on one row.
    int oneRowWidth() const;
    // As wide as one row, so that a layout around it offers that width whenever it can, even
    // while it is wrapped.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void updateWrapping();

    QWidget* leading_;
    QWidget* trailing_;
    QBoxLayout* row_;
};

}  // namespace lumvane::app
