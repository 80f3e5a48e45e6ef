// The bottom row of the changes screen: actions on many files, the commit message, the AI's
// proposal and the commit button (Ctrl+Return). It keeps no state: the message lives in its
// field, the rest is read from the screen and the model.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QAction;
class QPushButton;

namespace lumvane::app {

class AppModel;
class ChangesView;
class IconMenu;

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
    // Reads the enabled states and texts again.
    void refresh();

    IconMenu* fileActions() const { return fileActions_; }
    QAction* includeAll() const { return includeAll_; }
    QAction* removeAll() const { return removeAll_; }
    QAction* discardSelected() const { return discardSelected_; }
    MessageField* messageField() const { return message_; }
    QPushButton* suggestButton() const { return suggest_; }
    QPushButton* commitButton() const { return commit_; }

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
};

}  // namespace lumvane::app
