// A choice shown as a row of segments. When the row does not fit, the title
// moves above the segments; when even the segments do not fit, the choice is
// shown as a bordered MenuPicker.
#pragma once

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/MenuPicker.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace lumvane::app {

// One segment: the option's label in the control font, filled when selected.
class SegmentButton : public QAbstractButton, public AccessibleControl {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected)

  public:
    SegmentButton(const PickerOption& option, QWidget* parent = nullptr);

    const PickerOption& option() const { return option_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    // The same as the preferred size, so the minimum has room for the whole label.
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    // The role is a plain button, so this is what tells assistive tools which segment is chosen.
    bool accessibleSelected() const override { return selected_; }
    void accessiblePress() override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PickerOption option_;
    bool selected_ = false;
};

// Keeps one selection for two presentations, a strip of SegmentButtons and a MenuPicker, both Qt
// children that are deleted with it. The options are fixed at construction; only the selection
// changes afterwards.
class SegmentedPicker : public QWidget, public AccessibleControl {
    Q_OBJECT
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString currentText READ currentText)

  public:
    // From the widest to the narrowest.
    enum class Arrangement { Row, Column, Menu };

    SegmentedPicker(const QString& title, const QList<PickerOption>& options,
                    const QVariant& selection, bool showsTitle = true, QWidget* parent = nullptr);

    QString title() const { return title_; }
    bool showsTitle() const { return showsTitle_; }
    QVariant selection() const { return selection_; }
    void setSelection(const QVariant& selection);
    // Worked out from the options at each call, so it follows the selection without being stored.
    QString currentText() const { return MenuPicker::currentText(options_, selection_); }
    QList<SegmentButton*> segments() const { return segments_; }
    MenuPicker* menuPicker() const { return menu_; }
    // What the last arrange() settled on; arrangementFor() computes an answer without changing
    // anything.
    Arrangement arrangement() const { return arrangement_; }
    // The arrangement chosen for a given width.
    Arrangement arrangementFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The column is taller than the row, so a layout has to ask for the height at the width it
    // plans to give.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleValue() const override { return currentText(); }
    // The group itself does nothing when pressed: its segments and its menu take the presses.
    void accessiblePress() override {}

  signals:
    void selectionChanged(const QVariant& selection);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QSize titleSize() const;
    QSize segmentsSize() const;
    void arrange();

    QString title_;
    QList<PickerOption> options_;
    // After construction, written only by setSelection().
    QVariant selection_;
    bool showsTitle_;
    // The strip, parent of all the segments: hiding it hides them together.
    QWidget* control_;
    // In the order of options_, which is also their order from left to right.
    QList<SegmentButton*> segments_;
    MenuPicker* menu_;
    Arrangement arrangement_ = Arrangement::Row;
    // Set by arrange() and read by paintEvent(); null when no title is shown.
    QRect titleRect_;
};

}  // namespace lumvane::app
