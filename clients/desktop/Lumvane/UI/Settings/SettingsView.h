// The settings screen: the title, the seven sections on the left and the selected section's
// pane in a card, built anew at each selection. It opens on the section "LVSettings" names,
// else on the one another screen asked for, else on "General".
#pragma once

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Settings/SettingsSections.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace lumvane::app {

class Card;

// One entry of the section list: the section's symbol and title, filled in blue when
// selected. Its accessible default action selects it, as a click does.
class SectionButton : public QAbstractButton, public AccessibleControl {
    Q_OBJECT

  public:
    SectionButton(const SettingsSectionInfo& info, QWidget* parent);

    SettingsSection section() const { return section_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    bool accessibleSelected() const override { return selected_; }
    void accessiblePress() override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SettingsSection section_;
    QString symbol_;
    bool selected_ = false;
};

class SettingsView : public QWidget {
    Q_OBJECT

  public:
    // The command line and the settings file give "LVSettings".
    explicit SettingsView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    SettingsView(const ViewEnvironment& environment, const std::optional<QString>& lvSettings,
                 QWidget* parent = nullptr);

    SettingsSection section() const { return section_; }
    // Shows the section's pane, built anew; the section already shown keeps its pane.
    void select(SettingsSection section);
    const QList<SectionButton*>& sectionButtons() const { return buttons_; }
    SectionButton* sectionButton(SettingsSection section) const;
    Card* card() const { return card_; }
    QWidget* pane() const { return pane_; }

  private:
    QWidget* makePane(SettingsSection section);
    void rebuildPane();

    ViewEnvironment environment_;
    SettingsSection section_;
    QList<SectionButton*> buttons_;
    Card* card_;
    QWidget* pane_ = nullptr;
};

}  // namespace lumvane::app
