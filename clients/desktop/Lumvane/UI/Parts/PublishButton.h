// The button that offers publishing a repository without a remote on GitHub: it only raises
// the model's flag, and the main window presents the publishing sheet.
#pragma once

#include <QPushButton>

namespace lumvane::app {

class AppModel;

class PublishButton : public QPushButton {
    Q_OBJECT

  public:
    // `shortTitle` gives "Publicar…" in place of "Publicar en GitHub…".
    explicit PublishButton(AppModel& model, bool shortTitle = false, QWidget* parent = nullptr);

    // Also idle while a model action runs (the coding screen's bar, where it stands in for Push).
    void setFollowsWorking(bool follows);

  private:
    void follow();

    AppModel& model_;
    bool followsWorking_ = false;
};

}  // namespace lumvane::app
