/*
 * Offers the theme and the text size as two segmented pickers that work directly on the shared
 * AppearanceSetting and TextScale objects. A choice goes from selectionChanged to the shared
 * object. The text size also travels back through factorChanged, on a connection bound to the
 * picker, so it ends when the picker is destroyed.
 */
#include "Lumvane/UI/Settings/AppearanceSettings.h"

#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AppearanceSetting.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// The second element is the value handed to AppearanceSetting as a string, so it has to stay one
// that setting knows; the label before it can change freely.
QList<PickerOption> themeOptions() {
    return {{QStringLiteral("Automático"), QStringLiteral("system"), {}},
            {QStringLiteral("Claro"), QStringLiteral("light"), {}},
            {QStringLiteral("Oscuro"), QStringLiteral("dark"), {}}};
}

QList<PickerOption> textScaleOptions() {
    QList<PickerOption> options;
    for (const TextScale::Step& step : TextScale::steps())
        options.append({step.label, step.factor, {}});
    return options;
}

}  // namespace

// Both pickers receive their current value on creation, before any connection is made, so opening
// the pane writes no setting.
AppearanceSettings::AppearanceSettings(QWidget* parent)
    : QWidget(parent),
      theme_(new SegmentedPicker(QStringLiteral("Tema"), themeOptions(),
                                 AppearanceSetting::shared().value(), true, this)),
      textScale_(new SegmentedPicker(QStringLiteral("Tamaño del texto"), textScaleOptions(),
                                     TextScale::shared().factor(), true, this)) {
    setObjectName(QStringLiteral("appearanceSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(paneTitle(QStringLiteral("Apariencia"), this));
    theme_->setObjectName(QStringLiteral("theme"));
    column->addWidget(theme_);
    textScale_->setObjectName(QStringLiteral("textScale"));
    column->addWidget(textScale_);
    column->addWidget(paneNote(
        QStringLiteral("También desde el menú Ver: Ctrl++ para aumentar, Ctrl+\u2212 para reducir "
                       "y Ctrl+0 para volver al tamaño normal."),
        TextStyle::Caption1, this));

    connect(theme_, &SegmentedPicker::selectionChanged, this,
            [](const QVariant& value) { AppearanceSetting::shared().setValue(value.toString()); });
    connect(textScale_, &SegmentedPicker::selectionChanged, this,
            [](const QVariant& value) { TextScale::shared().setFactor(value.toDouble()); });
    // The menu's commands change the same factor: the picker follows them.
    connect(&TextScale::shared(), &TextScale::factorChanged, textScale_,
            [this](double factor) { textScale_->setSelection(factor); });
}

}  // namespace lumvane::app
