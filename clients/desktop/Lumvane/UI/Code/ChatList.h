// The coding screen's left column: "Nuevo chat" over the list of the repository's open chats
// and earlier sessions. The selected open chat is the model's code chat, both ways: choosing a
// row sets it, and a change of it elsewhere moves the selection.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QListView;
class QMenu;
class QPushButton;

namespace lumvane::app {

class AppModel;
class ChatListModel;
class ClaudeChat;

class ChatList : public QWidget {
    Q_OBJECT

  public:
    // `reload` refills the earlier sessions; it runs after every close of a chat.
    ChatList(AppModel& model, const QString& repoId, std::function<void()> reload,
             QWidget* parent = nullptr);

    ChatListModel& rows() const { return *rows_; }
    QListView* view() const { return view_; }
    QPushButton* newChatButton() const { return newChat_; }

    // Opens a chat of the repository: a new one, or the session with that id resumed.
    void openChat(std::optional<QString> sessionId = std::nullopt);
    void closeChat(ClaudeChat* chat);
    // The context menu of a row ("Cerrar chat" for an open chat); none for other rows.
    QMenu* contextMenu(const QModelIndex& index, QWidget* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static QCoro::Task<void> openTask(AppModel* model, QString repoId,
                                      std::optional<QString> sessionId);
    static QCoro::Task<void> closeTask(QPointer<ChatList> list, AppModel* model,
                                       QPointer<ClaudeChat> chat);
    void showSelection();
    void selectionChosen();
    void rowClicked(const QModelIndex& index);

    AppModel& model_;
    std::function<void()> reload_;
    ChatListModel* rows_;
    QPushButton* newChat_;
    QListView* view_;
    bool showing_ = false;
};

}  // namespace lumvane::app
