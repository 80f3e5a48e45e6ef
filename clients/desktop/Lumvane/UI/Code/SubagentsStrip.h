// The chat's subagents: a collapsible strip that counts them and lists one entry each, and
// the detail of one entry (its task, steps and result) in a popup. Display only.
#pragma once

#include <QFrame>
#include <QPointer>

#include "Lumvane/Agent/ClaudeModels.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumvane::app {

// The one-line metrics of a subagent: tool uses, thousands of tokens and seconds, each only
// when above zero, joined with " · ".
QString metrics(const ChatSubagent& agent);

// The state word an entry's accessible name starts with; empty for an unknown state.
QString stateWord(ChatSubagent::State state);

class SubagentDetail : public QFrame {
    Q_OBJECT

  public:
    explicit SubagentDetail(const ChatSubagent& agent, QWidget* parent = nullptr);
    const ChatSubagent& agent() const { return agent_; }

  signals:
    void closed();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    ChatSubagent agent_;
};

class SubagentsStrip : public QFrame {
    Q_OBJECT

  public:
    explicit SubagentsStrip(QWidget* parent = nullptr);

    void setSubagents(const QList<ChatSubagent>& subagents);
    const QList<ChatSubagent>& subagents() const { return subagents_; }
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    // The id of the subagent whose detail is open; empty when none.
    const QString& shown() const { return shown_; }
    // Opens the detail of that subagent, anchored to its entry.
    void showDetail(const QString& id);
    SubagentDetail* detail() const { return detail_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    QWidget* entry(const ChatSubagent& agent);

    QList<ChatSubagent> subagents_;
    bool open_ = true;
    QString shown_;
    QPushButton* header_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* working_ = nullptr;
    QWidget* rows_ = nullptr;
    QPointer<SubagentDetail> detail_;
};

}  // namespace lumvane::app
