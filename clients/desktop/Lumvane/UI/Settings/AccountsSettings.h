// The "Cuentas" pane: the connected GitHub account with its disconnect button, or the
// connection controls. It follows the model's connected user alone.
#pragma once

#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;
class GitHubConnect;
class StatusLine;

// The public GitHub web site's page of authorised applications.
inline const QString kAuthorizedAppsAddress =
    QStringLiteral("https://github.com/settings/applications");

class AccountsSettings : public QWidget {
    Q_OBJECT

  public:
    AccountsSettings(AppModel& model, PlatformServices services, QWidget* parent = nullptr);

    // The connection controls while no account is connected.
    GitHubConnect* connectControls() const;

    // "Desconectar": not awaited.
    void disconnectAccount();

  private:
    void follow();

    AppModel& model_;
    PlatformServices services_;
    QVBoxLayout* column_;
    QWidget* connected_;
    StatusLine* account_;
    QPointer<GitHubConnect> connect_;
};

}  // namespace lumvane::app
