// The sheet that commits every change of the working tree under one message: it stages
// everything, then commits the message without the blanks at its ends. The AI can propose the
// message, as one step Ctrl+Z takes back, saying so when it replaced a typed one. It closes
// itself once the commit exists; a refused commit leaves it open as typed.
// The model announces "Commit creado" and shows every failure; the sheet adds nothing of its own.
#pragma once

#include "Lumvane/UI/Parts/SheetFrame.h"

#include <QPlainTextEdit>

class QLabel;
class QPushButton;

namespace lumvane::app {

class AppModel;
class ReplacedNotice;

// The message field: three lines high at first, growing to eight as the text needs.
class CommitMessageField : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit CommitMessageField(QWidget* parent = nullptr);

    int shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    void fit();
};

class CommitAllSheet : public SheetFrame {
    Q_OBJECT

  public:
    explicit CommitAllSheet(AppModel& model, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);
    // Puts the AI's proposal in the message field as one step Ctrl+Z takes back.
    void propose(const QString& message);
    // The message as it is committed: without whitespace and line breaks at either end.
    static QString committedMessage(const QString& typed);
    // "Se incluyen todos los cambios (n archivo(s)). …"
    static QString countText(int files);

    // What "Commit" (and Ctrl+Return) and "Sugerir con IA" do, when their buttons allow it.
    void commit();
    void suggest();
    // Whether a commit or a suggestion started here is still running.
    bool busy() const { return busy_; }

    QLabel* countLabel() const { return count_; }
    CommitMessageField* messageField() const { return message_; }
    // Shown while the last proposal replaced a typed message and «Deshacer» brings it back.
    ReplacedNotice* replacedNotice() const { return replaced_; }
    QPushButton* suggestButton() const { return suggest_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* commitButton() const { return commit_; }

  private:
    void follow();
    void setBusy(bool busy);
    friend class CommitAllSheetTasks;

    AppModel& model_;
    QLabel* count_;
    CommitMessageField* message_;
    ReplacedNotice* replaced_;
    QPushButton* suggest_;
    QPushButton* cancel_;
    QPushButton* commit_;
    bool busy_ = false;
};

}  // namespace lumvane::app
