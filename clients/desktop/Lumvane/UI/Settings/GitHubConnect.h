// The GitHub connection controls: sign-in by device code (the code sheet waits for GitHub's
// confirmation) or by a personal token. The accounts pane and the publish sheet both embed
// them; every engine request goes through the model, which keeps the account.
#pragma once

#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumvane::app {

class AppModel;
class GitHubCodeSheet;
class Spinner;

// The text with spaces and tabs removed at both ends; line breaks stay.
QString withoutEdgeBlanks(const QString& text);

class GitHubConnect : public QWidget {
    Q_OBJECT

  public:
    GitHubConnect(AppModel& model, PlatformServices services, QWidget* parent = nullptr);

    // "Conectar GitHub": asks the engine for a device code, copies it, opens GitHub's page and
    // shows the code sheet.
    void start();
    // "Comprobar": has the engine check the typed token.
    void verify();
    // "Usar un token": shows or hides the token row; its text stays.
    void toggleToken();

    bool starting() const { return starting_; }
    bool checking() const { return checking_; }
    // The code sheet while it is shown.
    GitHubCodeSheet* codeSheet() const;

  private:
    QCoro::Task<void> startNow();
    QCoro::Task<void> verifyNow();
    void showState();

    AppModel& model_;
    PlatformServices services_;
    bool starting_ = false;
    bool showToken_ = false;
    bool checking_ = false;
    std::optional<QString> error_;
    QPointer<GitHubCodeSheet> sheet_;

    QPushButton* connect_;
    Spinner* spinner_;
    QWidget* tokenRow_;
    QLineEdit* token_;
    QPushButton* verify_;
    QLabel* errorLabel_;
};

}  // namespace lumvane::app
