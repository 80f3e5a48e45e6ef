// A chat's transcript on screen: one list whose rows a delegate paints, so a chat of thousands
// of items holds as many widgets as a short one. Tool rows fold open on a click on their header
// or on Space or Return; rows are selectable and Ctrl+C or "Copiar" copies their text; a link in
// an answer opens only when it is a safe target. The working row's dots circle only while the
// row is on screen and reduce motion is off, and its elapsed time moves on once a second. The
// list stays at its end as rows come and the answer grows, but only while it is there: once
// the user scrolls up, new rows leave the view where it is until it is back at the end.
#pragma once

#include <QListView>
#include <QTimer>

#include "Lumvane/UI/Shell/PlatformServices.h"

namespace lumvane::app {

class ChatRowDelegate;
class ChatTranscriptModel;

// The "reduceMotion" Bool of the settings file; absent or of another type reads as off.
bool reduceMotionSetting();

class ChatTranscriptView : public QListView {
    Q_OBJECT

  public:
    explicit ChatTranscriptView(ChatTranscriptModel* model,
                                PlatformServices services = PlatformServices::system(),
                                QWidget* parent = nullptr);

    ChatTranscriptModel* transcript() const { return model_; }
    ChatRowDelegate* rowDelegate() const { return delegate_; }

    void setReduceMotion(bool on);
    bool reduceMotion() const;

    // Whether new rows and a growing answer keep the list at its end: true while the list is
    // at its end, false once the user scrolls up to read.
    bool followsEnd() const { return following_; }
    // Goes to the end and follows it again.
    void followEnd();
    // Whether every row is laid out with all of its text: no layout and no slice of a long
    // answer is due.
    bool settled() const;

    // The selected rows' text, top to bottom, blank lines between rows.
    QString selectedText() const;
    void copySelection() const;

    // What the timers do now, for the screen's tests.
    bool dotsAnimating() const { return dots_.isActive(); }
    bool elapsedTicking() const { return seconds_.isActive(); }
    // The working row's index; invalid when the chat is not working.
    QModelIndex workingIndex() const;

    void doItemsLayout() override;
    // A row's whole rectangle, however tall: the list itself keeps a row's height in 16 bits, so
    // a long answer would otherwise be painted, clicked and read only in its first 32,767 pixels.
    QRect visualRect(const QModelIndex& index) const override;

  protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    // Measures the rows again once the event loop comes back, not in the middle of a change.
    void layoutLater();
    void updateTimers();
    void repaintDots();

    ChatTranscriptModel* model_;
    ChatRowDelegate* delegate_;
    PlatformServices services_;
    bool following_ = true;
    // Rows changed since the last layout: where a row lies is known only after the next one.
    bool layoutPending_ = false;
    QTimer dots_;
    QTimer seconds_;
};

}  // namespace lumvane::app
