// What the shared controls tell assistive technology beyond Qt's defaults:
// headings, pickers with a value, and segments with a selected state.
#pragma once

#include <QAccessible>
#include <QLabel>
#include <QString>

namespace lumvane::app {

// A control whose accessible object reports a value (a picker's current text, also
// leading its description) or a selected state (a segment), with a role of its own choosing.
class AccessibleControl {
  public:
    virtual ~AccessibleControl() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    virtual QString accessibleValue() const { return {}; }
    virtual bool accessibleSelected() const { return false; }
    // Runs the control's main action (press, or open its menu) without waiting.
    virtual void accessiblePress() = 0;
};

// Registers the accessible objects of the shared controls; every control calls
// it, so callers need not.
void installLookAccessibility();

// Tells assistive technology that a control's value (and so its description) changed.
void announceValueChange(QWidget* control);

// A title marked as a header: the accessible role Heading, named by its text.
class HeadingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
