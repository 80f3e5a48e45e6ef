#include "Lumvane/UI/Look/TextColor.h"

#include "Lumvane/UI/Look/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace lumvane::app {
namespace {

// Sets the colour again from the inherited palette whenever that palette changes (the
// appearance switched) or the widget moves under another parent.
class TextColorFollower : public QObject {
  public:
    TextColorFollower(QWidget* widget, std::function<QColor(const QPalette&)> color)
        : QObject(widget), widget_(widget), color_(std::move(color)) {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (!applying_ &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return false;
    }

  private:
    void apply() {
        const QWidget* parent = widget_->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(widget_);
        const QColor color = color_(inherited);
        QPalette colours = widget_->palette();
        if (colours.color(QPalette::WindowText) == color &&
            colours.color(QPalette::ButtonText) == color)
            return;
        colours.setColor(QPalette::WindowText, color);
        colours.setColor(QPalette::ButtonText, color);
        applying_ = true;
        widget_->setPalette(colours);
        applying_ = false;
    }

    QWidget* widget_;
    std::function<QColor(const QPalette&)> color_;
    bool applying_ = false;
};

}  // namespace

QColor accentText(const QColor& accent, const QPalette& palette) {
    // Light letters read worst on the lightest plain surface of the dark palette (its window),
    // dark letters on the darkest of the light one (its window again).
    return readableOn(accent, palette.color(QPalette::Window));
}

void followTextColor(QWidget* widget, std::function<QColor(const QPalette&)> color) {
    // A later colour replaces an earlier one (a note made secondary, then red).
    constexpr const char* kName = "lumvaneTextColor";
    delete widget->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    auto* follower = new TextColorFollower(widget, std::move(color));
    follower->setObjectName(QLatin1String(kName));
}

void followSecondaryText(QWidget* widget) {
    followTextColor(widget, [](const QPalette& palette) { return secondaryColor(palette); });
}

void followAccentText(QWidget* widget, const QColor& accent) {
    followTextColor(widget,
                    [accent](const QPalette& palette) { return accentText(accent, palette); });
}

}  // namespace lumvane::app
