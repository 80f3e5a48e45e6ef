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
    // Letters in a colour of their own (a badge on a selected row), instead of the colour
    // shaded to read on its tint over a card; invalid: back to that.
    void setLetterColor(const QColor& letters);

    QSize minimumSizeHint() const override { return sizeHint(); }

    // The same capsule painted rather than built, for lists that paint their rows: its size
    // for a text, and the drawing with its top-left corner at `at`.
    static QSize paintedSize(const QString& text);
    static void paint(QPainter& painter, const QPointF& at, const QString& text,
                      const QColor& color);
    // The text shortened with an ellipsis so that its painted capsule is at most `width` wide;
    // empty when not even one letter and the ellipsis fit.
    static QString fitted(const QString& text, int width);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void showLetters();

    QColor color_;
    QColor letters_;
};

}  // namespace lumvane::app
