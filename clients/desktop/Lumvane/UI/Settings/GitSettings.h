// The "Git" pane: which git the engine uses, the global Git identity with "Guardar", and where
// Git credentials come from.
#pragma once

#include "Lumvane/UI/Settings/PaneParts.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;

class GitSettings : public QWidget {
    Q_OBJECT

  public:
    // Starts loading the identity at once.
    explicit GitSettings(AppModel& model, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QPushButton* saveButton() const { return save_; }
    bool saved() const { return saved_; }
    // The "Guardado" line; null while hidden.
    StatusLine* savedLine() const { return savedLine_; }
    // Null when the engine has not greeted.
    LabelledRow* versionRow() const { return version_; }
    LabelledRow* locationRow() const { return location_; }
    // Null when not shown.
    QLabel* oldGitHint() const { return oldGit_; }
    QLabel* notInstalled() const { return notInstalled_; }

    void setSaved(bool saved);

  private:
    void showGit();
    void updateSave();
    void saveNow();

    AppModel& model_;
    QVBoxLayout* git_;
    QLineEdit* name_;
    QLineEdit* email_;
    QPushButton* save_;
    QHBoxLayout* saveRow_;
    bool saved_ = false;
    QPointer<StatusLine> savedLine_;
    QPointer<LabelledRow> version_;
    QPointer<LabelledRow> location_;
    QPointer<QLabel> oldGit_;
    QPointer<QLabel> notInstalled_;
};

}  // namespace lumvane::app
