// The turn's rules fed one event at a time from a scripted stream (what the
// real program cannot be made to send on cue), the end of a turn with
// messages the program never took up, and the turn's small parsers.

#include <gtest/gtest.h>

#include "assistant/chat/turn.h"
#include "base/rt/channel.h"
#include "bench.h"

namespace {

using namespace bench;
namespace ev = lumvane::assistant::cli::event;
namespace types = lumvane::assistant::chat::types;
using lumvane::assistant::chat::model::Duration;
using lumvane::assistant::chat::model::Hooks;
using lumvane::assistant::chat::model::QueuedMessage;
using lumvane::assistant::chat::model::RemoteControl;
using lumvane::assistant::cli::runner::ClaudeRunner;
using lumvane::assistant::cli::runner::Item;
using lumvane::assistant::cli::runner::RunnerError;
using lumvane::assistant::cli::runner::RunStream;
using lumvane::assistant::transcripts::item::ChatItem;
namespace turn = lumvane::assistant::chat::model::turn;

class Loop : public Bench {
  protected:
    void begin(Duration interval) {
        // A fresh model starts without the hint, so the first fence must set it.
        compacting = false;
        m.emplace(model());
        runner.emplace(m->dependencies().new_runner());
        m->with([&](State& e) {
            e.stream_throttle = interval;
            e.runner = *runner;
            e.set_running(true);
            e.turn_text = "hola";
        });
        auto [tx, rx] = rt::channel<Item>();
        channel.emplace(std::move(tx));
        RunStream stream_(std::move(rx), *runner, std::make_shared<std::atomic<bool>>(true));
        Hooks hooks;
        hooks.needs_attention = [this](const std::string& t) { attention.push_back(t); };
        task = runtime.handle().spawn(turn::read_events(*m, std::move(stream_), *runner, hooks));
    }

    void give(ev::StreamEvent e) { channel->send(Item(std::move(e))); }

    // Every event before this one has been handled once it returns.
    void fence() {
        compacting = !compacting;
        give(ev::Status{compacting ? std::optional<std::string>("compacting") : std::nullopt});
        const uint8_t expected = compacting ? 0 : 255;
        ASSERT_TRUE(eventually(
            [&] { return m->read([](const State& e) { return e.activity_hint; }) == expected; }));
    }

    void close() {
        channel.reset();
        task.wait();
    }

    template <class R>
    R view(R (*f)(const State&)) {
        return m->read(f);
    }

    std::optional<ChatModel> m;
    std::optional<ClaudeRunner> runner;
    std::optional<rt::Sender<Item>> channel;
    rt::Task task;
    std::vector<std::string> attention;
    bool compacting = false;
};

TEST_F(Loop, StreamingTextPublishesAtMostOncePerInterval) {
    const struct {
        Duration interval;
        std::string seen;
    } cases[] = {{Duration(3'600'000), "a"}, {Duration(0), "abc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        begin(c.interval);
        give(ev::TextDelta{"a"});
        give(ev::TextDelta{"b"});
        give(ev::TextDelta{"c"});
        fence();
        EXPECT_EQ(m->streaming_text(), c.seen);
        // A usage report always publishes.
        give(ev::MessageUsage{7});
        fence();
        EXPECT_EQ(m->read([](const State& e) { return e.streamed_tokens; }), 7u);
        close();
        // What was still buffered becomes exactly one reply.
        const std::vector<ChatItem> items = m->items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(
            std::get<lumvane::assistant::transcripts::item::Assistant>(items[0].variant()).text,
            "abc");
        EXPECT_TRUE(m->streaming_text().empty());
        EXPECT_FALSE(m->read([](const State& e) { return e.running; }));
    }
}

// A failed turn after refused tools names them, from the result's list or,
// when it lists none, from the turn's own refusal records; a turn without
// refusals keeps its text, and a later turn forgets the earlier refusals.
TEST_F(Loop, AFailedTurnNamesTheToolsThePermissionModeRefused) {
    const std::string tail =
        ": el modo de permisos lo rechazó. Elige «Preguntar» en Permisos para decidirlo tú.";
    const struct {
        const char* name;
        std::vector<ev::StreamEvent> events;
        std::optional<std::string> error;
    } cases[] = {
        {"listed by the result, each once",
         {ev::Finished{true, "Lo intento de otra forma.", {"Agent", "Bash", "Agent"}}},
         "Claude no pudo usar Agent, Bash" + tail},
        {"by the name of the refused use's row",
         {ev::ToolUse{"a1", "Agent", "", std::nullopt},
          ev::Finished{true, "", {"Task", "Bash"}, {"a1", ""}}},
         "Claude no pudo usar Agent, Bash" + tail},
        {"from the turn's records",
         {ev::PermissionDenied{"t1", "Bash", "no"}, ev::Finished{true, "Hecho.", {}}},
         "Claude no pudo usar Bash" + tail},
        {"no refusal keeps the result text", {ev::Finished{true, "Se cortó.", {}}}, "Se cortó."},
        {"a successful turn shows nothing",
         {ev::Finished{false, "Hecho.", {"Write"}}},
         std::nullopt},
        {"refusals of an earlier turn are forgotten",
         {ev::PermissionDenied{"t1", "Bash", "no"}, ev::Finished{false, "", {}},
          ev::Finished{true, "Otra cosa.", {}}},
         "Otra cosa."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        begin(Duration(0));
        for (const ev::StreamEvent& e : c.events) give(e);
        fence();
        EXPECT_EQ(m->read([](const State& e) { return e.error; }), c.error);
        close();
    }
}

TEST_F(Loop, RulesOfTheReplyAndOfBackgroundWork) {
    begin(Duration(0));
    // Prompts: two with one request id, both gone on its cancellation.
    give(ev::PermissionRequest{"r1", "Write", "a.txt", R"({"file_path":"/p/a.txt"})"});
    give(ev::PermissionRequest{"r1", "Write", "b.txt", R"({"file_path":"/p/b.txt"})"});
    give(ev::PermissionRequest{"r2", "Bash", "ls", R"({"command":"ls"})"});
    fence();
    EXPECT_EQ(attention, std::vector<std::string>{"Write"});
    EXPECT_EQ(m->read([](const State& e) { return e.permission_prompts.size(); }), 3u);
    give(ev::PermissionCancelled{"r1"});
    fence();
    auto prompts = m->read([](const State& e) { return e.permission_prompts; });
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].request_id, "r2");

    // Results: an empty failed text, and nothing while the user stops.
    give(ev::Finished{true, "", {}});
    fence();
    EXPECT_EQ(m->read([](const State& e) { return e.error; }), "claude devolvió un error.");
    m->with([](State& e) {
        e.error.reset();
        e.stop_requested = true;
    });
    give(ev::Finished{true, "Interrumpido", {}});
    fence();
    EXPECT_EQ(m->read([](const State& e) { return e.error; }), std::nullopt);
    EXPECT_FALSE(m->read([](const State& e) { return e.stop_requested; }));

    // Items: durations from 5 s, command output only for a slash command,
    // an authentication failure never shown as a reply.
    give(ev::TurnDuration{4999});
    give(ev::TurnDuration{5000});
    give(ev::CommandOutput{"salida"});
    give(ev::AssistantText{"Invalid API key · Please run /login"});
    fence();
    std::vector<ChatItem> items = m->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<lumvane::assistant::transcripts::item::TurnSummary>(items[0].variant())
                  .duration_ms,
              5000);
    m->with([](State& e) { e.turn_text = "/cost"; });
    give(ev::CommandOutput{"0,01 €"});
    give(ev::Status{"Compacting"});
    fence();
    items = m->items();
    ASSERT_EQ(items.size(), 2u);
    const auto& output =
        std::get<lumvane::assistant::transcripts::item::CommandResult>(items[1].variant());
    EXPECT_EQ(output.output, "0,01 €");
    EXPECT_EQ(output.command, "/cost");

    // A successful end-of-task command; a failed one only leaves the list.
    give(ev::ToolUse{"t1", "Bash", "npm test && git   push", {}});
    give(ev::ToolUse{"t2", "Bash", "git merge x", {}});
    give(ev::ToolResult{"t2", true, "conflicto"});
    fence();
    EXPECT_FALSE(m->read([](const State& e) { return e.end_of_task_done; }));
    give(ev::ToolResult{"t1", false, "ok"});
    fence();
    EXPECT_TRUE(
        m->read([](const State& e) { return e.end_of_task_done && e.end_of_task_tools.empty(); }));

    // Subagents: 60 steps at most; a backgrounded one outlives its tool result.
    give(ev::SubagentStarted{"s1", "general-purpose", "Revisa", "Di hola"});
    for (int i = 0; i < 61; ++i) give(ev::SubagentStep{"s1", "p" + std::to_string(i), "Read", ""});
    give(ev::SubagentProgress{"nadie", 1, 1, 1, "Read"});
    give(ev::SubagentBackgrounded{"s1"});
    give(ev::ToolResult{"s1", false, "En segundo plano"});
    fence();
    auto agents = m->read([](const State& e) { return e.subagents; });
    ASSERT_EQ(agents.size(), 1u);
    ASSERT_EQ(agents[0].steps.size(), 60u);
    EXPECT_EQ(agents[0].steps.front().id, "p1");
    EXPECT_EQ(agents[0].status, types::SessionAgentStatus::Running);
    give(ev::SubagentFinished{"s1", true, std::nullopt});
    fence();
    agents = m->read([](const State& e) { return e.subagents; });
    EXPECT_EQ(agents[0].status, types::SessionAgentStatus::Done);
    EXPECT_EQ(agents[0].summary, std::nullopt);

    // Shells: an acknowledgement without ".output" changes nothing; an error
    // ends the shell with at most 400 characters.
    give(ev::ShellStarted{"b1", "sleep 9"});
    give(ev::ToolResult{"b1", false,
                        "Command running in background with ID: x1. Output is being "
                        "written to: /tmp/tasks/x1.log"});
    fence();
    EXPECT_EQ(m->read([](const State& e) { return e.shells[0].output_file; }), std::nullopt);
    give(ev::ToolResult{"b1", true, std::string(500, 'x')});
    fence();
    const auto shell = m->read([](const State& e) { return e.shells[0]; });
    EXPECT_EQ(shell.state, types::SessionShell::kFailed);
    EXPECT_EQ(shell.output, std::string(400, 'x'));

    // The Remote Control bridge.
    const struct {
        const char* state;
        RemoteControl expected;
    } bridge[] = {
        {"connecting", {RemoteControl::Kind::Connecting, ""}},
        {"connected", {RemoteControl::Kind::Connected, ""}},
        {"reconnecting", {RemoteControl::Kind::Connected, ""}},
        {"caído", {RemoteControl::Kind::Other, "Remote Control: caído"}},
        {"ready", {RemoteControl::Kind::Connecting, ""}},
    };
    for (const auto& p : bridge) {
        give(ev::BridgeState{p.state});
        fence();
        EXPECT_EQ(m->read([](const State& e) { return e.remote_control; }), p.expected) << p.state;
    }

    // Windows and limits are remembered in the preferences.
    prefs->set("contextWindows", json::array());
    give(ev::ContextWindow{"claude-x", 200000});
    give(ev::PlanLimits{
        {lumvane::assistant::cli::helpers::UsageWindow{0.5, 1700000000}, std::nullopt}});
    fence();
    EXPECT_EQ(prefs->value("contextWindows"), (json{{"claude-x", 200000}}));
    EXPECT_EQ(prefs->value("planLimits"), (json{{"five_hour", {0.5, 1700000000}}}));

    close();
    // The end of the stream drops the prompts and leaves no shell running.
    EXPECT_FALSE(m->needs_answer());
    EXPECT_TRUE(m->read([](const State& e) { return e.kept_run.has_value(); }));
}

TEST_F(Loop, RunnerErrors) {
    const struct {
        RunnerError error;
        std::string text;
    } cases[] = {
        {{RunnerError::Exited{"Invalid API key · Please run /login", 1}},
         "Tu sesión de Claude ha caducado. Abre una terminal y ejecuta `claude`, luego `/login`."},
        {{RunnerError::Launch{"sin memoria"}}, "No se pudo lanzar claude: sin memoria"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        begin(Duration(0));
        give(ev::TextDelta{"a medias"});
        channel->send(Item(c.error));
        close();
        EXPECT_EQ(m->read([](const State& e) { return e.error; }), c.text);
        ASSERT_EQ(m->items().size(), 1u);
    }
}

TEST_F(Loop, TurnEndGivesBackWhatTheProgramNeverTookUp) {
    m.emplace(model());
    runner.emplace(m->dependencies().new_runner());
    const fs::path a = project / "a.txt";
    m->with([&](State& e) {
        e.runner = *runner;
        e.running = true;
        e.items = {lumvane::assistant::transcripts::item::User{"U1", "uno"},
                   lumvane::assistant::transcripts::item::User{"U2", "dos"},
                   lumvane::assistant::transcripts::item::User{"U3", "tres"}};
        e.attachments_by_item["U2"] = {a};
        e.item_dates_now("U1");
        e.queued = {QueuedMessage{"uno", "U1"},
                    QueuedMessage{"dos\n\nArchivos adjuntos:\n" + a.string(), "U2"},
                    QueuedMessage{"tres", "U3"}};
        e.draft_text = "previo";
        e.draft_attachments = {a};
        e.shells.push_back({"b1", "sleep 9", {}, {}, std::chrono::system_clock::now(), {}, 0});
    });
    {
        std::lock_guard lock(runner->internal()->mutex);
        auto& r = runner->internal()->state;
        r.queued = {"tres"};
        r.discarded_ones = {"dos\n\nArchivos adjuntos:\n" + a.string(), "uno"};
    }
    // In the middle of the stream only what the runner still holds waits.
    await_for(m->finish_turn("parcial", true));
    EXPECT_EQ(m->read([](const State& e) { return e.queued.size(); }), 1u);
    EXPECT_TRUE(m->read([](const State& e) { return e.runner.has_value() && !e.running; }));
    m->with([&](State& e) {
        e.running = true;
        e.queued.insert(e.queued.begin(),
                        {QueuedMessage{"uno", "U1"},
                         QueuedMessage{"dos\n\nArchivos adjuntos:\n" + a.string(), "U2"}});
    });
    await_for(m->finish_turn("", false));
    const auto [text, attachments, items, dates, queue, shells] = m->read([](const State& e) {
        return std::tuple{e.draft_text, e.draft_attachments, e.items, e.item_dates, e.queued,
                          e.shells};
    });
    EXPECT_EQ(text, "dos\n\nuno\n\nprevio");
    EXPECT_EQ(attachments, std::vector<fs::path>{a});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id(), "U3");
    EXPECT_EQ(std::get<lumvane::assistant::transcripts::item::Assistant>(items[1].variant()).text,
              "parcial");
    EXPECT_FALSE(dates.contains("U1"));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(shells[0].state, types::SessionShell::kUnfollowed);
    EXPECT_TRUE(m->read([](const State& e) { return !e.runner && e.kept_run.has_value(); }));
}

TEST(Turn, ContextCapAndVersionOrder) {
    const struct {
        const char* text;
        std::optional<int64_t> cap;
    } caps[] = {{"250000", 250000},
                {"+250000", 250000},
                {"-5", 100000},
                {"5000000", 1000000},
                {"250000 ", std::nullopt},
                {"", std::nullopt},
                {"+", std::nullopt},
                {"99999999999999999999", std::nullopt},
                {"-9223372036854775808", 100000}};
    for (const auto& t : caps) EXPECT_EQ(turn::context_cap(t.text), t.cap) << t.text;

    const struct {
        lumvane::assistant::account::cli::Version version;
        lumvane::assistant::account::cli::Version reference;
        bool older;
    } versions[] = {{{2, 1, 70}, {2, 1, 71}, true},    {{2, 1, 71}, {2, 1, 71}, false},
                    {{2, 1}, {2, 1, 71}, true},        {{2, 1, 220}, {2, 1, 221}, true},
                    {{2, 1, 348}, {2, 1, 221}, false}, {{2, 1, 71, 0}, {2, 1, 71}, false},
                    {{3}, {2, 1, 221}, false}};
    for (const auto& v : versions) EXPECT_EQ(turn::older_than(v.version, v.reference), v.older);
}

}  // namespace
