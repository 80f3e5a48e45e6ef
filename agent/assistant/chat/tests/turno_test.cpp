// The turn's rules fed one event at a time from a scripted stream (what the
// real program cannot be made to send on cue), the end of a turn with
// messages the program never took up, and the turn's small parsers.

#include <gtest/gtest.h>

#include "banco.h"
#include "base/rt/channel.h"
#include "assistant/chat/turno.h"

namespace {

using namespace banco;
namespace ev = cc_cli::evento;
namespace tipos = engine::chat::tipos;
using cc_cli::runner::ClaudeRunner;
using cc_cli::runner::Item;
using cc_cli::runner::RunnerError;
using cc_cli::runner::RunStream;
using cc_store::item::ChatItem;
using engine::chat::modelo::Duracion;
using engine::chat::modelo::Ganchos;
using engine::chat::modelo::MensajeEnEspera;
using engine::chat::modelo::RemoteControl;
namespace turno = engine::chat::modelo::turno;

class Bucle : public Banco {
  protected:
    void empezar(Duracion intervalo) {
        m.emplace(modelo());
        runner.emplace(m->dependencias().new_runner());
        m->con([&](Estado& e) {
            e.stream_throttle = intervalo;
            e.runner = *runner;
            e.set_running(true);
            e.turn_text = "hola";
        });
        auto [tx, rx] = rt::channel<Item>();
        canal.emplace(std::move(tx));
        RunStream flujo(std::move(rx), *runner, std::make_shared<std::atomic<bool>>(true));
        Ganchos ganchos;
        ganchos.needs_attention = [this](const std::string& t) { atencion.push_back(t); };
        tarea = runtime.handle().spawn(turno::leer_eventos(*m, std::move(flujo), *runner, ganchos));
    }

    void dar(ev::StreamEvent e) { canal->send(Item(std::move(e))); }

    // Every event before this one has been handled once it returns.
    void valla() {
        compacting = !compacting;
        dar(ev::Status{compacting ? std::optional<std::string>("compacting") : std::nullopt});
        const uint8_t esperado = compacting ? 0 : 255;
        ASSERT_TRUE(eventually(
            [&] { return m->leer([](const Estado& e) { return e.activity_hint; }) == esperado; }));
    }

    void cerrar() {
        canal.reset();
        tarea.wait();
    }

    template <class R>
    R ver(R (*f)(const Estado&)) {
        return m->leer(f);
    }

    std::optional<ChatModel> m;
    std::optional<ClaudeRunner> runner;
    std::optional<rt::Sender<Item>> canal;
    rt::Task tarea;
    std::vector<std::string> atencion;
    bool compacting = false;
};

TEST_F(Bucle, StreamingTextPublishesAtMostOncePerInterval) {
    const struct {
        Duracion intervalo;
        std::string visto;
    } casos[] = {{Duracion(3'600'000), "a"}, {Duracion(0), "abc"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.visto);
        empezar(c.intervalo);
        dar(ev::TextDelta{"a"});
        dar(ev::TextDelta{"b"});
        dar(ev::TextDelta{"c"});
        valla();
        EXPECT_EQ(m->streaming_text(), c.visto);
        // A usage report always publishes.
        dar(ev::MessageUsage{7});
        valla();
        EXPECT_EQ(m->leer([](const Estado& e) { return e.streamed_tokens; }), 7u);
        cerrar();
        // What was still buffered becomes exactly one reply.
        const std::vector<ChatItem> items = m->items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(std::get<cc_store::item::Assistant>(items[0].variant()).text, "abc");
        EXPECT_TRUE(m->streaming_text().empty());
        EXPECT_FALSE(m->leer([](const Estado& e) { return e.running; }));
    }
}

TEST_F(Bucle, RulesOfTheReplyAndOfBackgroundWork) {
    empezar(Duracion(0));
    // Prompts: two with one request id, both gone on its cancellation.
    dar(ev::PermissionRequest{"r1", "Write", "a.txt", R"({"file_path":"/p/a.txt"})"});
    dar(ev::PermissionRequest{"r1", "Write", "b.txt", R"({"file_path":"/p/b.txt"})"});
    dar(ev::PermissionRequest{"r2", "Bash", "ls", R"({"command":"ls"})"});
    valla();
    EXPECT_EQ(atencion, std::vector<std::string>{"Write"});
    EXPECT_EQ(m->leer([](const Estado& e) { return e.permission_prompts.size(); }), 3u);
    dar(ev::PermissionCancelled{"r1"});
    valla();
    auto prompts = m->leer([](const Estado& e) { return e.permission_prompts; });
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].request_id, "r2");

    // Results: an empty failed text, and nothing while the user stops.
    dar(ev::Finished{true, "", {}});
    valla();
    EXPECT_EQ(m->leer([](const Estado& e) { return e.error; }), "claude devolvió un error.");
    m->con([](Estado& e) {
        e.error.reset();
        e.stop_requested = true;
    });
    dar(ev::Finished{true, "Interrumpido", {}});
    valla();
    EXPECT_EQ(m->leer([](const Estado& e) { return e.error; }), std::nullopt);
    EXPECT_FALSE(m->leer([](const Estado& e) { return e.stop_requested; }));

    // Items: durations from 5 s, command output only for a slash command,
    // an authentication failure never shown as a reply.
    dar(ev::TurnDuration{4999});
    dar(ev::TurnDuration{5000});
    dar(ev::CommandOutput{"salida"});
    dar(ev::AssistantText{"Invalid API key · Please run /login"});
    valla();
    std::vector<ChatItem> items = m->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<cc_store::item::TurnSummary>(items[0].variant()).duration_ms, 5000);
    m->con([](Estado& e) { e.turn_text = "/cost"; });
    dar(ev::CommandOutput{"0,01 €"});
    dar(ev::Status{"Compacting"});
    valla();
    items = m->items();
    ASSERT_EQ(items.size(), 2u);
    const auto& salida = std::get<cc_store::item::CommandResult>(items[1].variant());
    EXPECT_EQ(salida.output, "0,01 €");
    EXPECT_EQ(salida.command, "/cost");

    // A successful end-of-task command; a failed one only leaves the list.
    dar(ev::ToolUse{"t1", "Bash", "npm test && git   push", {}});
    dar(ev::ToolUse{"t2", "Bash", "git merge x", {}});
    dar(ev::ToolResult{"t2", true, "conflicto"});
    valla();
    EXPECT_FALSE(m->leer([](const Estado& e) { return e.end_of_task_done; }));
    dar(ev::ToolResult{"t1", false, "ok"});
    valla();
    EXPECT_TRUE(
        m->leer([](const Estado& e) { return e.end_of_task_done && e.end_of_task_tools.empty(); }));

    // Subagents: 60 steps at most; a backgrounded one outlives its tool result.
    dar(ev::SubagentStarted{"s1", "general-purpose", "Revisa", "Di hola"});
    for (int i = 0; i < 61; ++i) dar(ev::SubagentStep{"s1", "p" + std::to_string(i), "Read", ""});
    dar(ev::SubagentProgress{"nadie", 1, 1, 1, "Read"});
    dar(ev::SubagentBackgrounded{"s1"});
    dar(ev::ToolResult{"s1", false, "En segundo plano"});
    valla();
    auto agentes = m->leer([](const Estado& e) { return e.subagents; });
    ASSERT_EQ(agentes.size(), 1u);
    ASSERT_EQ(agentes[0].steps.size(), 60u);
    EXPECT_EQ(agentes[0].steps.front().id, "p1");
    EXPECT_EQ(agentes[0].status, tipos::SessionAgentStatus::Running);
    dar(ev::SubagentFinished{"s1", true, std::nullopt});
    valla();
    agentes = m->leer([](const Estado& e) { return e.subagents; });
    EXPECT_EQ(agentes[0].status, tipos::SessionAgentStatus::Done);
    EXPECT_EQ(agentes[0].summary, std::nullopt);

    // Shells: an acknowledgement without ".output" changes nothing; an error
    // ends the shell with at most 400 characters.
    dar(ev::ShellStarted{"b1", "sleep 9"});
    dar(ev::ToolResult{"b1", false,
                       "Command running in background with ID: x1. Output is being "
                       "written to: /tmp/tasks/x1.log"});
    valla();
    EXPECT_EQ(m->leer([](const Estado& e) { return e.shells[0].output_file; }), std::nullopt);
    dar(ev::ToolResult{"b1", true, std::string(500, 'x')});
    valla();
    const auto shell = m->leer([](const Estado& e) { return e.shells[0]; });
    EXPECT_EQ(shell.state, tipos::SessionShell::kFailed);
    EXPECT_EQ(shell.output, std::string(400, 'x'));

    // The Remote Control bridge.
    const struct {
        const char* estado;
        RemoteControl esperado;
    } puente[] = {
        {"connecting", {RemoteControl::Tipo::Connecting, ""}},
        {"connected", {RemoteControl::Tipo::Connected, ""}},
        {"reconnecting", {RemoteControl::Tipo::Connected, ""}},
        {"caído", {RemoteControl::Tipo::Other, "Remote Control: caído"}},
        {"ready", {RemoteControl::Tipo::Connecting, ""}},
    };
    for (const auto& p : puente) {
        dar(ev::BridgeState{p.estado});
        valla();
        EXPECT_EQ(m->leer([](const Estado& e) { return e.remote_control; }), p.esperado)
            << p.estado;
    }

    // Windows and limits are remembered in the preferences.
    prefs->set("contextWindows", json::array());
    dar(ev::ContextWindow{"claude-x", 200000});
    dar(ev::PlanLimits{{cc_cli::ayudas::UsageWindow{0.5, 1700000000}, std::nullopt}});
    valla();
    EXPECT_EQ(prefs->value("contextWindows"), (json{{"claude-x", 200000}}));
    EXPECT_EQ(prefs->value("planLimits"), (json{{"five_hour", {0.5, 1700000000}}}));

    cerrar();
    // The end of the stream drops the prompts and leaves no shell running.
    EXPECT_FALSE(m->needs_answer());
    EXPECT_TRUE(m->leer([](const Estado& e) { return e.kept_run.has_value(); }));
}

TEST_F(Bucle, RunnerErrors) {
    const struct {
        RunnerError error;
        std::string texto;
    } casos[] = {
        {{RunnerError::Exited{"Invalid API key · Please run /login", 1}},
         "Tu sesión de Claude ha caducado. Abre una terminal y ejecuta `claude`, luego `/login`."},
        {{RunnerError::Launch{"sin memoria"}}, "No se pudo lanzar claude: sin memoria"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        empezar(Duracion(0));
        dar(ev::TextDelta{"a medias"});
        canal->send(Item(c.error));
        cerrar();
        EXPECT_EQ(m->leer([](const Estado& e) { return e.error; }), c.texto);
        ASSERT_EQ(m->items().size(), 1u);
    }
}

TEST_F(Bucle, TurnEndGivesBackWhatTheProgramNeverTookUp) {
    m.emplace(modelo());
    runner.emplace(m->dependencias().new_runner());
    const fs::path a = proyecto / "a.txt";
    m->con([&](Estado& e) {
        e.runner = *runner;
        e.running = true;
        e.items = {cc_store::item::User{"U1", "uno"}, cc_store::item::User{"U2", "dos"},
                   cc_store::item::User{"U3", "tres"}};
        e.attachments_by_item["U2"] = {a};
        e.item_dates_now("U1");
        e.queued = {MensajeEnEspera{"uno", "U1"},
                    MensajeEnEspera{"dos\n\nArchivos adjuntos:\n" + a.string(), "U2"},
                    MensajeEnEspera{"tres", "U3"}};
        e.draft_text = "previo";
        e.draft_attachments = {a};
        e.shells.push_back({"b1", "sleep 9", {}, {}, std::chrono::system_clock::now(), {}, 0});
    });
    {
        std::lock_guard lock(runner->interno()->mutex);
        auto& r = runner->interno()->estado;
        r.en_cola = {"tres"};
        r.descartados = {"dos\n\nArchivos adjuntos:\n" + a.string(), "uno"};
    }
    // In the middle of the stream only what the runner still holds waits.
    esperar(m->finish_turn("parcial", true));
    EXPECT_EQ(m->leer([](const Estado& e) { return e.queued.size(); }), 1u);
    EXPECT_TRUE(m->leer([](const Estado& e) { return e.runner.has_value() && !e.running; }));
    m->con([&](Estado& e) {
        e.running = true;
        e.queued.insert(e.queued.begin(),
                        {MensajeEnEspera{"uno", "U1"},
                         MensajeEnEspera{"dos\n\nArchivos adjuntos:\n" + a.string(), "U2"}});
    });
    esperar(m->finish_turn("", false));
    const auto [texto, adjuntos, items, fechas, cola, shells] = m->leer([](const Estado& e) {
        return std::tuple{e.draft_text, e.draft_attachments, e.items, e.item_dates, e.queued,
                          e.shells};
    });
    EXPECT_EQ(texto, "dos\n\nuno\n\nprevio");
    EXPECT_EQ(adjuntos, std::vector<fs::path>{a});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id(), "U3");
    EXPECT_EQ(std::get<cc_store::item::Assistant>(items[1].variant()).text, "parcial");
    EXPECT_FALSE(fechas.contains("U1"));
    EXPECT_TRUE(cola.empty());
    EXPECT_EQ(shells[0].state, tipos::SessionShell::kUnfollowed);
    EXPECT_TRUE(m->leer([](const Estado& e) { return !e.runner && e.kept_run.has_value(); }));
}

TEST(Turno, ContextCapAndVersionOrder) {
    const struct {
        const char* texto;
        std::optional<int64_t> tope;
    } topes[] = {{"250000", 250000},
                 {"+250000", 250000},
                 {"-5", 100000},
                 {"5000000", 1000000},
                 {"250000 ", std::nullopt},
                 {"", std::nullopt},
                 {"+", std::nullopt},
                 {"99999999999999999999", std::nullopt},
                 {"-9223372036854775808", 100000}};
    for (const auto& t : topes) EXPECT_EQ(turno::tope_de_contexto(t.texto), t.tope) << t.texto;

    const struct {
        cuenta::cli::Version version;
        cuenta::cli::Version referencia;
        bool anterior;
    } versiones[] = {{{2, 1, 70}, {2, 1, 71}, true},    {{2, 1, 71}, {2, 1, 71}, false},
                     {{2, 1}, {2, 1, 71}, true},        {{2, 1, 220}, {2, 1, 221}, true},
                     {{2, 1, 348}, {2, 1, 221}, false}, {{2, 1, 71, 0}, {2, 1, 71}, false},
                     {{3}, {2, 1, 221}, false}};
    for (const auto& v : versiones)
        EXPECT_EQ(turno::anterior_a(v.version, v.referencia), v.anterior);
}

}  // namespace
