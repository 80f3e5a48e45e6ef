// The notice a chat shows while its repository carries settings for Claude that the user has
// not trusted: Lumvane runs the chat without them until the user trusts the repository.
#pragma once

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "Lumvane/UI/Code/ChatCards.h"

class QPushButton;

namespace lumvane::app {

class AppModel;
class ClaudeChat;

class TrustNotice : public ChatCardFrame {
    Q_OBJECT

  public:
    static inline const QString kText = QStringLiteral(
        "Este repositorio trae ajustes propios para Claude, que pueden ejecutar órdenes en tu "
        "equipo. Lumvane no los usa hasta que confíes en él.");
    static inline const QString kTrust = QStringLiteral("Confiar en este repositorio");

    TrustNotice(AppModel& model, QWidget* parent);

    // Follows this chat's state: shown while it reports untrusted settings.
    void setChat(ClaudeChat* chat);
    // Asks the engine to trust the chat's repository.
    void trust();

  private:
    static QCoro::Task<void> send(QPointer<TrustNotice> notice, AppModel* model,
                                  QString repositoryId);
    void update();

    AppModel& model_;
    QPointer<ClaudeChat> chat_;
    QPushButton* button_;
};

}  // namespace lumvane::app
