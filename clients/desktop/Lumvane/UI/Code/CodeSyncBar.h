// The row at the foot of the coding screen's changes column: "Commit…" (which opens the
// commit-all sheet), "Pull", and "Push" with the commits to send, or the short publish button
// when the repository has no remote yet. Git-changing buttons stay idle while a chat works in
// the repository or a model action runs; Push is not held back by a working chat.
#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace lumvane::app {

class AppModel;
class PublishButton;
class WrappingRow;

class CodeSyncBar : public QWidget {
    Q_OBJECT

  public:
    // `openCommit` opens the commit-all sheet.
    CodeSyncBar(AppModel& model, std::function<void()> openCommit, QWidget* parent = nullptr);

    // A status without a merge in progress and without conflicts; false without a status.
    static bool clean(const AppModel& model);
    // "Push (n)" with commits to send, else "Push".
    static QString pushLabel(const AppModel& model);

    // What the buttons do; each returns at once and leaves the rest to the model.
    void openCommit();
    void pull();
    void push();

    // Reads the enabled states, labels and help texts again.
    void refresh();

    // Pull and Push go on a second row when one row would cut a button (large text, narrow column).
    bool wrapped() const;

    QPushButton* commitButton() const { return commit_; }
    QPushButton* pullButton() const { return pull_; }
    QPushButton* pushButton() const { return push_; }
    PublishButton* publishButton() const { return publish_; }

  private:
    AppModel& model_;
    WrappingRow* row_;
    std::function<void()> openCommit_;
    QPushButton* commit_;
    QPushButton* pull_;
    QPushButton* push_;
    PublishButton* publish_;
};

}  // namespace lumvane::app
