// The coding screen. It first makes sure Claude Code is known to be available (a progress
// line while that is undetermined, install help when it is not), then lays out the open
// repository's chat list, the selected chat's pane and the repository's changes.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Lumvane/Agent/ClaudeModels.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"

class QStackedLayout;
class QStackedWidget;

namespace lumvane::app {

class ChatDraft;
class ChatList;
class ChatPane;
class ClaudeChat;
class CodeChangesColumn;
class EmptyState;

class CodeView : public QWidget {
    Q_OBJECT

  public:
    enum class Content { Checking, Unavailable, Nothing, Columns };

    static inline const QString kInstallPage =
        QStringLiteral("https://docs.claude.com/en/docs/claude-code/setup");
    // The margin around the three columns.
    static constexpr int kInset = 16;

    explicit CodeView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    ~CodeView() override;

    Content content() const;
    // The chat the middle column shows: the model's code chat while the store holds it.
    ClaudeChat* chat() const;
    const QList<ClaudeSession>& sessions() const { return sessions_; }
    // Refills the earlier sessions; an older load's answer is dropped.
    void loadSessions();

    // Parts of the page shown; each made when first needed, so none before.
    EmptyState* unavailableState() const { return unavailable_; }
    ChatList* chatList() const { return chatList_; }
    ChatPane* pane() const { return pane_; }
    EmptyState* placeholder() const { return placeholder_; }
    CodeChangesColumn* changes() const { return changes_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    static QCoro::Task<void> enter(QPointer<CodeView> view, AppModel* model, quint64 generation);
    static QCoro::Task<void> fetchSessions(QPointer<CodeView> view, AppModel* model,
                                           quint64 generation);
    static QCoro::Task<void> retry(AppModel* model);
    void startEntry();
    void repoChanged();
    void updateContent();
    void updateChat();
    void applyWidths();
    QWidget* checkingPage();
    QWidget* unavailablePage();
    QWidget* columnsPage();

    ViewEnvironment environment_;
    AppModel& model_;
    // Outside a window (tests) the screen keeps its own draft.
    std::unique_ptr<ChatDraft> ownDraft_;
    ChatDraft* draft_;
    QList<ClaudeSession> sessions_;
    std::optional<QString> entryKey_;
    quint64 entryGeneration_ = 0;
    quint64 sessionsGeneration_ = 0;

    QStackedLayout* pages_;
    QWidget* empty_;
    QWidget* checking_ = nullptr;
    QWidget* unavailablePage_ = nullptr;
    EmptyState* unavailable_ = nullptr;
    QWidget* columns_ = nullptr;
    ChatList* chatList_ = nullptr;
    QStackedWidget* middle_ = nullptr;
    EmptyState* placeholder_ = nullptr;
    ChatPane* pane_ = nullptr;
    CodeChangesColumn* changes_ = nullptr;
};

}  // namespace lumvane::app
