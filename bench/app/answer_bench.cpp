// Very long answers drawn: an AI answer in its sheet and an assistant's answer in a chat
// transcript, each one line of 180,000 characters of emphasis marks that close nothing
// ("*a *a *a …") and the same text as 10,000 lines; and an AI answer of 100,000 links (2.3 million
// characters, of which the sheet shows the first 100,000). The time from handing the answer over
// to its first paint, with the longest stall of the main thread meanwhile.
//
// Usage: lumvane-answer-bench [--runs N]
#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSetup.h"
#include "FirstPaint.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/UI/Code/ChatTranscriptModel.h"
#include "Lumvane/UI/Code/ChatTranscriptView.h"
#include "Lumvane/UI/Parts/AISheets.h"

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

// "Well under a second" for an answer as long as any a user meets.
constexpr double kGoalMs = 500.0;
constexpr int kCharacters = 180'000;
constexpr int kLines = 10'000;
constexpr int kLinks = 100'000;

// "*a " repeated to `characters`, as one line or broken into `lines` lines.
QString marks(int characters, int lines) {
    QString text;
    text.reserve(characters);
    const int perLine = characters / lines;
    for (int line = 0; line < lines; ++line) {
        QString one;
        while (one.size() + 3 <= perLine) one += QStringLiteral("*a ");
        if (line > 0) text += u'\n';
        text += one;
    }
    return text;
}

std::vector<Measure> aiAnswer(const QString& text, int runs) {
    std::vector<Measure> measured;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<AIAnswerSheet> sheet;
        measured.push_back(measureFirstPaint([&] {
            sheet = std::make_unique<AIAnswerSheet>(text, PlatformServices{});
            sheet->show();
            return static_cast<QWidget*>(sheet->answerView()->label());
        }));
        settle();
    }
    return measured;
}

std::vector<Measure> chatAnswer(const QString& text, int runs) {
    ChatItem item;
    item.id = QStringLiteral("answer");
    item.at = QStringLiteral("2026-12-16T10:00:00Z");
    item.kind = ChatItem::Kind::Assistant;
    item.text = text;
    std::vector<Measure> measured;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<ClaudeChat> chat;
        std::unique_ptr<ChatTranscriptModel> model;
        std::unique_ptr<ChatTranscriptView> view;
        measured.push_back(measureFirstPaint([&] {
            chat = std::make_unique<ClaudeChat>("c", "r", ChatState{}, QList<ChatItem>{item}, 1);
            model = std::make_unique<ChatTranscriptModel>(chat.get());
            view = std::make_unique<ChatTranscriptView>(model.get());
            view->resize(700, 900);
            view->show();
            return view->viewport();
        }));
        settle();
    }
    return measured;
}

}  // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    const int runs = runsAsked(application, "each case", 5);
    QTemporaryDir scratch;
    useScratchFolders(scratch);

    const QString line = marks(kCharacters, 1);
    const QString lines = marks(kCharacters, kLines);
    std::printf("Answers of %d characters of \"*a \", as one line and as %d lines\n", kCharacters,
                kLines);
    printTableHeader();
    printCase("AI answer, one line", aiAnswer(line, runs), kGoalMs, GoalOn::MedianPaint);
    printCase("AI answer, 10,000 lines", aiAnswer(lines, runs), kGoalMs, GoalOn::MedianPaint);
    printCase("AI answer, 100,000 links",
              aiAnswer(QStringLiteral("[e](https://e.org/abc) ").repeated(kLinks), runs), kGoalMs,
              GoalOn::MedianPaint);
    printCase("chat answer, one line", chatAnswer(line, runs), kGoalMs, GoalOn::MedianPaint);
    printCase("chat answer, 10,000 lines", chatAnswer(lines, runs), kGoalMs, GoalOn::MedianPaint);
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
