// The look of the home screen's quick actions: a full-width row with the label
// (and its symbol) in one colour on a faint fill of that colour, stronger while
// the button is held down.
#pragma once

#include <QColor>
#include <QProxyStyle>

class QAbstractButton;

namespace lumvane::app {

class ActionButtonStyle : public QProxyStyle {
    Q_OBJECT

  public:
    explicit ActionButtonStyle(const QColor& color);

    // Gives a button this style; the style lives as long as the button.
    static ActionButtonStyle* apply(QAbstractButton* button, const QColor& color);

    QColor color() const { return color_; }
    // The fill's opacity: 0.22 while held down, 0.12 otherwise.
    static double fillOpacity(bool pressed) { return pressed ? 0.22 : 0.12; }
    // The label's and symbol's colour: the colour shaded just enough to read on its own fill
    // over a card of `palette` (the plain accents are too faint on their tint).
    QColor labelColor(const QPalette& palette) const;

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

  private:
    QColor color_;
};

}  // namespace lumvane::app
