// Decoding of the assistant's chats and lists as the engine writes them.
#include <gtest/gtest.h>

#include "Lumvane/Agent/ClaudeModels.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

using testing::decoded;
using testing::decodes;
using testing::EdgeCase;
using testing::expectEdgeCases;
using testing::patched;

// A chat state with all twenty keys, as the engine writes them.
Json stateSample() {
    // Each call parses a new value, so a patch in one test cannot reach another. The permission
    // holds none of the optional place keys, such as gitRunsIn or outsidePath; the edge cases add
    // them one at a time.
    return Json::parse(R"({
        "sessionId": "s-1", "running": true, "activity": "waitingPermission",
        "streamingText": "", "error": null, "notice": null, "model": "sonnet",
        "effort": null, "permissionMode": "manual", "contextFraction": 0.25,
        "contextTokens": 500, "contextWindow": 200000, "streamedTokens": 12,
        "promptSuggestion": null, "runStartedAtMs": 1765000000000, "queued": [],
        "subagents": [{"id": "a1", "kind": "Explore", "description": "Busca", "state": "running",
                       "prompt": "busca", "toolUses": 1, "tokens": 2, "durationMs": 3,
                       "lastTool": null, "summary": null,
                       "steps": [{"name": "Read", "summary": "a.txt", "state": "ok"}]}],
        "agent": null,
        "permission": {"requestId": "p-1", "toolName": "Write", "summary": "nota.txt",
                       "inputJson": "{}", "allowAlways": null, "gitWrite": false},
        "question": {"requestId": "q-1", "questions": [{"question": "¿Color?", "header": "Color",
                     "multiSelect": false, "options": [{"label": "Azul", "description": ""}]}]}
    })");
}

Json itemSample() {
    // The edit has lines of four kinds, with the gap at index 2, and the answers are keyed by the
    // question's text. Later pointers and index checks depend on these positions.
    return Json::parse(R"({
        "id": "I-1", "at": "2026-12-16T10:00:00.000Z", "kind": "tool", "name": "Edit",
        "toolUseId": "toolu_1", "images": 2, "answers": {"¿Color?": "Azul"},
        "edit": {"path": "a.txt", "added": 1, "removed": 1,
                 "lines": [{"kind": "removed", "text": "uno"}, {"kind": "added", "text": "dos"},
                           {"kind": "gap", "text": ""}, {"kind": "context", "text": "tres"}]}
    })");
}

Json eventSample() {
    // In an event, "items" is an object with a reset flag and its own "items" list, so the first
    // item sits at /items/items/0. A snapshot puts the list directly under "items", which makes it
    // /items/0.
    return {{"chatId", "c-1"},
            {"seq", 3},
            {"state", stateSample()},
            {"items", {{"reset", false}, {"items", {itemSample()}}}}};
}

TEST(ClaudeModels, EventEdgeCases) {
    // Unfamiliar words are tolerated for activity, subagent state and item kind, so one new word
    // does not cost the whole event; an edit line's kind is strict, and "moved" fails everything.
    // Missing keys split too: queued and streamingText are required, while subagents and gitWrite
    // may be absent. Being optional does not loosen the type: gitRunsIn may be left out, but the
    // number 3 in its place is refused. Extra keys are ignored.
    expectEdgeCases<ClaudeEvent>(
        eventSample(),
        {
            {"no items", "/items", std::nullopt, true},
            {"items null", "/items", Json(), true},
            {"activity made up", "/state/activity", "pensando", true},
            {"activity as a number", "/state/activity", 3, false},
            {"no activity", "/state/activity", std::nullopt, false},
            {"no queued", "/state/queued", std::nullopt, false},
            {"no streaming text", "/state/streamingText", std::nullopt, false},
            {"no subagents", "/state/subagents", std::nullopt, true},
            {"subagent state made up", "/state/subagents/0/state", "paused", true},
            {"step state any text", "/state/subagents/0/steps/0/state", "raro", true},
            {"a twenty-first key", "/state/extra", Json::array({1}), true},
            {"untrusted settings", "/state/untrustedSettings", true, true},
            {"untrusted settings as text", "/state/untrustedSettings", "sí", false},
            {"contextTokens not whole", "/state/contextTokens", 1.5, false},
            {"permission without gitWrite", "/state/permission/gitWrite", std::nullopt, true},
            {"permission without toolName", "/state/permission/toolName", std::nullopt, false},
            {"where git runs", "/state/permission/gitRunsIn", "/r/vendor/lib", true},
            {"where git runs as a number", "/state/permission/gitRunsIn", 3, false},
            {"where a command leads out", "/state/permission/outsidePath", "/h/.ssh/k", true},
            {"where a command leads out as a number", "/state/permission/outsidePath", 3, false},
            {"every place it leads out", "/state/permission/outsidePaths",
             Json::array({"/h/.ssh/k", "/etc/hostname"}), true},
            {"places as a text", "/state/permission/outsidePaths", "/h/.ssh/k", false},
            {"how many more", "/state/permission/outsideMore", 3, true},
            {"how many more as a text", "/state/permission/outsideMore", "3", false},
            {"words of unknown place", "/state/permission/unknownPlaces", Json::array({"$X"}),
             true},
            {"words of unknown place as a text", "/state/permission/unknownPlaces", "$X", false},
            {"question without options", "/state/question/questions/0/options", std::nullopt,
             false},
            {"item kind made up", "/items/items/0/kind", "futuro", true},
            {"edit line kind moved", "/items/items/0/edit/lines/1/kind", "moved", false},
            {"answers with a number", "/items/items/0/answers/¿Color?", 3, false},
            {"images as a list", "/items/items/0/images", Json::array(), false},
            {"item without at", "/items/items/0/at", std::nullopt, false},
            {"items without reset", "/items/reset", std::nullopt, false},
            {"no seq", "/seq", std::nullopt, false},
        });

    const Json snapshot = {{"chatId", "c-1"},
                           {"repo", "/r"},
                           {"seq", 4},
                           {"state", stateSample()},
                           {"items", {itemSample()}}};
    // The same strictness has to hold when items and state arrive through a snapshot: a bad line
    // kind deep inside one item refuses the whole chat.
    expectEdgeCases<ChatSnapshot>(
        snapshot, {{"edit line kind moved", "/items/0/edit/lines/0/kind", "moved", false},
                   {"no repo", "/repo", std::nullopt, false},
                   {"activity as a number", "/state/activity", 3, false}});

    // The table accepts null items; this pins the result as an empty optional rather than an empty
    // batch.
    EXPECT_FALSE(decoded<ClaudeEvent>(patched(eventSample(), "/items", Json())).items);
    const ClaudeEvent event = decoded<ClaudeEvent>(eventSample());
    // The next line dereferences the optional, so the test must stop here if it is empty.
    ASSERT_TRUE(event.items);
    // This is a reference into event, which therefore has to stay alive and unchanged for the
    // checks below.
    const ChatItem& item = event.items->items.at(0);
    EXPECT_EQ(item.images, 2);
    EXPECT_EQ(item.answers, (QMap<QString, QString>{{"¿Color?", "Azul"}}));
    EXPECT_EQ(item.edit->lines.at(2).kind, ChatEdit::Line::Kind::Gap);
    // Compared with false on purpose: gitWrite is optional, and an optional holding false still
    // counts as true in a plain boolean check.
    EXPECT_EQ(event.state.permission->gitWrite, false);
    EXPECT_EQ(event.state.permission->gitRunsIn, std::nullopt);
    // Reads the value back, because the table row for this key only proves that it is accepted.
    EXPECT_EQ(
        decoded<ClaudeEvent>(patched(eventSample(), "/state/permission/gitRunsIn", "/r/vendor/lib"))
            .state.permission->gitRunsIn,
        QString("/r/vendor/lib"));
    // An absent flag stays empty instead of turning into false, so readers have three cases to
    // handle.
    EXPECT_EQ(event.state.untrustedSettings, std::nullopt);
    EXPECT_EQ(decoded<ClaudeEvent>(patched(eventSample(), "/state/untrustedSettings", true))
                  .state.untrustedSettings,
              true);
    // A step's state is kept as plain text, so words such as "raro" survive, whereas a subagent's
    // state becomes an enum.
    EXPECT_EQ(event.state.subagents->at(0).steps.at(0).state, "ok");
    EXPECT_EQ(decoded<ChatItem>(patched(itemSample(), "/kind", "futuro")).kind,
              ChatItem::Kind::Unknown);
    // Only the kind falls back to Unknown; the item's other fields are still filled in.
    EXPECT_EQ(decoded<ChatItem>(patched(itemSample(), "/kind", "futuro")).toolUseId,
              QString("toolu_1"));
    // The indexing reaches into a temporary state, which lives until the end of this full
    // expression, long enough for patched and decoded to finish.
    EXPECT_EQ(
        decoded<ChatSubagent>(patched(stateSample()["subagents"][0], "/state", "paused")).state,
        ChatSubagent::State::Unknown);
}

TEST(ClaudeModels, LenientActivityAndNumbers) {
    // Matching is exact and case-sensitive: "idle" is recognised but "Idle" is not. The word
    // "unknown" gets no special treatment and ends at the same value as any made-up word.
    const std::pair<Json, ChatActivity> activities[] = {
        {"idle", ChatActivity::Idle},
        {"Idle", ChatActivity::Unknown},
        {"unknown", ChatActivity::Unknown},
        {"pensando", ChatActivity::Unknown},
        {"waitingAnswer", ChatActivity::WaitingAnswer},
    };
    for (const auto& [text, expected] : activities) {
        // The dumped text names the failing pair, since the loop shares one expectation.
        EXPECT_EQ(decoded<ChatState>(patched(stateSample(), "/activity", text)).activity, expected)
            << text.dump();
    }
    // JSON integers must be accepted where the model holds a floating value: 1 becomes 1.0 and 17
    // becomes 17.0. The reverse is refused, as the contextTokens row with 1.5 shows.
    const ChatState whole = decoded<ChatState>(
        patched(patched(stateSample(), "/contextFraction", 1), "/runStartedAtMs", 17));
    EXPECT_EQ(whole.contextFraction, 1.0);
    EXPECT_EQ(whole.runStartedAtMs, 17.0);
    // A null fraction means no figure, which must not be confused with 0.
    EXPECT_EQ(
        decoded<ChatState>(patched(stateSample(), "/contextFraction", Json())).contextFraction,
        std::nullopt);
}

TEST(ClaudeModels, EqualityAndIdentity) {
    const ChatState withList =
        decoded<ChatState>(patched(stateSample(), "/subagents", Json::array()));
    const ChatState withoutList =
        decoded<ChatState>(patched(stateSample(), "/subagents", std::nullopt));
    // An empty list in the JSON gives an optional that holds an empty list, while a missing key
    // gives an empty optional. The two states compare unequal.
    EXPECT_EQ(withList.subagents, QList<ChatSubagent>{});
    EXPECT_NE(withList, withoutList);
    EXPECT_NE(decoded<ChatState>(stateSample()),
              decoded<ChatState>(patched(stateSample(), "/streamingText", "ho")));
    // The sample has gitWrite as false, so false and absent must also count as different states.
    EXPECT_NE(decoded<ChatState>(stateSample()),
              decoded<ChatState>(patched(stateSample(), "/permission/gitWrite", std::nullopt)));

    const ChatItem first = decoded<ChatItem>(itemSample());
    // Only the time differs, by one second. That is enough to break equality, but identity must
    // hold so that an updated item is still recognised as the same one.
    const ChatItem later =
        decoded<ChatItem>(patched(itemSample(), "/at", "2026-12-16T10:00:01.000Z"));
    EXPECT_NE(first, later);
    EXPECT_EQ(first.identity(), later.identity());
    EXPECT_EQ(first, decoded<ChatItem>(itemSample()));
    // Equal items must hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(qHash(first), qHash(decoded<ChatItem>(itemSample())));
    // Unequal values may collide in general; for these two fixed samples the hashes differ, which
    // shows that the time takes part in the hash.
    EXPECT_NE(qHash(first), qHash(later));
}

TEST(ClaudeModels, StatusAndLists) {
    const Json status = {{"available", false}, {"error", "No está instalado."}};
    expectEdgeCases<ClaudeStatus>(status, {{"no available", "/available", std::nullopt, false}});
    // Neither key is in the sample, so both optionals must come out empty.
    EXPECT_FALSE(decoded<ClaudeStatus>(status).path || decoded<ClaudeStatus>(status).version);
    EXPECT_FALSE(decoded<std::optional<ClaudeStatus>>(Json()).has_value());
    // Null is accepted only because the target is optional; the next line asks for the bare
    // snapshot and must fail.
    EXPECT_TRUE(decodes<std::optional<ChatSnapshot>>(Json()));
    EXPECT_FALSE(decodes<ChatSnapshot>(Json()));

    // The first session has a null preview and no worktree key, so one entry covers both ways of
    // leaving a field out.
    const Json sessions = Json::parse(R"({"sessions": [
        {"sessionId": "s-1", "title": "Uno", "modified": "2026-12-16T10:00:00.000Z",
         "preview": null},
        {"sessionId": "s-2", "title": "Dos", "modified": "2026-12-16T09:00:00.000Z",
         "worktree": "w"}]})");
    // One bad entry refuses the whole list instead of being skipped. An empty list is valid, but a
    // missing "sessions" key is not.
    expectEdgeCases<ClaudeSessions>(
        sessions, {{"one without modified", "/sessions/1/modified", std::nullopt, false},
                   {"no sessions", "/sessions", std::nullopt, false},
                   {"empty", "/sessions", Json::array(), true}});
    // Copied by value: at() returns a reference into a temporary that is gone after this
    // statement.
    const ClaudeSession one = decoded<ClaudeSessions>(sessions).sessions.at(0);
    EXPECT_FALSE(one.preview || one.worktree);
    const ClaudeSession renamed =
        decoded<ClaudeSessions>(patched(sessions, "/sessions/0/title", "Otro")).sessions.at(0);
    EXPECT_NE(one, renamed);
    // Renaming a session changes equality but not identity.
    EXPECT_EQ(one.identity(), renamed.identity());

    const ClaudeCommand bare =
        decoded<ClaudeCommands>(Json::parse(R"({"commands": [{"name": "compact"}]})"))
            .commands.at(0);
    // A command needs only its name; the other two fields stay empty.
    EXPECT_EQ(bare, (ClaudeCommand{"compact", std::nullopt, std::nullopt}));

    const Json agents = Json::parse(
        R"({"agents": [{"name": "revisor", "description": "Revisa", "source": "team"}]})");
    // An agent must state its source, while its model may be left out, as the last check shows.
    expectEdgeCases<ClaudeAgents>(agents, {{"no source", "/agents/0/source", std::nullopt, false}});
    EXPECT_EQ(decoded<ClaudeAgents>(agents).agents.at(0).source, "team");
    EXPECT_FALSE(decoded<ClaudeAgents>(agents).agents.at(0).model);
}

}  // namespace
}  // namespace lumvane::app
