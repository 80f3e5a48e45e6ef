// A style that gives buttons, pickers and menus the control label font, draws check boxes and
// radio buttons with an edge that stands out in both palettes, and otherwise draws exactly like
// the style it wraps.
#pragma once

#include <QProxyStyle>

namespace lumvane::app {

class ScaledButtonStyle : public QProxyStyle {
    Q_OBJECT

  public:
    // Takes ownership of `base`; with none, wraps the application's style.
    explicit ScaledButtonStyle(QStyle* base = nullptr);

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    // The message boxes' icons come from the app's own symbol set.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Whether a widget gets the control font from this style.
    static bool isControl(const QWidget* widget);

  private:
    void refreshControls();
};

}  // namespace lumvane::app
