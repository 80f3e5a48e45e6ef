// The bottom of the chat pane, where the next message is written: the queue line, the
// slash-command suggestions, the attachment chips, the draft field and the bottom bar (attach,
// specialist, permission menu, context gauge, compact, effort and model menus, stop, send).
// The draft and the attachments live in the window's ChatDraft; the menus write their choice
// straight into the settings file, where the next send reads it.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "Lumvane/Agent/ClaudeModels.h"

class QHBoxLayout;
class QLabel;
class QListView;
class QScrollArea;
class QStandardItemModel;

namespace lumvane::app {

class AppModel;
class AttachmentChip;
class ChatDraft;
class ClaudeChat;
class ContextGauge;
class DraftEdit;
class MenuPicker;
class RoundButton;
class SymbolButton;
class WrappingRow;

class ChatComposer : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxSuggestions = 30;
    static constexpr int kMaxSuggestionsHeight = 180;
    static inline const QString kDraftLabel = QStringLiteral(
        "Pide a Claude qué programar en este repositorio… (/ para comandos y skills)");

    ChatComposer(AppModel& model, ChatDraft& draft, QWidget* parent = nullptr);

    void setChat(ClaudeChat* chat);
    ClaudeChat* chat() const { return chat_; }

    // The pane's specialist control, second in the bottom bar; null for none.
    void setSpecialist(QWidget* control);

    DraftEdit* draftField() const { return draft_; }
    QListView* commandList() const { return commands_; }
    const QList<ClaudeCommand>& suggestions() const { return suggestions_; }
    // The chat's proposed next prompt, while the draft is empty and the chat idle.
    std::optional<QString> promptSuggestion() const;
    // True when the draft has nothing but blanks.
    bool draftEmpty() const;
    // Whether the bottom bar sits on two rows.
    bool barWrapped() const;

    // Puts "/<name> " into the draft.
    void chooseCommand(int row);
    // Asks for the suggestions of the current draft again (the pane shows, the chat changes).
    void refreshSuggestions();

  signals:
    void sendRequested();
    void stopRequested();
    void compactRequested();
    void attachRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    friend class ComposerAccess;
    static QCoro::Task<void> fetchCommands(QPointer<ChatComposer> composer, AppModel* model,
                                           QString repositoryId, QString draft, quint64 generation);

    bool handleKey(QKeyEvent* event);
    void onDraftChanged();
    void onAttachmentsChanged();
    void onStateChanged();
    void setSuggestions(const QList<ClaudeCommand>& commands);
    void updateButtons();
    void updatePlaceholder();

    AppModel& model_;
    ChatDraft& draftHolder_;
    QPointer<ClaudeChat> chat_;
    QList<ClaudeCommand> suggestions_;
    quint64 commandsGeneration_ = 0;
    bool syncing_ = false;

    QLabel* queue_;
    QListView* commands_;
    QStandardItemModel* commandRows_;
    QWidget* box_;
    QScrollArea* chipsArea_;
    QWidget* chips_;
    QHBoxLayout* chipsRow_;
    DraftEdit* draft_;
    WrappingRow* bar_;
    QWidget* barLeft_;
    WrappingRow* barRight_;
    QHBoxLayout* specialistSlot_;
    SymbolButton* attach_;
    MenuPicker* permission_;
    ContextGauge* gauge_;
    SymbolButton* compact_;
    MenuPicker* effort_;
    MenuPicker* modelMenu_;
    RoundButton* stop_;
    RoundButton* send_;
};

}  // namespace lumvane::app
