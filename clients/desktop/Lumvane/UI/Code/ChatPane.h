// One open assistant chat, shown and driven: its transcript (items, working line, streamed
// answer, error, notice), the slots of the subagents strip and of the permission and question
// cards, and the composer. The pane sends the chat's messages and asks for its specialist
// agents, compacting and stopping; everything it shows comes from the chat object. Files and
// folders dropped on it are attached.
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "Lumvane/Agent/ClaudeModels.h"
#include "Lumvane/UI/Parts/PlatformServices.h"

class QVBoxLayout;

namespace lumvane::app {

class AppModel;
class CardsArea;
class ChatComposer;
class ChatDraft;
class ChatTranscriptModel;
class ChatTranscriptView;
class ClaudeChat;
class DropOverlay;
class PermissionCard;
class QuestionCard;
class SubagentsStrip;
class TrustNotice;

class ChatPane : public QFrame {
    Q_OBJECT

  public:
    static inline const QString kPickMessage = QStringLiteral(
        "Archivos o carpetas para Claude (se leen en su sitio; no se copian al repositorio)");

    ChatPane(AppModel& model, ChatDraft& draft, PlatformServices services,
             QWidget* parent = nullptr);
    ~ChatPane() override;

    // Shows another chat; the draft and its attachments stay, the agents load again.
    void setChat(ClaudeChat* chat);
    ClaudeChat* chat() const { return chat_; }

    // Sends the draft with its attachments and the chosen model, effort and permission mode.
    void send();
    void compact();
    void stop();
    // Chooses the chat's specialist: an agent's name, or empty for Claude itself.
    void chooseAgent(const QString& name);
    // Opens the attachment picker and attaches what it chooses.
    void pickAttachments();

    ChatTranscriptView* transcript() const { return transcript_; }
    ChatComposer* composer() const { return composer_; }
    const QList<ClaudeAgent>& agents() const { return agents_; }
    bool dropping() const { return dropping_; }
    // The scrolling column that holds the strip and the cards; hidden while there are none.
    CardsArea* cardsArea() const { return cards_; }
    // Where the subagents strip and the two cards go, in this order; empty until filled.
    QVBoxLayout* subagentsSlot() const { return subagentsSlot_; }
    QVBoxLayout* permissionSlot() const { return permissionSlot_; }
    QVBoxLayout* questionSlot() const { return questionSlot_; }
    // The cards of the chat's pending permission and question; none while nothing waits.
    PermissionCard* permissionCard() const { return permissionCard_; }
    QuestionCard* questionCard() const { return questionCard_; }
    // The strip of the chat's subagents; none while the chat has none.
    SubagentsStrip* subagentsStrip() const { return strip_; }
    // The notice of the repository's untrusted settings; hidden while there are none.
    TrustNotice* trustNotice() const { return trustNotice_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    static QCoro::Task<void> loadAgents(QPointer<ChatPane> pane, AppModel* model,
                                        QString repositoryId, quint64 generation);
    void reloadAgents();
    void updateSpecialist();
    void updateCards();
    // Tab goes through the pane top to bottom: the notice, the transcript, the strip and the
    // cards, then the composer.
    void orderTabs();
    void setDropping(bool dropping);

    AppModel& model_;
    ChatDraft& draft_;
    PlatformServices services_;
    QPointer<ClaudeChat> chat_;
    QList<ClaudeAgent> agents_;
    quint64 agentsGeneration_ = 0;
    bool dropping_ = false;

    QVBoxLayout* column_;
    ChatTranscriptModel* transcriptModel_ = nullptr;
    ChatTranscriptView* transcript_ = nullptr;
    CardsArea* cards_;
    QVBoxLayout* subagentsSlot_;
    QVBoxLayout* permissionSlot_;
    QVBoxLayout* questionSlot_;
    SubagentsStrip* strip_ = nullptr;
    PermissionCard* permissionCard_ = nullptr;
    QuestionCard* questionCard_ = nullptr;
    TrustNotice* trustNotice_;
    ChatComposer* composer_;
    QWidget* specialist_ = nullptr;
    DropOverlay* overlay_;
};

}  // namespace lumvane::app
