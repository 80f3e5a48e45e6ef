// A menu shown as a symbol alone (optionally with a small chevron), in the tint
// colour; the caller fills the menu and gives the tooltip and accessible name.
#pragma once

#include "Lumvane/UI/Look/Accessibility.h"

#include <QMenu>
#include <QToolButton>

namespace lumvane::app {

class IconMenu : public QToolButton, public AccessibleControl {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)
    Q_PROPERTY(bool indicator READ indicator)

  public:
    IconMenu(const QString& icon, bool indicator, QWidget* parent = nullptr);

    QString symbol() const { return icon_; }
    bool indicator() const { return indicator_; }
    // The menu's items are added here.
    QMenu* items() const { return menu(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::ButtonMenu; }
    void accessiblePress() override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    bool indicator_;
};

}  // namespace lumvane::app
