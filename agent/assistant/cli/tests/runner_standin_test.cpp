// What the real program cannot be made to do, through the scripted stand-in;
// and the launch failures.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "base/unique_fd.h"
#include "runner_support.h"

using namespace runner_support;
using cc_cli::runner::RunnerError;

class RunnerStandin : public RunnerFixture {};

TEST_F(RunnerStandin, LaunchFailuresArriveAsOneErrorItem) {
    fs::create_directories(dir.path() / "carpeta");
    lumvane::testing::write_file(dir.path() / "sin-permiso", "#!/bin/sh\n");
    struct Caso {
        const char* nombre;
        ClaudeRunner runner;
        std::string carpeta;
        std::optional<RunnerError> esperado;
    };
    std::vector<Caso> casos;
    casos.push_back({"una carpeta", ClaudeRunner(dir.path() / "carpeta", {}, {}), proyecto.string(),
                     RunnerError{RunnerError::NotFound{}}});
    casos.push_back({"sin bit de ejecución", ClaudeRunner(dir.path() / "sin-permiso", {}, {}),
                     proyecto.string(), RunnerError{RunnerError::NotFound{}}});
    casos.push_back({"no existe", ClaudeRunner(dir.path() / "nada", {}, {}), proyecto.string(),
                     RunnerError{RunnerError::NotFound{}}});
    casos.push_back({"carpeta que falta", standin("stream-exit-2"), "/nope",
                     RunnerError{RunnerError::Launch{"La carpeta del proyecto no existe: /nope"}}});
    casos.push_back({"sale con 2", standin("stream-exit-2"), proyecto.string(),
                     RunnerError{RunnerError::Exited{"boom", 2}}});
    casos.push_back(
        {"parada antes de lanzar", standin("stream-exit-2"), proyecto.string(), std::nullopt});
    for (auto& caso : casos) {
        std::atomic<int> salidas{0};
        caso.runner.al_salir([&] { ++salidas; });
        ASSERT_TRUE(caso.runner.send_message("retenido"));
        if (!caso.esperado) caso.runner.stop();
        auto r = peticion("hola");
        r.folder = caso.carpeta;
        auto stream = lanzar(caso.runner, r);
        auto items = todo(stream);
        if (caso.esperado) {
            ASSERT_EQ(items.size(), 1u) << caso.nombre;
            EXPECT_EQ(std::get<RunnerError>(items[0]), *caso.esperado) << caso.nombre;
        } else {
            EXPECT_TRUE(items.empty()) << caso.nombre;
        }
        EXPECT_TRUE(eventually([&] { return salidas == 1; })) << caso.nombre;
        if (std::string(caso.nombre) != "sale con 2") {
            // Given up before a start: the held message comes back to the engine.
            EXPECT_EQ(caso.runner.take_discarded(), std::vector<std::string>{"retenido"})
                << caso.nombre;
            EXPECT_FALSE(caso.runner.accepts_messages());
        }
    }
}

TEST_F(RunnerStandin, AProgramThatIgnoresSignalsIsKilledWithItsWholeGroup) {
    auto runner = standin("stream-ignore-signals");
    auto stream = lanzar(runner, peticion("hola"));
    auto primero = siguiente(stream);
    ASSERT_TRUE(primero);
    EXPECT_EQ(tipo(*primero), "Initialized");
    auto pids = pids_del_standin();
    ASSERT_EQ(pids.size(), 2u);
    runner.stop();
    EXPECT_TRUE(todo(stream).empty());  // a requested stop reports no error
    for (int pid : pids) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
}

TEST_F(RunnerStandin, AGrandchildHoldingTheOutputDoesNotKeepTheRunAlive) {
    auto runner = standin("stream-grandchild");
    auto stream = lanzar(runner, peticion("hola"));
    auto items = todo(stream);
    std::vector<std::string> t;
    for (const auto& i : items) t.push_back(tipo(i));
    EXPECT_EQ(t, (std::vector<std::string>{"Initialized", "Finished"}));
    EXPECT_FALSE(runner.is_running());
    auto pids = pids_del_standin();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(process_alive(pids[0]));  // the sleeper still holds the pipe
    ::kill(pids[0], SIGKILL);
}

TEST_F(RunnerStandin, AProgramFileStillBeingWrittenStartsAfterTheRetries) {
    auto programa = dir.path() / "programa";
    lumvane::testing::write_file(programa, "#!/bin/sh\nexit 0\n");
    fs::permissions(programa, fs::perms(0755));
    lumvane::base::UniqueFd escritor(::open(programa.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(escritor.valid());
    std::vector<std::chrono::milliseconds> esperas;
    auto d = cortas();
    d.dormir = [&](std::chrono::milliseconds e) {
        esperas.push_back(e);
        if (esperas.size() == 2) escritor.reset();
    };
    ClaudeRunner runner(programa, {}, {{"PATH", "/usr/bin:/bin"}}, d);
    auto stream = lanzar(runner, peticion(""));
    EXPECT_TRUE(todo(stream).empty());
    EXPECT_EQ(esperas, (std::vector<std::chrono::milliseconds>{10ms, 20ms}));
}

TEST_F(RunnerStandin, TheWriterKeepsWholeLinesInOrderAndClosingEndsTheInput) {
    // A program that keeps what it reads: the input as the writer left it.
    auto copia = dir.path() / "entrada.jsonl";
    ClaudeRunner runner("/bin/sh", {"-c", "cat > \"$0\"", copia.string()},
                        {{"PATH", "/usr/bin:/bin"}}, cortas());
    std::atomic<int> salidas{0};
    runner.al_salir([&] { ++salidas; });
    const std::string grande(300'000, 'g');  // several times a pipe's buffer
    auto stream = lanzar(runner, peticion("primero"));
    EXPECT_TRUE(runner.send_message(grande));
    EXPECT_TRUE(runner.send_message("último"));
    runner.set_model(std::nullopt);
    runner.close_input();
    runner.close_input();
    EXPECT_FALSE(runner.send_message("tarde"));
    runner.interrupt();  // after the close: dropped
    EXPECT_TRUE(todo(stream).empty());
    EXPECT_EQ(salidas, 1);
    auto lineas = lumvane::testing::read_json_lines(copia);
    ASSERT_EQ(lineas.size(), 4u);
    EXPECT_EQ(lineas[0]["message"]["content"], "primero");
    EXPECT_EQ(lineas[1]["message"]["content"], grande);
    EXPECT_EQ(lineas[2]["message"]["content"], "último");
    EXPECT_EQ(lineas[3]["request"], cc_cli::Json({{"subtype", "set_model"}}));
}
