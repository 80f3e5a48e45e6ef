// Bringing a chat in line with its transcript once its own processes end, and
// reloading its subagents from their files.

#include <gtest/gtest.h>

#include "bench.h"

namespace {

using namespace bench;
using lumvane::assistant::chat::types::SessionAgent;
using lumvane::assistant::chat::types::SessionAgentStatus;
using lumvane::assistant::chat::types::SessionAgentStepState;
using lumvane::assistant::transcripts::item::Assistant;
using lumvane::assistant::transcripts::item::ChatItem;
using lumvane::assistant::transcripts::item::Tool;
using lumvane::assistant::transcripts::item::User;

class Effects : public Bench {
  protected:
    fs::path transcript = projects() / "-proyecto" / "S.jsonl";

    // 100 questions and answers; answer i is dated 10:00 plus i minutes.
    void write_transcript(int pairs = 100) {
        std::vector<json> records;
        for (int i = 0; i < pairs; ++i) {
            records.push_back(user("U" + std::to_string(i), "pregunta " + std::to_string(i)));
            records.push_back(
                assistant("A" + std::to_string(i), "respuesta " + std::to_string(i), date(i)));
        }
        write(transcript, records);
    }
    static std::string date(int i) {
        char text[32];
        std::snprintf(text, sizeof text, "2026-01-01T%02d:%02d:00Z", 10 + i / 60, i % 60);
        return text;
    }
    std::vector<ChatItem> filler(int n, int from = 0) {
        std::vector<ChatItem> items;
        for (int i = 0; i < n; ++i)
            items.push_back(
                User{"X" + std::to_string(from + i), "otro " + std::to_string(from + i)});
        return items;
    }
};

TEST_F(Effects, TheLastOwnProcessEndingBringsTheItemsInLineWithTheTranscript) {
    write_transcript();
    ChatModel m = model();
    m.with([&](State& e) {
        e.session_id = "S";
        e.own_processes = 1;
        e.items = filler(9);
        e.items.push_back(Assistant{"ULTIMA", "otra cosa"});
    });
    m.own_process_exited();
    ASSERT_TRUE(eventually([&] { return m.items().size() == 50; }));
    m.read([&](const State& e) {
        EXPECT_EQ(e.items.front(), ChatItem(User{"U75", "pregunta 75"}));
        EXPECT_EQ(e.items.back(), ChatItem(Assistant{"A99-0", "respuesta 99"}));
        EXPECT_EQ(e.transcript_path, transcript);
        ASSERT_TRUE(e.reader);
        EXPECT_EQ(e.reader->path(), transcript);
    });
}

TEST_F(Effects, MatchingItemsKeepTheirIdsDatesAndAttachments) {
    write_transcript();
    ChatModel m = model();
    m.with([&](State& e) {
        e.session_id = "S";
        e.items = filler(7);
        e.items.push_back(Assistant{"MIA", "respuesta 90"});
        e.items.push_back(User{"MIU", "  pregunta 95\n"});
        e.items.push_back(Assistant{"ULTIMA", "otra cosa"});
        e.item_dates["MIA"] = lumvane::base::UtcTime{};
        e.attachments_by_item["MIU"] = {"/tmp/informe.pdf"};
    });
    await_for(m.resync_from_transcript());
    m.read([&](const State& e) {
        ASSERT_EQ(e.items.size(), 50u);
        EXPECT_EQ(e.items.front(), ChatItem(User{"U75", "pregunta 75"}));
        EXPECT_EQ(e.items[31], ChatItem(Assistant{"MIA", "respuesta 90"}));
        EXPECT_EQ(e.items[40], ChatItem(User{"MIU", "pregunta 95"}));
        EXPECT_EQ(e.item_dates.at("MIA"), lumvane::base::parse_rfc3339(date(90)));
        EXPECT_FALSE(e.item_dates.contains("A90-0"));
        EXPECT_EQ(e.attachments_by_item.at("MIU"), std::vector<fs::path>{"/tmp/informe.pdf"});
    });

    // A longer chat loads as many items as it holds.
    m.with([&](State& e) {
        e.items = filler(79);
        e.items.push_back(Assistant{"Z", "distinta"});
    });
    await_for(m.resync_from_transcript());
    EXPECT_EQ(m.items().size(), 80u);
}

TEST_F(Effects, ARereadThatFindsNothingNewOnlyMergesDates) {
    write_transcript();
    ChatModel m = model();
    m.with([&](State& e) {
        e.session_id = "S";
        e.items = {User{"MIU", "hola"}, Assistant{"MIA", "respuesta 99"}};
    });
    const uint64_t before = m.version();
    await_for(m.resync_from_transcript());
    EXPECT_EQ(m.version(), before + 2);
    m.read([&](const State& e) {
        EXPECT_EQ(e.items.size(), 2u);
        EXPECT_EQ(e.item_dates.at("A99-0"), lumvane::base::parse_rfc3339(date(99)));
        EXPECT_FALSE(e.reader);
    });
}

TEST_F(Effects, RereadsThatMustNotChangeTheChat) {
    write_transcript();
    struct Case {
        const char* what;
        std::function<void(State&)> prepare;
    };
    const std::vector<Case> cases = {
        {"a turn runs", [](State& e) { e.running = true; }},
        {"no session", [](State& e) { e.session_id.reset(); }},
        {"no transcript for it", [](State& e) { e.session_id = "OTRA"; }},
        // The transcript cannot be read: the chat keeps what it shows.
        {"unreadable transcript",
         [this](State& e) {
             fs::create_directories(dir / "carpeta.jsonl");
             e.transcript_path = dir / "carpeta.jsonl";
         }},
    };
    for (const Case& c : cases) {
        ChatModel m = model();
        m.with([&](State& e) {
            e.session_id = "S";
            e.items = {Assistant{"MIA", "vieja"}};
            c.prepare(e);
        });
        const uint64_t before = m.version();
        await_for(m.resync_from_transcript());
        EXPECT_EQ(m.version(), before) << c.what;
        EXPECT_EQ(m.items(), (std::vector<ChatItem>{Assistant{"MIA", "vieja"}})) << c.what;
    }
}

TEST_F(Effects, ASecondLoadOnTheSameReaderGivesNothingAtOnce) {
    using lumvane::assistant::chat::model::Reader;
    const fs::path transcript = dir / "sesion.jsonl";
    lumvane::testing::write_file(transcript, "");
    auto reader = Reader::fresh_(transcript);
    std::atomic<bool> started = false;
    std::atomic<bool> finished_one = false;
    std::atomic<bool> gate = false;
    // The first load waits, holding the reader, until the gate opens.
    rt::Task first_one = runtime.handle().spawn([](std::shared_ptr<Reader> l, rt::Handle h,
                                                   std::atomic<bool>& started,
                                                   std::atomic<bool>& finished_one,
                                                   std::atomic<bool>& gate) -> rt::Async<void> {
        auto load = Reader::load(
            l, h, [&started, &gate](lumvane::assistant::transcripts::reader::TranscriptReader& r) {
                started = true;
                while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return r.load_latest(50).has_value();
            });
        co_await std::move(load);
        finished_one = true;
    }(reader, runtime.handle(), started, finished_one, gate));
    ASSERT_TRUE(eventually([&] { return started.load(); }));

    auto read = [](lumvane::assistant::transcripts::reader::TranscriptReader& r) {
        return r.load_latest(50).has_value();
    };
    EXPECT_EQ(await_for(Reader::load(reader, runtime.handle(), read)), std::nullopt);
    EXPECT_FALSE(finished_one);
    gate = true;
    first_one.wait();
    EXPECT_TRUE(finished_one);
    // Once it ended, the reader loads again.
    EXPECT_TRUE(await_for(Reader::load(reader, runtime.handle(), read)));
}

class Subagents : public Effects {
  protected:
    fs::path folder = dir / "sesion" / "subagents";
    fs::path session = dir / "sesion.jsonl";

    void run(const std::string& name, const std::string& tool_use_id, bool finished,
             std::optional<std::chrono::seconds> ago, std::vector<json> records) {
        fs::create_directories(folder);
        lumvane::testing::write_file(folder / ("agent-" + name + ".meta.json"),
                                     json{{"toolUseId", tool_use_id},
                                          {"agentType", "Explore"},
                                          {"description", "Mira " + name},
                                          {"finished", finished}}
                                         .dump());
        if (!ago) return;
        const fs::path t = folder / ("agent-" + name + ".jsonl");
        write(t, records);
        fs::last_write_time(
            t, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - *ago));
    }
    static json call(const std::string& id, bool error) {
        return json::array({{{"type", "assistant"},
                             {"message",
                              {{"content", json::array({{{"type", "tool_use"},
                                                         {"id", id},
                                                         {"name", "Bash"},
                                                         {"input", {{"command", "ls"}}}}})}}}},
                            {{"type", "user"},
                             {"message",
                              {{"content", json::array({{{"type", "tool_result"},
                                                         {"tool_use_id", id},
                                                         {"content", "r"},
                                                         {"is_error", error}}})}}}}});
    }
};

TEST_F(Subagents, StatusesFromTheFilesAndTheTurnsEntriesStay) {
    json step = call("p1", true);
    run("a1", "T1", true, 1s,
        {user("u", "Busca"), step[0], step[1], assistant("x", "Encontrado.")});
    run("a2", "T2", false, 10s, {user("u", "Sigue")});
    run("a3", "T3", false, 121s, {user("u", "Calla")});
    run("a4", "T4", false, std::nullopt, {});
    run("a5", "T5", true, 1s, {});
    run("a6", "T6", true, 1s, {});
    run("a7", "T7", true, 1s, {});
    run("a8", "T8", false, 121s, {user("u", "Habla"), assistant("y", "Iba por la mitad.")});

    ChatModel m = model();
    SessionAgent of_turn;
    of_turn.id = "T6";
    of_turn.description = "hecho por el turno";
    m.with([&](State& e) {
        e.items = {Tool{"T1", "Agent"}, Tool{"T2", "Task"},  Tool{"T3", "Agent"},
                   Tool{"T4", "Agent"}, Tool{"T5", "agent"}, Tool{"T6", "Agent"},
                   Tool{"T8", "Agent"}};
        e.subagents = {of_turn};
    });
    await_for(m.reload_subagents(session));

    auto subagents = m.read([](const State& e) { return e.subagents; });
    ASSERT_EQ(subagents.size(), 6u);
    EXPECT_EQ(subagents[0], of_turn);
    struct Expected {
        std::string id;
        SessionAgentStatus status;
        std::optional<std::string> summary;
        std::optional<std::string> last_tool;
    };
    const std::vector<Expected> expected_ones = {
        {"T1", SessionAgentStatus::Done, "Encontrado.", "Bash"},
        {"T2", SessionAgentStatus::Running, std::nullopt, std::nullopt},
        {"T3", SessionAgentStatus::Failed, "Se interrumpió antes de terminar.", std::nullopt},
        {"T4", SessionAgentStatus::Failed, "Se interrumpió antes de terminar.", std::nullopt},
        {"T8", SessionAgentStatus::Failed, "Iba por la mitad.", std::nullopt},
    };
    for (size_t i = 0; i < expected_ones.size(); ++i) {
        const SessionAgent& a = subagents[i + 1];
        EXPECT_EQ(a.id, expected_ones[i].id);
        EXPECT_EQ(a.status, expected_ones[i].status) << a.id;
        EXPECT_EQ(a.summary, expected_ones[i].summary) << a.id;
        EXPECT_EQ(a.last_tool, expected_ones[i].last_tool) << a.id;
        EXPECT_EQ(a.kind, "Explore");
        EXPECT_EQ(a.description, "Mira a" + a.id.substr(1));
    }
    ASSERT_EQ(subagents[1].steps.size(), 1u);
    EXPECT_EQ(subagents[1].steps[0].state, SessionAgentStepState::Failed);
    EXPECT_EQ(subagents[1].prompt, "Busca");
    EXPECT_TRUE(subagents[2].steps.empty());

    // A later reload refreshes what a reload added; a vanished folder
    // removes nothing.
    run("a2", "T2", true, 1s, {user("u", "Sigue"), assistant("z", "Listo.")});
    await_for(m.reload_subagents(session));
    subagents = m.read([](const State& e) { return e.subagents; });
    EXPECT_EQ(subagents[2].id, "T2");
    EXPECT_EQ(subagents[2].status, SessionAgentStatus::Done);
    fs::remove_all(folder);
    await_for(m.reload_subagents(session));
    m.read([](const State& e) {
        EXPECT_EQ(e.subagents.size(), 6u);
        EXPECT_TRUE(e.subagent_runs.empty());
    });
}

TEST_F(Subagents, TheFailureLimitIsInjectable) {
    run("a1", "T1", false, 30s, {user("u", "Sigue")});
    ChatModel m = model();
    m.with([](State& e) {
        e.items = {Tool{"T1", "Agent"}};
        e.subagent_limit = 10s;
    });
    await_for(m.reload_subagents(session));
    EXPECT_EQ(m.read([](const State& e) { return e.subagents.at(0).status; }),
              SessionAgentStatus::Failed);
}

}  // namespace
