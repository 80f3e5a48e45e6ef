// The two cards a chat shows while the assistant waits for the user: leave to use a tool, and
// a set of questions. Each card answers only the request it shows, once per click.
#pragma once

#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include "Lumvane/Agent/ClaudeModels.h"
#include "Lumvane/Claude/ClaudeStore.h"

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;
class ClaudeChat;

// The tinted rounded box both cards are drawn on, set in from the pane's edges.
class ChatCardFrame : public QFrame {
  public:
    ChatCardFrame(const QColor& tint, double opacity, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
};

class PermissionCard : public ChatCardFrame {
    Q_OBJECT

  public:
    static inline const QString kGitWarning = QStringLiteral(
        "Es una operación git que cambia el repositorio o el remoto. Recházala y hazla desde "
        "Lumvane (Hacer commit…, Pull, Push), que muestra antes lo que va a pasar.");
    // Instead of the Git warning, for a file of the user's settings or one that runs later (the
    // shell's and the session's start-up files, ssh's folder, what is on PATH, the settings of
    // Git, of other programs, Claude Code's, Lumvane's).
    static inline const QString kProtectedWarning = QStringLiteral(
        "Es un archivo de configuración o de arranque de tu sesión, de tu terminal, de SSH, de "
        "Git, de tus programas, de Claude Code o de Lumvane: leerlo o cambiarlo afecta a todo lo "
        "que haces, no solo a este repositorio. Recházalo salvo que lo hayas pedido tú.");
    // Before the whole path of a file the tool would read or write outside the repository.
    static inline const QString kOutsideRepository = QStringLiteral("Fuera del repositorio: ");
    // After the places a shell command reaches outside the repository that the card names, how
    // many more there are.
    static inline const QString kOneMoreOutside =
        QStringLiteral("y 1 lugar más fuera del repositorio");
    static inline const QString kMoreOutside =
        QStringLiteral("y %1 lugares más fuera del repositorio");
    // Before a word of a shell command whose place the engine cannot tell.
    static inline const QString kUnknownPlace =
        QStringLiteral("No se puede saber a qué lugar lleva: ");
    // Before the folder a git command runs in when it is not the repository's own.
    static inline const QString kGitElsewhere =
        QStringLiteral("Git se ejecuta en otra carpeta, no en la del repositorio: ");

    PermissionCard(AppModel& model, QWidget* parent = nullptr);

    // Shows this request; another request id builds the card anew.
    void setPermission(ClaudeChat* chat, const ChatPermission& permission);
    const QString& requestId() const { return permission_.requestId; }
    // Sends the choice for the request shown now; the buttons wait for its answer.
    void answer(ClaudeStore::PermissionChoice choice);

  private:
    void rebuild();
    void setBusy(bool busy);
    // The folder of the chat's repository; empty when the app does not know it.
    QString repositoryRoot() const;
    static QCoro::Task<void> send(QPointer<PermissionCard> card, AppModel* model,
                                  QPointer<ClaudeChat> chat, QString requestId,
                                  ClaudeStore::PermissionChoice choice);

    AppModel& model_;
    QPointer<ClaudeChat> chat_;
    ChatPermission permission_;
    QList<QPointer<QAbstractButton>> buttons_;
    QWidget* body_ = nullptr;
};

class QuestionCard : public ChatCardFrame {
    Q_OBJECT

  public:
    using Chosen = QMap<QString, QSet<QString>>;

    QuestionCard(AppModel& model, QWidget* parent = nullptr);

    // Shows this question set; another request id builds the card anew with nothing chosen.
    void setQuestion(ClaudeChat* chat, const ChatQuestion& question);
    const QString& requestId() const { return question_.requestId; }
    const Chosen& chosen() const { return chosen_; }
    // One click on an option of the question at `index`.
    void toggle(int index, const QString& label);
    // Sends these answers for the question set shown now; an empty map skips it.
    void send(const QMap<QString, QString>& answers);
    bool complete() const;

    // Per question with a choice, its labels sorted by code point after composition and
    // joined with ", ".
    static QMap<QString, QString> answersMap(const Chosen& chosen);
    static QStringList sortedLabels(const QSet<QString>& labels);

  private:
    void rebuild();
    void sync();
    void setBusy(bool busy);
    static QCoro::Task<void> sendTask(QPointer<QuestionCard> card, AppModel* model,
                                      QPointer<ClaudeChat> chat, QString requestId,
                                      QMap<QString, QString> answers);

    AppModel& model_;
    QPointer<ClaudeChat> chat_;
    ChatQuestion question_;
    Chosen chosen_;
    bool busy_ = false;
    // Per question, its option buttons in order.
    QList<QList<QAbstractButton*>> options_;
    QPushButton* skip_ = nullptr;
    QPushButton* reply_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace lumvane::app
