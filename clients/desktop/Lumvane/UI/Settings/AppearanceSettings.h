// The "Apariencia" pane: the theme of every window and the app-wide text size.
#pragma once

#include <QWidget>

namespace lumvane::app {

class SegmentedPicker;

class AppearanceSettings : public QWidget {
    Q_OBJECT

  public:
    explicit AppearanceSettings(QWidget* parent = nullptr);

    SegmentedPicker* themePicker() const { return theme_; }
    SegmentedPicker* textScalePicker() const { return textScale_; }

  private:
    SegmentedPicker* theme_;
    SegmentedPicker* textScale_;
};

}  // namespace lumvane::app
