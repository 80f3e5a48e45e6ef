// The coding screen over a long conversation and a large working tree: a chat of 2,000 mixed
// items, 200 of them tool rows, beside a status of 10,000 changed files. The time from building
// the screen (what the window does when the screen becomes `code`) to the first paint of the
// chat's transcript, with the longest stall of the main thread meanwhile. No engine runs: the
// requests the screen sends fail at once and leave their lists empty.
//
// Usage: lumvane-code-bench [--runs N]   (any Qt platform; offscreen when there is no display)
#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSetup.h"
#include "FirstPaint.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/ChatPane.h"
#include "Lumvane/UI/Code/ChatTranscriptView.h"
#include "Lumvane/UI/Code/CodeView.h"
#include "apptesting/ModelAccess.h"

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

constexpr double kPaintGoalMs = 150.0;
constexpr double kStallGoalMs = 100.0;
constexpr int kItems = 2000;
constexpr int kEveryTool = 10;
constexpr int kFiles = 10000;

QList<ChatItem> conversation() {
    QList<ChatItem> items;
    for (int i = 0; i < kItems; ++i) {
        ChatItem item;
        item.id = QStringLiteral("item-%1").arg(i);
        item.at = QStringLiteral("2026-12-16T10:00:00Z");
        if (i % kEveryTool == 0) {
            item.kind = ChatItem::Kind::Tool;
            item.name = QStringLiteral("Edit");
            item.summary = QStringLiteral("src/modulo_%1.cpp").arg(i);
            ChatEdit edit;
            edit.path = *item.summary;
            for (int line = 0; line < 20; ++line)
                edit.lines.append(
                    {line % 2 ? ChatEdit::Line::Kind::Added : ChatEdit::Line::Kind::Removed,
                     QStringLiteral("    valor_%1 = calcula(%1);").arg(line)});
            edit.added = edit.removed = 10;
            item.edit = edit;
        } else if (i % 2 == 0) {
            item.kind = ChatItem::Kind::User;
            item.text =
                QStringLiteral("Mensaje %1: revisa el módulo y corrige lo que falle.").arg(i);
        } else {
            item.kind = ChatItem::Kind::Assistant;
            item.text = QStringLiteral("He revisado **el módulo %1** y cambiado `calcula`.").arg(i);
        }
        items.append(item);
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QTemporaryDir scratch;
    useScratchFolders(scratch);
    QApplication application(argc, argv);
    const int runs = runsAsked(application, "the first paint", 5);

    AppModel model;
    AppModelTestAccess access(model);
    const QString repoId = QStringLiteral("00000000000000aa");
    access.setClaudeEnabled(true);
    access.setRepo(RepoInfo{repoId, QStringLiteral("proyecto"), scratch.path()});
    access.setStatus(largeStatus(kFiles));
    model.claude().setStatusForTesting(ClaudeStatus{true, {}, {}, {}});
    ClaudeChat* chat = model.claude().insertForTesting(QStringLiteral("c-1"), repoId, false);
    ChatSnapshot snapshot;
    snapshot.chatId = chat->id();
    snapshot.seq = 1;
    snapshot.items = conversation();
    chat->reset(snapshot);
    model.setCodeChatId(chat->id());

    std::vector<Measure> built;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<CodeView> view;
        built.push_back(measureFirstPaint([&]() -> QWidget* {
            view = std::make_unique<CodeView>(ViewEnvironment{model, PlatformServices{}, nullptr});
            view->resize(1100, 720);
            view->show();
            return view->pane()->transcript()->viewport();
        }));
        settle();
        view.reset();
        settle();
    }

    std::printf("Coding screen: %d runs, a chat of %d items beside %d changed files\n", runs,
                kItems, kFiles);
    printTableHeader();
    printCase("screen built, first paint", built, kPaintGoalMs, GoalOn::WorstPaintOrStall);
    const double stall =
        std::max_element(built.begin(), built.end(), [](const Measure& a, const Measure& b) {
            return a.stallMs < b.stallMs;
        })->stallMs;
    std::printf("longest stall %.1f ms (goal: none over %.0f ms)\n", stall, kStallGoalMs);
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
