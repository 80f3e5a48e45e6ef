// The output task fed directly with the program's lines: what it passes on
// and what it keeps of standard error, without a process.
#include <gtest/gtest.h>

#include "runner/salida.h"

namespace ev = cc_cli::evento;
using cc_cli::runner::ClaudeRunner;
using cc_cli::runner::Item;
using cc_cli::runner::RunnerError;
using cc_cli::runner::RunRequest;
using cc_cli::runner::Salida;
namespace rt = lumvane::base::rt;

namespace {

// Keeps the receiving end of the channel that the Salida under test writes to. The order of use is
// salida, then fin, then pasados; the last does not wait, so the items must be in the channel once
// fin returns.
struct Tarea {
    explicit Tarea(RunRequest r = {}) {
        auto [tx, rx] = rt::channel<Item>();
        receptor = std::move(rx);
        salida = std::make_unique<Salida>(runner, r, std::move(tx), terminado);
    }
    // Everything passed on so far, as "Type detail".
    std::vector<std::string> pasados() {
        // Empties the channel as it reads, so an item appears in one call's result and not in a
        // later one.
        std::vector<std::string> out;
        while (auto item = receptor.try_recv()) {
            // Tested before the std::get further down, which would throw on an error item. An
            // error that is not an Exited is listed with a question mark.
            if (auto* e = std::get_if<RunnerError>(&*item)) {
                auto* x = std::get_if<RunnerError::Exited>(&e->cual);
                out.push_back("Exited " + (x ? std::to_string(x->code) : std::string("?")));
                continue;
            }
            const auto& e = std::get<ev::StreamEvent>(*item);
            std::string t(ev::nombre(e));
            // The duration and the result text are added so that two turns can be told apart:
            // "TurnDuration 5" belongs to the first, "TurnDuration 7" to the second.
            if (auto* d = std::get_if<ev::TurnDuration>(&e)) t += " " + std::to_string(d->ms);
            if (auto* f = std::get_if<ev::Finished>(&e)) t += " " + f->result_text;
            out.push_back(t);
        }
        return out;
    }
    // Plays the part of the process ending, with an outcome in which just the exit code is filled
    // in.
    void fin(int codigo) {
        lumvane::base::RunOutcome o;
        o.status.code = codigo;
        salida->fin(o);
    }

    // The runner exists to satisfy the constructor and is never run here. Members are destroyed in
    // reverse order, so salida goes first and the things it was built with go after it.
    ClaudeRunner runner{"/bin/false", {}, {}};
    std::shared_ptr<std::atomic<bool>> terminado = std::make_shared<std::atomic<bool>>(false);
    rt::Receiver<Item> receptor;
    std::unique_ptr<Salida> salida;
};

// A notification about an earlier tool call. It comes ahead of the init line and is passed on in
// all three rows, so hiding a turn does not extend to it.
const std::string kAjeno =
    R"({"type":"system","subtype":"task_notification","tool_use_id":"toolu_viejo","status":"completed"})"
    "\n";
const std::string kInicio =
    R"({"type":"system","subtype":"init","session_id":"s","model":"m","permissionMode":"default"})"
    "\n";
// Builds one complete line including its line feed. The text goes in raw, so a quote or backslash
// in it would break the JSON.
std::string resultado(const std::string& texto, int ms) {
    return R"({"type":"result","subtype":"success","is_error":false,"result":")" + texto +
           R"(","duration_ms":)" + std::to_string(ms) + "}\n";
}
// The prompt as the program repeats it. In the first row nothing from the earlier result gets
// through, and results count again once this line has arrived.
const std::string kEco =
    R"({"type":"user","message":{"role":"user","content":"hola"},"isReplay":true})"
    "\n";

}  // namespace

// The same input runs under three requests, so a difference in the lists can come only from resume
// and prompt. A turn is hidden just when both are present.
TEST(Salida, AResumedRunHidesTheTurnThatWasNotAskedFor) {
    struct Caso {
        std::optional<std::string> resume;
        std::string prompt;
        std::vector<std::string> esperado;
    };
    const std::vector<Caso> casos = {
        {"sesion-vieja",
         "hola",
         {"SubagentFinished", "Initialized", "UserMessageReceived", "TurnDuration 7",
          "Finished respuesta"}},
        // Without a prompt, or without resuming, every turn is the engine's.
        {"sesion-vieja",
         "",
         {"SubagentFinished", "Initialized", "TurnDuration 5", "Finished turno ajeno",
          "UserMessageReceived", "TurnDuration 7", "Finished respuesta"}},
        {std::nullopt,
         "hola",
         {"SubagentFinished", "Initialized", "TurnDuration 5", "Finished turno ajeno",
          "UserMessageReceived", "TurnDuration 7", "Finished respuesta"}},
    };
    for (const auto& caso : casos) {
        RunRequest r;
        r.resume = caso.resume;
        r.prompt = caso.prompt;
        Tarea t(r);
        // Lines may arrive cut anywhere.
        std::string todo = kAjeno + kInicio + resultado("turno ajeno", 5) + "\n" + kEco +
                           resultado("respuesta", 7);
        // Pieces of seven bytes do not line up with the line ends, so the lines must be put
        // together again inside. An empty line after the first result is part of the input and
        // must be ignored.
        for (size_t i = 0; i < todo.size(); i += 7)
            t.salida->salida(std::string_view(todo).substr(i, 7));
        t.fin(0);
        EXPECT_EQ(t.pasados(), caso.esperado) << caso.prompt;
        // Checked in each row, since the flag must be set whether or not a turn was hidden.
        EXPECT_TRUE(t.terminado->load());
    }
}

// Joins two rules about the end of a run: how much error text survives, and what happens to output
// that was cut short of its line feed.
TEST(Salida, TheErrorTextKeepsTheLast64KiBOfStandardErrorAndALastLineCounts) {
    Tarea t;
    // In total 9 + 100000 + 6 = 100015 bytes are written, so the first 34479 are lost when the
    // last 65536 are kept. "principio" lies within the lost part.
    t.salida->errores("principio");
    t.salida->errores(std::string(100'000, 'x'));
    t.salida->errores("final\n");
    // A last line without a line feed still counts.
    t.salida->salida(kInicio.substr(0, kInicio.size() - 1));
    // The unfinished init line has to be processed before the exit is reported; the expected order
    // below depends on it.
    t.fin(1);
    ASSERT_EQ(t.pasados(), (std::vector<std::string>{"Initialized", "Exited 1"}));

    // Repeats the input without any standard output, so the error is the first item and its text
    // can be read directly.
    Tarea u;
    u.salida->errores("principio");
    u.salida->errores(std::string(100'000, 'x'));
    u.salida->errores("final\n");
    u.fin(1);
    auto item = u.receptor.try_recv();
    ASSERT_TRUE(item);
    const auto& x = std::get<RunnerError::Exited>(std::get<RunnerError>(*item).cual);
    EXPECT_EQ(x.stderr_text.size(), 64u * 1024 - 1);  // the final line feed is trimmed
    // What remains must be the end of the text, with the last x still touching "final".
    EXPECT_TRUE(x.stderr_text.ends_with("xfinal"));
    EXPECT_EQ(x.stderr_text.find("principio"), std::string::npos);
}
