// A text put in place of what the user typed (the AI's proposed commit message) is one step the
// user takes back with Ctrl+Z in the field; when the field held text, a note under it says it
// was replaced and offers «Deshacer».
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumvane::app {

class AppModel;

// Puts `text` in place of the field's whole text as one step of its undo history; true when the
// field held text of its own, now replaced.
bool replaceAsOneStep(QPlainTextEdit& field, const QString& text);

// The note of one field: hidden until replace() replaces typed text, and again as soon as the
// field's text changes in any other way (typed, undone, cleared), since «Deshacer» would then
// no longer bring back what was typed.
class ReplacedNotice : public QWidget {
    Q_OBJECT

  public:
    ReplacedNotice(QPlainTextEdit& field, AppModel& model, QWidget* parent = nullptr);

    // Puts `text` in the field as one step; says so, and announces it, when typed text went.
    void replace(const QString& text);

    QLabel* label() const { return label_; }
    QPushButton* undoButton() const { return undo_; }

  private:
    QPlainTextEdit& field_;
    AppModel& model_;
    QLabel* label_;
    QPushButton* undo_;
    bool replacing_ = false;
};

}  // namespace lumvane::app
