// A row of two groups, one at each end, that puts the second group on a row of its own when one
// row would cut a control (large text in a narrow column). Its minimum width is then only the
// wider group's.
#pragma once

#include <QWidget>

class QBoxLayout;

namespace lumvane::app {

class WrappingRow : public QWidget {
    Q_OBJECT

  public:
    WrappingRow(QWidget* leading, QWidget* trailing, int spacing, QWidget* parent = nullptr);

    bool wrapped() const;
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
