// The "Claude Code" pane: "Programar con IA" on or off (asked first while Claude works), where
// the `claude` program lives, and what the engine found there.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;

class ClaudeSettings : public QWidget {
    Q_OBJECT

  public:
    // Fills the field from the model and, while the assistant is on and no report is held,
    // configures it.
    explicit ClaudeSettings(AppModel& model, QWidget* parent = nullptr);

    QCheckBox* enabledSwitch() const { return enabled_; }
    // The location block, shown only while the assistant is on.
    QWidget* location() const { return location_; }
    QLineEdit* pathField() const { return path_; }
    QPushButton* applyButton() const { return apply_; }
    // The status under the field: a spinner, or a line found / not found.
    QWidget* status() const { return status_; }
    // The confirmation shown now, none when closed.
    QMessageBox* offDialog() const { return offDialog_; }
    QMessageBox* applyDialog() const { return applyDialog_; }

  private:
    void switchChanged(bool on);
    void followEnabled();
    void showStatus();
    void updateApply();
    void applyNow();
    bool anyChatRunning() const;
    QMessageBox* confirmation(const QString& message, const QString& confirm, const QString& name);

    AppModel& model_;
    QCheckBox* enabled_;
    QWidget* location_;
    QLineEdit* path_;
    QPushButton* apply_;
    QVBoxLayout* statusColumn_;
    QWidget* status_ = nullptr;
    QPointer<QMessageBox> offDialog_;
    QPointer<QMessageBox> applyDialog_;
};

}  // namespace lumvane::app
