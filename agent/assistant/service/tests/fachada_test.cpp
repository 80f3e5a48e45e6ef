// The facade's pure rules: guard rails, the git-writing test, item cutting
// and the event watcher's coalescing and resets.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "assistant/service/guardas.h"
#include "assistant/service/mapeo.h"
#include "assistant/service/claude.h"
#include "assistant/service/estado.h"
#include "assistant/account/preferencias.h"
#include "testing/temp_dir.h"

using namespace lumvane_claude;
using namespace lumvane_claude::motor;
using engine::chat::modelo::Estado;
using lumvane::base::json;
namespace fs = std::filesystem;
namespace item = cc_store::item;
using namespace std::chrono_literals;

namespace {

// Polls every 10 ms for up to 3000 rounds, about 30 seconds, and returns as soon as the condition
// holds. The last call covers a change that lands during the final sleep.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

}  // namespace

TEST(Guardas, TwelvePatternsAndTheConflictMessage) {
    const std::vector<std::string> esperados = {
        "Bash(git commit:*)",   "Bash(git push:*)",      "Bash(git pull:*)",
        "Bash(git merge:*)",    "Bash(git rebase:*)",    "Bash(git reset:*)",
        "Bash(git checkout:*)", "Bash(git switch:*)",    "Bash(git stash:*)",
        "Bash(git tag:*)",      "Bash(git branch -d:*)", "Bash(git branch -D:*)"};
    // Compares the whole vector, so order counts as well as content.
    EXPECT_EQ(git_prohibido(), esperados);

    const std::string m = mensaje_conflictos({"a b.txt", "ñandú.md"});
    EXPECT_TRUE(
        m.starts_with("Hay una fusión de git en curso con conflictos en estos archivos:\n"
                      "- a b.txt\n- ñandú.md\n\nResuelve cada conflicto editando el "
                      "archivo: quita los marcadores <<<<<<<, ======= y >>>>>>> y"));
    EXPECT_TRUE(m.ends_with("qué hiciste en cada archivo.")) << m;
}

TEST(GitEscribe, CommandLinesThatWriteAndThatDoNot) {
    // Wraps the command line in the JSON text that git_escribe takes as the tool's input.
    auto bash = [](const std::string& command) {
        return git_escribe("Bash", json{{"command", command}}.dump());
    };
    // The subcommand has to be found behind global options with values (-C /repo, -c user.name=x),
    // assignments, sudo, a full path, quotes, a tab, and separators or "$(".
    for (const char* c :
         {"git commit -m x", "git -C /repo push", "cd /x && git pull", "sudo git reset --hard",
          "FOO=1 git stash", "/usr/bin/git tag release", "git -c user.name=x commit",
          "git --no-pager checkout main", "echo $(git merge dev)", "'git' 'rebase' main",
          "git branch -D old", "ls; git\tswitch x", "git branch --delete x"})
        EXPECT_TRUE(bash(c)) << c;
    // Near misses: "gitk" and "mygit" are other words, "git branch" writes only with a delete
    // flag, and the empty quoted word takes the subcommand's place. Behind xargs, git is not seen
    // as the command.
    for (const char* c :
         {"git status", "git -C /repo log", "git branch", "git branch --list", "git restore .",
          "gitk", "mygit commit", "xargs git commit", "git '' commit", "", "git"})
        EXPECT_FALSE(bash(c)) << c;
    // Input that does not parse, or whose command is not a string, answers false instead of
    // throwing. The tool name must be exactly "Bash", case included.
    EXPECT_FALSE(git_escribe("Bash", "no es json"));
    EXPECT_FALSE(git_escribe("Bash", R"({"command": 3})"));
    EXPECT_FALSE(git_escribe("bash", json{{"command", "git commit"}}.dump()));
    EXPECT_FALSE(git_escribe("Write", json{{"command", "git commit"}}.dump()));
}

TEST(Mapeo, LimitsOfEachKind) {
    // The limit counts characters, not bytes: two characters of "ñañá" are "ña", which takes three
    // bytes.
    EXPECT_EQ(mapeo::clip("ñañá", 2), "ña");
    EXPECT_EQ(mapeo::clip("ab", 5), "ab");

    auto json_de = [](item::ChatItem i) { return mapeo::to_json(mapeo::mapear(i, "t")); };
    // One character over the limit, so exactly one is lost.
    const std::string largo(100001, 'a');
    EXPECT_EQ(json_de(item::User{"u", largo})["text"].get<std::string>().size(), 100000u);

    // The expected size is in bytes: the mark "\n…" adds 1 + 3 = 4, so 4001 characters become 4000
    // + 4 = 4004.
    struct Salida {
        size_t chars;
        bool truncated;
        std::string fin;
        size_t largo;
    };
    // The third case is far below the limit but already flagged as truncated, so it still gets the
    // mark: 10 + 4 = 14.
    for (const Salida& s : {Salida{4000, false, "a", 4000}, Salida{4001, false, "\n…", 4004},
                            Salida{10, true, "\n…", 14}}) {
        item::Tool t{"toolu_1", "Bash", "ls"};
        t.output = item::ToolOutput{std::string(s.chars, 'a')};
        t.output->truncated = s.truncated;
        const std::string out = json_de(t)["output"];
        EXPECT_EQ(out.size(), s.largo) << s.chars;
        EXPECT_TRUE(out.ends_with(s.fin)) << s.chars;
    }

    item::Tool imagenes{"toolu_2", "Read", "x"};
    imagenes.output = item::ToolOutput{""};
    imagenes.output->images = std::vector<std::string>(7, "i.png");
    json j = json_de(imagenes);
    // Empty output text leaves the key out altogether, while the images are still reported, as a
    // number that stops at 4 even though there are 7.
    EXPECT_FALSE(j.contains("output"));
    EXPECT_EQ(j["images"], 4);
    EXPECT_EQ(j["toolUseId"], "toolu_2");

    struct Edicion {
        size_t lineas;
        size_t largo;
        size_t huecos_al_final;
        size_t quedan;
    };
    // One case for each limit: 350 lines stop at 300; 40 lines of 2000 characters stop at 30, that
    // is 60000 characters in total; two trailing gaps are dropped, leaving 5; a single line of
    // 2500 is kept but shortened to 2000.
    for (const Edicion& e : {Edicion{350, 1, 0, 300}, Edicion{40, 2000, 0, 30}, Edicion{5, 3, 2, 5},
                             Edicion{1, 2500, 0, 1}}) {
        item::Tool t{"toolu_3", "Edit", "f"};
        t.edit = item::FileEdit{"f.txt", 9, 8, {}};
        for (size_t i = 0; i < e.lineas; ++i)
            t.edit->lines.push_back({cc_cli::diff::TipoLinea::Added, std::string(e.largo, 'x')});
        for (size_t i = 0; i < e.huecos_al_final; ++i)
            t.edit->lines.push_back({cc_cli::diff::TipoLinea::Gap, ""});
        json edit = json_de(t)["edit"];
        EXPECT_EQ(edit["lines"].size(), e.quedan) << e.lineas;
        // Taken from the FileEdit as given, not counted from the lines: it is 9 for 350 lines and
        // for one.
        EXPECT_EQ(edit["added"], 9);
        EXPECT_LE(edit["lines"][0]["text"].get<std::string>().size(), 2000u);
    }
    item::Tool sin_ruta{"toolu_4", "Edit", "f"};
    // An edit with an empty path is left out.
    sin_ruta.edit = item::FileEdit{"", 1, 0, {}};
    EXPECT_FALSE(json_de(sin_ruta).contains("edit"));

    item::Question q{"q", std::vector<std::string>(12, "¿?"), std::nullopt};
    EXPECT_EQ(json_de(q)["questions"].size(), 10u);
    // A negative duration is raised to 0.
    EXPECT_EQ(json_de(item::TurnSummary{"d", -5})["durationMs"], 0);
    EXPECT_EQ(json_de(item::Notice{"n", "x", false})["level"], "warning");
}

TEST(Mapeo, AttachmentsSplitOutOfTheText) {
    // A null adjuntos means the "attachments" key must be missing and the text unchanged.
    struct Caso {
        std::string texto;
        std::string queda;
        json adjuntos;
    };
    const std::string m = "\n\nArchivos adjuntos:\n";
    // Entries are trimmed (" /c d " gives "/c d"), and with two headings only the last one is
    // split off. A relative path, an empty line after the path or an empty list makes the whole
    // text stay as it was.
    for (const Caso& c :
         std::vector<Caso>{{"hola" + m + "/a/b.txt\n /c d ", "hola", json{"/a/b.txt", "/c d"}},
                           {"x" + m + "/p" + m + "C:\\w.txt", "x" + m + "/p", json{"C:\\w.txt"}},
                           {"hola" + m + "rel.txt", "hola" + m + "rel.txt", nullptr},
                           {"hola" + m + "/a\n", "hola" + m + "/a\n", nullptr},
                           {"hola" + m, "hola" + m, nullptr}}) {
        json j{{"kind", "user"}, {"id", "u"}, {"text", c.texto}};
        mapeo::separar_adjuntos(j);
        EXPECT_EQ(j["text"], c.queda);
        EXPECT_EQ(j.contains("attachments") ? j["attachments"] : json(nullptr), c.adjuntos);
    }
}

// The watcher against a model made the way the factory makes it, with a
// pause long enough that a burst of changes lands inside one.
class Vigilante : public ::testing::Test {
  protected:
    void SetUp() override {
        Config config{"/bin/true", {}, dir.path() / "casa", dir.path() / "datos", {}};
        auto prefs = std::make_shared<cuenta::preferencias::FileDefaults>(dir.path() / "p.json");
        {
            // The model is created with the runtime entered; the braces end that before the
            // watcher is spawned.
            lumvane::base::rt::Enter dentro(runtime.handle());
            model.emplace(crear_modelo(config, prefs));
        }
        task = runtime.handle().spawn(vigilar(
            "c", model->weak(), model->subscribe(), dates, seq,
            [this](json e) {
                // The callback runs on the runtime's workers while the test thread reads the list,
                // hence the lock here and in the readers below.
                std::lock_guard lock(mutex);
                eventos.push_back(std::move(e));
            },
            400ms));
    }
    // The callback writes into this fixture through "this", so the abort is requested while the
    // members still exist.
    void TearDown() override { task.abort(); }

    size_t cuantos() {
        std::lock_guard lock(mutex);
        return eventos.size();
    }
    // Needs at least one event; esperar calls it after waiting for them.
    json ultimo() {
        std::lock_guard lock(mutex);
        return eventos.back();
    }
    // Here n is the total since the start of the test, not the number of new events. The extra 500
    // ms is longer than the watcher's 400 ms pause, so a surplus event would have time to arrive
    // and break the count.
    json esperar(size_t n) {
        EXPECT_TRUE(eventually([&] { return cuantos() >= n; }));
        std::this_thread::sleep_for(500ms);  // nothing more may follow
        EXPECT_EQ(cuantos(), n);
        return ultimo();
    }

    lumvane::testing::TempDir dir;
    // Declared before the model and the task, so it is destroyed after both.
    lumvane::base::rt::Runtime runtime{{.name = "prueba", .workers = 2}};
    std::optional<ChatModel> model;
    std::shared_ptr<chat::Fechas> dates = std::make_shared<chat::Fechas>();
    // Starts at 0, so the first event carries 1.
    std::shared_ptr<std::atomic<uint64_t>> seq = std::make_shared<std::atomic<uint64_t>>(0);
    std::mutex mutex;
    std::vector<json> eventos;
    lumvane::base::rt::Task task;
};

TEST_F(Vigilante, CoalescesAndResets) {
    // Ten separate changes, made well within one pause, must give a single event.
    for (int i = 0; i < 10; ++i)
        model->con([&](Estado& e) { e.items.push_back(item::User{"u" + std::to_string(i), "x"}); });
    json e = esperar(1);
    EXPECT_EQ(e["seq"], 1);
    // The first event has nothing to build on, so it is a reset carrying the full list.
    EXPECT_EQ(e["items"]["reset"], true);
    EXPECT_EQ(e["items"]["items"].size(), 10u);
    EXPECT_EQ(e["state"].size(), 20u);

    // A state-only change: no "items".
    model->con([](Estado& e) { e.streaming_text = "hola"; });
    e = esperar(2);
    EXPECT_EQ(e["seq"], 2);
    EXPECT_FALSE(e.contains("items"));
    EXPECT_EQ(e["state"]["streamingText"], "hola");

    // Appended and changed items only.
    model->con([](Estado& e) {
        // Index 3 is "u3", and the new item goes to the end. The event lists the two in list
        // order, whichever was touched first.
        e.items.push_back(item::Assistant{"a", "r"});
        std::get<item::User>(e.items[3]).text = "cambiado";
    });
    e = esperar(3);
    EXPECT_EQ(e["items"]["reset"], false);
    ASSERT_EQ(e["items"]["items"].size(), 2u);
    EXPECT_EQ(e["items"]["items"][0]["id"], "u3");
    EXPECT_EQ(e["items"]["items"][1]["id"], "a");
    // Times stay those first seen.
    const std::string at = e["items"]["items"][0]["at"];
    // UTC with milliseconds, as in 2000-01-02T03:04:05.678Z.
    EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

    // A shorter list, then a raised generation, reset.
    model->con([](Estado& e) { e.items.pop_back(); });
    e = esperar(4);
    EXPECT_EQ(e["items"]["reset"], true);
    EXPECT_EQ(e["items"]["items"].size(), 10u);
    model->con([](Estado& e) { ++e.items_generation; });
    // No item changed here; the generation alone forces the full list out again.
    e = esperar(5);
    EXPECT_EQ(e["items"]["reset"], true);
    // A reset does not renew the times: "u3" keeps the one it had in the third event.
    EXPECT_EQ(e["items"]["items"][3]["at"], at);
}

TEST_F(Vigilante, StateKeysOfAFreshChat) {
    const json s = estado(*model);
    EXPECT_EQ(s.size(), 20u);
    // A value not known yet is present as null rather than left out, so the number of keys stays
    // fixed.
    EXPECT_EQ(s["sessionId"], nullptr);
    EXPECT_EQ(s["activity"], "idle");
    EXPECT_EQ(s["contextFraction"], nullptr);
    EXPECT_EQ(s["runStartedAtMs"], nullptr);
    model->con([](Estado& e) {
        e.model_id = "m";
        e.context_tokens = 500;
        e.context_windows["m"] = 100;
        e.running = true;
        e.activity_hint = 0;
        e.permission_prompts.push_back({"r", "Bash", "git push", R"({"command":"git push"})"});
    });
    const json t = estado(*model);
    // 500 tokens in a window of 100 would be 5.0; the fraction is capped at 1.
    EXPECT_EQ(t["contextFraction"], 1.0);
    // A waiting permission prompt outranks the activity hint, which is set at the same time.
    EXPECT_EQ(t["activity"], "waitingPermission");
    EXPECT_EQ(t["permission"]["gitWrite"], true);
    model->con([](Estado& e) {
        e.permission_prompts.clear();
        e.context_windows["m"] = 0;
    });
    // With the prompt gone, the hint left in the running state decides the activity.
    EXPECT_EQ(estado(*model)["activity"], "compacting");
    // A window of 0 gives no fraction instead of a division by zero, yet the window itself is
    // still reported as 0.
    EXPECT_EQ(estado(*model)["contextFraction"], nullptr);
    EXPECT_EQ(estado(*model)["contextWindow"], 0);
}
