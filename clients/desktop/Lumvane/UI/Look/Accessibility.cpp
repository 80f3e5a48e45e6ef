/*
 * Gives Qt the accessible objects of the shared controls. Once installed, lookFactory is asked
 * when an object's accessible interface is wanted: a widget that is also an AccessibleControl gets
 * a ControlAccessible, which asks the control for its value, selection and press at each query,
 * and a HeadingLabel gets the Heading role. Other objects get null, which lets Qt go on to its
 * other factories. A control whose value changes has to call announceValueChange itself.
 */
#include "Lumvane/UI/Look/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

namespace lumvane::app {
namespace {

class HeadingAccessible : public QAccessibleWidget {
  public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            // A name set by hand wins over the label's text. The cast holds because the
            // constructor takes nothing but a QLabel.
            return name.isEmpty() ? static_cast<QLabel*>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
};

class ControlAccessible : public QAccessibleWidget {
  public:
    ControlAccessible(QWidget* widget, AccessibleControl* control)
        : QAccessibleWidget(widget, control->accessibleRole()), control_(control) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return control_->accessibleValue();
        if (t == QAccessible::Description) {
            // The Linux accessibility bus carries no value text for a menu or a group: the
            // current choice leads the description, which screen readers read after the name.
            const QString value = control_->accessibleValue();
            const QString own = QAccessibleWidget::text(t);
            if (value.isEmpty()) return own;
            // A value "Dark" and a description "Colour theme" read as "Dark. Colour theme".
            return own.isEmpty() ? value : value + QStringLiteral(". ") + own;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::ButtonMenu) s.hasPopup = true;
        // Set for an unselected segment too, so it can be read as not checked rather than as
        // having no such state.
        if (role() == QAccessible::RadioButton) s.checkable = true;
        if (control_->accessibleSelected()) {
            s.selectable = true;
            s.selected = true;
            s.checkable = true;
            s.checked = true;
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(role() == QAccessible::ButtonMenu ? showMenuAction() : pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        // Both names run the same press whatever the role, so a caller need not know which one
        // actionNames() offered.
        if (action == pressAction() || action == showMenuAction()) {
            control_->accessiblePress();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    // The same object as the widget, seen through its other base class; not owned.
    AccessibleControl* control_;
};

QAccessibleInterface* lookFactory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // AccessibleControl is no QObject, so the cast has to be dynamic. It comes before the class
    // name test and works for any class that implements the interface.
    if (auto* control = dynamic_cast<AccessibleControl*>(widget)) {
        return new ControlAccessible(widget, control);
    }
    // Compared with the full name in the meta-object: renaming the class or its namespace would
    // quietly lose the Heading role. Qt also asks with the names of the base classes, so
    // subclasses match.
    if (className == QLatin1String("lumvane::app::HeadingLabel")) {
        return new HeadingAccessible(static_cast<QLabel*>(widget));
    }
    return nullptr;
}

}  // namespace

void announceValueChange(QWidget* control) {
    // Reported as a description change because the value leads the description. The event is
    // handled during the call, so it can live on the stack.
    QAccessibleEvent event(control, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void installLookAccessibility() {
    static std::once_flag once;
    // Each heading made calls this, so the flag limits the registration to one, also across
    // threads.
    std::call_once(once, [] { QAccessible::installFactory(lookFactory); });
}

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    installLookAccessibility();
}

}  // namespace lumvane::app
