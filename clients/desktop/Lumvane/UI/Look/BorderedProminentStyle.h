// The filled accent button (the main action of a sheet or card): the button's
// frame filled with a tint and its label in white. Wrap it in ScaledButtonStyle
// for the control font.
#pragma once

#include <QColor>
#include <QProxyStyle>

namespace lumvane::app {

class BorderedProminentStyle : public QProxyStyle {
    Q_OBJECT

  public:
    // The tint defaults to lvBlue; takes ownership of `base` (the app's style
    // when none).
    explicit BorderedProminentStyle(const QColor& tint = {}, QStyle* base = nullptr);

    QColor tint() const { return tint_; }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

  private:
    QColor tint_;
};

}  // namespace lumvane::app
