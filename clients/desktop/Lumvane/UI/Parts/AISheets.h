// The two sheets that show AI texts: an answer another screen already has, and a free question
// about Git put to the assistant.
#pragma once

#include "Lumvane/UI/Parts/PlatformServices.h"
#include "Lumvane/UI/Parts/SheetFrame.h"

#include <QScrollArea>
#include <QUuid>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace lumvane::app {

class AppModel;

// An AI answer handed to the answer sheet; every one made gets a fresh id.
struct AIText {
    QUuid id = QUuid::createUuid();
    QString text;
};

// How many characters (Unicode code points) of an AI answer are shown, as many as the
// engine keeps of an assistant's answer in a chat.
inline constexpr qsizetype kShownAnswerLength = 100000;

// An answer as it is shown: its first kShownAnswerLength characters, never half a surrogate
// pair, and whether anything was left out.
struct ShownAnswer {
    QString text;
    bool cut = false;
};
ShownAnswer shownAnswer(const QString& answer);

// The answer, with its inline Markdown styled, selectable, scrolling inside a height between
// `minimum` and `maximum`. A longer answer shows its first kShownAnswerLength characters and
// "Respuesta recortada" under them.
class AnswerView : public QScrollArea {
    Q_OBJECT

  public:
    AnswerView(int minimum, int maximum, const PlatformServices& services, QWidget* parent);

    void setAnswer(const QString& answer);
    QLabel* label() const { return label_; }
    // "Respuesta recortada", shown only under an answer that was cut.
    QLabel* cutMark() const { return cutMark_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitHeight();

    QLabel* label_;
    QLabel* cutMark_;
    int minimum_;
    int maximum_;
};

class AIAnswerSheet : public SheetFrame {
    Q_OBJECT

  public:
    AIAnswerSheet(const QString& text, PlatformServices services, QWidget* parent = nullptr);

    AnswerView* answerView() const { return answer_; }

  private:
    PlatformServices services_;
    AnswerView* answer_;
};

class AskAISheet : public SheetFrame {
    Q_OBJECT

  public:
    AskAISheet(AppModel& model, PlatformServices services, QWidget* parent = nullptr);

    QPlainTextEdit* questionField() const { return question_; }
    QPushButton* askButton() const { return ask_; }
    // Shown only while an answer is held.
    AnswerView* answerView() const { return answer_; }
    QPushButton* settingsButton() const { return goToSettings_; }
    const std::optional<QString>& answer() const { return answerText_; }

    // Where a question's answer lands: a new answer, or none after a failure.
    void showAnswer(std::optional<QString> answer);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void followConfiguration();
    void updateAsk();
    void askNow();
    void fitQuestion();

    AppModel& model_;
    PlatformServices services_;
    QStackedWidget* branches_;
    QPlainTextEdit* question_;
    AnswerView* answer_;
    QPushButton* ask_;
    QPushButton* close_;
    QPushButton* goToSettings_;
    std::optional<QString> answerText_;
};

}  // namespace lumvane::app
