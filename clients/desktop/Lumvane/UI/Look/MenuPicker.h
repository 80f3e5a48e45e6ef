// A choice shown as a menu button: its label is the current option's text, its
// menu lists every option with a checkmark on the current one.
#pragma once

#include "Lumvane/UI/Look/Accessibility.h"

#include <QList>
#include <QString>
#include <QToolButton>
#include <QVariant>

namespace lumvane::app {

// One choice of a picker; `value` is compared with the picker's selection.
struct PickerOption {
    QString label;
    QVariant value;
    QString help;  // tooltip, none when empty
};

class MenuPicker : public QToolButton, public AccessibleControl {
    Q_OBJECT
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString currentText READ currentText)
    Q_PROPERTY(QString symbol READ symbol)

  public:
    MenuPicker(const QString& title, const QList<PickerOption>& options, const QVariant& selection,
               bool borderless = false, const QString& icon = {}, QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    QVariant selection() const { return selection_; }
    // Shows another selection; emits selectionChanged when it differs.
    void setSelection(const QVariant& selection);
    QList<PickerOption> options() const { return options_; }
    void setOptions(const QList<PickerOption>& options);
    bool borderless() const { return borderless_; }
    QString symbol() const { return icon_; }

    // The label of the first option equal to the selection, else empty.
    QString currentText() const;
    static QString currentText(const QList<PickerOption>& options, const QVariant& selection);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::ButtonMenu; }
    QString accessibleValue() const override { return currentText(); }
    void accessiblePress() override;

  signals:
    // The selection changed, by the menu or by setSelection.
    void selectionChanged(const QVariant& selection);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSize contentSize() const;
    void rebuildMenu();
    void refreshLabel();

    QString title_;
    QList<PickerOption> options_;
    QVariant selection_;
    bool borderless_;
    QString icon_;
};

}  // namespace lumvane::app
