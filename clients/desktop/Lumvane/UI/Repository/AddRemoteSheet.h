// The sheet that registers a server repository under a name, so that pull, push and fetch
// have somewhere to go. It closes itself once the model has added the remote and refreshed.
// It offers "origin" while no remote has that name, and says so before sending a name that a
// remote of the repository already has.
#pragma once

#include "Lumvane/UI/Shell/SheetFrame.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumvane::app {

class AppModel;

class AddRemoteSheet : public SheetFrame {
    Q_OBJECT

  public:
    explicit AddRemoteSheet(AppModel& model, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlField() const { return url_; }
    QPushButton* addButton() const { return add_; }
    // Shown while the name is one a remote of the repository already has.
    QLabel* takenLabel() const { return taken_; }
    bool adding() const { return adding_; }

  private:
    // A remote of the open repository already has the name as typed.
    bool nameTaken() const;
    void follow();
    void addNow();
    friend QCoro::Task<void> addFromSheet(QPointer<AddRemoteSheet>, AppModel*, QString, QString);

    AppModel& model_;
    QLineEdit* name_;
    QLineEdit* url_;
    QLabel* taken_;
    QPushButton* add_;
    bool adding_ = false;
};

}  // namespace lumvane::app
