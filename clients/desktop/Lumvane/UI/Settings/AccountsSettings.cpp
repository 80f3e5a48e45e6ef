/*
 * Shows one of two blocks under a fixed title and note, depending on whether the model holds a
 * GitHub user. The connected block is built once and then hidden or shown, while the connection
 * controls are created and destroyed as the state turns. The method follow makes that choice, at
 * the end of construction and on each githubUserChanged. Disconnecting only starts an action on
 * the model; the pane changes when the model reports its user anew.
 */
#include "Lumvane/UI/Settings/AccountsSettings.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/Keychain.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Parts/WebAddress.h"
#include "Lumvane/UI/Settings/GitHubConnect.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// A free function and not a lambda coroutine: parameters are copied into the coroutine's frame,
// whereas a lambda's captures stay in the lambda object and would dangle if it were gone when the
// coroutine resumes.
QCoro::Task<void> disconnectNow(AppModel* model) {
    co_await model->githubDisconnect();
}

}  // namespace

AccountsSettings::AccountsSettings(AppModel& model, PlatformServices services, QWidget* parent)
    : QWidget(parent),
      model_(model),
      services_(std::move(services)),
      column_(new QVBoxLayout(this)),
      connected_(new QWidget(this)),
      account_(nullptr) {
    setObjectName(QStringLiteral("accountsSettings"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    column_->addWidget(paneTitle(QStringLiteral("Cuentas"), this));
    column_->addWidget(paneNote(
        QStringLiteral("Conecta tu cuenta de GitHub para publicar repositorios nuevos y subir "
                       "cambios sin configurar credenciales. Lumvane solo la usa en tus propios "
                       "repos de ") +
            QString::fromUtf8(kGitHubHost) +
            QStringLiteral("; tu terminal y el resto de remotos no cambian."),
        TextStyle::Callout, this));
    column_->addWidget(paneDivider(this));

    connected_->setObjectName(QStringLiteral("githubConnected"));
    auto* lines = new QVBoxLayout(connected_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    auto* row = new QHBoxLayout;
    account_ =
        new StatusLine(QStringLiteral("checkmark.seal.fill"), QString(), lvGreen(), connected_);
    account_->setObjectName(QStringLiteral("githubAccount"));
    row->addWidget(account_, 1);
    auto* disconnect = new QPushButton(QStringLiteral("Desconectar"), connected_);
    disconnect->setObjectName(QStringLiteral("githubDisconnect"));
    // In a dialog, push buttons are auto-default and Return could press this one; the account
    // should not be dropped that way.
    disconnect->setAutoDefault(false);
    QObject::connect(disconnect, &QPushButton::clicked, this, &AccountsSettings::disconnectAccount);
    row->addWidget(disconnect);
    lines->addLayout(row);
    lines->addWidget(paneNote(QStringLiteral("Al desconectar se borra el token del llavero del "
                                             "sistema. Para revocarlo en GitHub, ve a sus "
                                             "aplicaciones autorizadas."),
                              TextStyle::Caption1, connected_));
    auto* link = new QPushButton(QStringLiteral("Aplicaciones autorizadas en GitHub"), connected_);
    link->setObjectName(QStringLiteral("githubAuthorizedApps"));
    link->setAutoDefault(false);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    followAccentText(link, lvBlue());
    followScaledFont(link, TextStyle::Caption1);
    QObject::connect(link, &QPushButton::clicked, this,
                     [this] { openWebAddress(services_, QUrl(kAuthorizedAppsAddress)); });
    lines->addWidget(link, 0, Qt::AlignLeft);
    column_->addWidget(connected_);
    // The pane keeps to the top of whatever height it is given.
    column_->addStretch(1);

    QObject::connect(&model_, &AppModel::githubUserChanged, this, &AccountsSettings::follow);
    // Has to come after the stretch is added, because follow places the controls just before the
    // last item of the column.
    follow();
}

GitHubConnect* AccountsSettings::connectControls() const {
    return connect_;
}

// The lambda captures the model's address and not the pane, so the action does not depend on this
// widget still existing. The model has to outlive the action.
void AccountsSettings::disconnectAccount() {
    AppModel* model = &model_;
    startAction([model] { return disconnectNow(model); });
}

void AccountsSettings::follow() {
    const std::optional<QString>& user = model_.githubUser();
    if (user) {
        account_->textLabel()->setText(QStringLiteral("GitHub: conectado como @") + *user);
        account_->textLabel()->setAccessibleName(account_->textLabel()->text());
        // Hidden first, because deleteLater acts only once control is back in the event loop.
        // Clearing the pointer makes connectControls return null at once, and lets a later
        // disconnection build new controls even if the old ones are not deleted yet.
        if (connect_) {
            connect_->hide();
            connect_->deleteLater();
            connect_ = nullptr;
        }
        connected_->show();
        return;
    }
    connected_->hide();
    // Each time the pane turns to not connected, the controls start afresh.
    if (!connect_) {
        connect_ = new GitHubConnect(model_, services_, this);
        // The constructor leaves five items with the stretch at index 4, so the controls go in at
        // 4, between the connected block and the stretch.
        column_->insertWidget(column_->count() - 1, connect_);
        connect_->show();
    }
}

}  // namespace lumvane::app
