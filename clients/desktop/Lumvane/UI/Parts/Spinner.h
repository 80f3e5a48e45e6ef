// An indeterminate spinner: an arc turning while the spinner is shown.
#pragma once

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/ScaledFont.h"

#include <QTimer>
#include <QWidget>

namespace lumvane::app {

class Spinner : public QWidget, public AccessibleControl {
    Q_OBJECT

  public:
    // Mini and small are the sizes the app uses.
    explicit Spinner(ControlSize size, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    void accessiblePress() override {}

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    ControlSize size_;
    int angle_ = 0;
    QTimer turn_;
};

}  // namespace lumvane::app
