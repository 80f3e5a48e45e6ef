#pragma once

#include <QLabel>

namespace lumvane::app {

// A one-line plain text that is shortened in the middle when it does not fit, so both the start
// and the end of a path stay readable.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);

    // What is drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumvane::app
