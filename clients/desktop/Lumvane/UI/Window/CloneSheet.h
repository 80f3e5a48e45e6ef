// The sheet that clones a remote repository: an address, an optional folder name (otherwise
// taken from the address) and the folder that will hold the copy.
#pragma once

#include "Lumvane/UI/Parts/PlatformServices.h"
#include "Lumvane/UI/Parts/SheetFrame.h"
#include "Lumvane/UI/Window/CloneName.h"

class QLineEdit;
class QPushButton;

namespace lumvane::app {

class AppModel;

class CloneSheet : public SheetFrame {
    Q_OBJECT

  public:
    // Closing the sheet by any means clears the model's clone flag.
    CloneSheet(AppModel& model, PlatformServices services, QWidget* parent = nullptr);

    QLineEdit* urlField() const { return url_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* parentField() const { return parent_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* cloneButton() const { return clone_; }

  private:
    void update();
    void choose();
    void cloneNow();

    AppModel& model_;
    PlatformServices services_;
    QLineEdit* url_;
    QLineEdit* name_;
    QLineEdit* parent_;
    QPushButton* choose_;
    QPushButton* clone_;
};

}  // namespace lumvane::app
