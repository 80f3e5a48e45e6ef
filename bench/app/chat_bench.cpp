// The chat transcript with a long conversation: 2,000 mixed items, 200 of them tool rows open
// on 300 edit lines each. The time from building the transcript to its first paint, then every
// step of a scroll from top to bottom, with the longest stall of the main thread meanwhile.
//
// Usage: lumvane-chat-bench [--runs N]
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScrollBar>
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

namespace {

using namespace lumvane::app;
using namespace lumvane::bench;

constexpr double kPaintGoalMs = 100.0;
constexpr double kStepGoalMs = 16.0;
constexpr int kItems = 2000;
constexpr int kEveryTool = 10;  // one tool row in ten: 200
constexpr int kEditLines = 300;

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
            item.output = QStringLiteral("Archivo actualizado.");
            ChatEdit edit;
            edit.path = *item.summary;
            for (int line = 0; line < kEditLines; ++line) {
                const auto kind = line % 3 == 0   ? ChatEdit::Line::Kind::Added
                                  : line % 3 == 1 ? ChatEdit::Line::Kind::Removed
                                                  : ChatEdit::Line::Kind::Context;
                edit.lines.append(
                    {kind, QStringLiteral("    valor_%1 = calcula(%1, %2);").arg(line).arg(i)});
                if (kind == ChatEdit::Line::Kind::Added) ++edit.added;
                if (kind == ChatEdit::Line::Kind::Removed) ++edit.removed;
            }
            item.edit = edit;
        } else if (i % 2 == 0) {
            item.kind = ChatItem::Kind::User;
            item.text =
                QStringLiteral("Mensaje %1: revisa el módulo y corrige lo que falle.").arg(i);
        } else {
            item.kind = ChatItem::Kind::Assistant;
            item.text = QStringLiteral(
                            "He revisado **el módulo %1** y cambiado `calcula`. Quedan dos "
                            "avisos del compilador;\nlos corrijo en el siguiente paso. Ver "
                            "[la guía](https://example.org/guia).")
                            .arg(i);
        }
        items.append(item);
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    const int runs = runsAsked(application, "the first paint", 5);
    QTemporaryDir scratch;
    useScratchFolders(scratch);

    const QList<ChatItem> items = conversation();
    std::vector<Measure> built;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<ClaudeChat> chat;
        std::unique_ptr<ChatTranscriptModel> model;
        std::unique_ptr<ChatTranscriptView> view;
        built.push_back(measureFirstPaint([&] {
            chat = std::make_unique<ClaudeChat>("c", "r", ChatState{}, items, 1);
            model = std::make_unique<ChatTranscriptModel>(chat.get());
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->itemAt(row)->kind == ChatItem::Kind::Tool) model->toggleExpanded(row);
            view = std::make_unique<ChatTranscriptView>(model.get());
            view->resize(700, 900);
            view->show();
            return view->viewport();
        }));
        settle();
    }

    // Scrolling the last one built, a viewport at a time, painting every step.
    ClaudeChat chat("c", "r", ChatState{}, items, 1);
    ChatTranscriptModel model(&chat);
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.itemAt(row)->kind == ChatItem::Kind::Tool) model.toggleExpanded(row);
    ChatTranscriptView view(&model);
    view.resize(700, 900);
    view.show();
    // The whole list laid out first: the scroll measures painting, not the first layout.
    view.doItemsLayout();
    settle();
    QScrollBar* bar = view.verticalScrollBar();
    const int step = std::max(1, view.viewport()->height() / 2);
    std::vector<Measure> steps;
    for (int value = 0; value <= bar->maximum(); value += step) {
        QElapsedTimer clock;
        StallMeter meter;
        meter.start();
        clock.start();
        bar->setValue(value);
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        steps.push_back({clock.nsecsElapsed() / 1e6, meter.stop()});
    }

    std::printf("Chat transcript: %d items, %d tool rows open on %d lines\n", kItems,
                kItems / kEveryTool, kEditLines);
    printTableHeader();
    printCase("built, first paint", built, kPaintGoalMs, GoalOn::WorstPaintOrStall);
    printCase("scroll step, paint", steps, kStepGoalMs, GoalOn::WorstPaintOrStall);
    return 0;  // over the goal is reported, not a failure, as in the other cases
}
