// The bottom row of the changes screen: the commit message, the AI's proposal and the commit
// button (Ctrl+Return), and under them a note when the proposal replaced a typed message (with
// «Deshacer») and one when only part of a file goes into the commit;
// with them the menu of actions on many files, which the screen places over its file list. It
// keeps no state: the message lives in its field, the rest is read from the screen and the
// model.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

#include "Lumvane/Agent/RepositoryModels.h"

class QAction;
class QPushButton;

namespace lumvane::app {

class AppModel;
class ChangesView;
class ElidedLabel;
class IconMenu;
class ReplacedNotice;

// What the commit bar says of files that go into the commit only in part (some of their changes
// included, the rest not): «Solo parte de «a.txt» entra en el commit…»; none when no file does.
std::optional<QString> partialCommitText(const std::optional<RepoStatus>& status);

// A message field that grows from one line to four as the text needs.
class MessageField : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit MessageField(QWidget* parent = nullptr);

    int shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    void fit();
};

class CommitBar : public QWidget {
    Q_OBJECT

  public:
    CommitBar(ChangesView& view, AppModel& model, QWidget* parent = nullptr);

    // Commits the message as typed when the button allows it.
    void commit();
    void suggest();
    // Puts the AI's proposal in the message field as one step Ctrl+Z takes back.
    void propose(const QString& message);
    // Reads the enabled states and texts again.
    void refresh();

    IconMenu* fileActions() const { return fileActions_; }
    QAction* includeAll() const { return includeAll_; }
    QAction* removeAll() const { return removeAll_; }
    QAction* discardSelected() const { return discardSelected_; }
    MessageField* messageField() const { return message_; }
    QPushButton* suggestButton() const { return suggest_; }
    QPushButton* commitButton() const { return commit_; }
    // Shown while the last proposal replaced a typed message and «Deshacer» brings it back.
    ReplacedNotice* replacedNotice() const { return replaced_; }
    // Shown only while partialCommitText has something to say.
    ElidedLabel* partialNote() const { return partial_; }

  private:
    ChangesView& view_;
    AppModel& model_;
    IconMenu* fileActions_;
    QAction* includeAll_;
    QAction* removeAll_;
    QAction* discardSelected_;
    MessageField* message_;
    QPushButton* suggest_;
    QPushButton* commit_;
    ReplacedNotice* replaced_;
    ElidedLabel* partial_;
};

}  // namespace lumvane::app
