// Bringing a chat in line with its transcript once its own processes end, and
// reloading its subagents from their files.

#include <gtest/gtest.h>

#include "banco.h"

namespace {

using namespace banco;
using cc_store::item::Assistant;
using cc_store::item::ChatItem;
using cc_store::item::Tool;
using cc_store::item::User;
using engine::chat::tipos::SessionAgent;
using engine::chat::tipos::SessionAgentStatus;
using engine::chat::tipos::SessionAgentStepState;

// Shared setup for the resync tests: a numbered transcript in the sealed home, plus filler items
// that match nothing in it. Because questions and answers alternate, a test can work out which
// record lands at which position.
class Efectos : public Banco {
  protected:
    // The file stem is the session id. Tests that set only `session_id = "S"` rely on the model
    // finding this path under the projects folder by itself.
    fs::path transcript = projects() / "-proyecto" / "S.jsonl";

    // 100 questions and answers; answer i is dated 10:00 plus i minutes.
    void escribir_transcript(int pares = 100) {
        std::vector<json> registros;
        for (int i = 0; i < pares; ++i) {
            registros.push_back(user("U" + std::to_string(i), "pregunta " + std::to_string(i)));
            registros.push_back(
                assistant("A" + std::to_string(i), "respuesta " + std::to_string(i), fecha(i)));
        }
        escribir(transcript, registros);
    }
    // Minutes carry into hours, so fecha(99) is 11:39. The result stays a valid time of day for i
    // from 0 to 839; at 840 the hour would read 24.
    static std::string fecha(int i) {
        char texto[32];
        std::snprintf(texto, sizeof texto, "2026-01-01T%02d:%02d:00Z", 10 + i / 60, i % 60);
        return texto;
    }
    // Texts such as "otro 3" never occur in the transcript, so these items cannot be matched to a
    // record and must disappear when the list is rebuilt. `desde` shifts the numbering.
    std::vector<ChatItem> relleno(int n, int desde = 0) {
        std::vector<ChatItem> items;
        for (int i = 0; i < n; ++i)
            items.push_back(
                User{"X" + std::to_string(desde + i), "otro " + std::to_string(desde + i)});
        return items;
    }
};

TEST_F(Efectos, TheLastOwnProcessEndingBringsTheItemsInLineWithTheTranscript) {
    escribir_transcript();
    ChatModel m = modelo();
    m.con([&](Estado& e) {
        e.session_id = "S";
        // One process is still counted, so the single exit reported below is the last one and sets
        // off the reread.
        e.own_processes = 1;
        e.items = relleno(9);
        e.items.push_back(Assistant{"ULTIMA", "otra cosa"});
    });
    m.own_process_exited();
    // The reread runs on the runtime after the call returns, hence the polling. Ten items were
    // held, yet 50 are loaded: the last 25 pairs, U75 to A99.
    ASSERT_TRUE(eventually([&] { return m.items().size() == 50; }));
    m.leer([&](const Estado& e) {
        EXPECT_EQ(e.items.front(), ChatItem(User{"U75", "pregunta 75"}));
        // An answer's item id is the record's uuid plus the position of its content block, so the
        // only block of A99 becomes "A99-0". A question keeps the bare uuid.
        EXPECT_EQ(e.items.back(), ChatItem(Assistant{"A99-0", "respuesta 99"}));
        EXPECT_EQ(e.transcript_path, transcript);
        ASSERT_TRUE(e.reader);
        EXPECT_EQ(e.reader->path(), transcript);
    });
}

// A rebuilt list takes its content from the transcript but reuses the id of an old item with the
// same role and text, so whatever is keyed by that id stays attached.
TEST_F(Efectos, MatchingItemsKeepTheirIdsDatesAndAttachments) {
    escribir_transcript();
    ChatModel m = modelo();
    m.con([&](Estado& e) {
        e.session_id = "S";
        e.items = relleno(7);
        e.items.push_back(Assistant{"MIA", "respuesta 90"});
        // The surrounding whitespace checks that texts are compared trimmed; the item that results
        // carries the transcript's clean text.
        e.items.push_back(User{"MIU", "  pregunta 95\n"});
        // The newest item differs from the transcript's last answer. Without that difference the
        // list would be left as it is, as the next test shows.
        e.items.push_back(Assistant{"ULTIMA", "otra cosa"});
        // A deliberately wrong date, which the transcript's own must replace.
        e.item_dates["MIA"] = lumvane::base::UtcTime{};
        e.attachments_by_item["MIU"] = {"/tmp/informe.pdf"};
    });
    esperar(m.resync_from_transcript());
    m.leer([&](const Estado& e) {
        ASSERT_EQ(e.items.size(), 50u);
        EXPECT_EQ(e.items.front(), ChatItem(User{"U75", "pregunta 75"}));
        // The window starts at U75 and each pair takes two places, so answer 90 sits at (90 - 75)
        // * 2 + 1 = 31 and question 95 at (95 - 75) * 2 = 40.
        EXPECT_EQ(e.items[31], ChatItem(Assistant{"MIA", "respuesta 90"}));
        EXPECT_EQ(e.items[40], ChatItem(User{"MIU", "pregunta 95"}));
        EXPECT_EQ(e.item_dates.at("MIA"), lumvane::base::parse_rfc3339(fecha(90)));
        // The date moved to the kept id; an entry under the transcript's id would belong to no
        // item.
        EXPECT_FALSE(e.item_dates.contains("A90-0"));
        EXPECT_EQ(e.attachments_by_item.at("MIU"), std::vector<fs::path>{"/tmp/informe.pdf"});
    });

    // A longer chat loads as many items as it holds.
    m.con([&](Estado& e) {
        // 79 fillers and one unmatched answer make 80 items, above the 50 loaded for a short chat.
        e.items = relleno(79);
        e.items.push_back(Assistant{"Z", "distinta"});
    });
    esperar(m.resync_from_transcript());
    EXPECT_EQ(m.items().size(), 80u);
}

// The chat's last answer equals the transcript's last one, so its two items stay even though the
// transcript holds far more.
TEST_F(Efectos, ARereadThatFindsNothingNewOnlyMergesDates) {
    escribir_transcript();
    ChatModel m = modelo();
    m.con([&](Estado& e) {
        e.session_id = "S";
        e.items = {User{"MIU", "hola"}, Assistant{"MIA", "respuesta 99"}};
    });
    const uint64_t antes = m.version();
    esperar(m.resync_from_transcript());
    // The version is read after the setup, so the two steps counted here come from the reread
    // alone.
    EXPECT_EQ(m.version(), antes + 2);
    m.leer([&](const Estado& e) {
        EXPECT_EQ(e.items.size(), 2u);
        // Items were not matched here, so dates are stored under the transcript's ids and not
        // under "MIA".
        EXPECT_EQ(e.item_dates.at("A99-0"), lumvane::base::parse_rfc3339(fecha(99)));
        EXPECT_FALSE(e.reader);
    });
}

TEST_F(Efectos, RereadsThatMustNotChangeTheChat) {
    escribir_transcript();
    struct Caso {
        const char* que;
        std::function<void(Estado&)> preparar;
    };
    const std::vector<Caso> casos = {
        {"a turn runs", [](Estado& e) { e.running = true; }},
        {"no session", [](Estado& e) { e.session_id.reset(); }},
        {"no transcript for it", [](Estado& e) { e.session_id = "OTRA"; }},
        // The transcript cannot be read: the chat keeps what it shows.
        {"unreadable transcript",
         [this](Estado& e) {
             // A directory with a transcript's name exists but cannot be read as a file, which
             // makes the read itself fail instead of the lookup.
             fs::create_directories(dir / "carpeta.jsonl");
             e.transcript_path = dir / "carpeta.jsonl";
         }},
    };
    for (const Caso& c : casos) {
        ChatModel m = modelo();
        m.con([&](Estado& e) {
            e.session_id = "S";
            // "vieja" is not in the transcript, so a reread that went through by mistake would
            // replace it. `preparar` runs afterwards so that each case can override this common
            // state.
            e.items = {Assistant{"MIA", "vieja"}};
            c.preparar(e);
        });
        const uint64_t antes = m.version();
        esperar(m.resync_from_transcript());
        // An equal version shows that nothing was touched, not merely that the items ended up the
        // same.
        EXPECT_EQ(m.version(), antes) << c.que;
        EXPECT_EQ(m.items(), (std::vector<ChatItem>{Assistant{"MIA", "vieja"}})) << c.que;
    }
}

TEST_F(Efectos, ASecondLoadOnTheSameReaderGivesNothingAtOnce) {
    using engine::chat::modelo::Lector;
    // Opening a FIFO for reading blocks until a writer opens it, which holds the first load inside
    // the reader for as long as the test needs.
    const fs::path fifo = dir / "tubo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Compuerta compuerta(fifo);
    auto lector = Lector::nuevo(fifo);
    std::atomic<bool> empezada = false;
    std::atomic<bool> terminada = false;
    // The first load waits on the FIFO until the gate opens.
    rt::Task primera = runtime.handle().spawn([](std::shared_ptr<Lector> l, rt::Handle h,
                                                 std::atomic<bool>& empezada,
                                                 std::atomic<bool>& terminada) -> rt::Async<void> {
        // The coroutine gets its values as parameters, which live in its frame; captures would
        // live in the temporary lambda and be gone once it resumed. The two flags are references
        // to locals, so the test must wait for the task before returning.
        auto carga = Lector::load(l, h, [&empezada](cc_store::lector::TranscriptReader& r) {
            empezada = true;
            return r.load_latest(50).has_value();
        });
        co_await std::move(carga);
        terminada = true;
    }(lector, runtime.handle(), empezada, terminada));
    // Without this wait the second load could get in first and block on the FIFO itself.
    ASSERT_TRUE(eventually([&] { return empezada.load(); }));

    auto leer = [](cc_store::lector::TranscriptReader& r) { return r.load_latest(50).has_value(); };
    // The gate is still shut, so this returns only because a busy reader is refused without
    // queueing. The empty optional means "not loaded" and differs from a load that ran and
    // returned false.
    EXPECT_EQ(esperar(Lector::load(lector, runtime.handle(), leer)), std::nullopt);
    EXPECT_FALSE(terminada);
    compuerta.abrir();
    primera.wait();
    EXPECT_TRUE(terminada);
    // Once it ended, the reader loads again.
    EXPECT_TRUE(esperar(Lector::load(lector, runtime.handle(), leer)));
}

// Lays out a session's subagent files, where each run has a metadata file and, optionally, a
// transcript whose modification time tells how long it has been silent.
class Subagentes : public Efectos {
  protected:
    fs::path carpeta = dir / "sesion" / "subagents";
    fs::path sesion = dir / "sesion.jsonl";

    // `hace` is the transcript's age. Without it no transcript is written at all, which is not the
    // same as passing no records: that leaves an empty file.
    void run(const std::string& nombre, const std::string& tool_use_id, bool finished,
             std::optional<std::chrono::seconds> hace, std::vector<json> registros) {
        fs::create_directories(carpeta);
        lumvane::testing::write_file(carpeta / ("agent-" + nombre + ".meta.json"),
                                     json{{"toolUseId", tool_use_id},
                                          {"agentType", "Explore"},
                                          {"description", "Mira " + nombre},
                                          {"finished", finished}}
                                         .dump());
        if (!hace) return;
        const fs::path t = carpeta / ("agent-" + nombre + ".jsonl");
        escribir(t, registros);
        // The time is set after writing, since writing would reset it to now.
        fs::last_write_time(
            t, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - *hace));
    }
    // Two records, the tool call at [0] and its result at [1], joined by the same id. `error`
    // marks the result as failed.
    static json llamada(const std::string& id, bool error) {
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

// Eight runs cover the outcomes: finished, recently active, silent too long, no transcript, an
// item not named exactly "Agent" or "Task" (T5), already known from the turn (T6), no item at all
// (T7), and interrupted after some text (T8).
TEST_F(Subagentes, StatusesFromTheFilesAndTheTurnsEntriesStay) {
    json paso = llamada("p1", true);
    run("a1", "T1", true, 1s,
        {user("u", "Busca"), paso[0], paso[1], assistant("x", "Encontrado.")});
    run("a2", "T2", false, 10s, {user("u", "Sigue")});
    run("a3", "T3", false, 121s, {user("u", "Calla")});
    run("a4", "T4", false, std::nullopt, {});
    run("a5", "T5", true, 1s, {});
    run("a6", "T6", true, 1s, {});
    run("a7", "T7", true, 1s, {});
    run("a8", "T8", false, 121s, {user("u", "Habla"), assistant("y", "Iba por la mitad.")});

    ChatModel m = modelo();
    // Only id and description are set, so comparing the whole entry later reveals any field
    // overwritten from T6's files.
    SessionAgent del_turno;
    del_turno.id = "T6";
    del_turno.description = "hecho por el turno";
    m.con([&](Estado& e) {
        e.items = {Tool{"T1", "Agent"}, Tool{"T2", "Task"},  Tool{"T3", "Agent"},
                   Tool{"T4", "Agent"}, Tool{"T5", "agent"}, Tool{"T6", "Agent"},
                   Tool{"T8", "Agent"}};
        e.subagents = {del_turno};
    });
    esperar(m.reload_subagents(sesion));

    auto subagentes = m.leer([](const Estado& e) { return e.subagents; });
    // The turn's own entry comes first, followed by T1, T2, T3, T4 and T8. T5 is left out for its
    // lowercase tool name and T7 because no item refers to it.
    ASSERT_EQ(subagentes.size(), 6u);
    EXPECT_EQ(subagentes[0], del_turno);
    struct Esperado {
        std::string id;
        SessionAgentStatus status;
        std::optional<std::string> summary;
        std::optional<std::string> last_tool;
    };
    // A failed run takes its last assistant text as summary, as T8 does; the fixed sentence is
    // used only when there is none. Silence of 10 s still counts as running, while 121 s does not.
    const std::vector<Esperado> esperados = {
        {"T1", SessionAgentStatus::Done, "Encontrado.", "Bash"},
        {"T2", SessionAgentStatus::Running, std::nullopt, std::nullopt},
        {"T3", SessionAgentStatus::Failed, "Se interrumpió antes de terminar.", std::nullopt},
        {"T4", SessionAgentStatus::Failed, "Se interrumpió antes de terminar.", std::nullopt},
        {"T8", SessionAgentStatus::Failed, "Iba por la mitad.", std::nullopt},
    };
    for (size_t i = 0; i < esperados.size(); ++i) {
        // Shifted by one to skip the turn's entry at the front.
        const SessionAgent& a = subagentes[i + 1];
        EXPECT_EQ(a.id, esperados[i].id);
        EXPECT_EQ(a.status, esperados[i].status) << a.id;
        EXPECT_EQ(a.summary, esperados[i].summary) << a.id;
        EXPECT_EQ(a.last_tool, esperados[i].last_tool) << a.id;
        EXPECT_EQ(a.kind, "Explore");
        // Ids and file names share their digit: "T3" gives "a3", hence "Mira a3".
        EXPECT_EQ(a.description, "Mira a" + a.id.substr(1));
    }
    ASSERT_EQ(subagentes[1].steps.size(), 1u);
    // The step failed because its tool result was an error, yet the run as a whole is Done.
    EXPECT_EQ(subagentes[1].steps[0].state, SessionAgentStepState::Failed);
    EXPECT_EQ(subagentes[1].prompt, "Busca");
    EXPECT_TRUE(subagentes[2].steps.empty());

    // A later reload refreshes what a reload added; a vanished folder
    // removes nothing.
    run("a2", "T2", true, 1s, {user("u", "Sigue"), assistant("z", "Listo.")});
    esperar(m.reload_subagents(sesion));
    subagentes = m.leer([](const Estado& e) { return e.subagents; });
    // The refreshed entry keeps its place instead of being appended again.
    EXPECT_EQ(subagentes[2].id, "T2");
    EXPECT_EQ(subagentes[2].status, SessionAgentStatus::Done);
    fs::remove_all(carpeta);
    esperar(m.reload_subagents(sesion));
    m.leer([](const Estado& e) {
        EXPECT_EQ(e.subagents.size(), 6u);
        EXPECT_TRUE(e.subagent_runs.empty());
    });
}

// Silent for 30 s against a limit of 10 s set on the state, the unfinished run counts as failed,
// so tests need not depend on the default limit.
TEST_F(Subagentes, TheFailureLimitIsInjectable) {
    run("a1", "T1", false, 30s, {user("u", "Sigue")});
    ChatModel m = modelo();
    m.con([](Estado& e) {
        e.items = {Tool{"T1", "Agent"}};
        e.subagent_limit = 10s;
    });
    esperar(m.reload_subagents(sesion));
    EXPECT_EQ(m.leer([](const Estado& e) { return e.subagents.at(0).status; }),
              SessionAgentStatus::Failed);
}

}  // namespace
