/*
 * Paints the current option's label as a button and offers the options in a popup menu. The label,
 * the size and the menu are all derived from the options and the selection. Triggering a menu
 * action runs setSelection, which refreshes the label and then emits selectionChanged. contentSize
 * serves both sizeHint and paintEvent, so the row painted is the row measured.
 */
#include "Lumvane/UI/Look/MenuPicker.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>

namespace lumvane::app {
namespace {

constexpr int kGap = 4;
constexpr int kBorderlessMarginX = 4;
constexpr int kBorderlessMarginY = 3;

int chevronSize() {
    return scaledSize(8, TextScale::shared().factor());
}

}  // namespace

MenuPicker::MenuPicker(const QString& title, const QList<PickerOption>& options,
                       const QVariant& selection, bool borderless, const QString& icon,
                       QWidget* parent)
    : QToolButton(parent),
      title_(title),
      options_(options),
      selection_(selection),
      borderless_(borderless),
      icon_(icon) {
    installLookAccessibility();
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(borderless_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    auto* popup = new QMenu(this);
    popup->setToolTipsVisible(true);
    setMenu(popup);
    // The menu is built from the options and the selection at each opening.
    connect(popup, &QMenu::aboutToShow, this, &MenuPicker::rebuildMenu);
    // Filled once here too, so the menu already has its actions before the first opening.
    rebuildMenu();
    followControlFont(this);
    connect(&TextScale::shared(), &TextScale::factorChanged, this, &MenuPicker::refreshLabel);
    refreshLabel();
    setAccessibleName(title_);
}

void MenuPicker::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title_);
}

void MenuPicker::setSelection(const QVariant& selection) {
    // Choosing the checked option again emits nothing, and a listener that sets the same value
    // back does not start a loop.
    if (selection == selection_) return;
    selection_ = selection;
    refreshLabel();
    emit selectionChanged(selection_);
}

void MenuPicker::setOptions(const QList<PickerOption>& options) {
    // The selection stays even when no new option equals it: the label is then empty until one
    // does, and selectionChanged is not emitted.
    options_ = options;
    refreshLabel();
}

QString MenuPicker::currentText() const {
    return currentText(options_, selection_);
}

QString MenuPicker::currentText(const QList<PickerOption>& options, const QVariant& selection) {
    // The first match wins, as for the checkmark in rebuildMenu: with values 1, 1, 2 and selection
    // 1, the first label is shown.
    for (const auto& option : options) {
        if (option.value == selection) return option.label;
    }
    return {};
}

void MenuPicker::rebuildMenu() {
    QMenu* popup = menu();
    // Deletes the previous actions, which the menu owns, and their connections with them.
    popup->clear();
    bool checked = false;
    for (const auto& option : options_) {
        // Labels may come from outside (an agent's name): shown as written, "&" and tabs too.
        QAction* action = popup->addAction(menuText(option.label));
        // Only the first option equal to the selection is the current one.
        const bool isCurrent = !checked && option.value == selection_;
        checked = checked || isCurrent;
        if (isCurrent) {
            action->setIcon(
                symbolIcon(QStringLiteral("checkmark"), palette().color(QPalette::Text)));
            action->setProperty("symbol", QStringLiteral("checkmark"));
        }
        // Styles and platforms may hide icons in menus, and the checkmark is an icon.
        action->setIconVisibleInMenu(true);
        // Help may come from outside (an agent's description): shown as written.
        setPlainToolTip(action, option.help);
        // A copy for the lambda: `option` refers into options_, which may be replaced before the
        // action is triggered.
        const QVariant value = option.value;
        connect(action, &QAction::triggered, this, [this, value] { setSelection(value); });
    }
}

void MenuPicker::refreshLabel() {
    // The label is painted from currentText(); the button's own text only must not make an "&"
    // in it a mnemonic.
    const QString label = menuText(currentText());
    // Compared before setText overwrites the old text. A text scale change also comes through here
    // and must not be announced as a new value.
    const bool changed = text() != label;
    setText(label);
    updateGeometry();
    update();
    if (changed) announceValueChange(this);
}

QSize MenuPicker::contentSize() const {
    const QFontMetrics metrics(font());
    // The fractional width rounded up: a rounded advance can fall short and elide the label.
    int width = lumvane::app::textWidth(font(), currentText());
    // pixelSize() is -1 for a font set in points, so this control's font has to be sized in
    // pixels.
    const int symbolSide = symbolSizeForText(font().pixelSize());
    if (!icon_.isEmpty()) width += symbolSide + kGap;
    // A label of 60 with a symbol of 16 and a chevron of 8 gives 60 + 20 + 12 = 92; paintEvent
    // then puts the icon at 0, the label at 20 and the chevron at 84.
    width += kGap + chevronSize();
    // The symbol's side counts even without an icon, so pickers with and without one are equally
    // high.
    return {width, std::max(metrics.height(), symbolSide)};
}

QSize MenuPicker::sizeHint() const {
    const QSize content = contentSize();
    if (borderless_) {
        return {content.width() + 2 * kBorderlessMarginX,
                content.height() + 2 * kBorderlessMarginY};
    }
    // The platform's button frame around the same row.
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

void MenuPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = secondaryColor(palette());
    if (!borderless_) {
        QStyleOptionButton option;
        option.initFrom(this);
        // initFrom knows nothing of the button being pressed, so that state is added by hand.
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                QPalette::ButtonText);
    }
    // The row: icon, current text and a small chevron, centred.
    const QSize content = contentSize();
    const int symbolSide = symbolSizeForText(font().pixelSize());
    int x = (width() - content.width()) / 2;
    const double middle = height() / 2.0;
    if (!icon_.isEmpty()) {
        paintSymbol(painter, QRectF(x, middle - symbolSide / 2.0, symbolSide, symbolSide), icon_,
                    color);
        x += symbolSide + kGap;
    }
    painter.setPen(color);
    painter.setFont(font());
    const QString text = currentText();
    // Must be the same measure as in contentSize, or the label is cut or the chevron leaves its
    // place.
    const int labelWidth = lumvane::app::textWidth(font(), text);
    painter.drawText(QRect(x, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    x += labelWidth + kGap;
    const int chevron = chevronSize();
    paintSymbol(painter, QRectF(x, middle - chevron / 2.0, chevron, chevron),
                QStringLiteral("chevron.down"), color);
}

void MenuPicker::accessiblePress() {
    // Queued because showMenu blocks until the menu is closed.
    QMetaObject::invokeMethod(this, &QToolButton::showMenu, Qt::QueuedConnection);
}

}  // namespace lumvane::app
