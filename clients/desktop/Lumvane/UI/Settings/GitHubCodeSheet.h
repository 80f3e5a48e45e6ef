// The device sign-in sheet: the user code to enter on GitHub's page (already copied), a wait
// for GitHub's confirmation, and a close button that asks the engine to stop waiting. It closes
// itself once the account is connected.
#pragma once

#include "Lumvane/Agent/PreviewAccountModels.h"
#include "Lumvane/UI/Parts/PlatformServices.h"
#include "Lumvane/UI/Parts/SheetFrame.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;

namespace lumvane::app {

class AppModel;

class GitHubCodeSheet : public SheetFrame {
    Q_OBJECT

  public:
    GitHubCodeSheet(AppModel& model, PlatformServices services, DeviceCode code,
                    QWidget* parent = nullptr);

    const DeviceCode& code() const { return code_; }
    const std::optional<QString>& error() const { return error_; }

    // The close button and Escape: the engine is asked to stop waiting, and the sheet closes.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QCoro::Task<void> waitNow();
    void showState();

    AppModel& model_;
    PlatformServices services_;
    DeviceCode code_;
    std::optional<QString> error_;
    bool copied_ = false;
    bool waitStarted_ = false;

    QPushButton* copy_;
    QLabel* errorLabel_;
    QWidget* waiting_;
    QPushButton* close_;
};

}  // namespace lumvane::app
