// A short coloured label on a capsule of the same colour; never cut.
#pragma once

#include <QColor>
#include <QLabel>

namespace lumvane::app {

class Badge : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color)

  public:
    Badge(const QString& text, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

}  // namespace lumvane::app
