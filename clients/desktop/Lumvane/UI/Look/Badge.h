// A short coloured label on a capsule of the same colour; never cut.
#pragma once

#include <QColor>
#include <QLabel>

class QPainter;

namespace lumvane::app {

class Badge : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color)

  public:
    Badge(const QString& text, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    QSize minimumSizeHint() const override { return sizeHint(); }

    // The same capsule painted rather than built, for lists that paint their rows: its size
    // for a text, and the drawing with its top-left corner at `at`.
    static QSize paintedSize(const QString& text);
    static void paint(QPainter& painter, const QPointF& at, const QString& text,
                      const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

}  // namespace lumvane::app
