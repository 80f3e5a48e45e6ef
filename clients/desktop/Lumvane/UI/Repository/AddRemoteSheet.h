// The sheet that registers a server repository under a name, so that pull, push and fetch
// have somewhere to go. It closes itself once the model has added the remote and refreshed.
#pragma once

#include "Lumvane/UI/Shell/SheetFrame.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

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
    bool adding() const { return adding_; }

  private:
    void follow();
    void addNow();
    friend QCoro::Task<void> addFromSheet(QPointer<AddRemoteSheet>, AppModel*, QString, QString);

    AppModel& model_;
    QLineEdit* name_;
    QLineEdit* url_;
    QPushButton* add_;
    bool adding_ = false;
};

}  // namespace lumvane::app
