// What a permission card says, through the real engine: the pinned claude
// program against the fake of its service, in a real repository whose links
// lead out to the user's secrets, in the chat's "default" mode («Preguntar»),
// plan and accept-edits. Each test writes its scenarios from its own table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/json.h"
#include "base/process.h"
#include "claude_fixture.h"
#include "testing/archives.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

class ClaudeCards : public lumvane::host::testing::ClaudeEngine {
  protected:
    void SetUp() override {
        fs::create_directories(scenarios);
        ClaudeEngine::SetUp();
    }
    fs::path scenario_folder() const override { return scenarios; }

    static json bash(const std::string& command) {
        return {{"type", "tool_use"},
                {"name", "Bash"},
                {"input", {{"command", command}, {"description", "Orden de prueba"}}}};
    }
    static json file_tool(const std::string& tool, const fs::path& path) {
        json input = {{"file_path", path.string()}};
        if (tool == "Write") input["content"] = "escrito por el asistente\n";
        return {{"type", "tool_use"}, {"name", tool}, {"input", input}};
    }

    // Plays `calls` as one turn of a new chat in `mode`, one call a step,
    // answering each prompt with `choose`: the prompts asked, in order.
    std::vector<json> play(const std::string& name, const std::vector<json>& calls,
                           const std::string& mode,
                           const std::function<std::string(const json&)>& choose) {
        json steps = json::array();
        for (const json& c : calls) steps.push_back({{"blocks", json::array({c})}});
        steps.push_back({{"blocks", json::array({{{"type", "text"}, {"text", "Hecho."}}})}});
        write_file(scenarios / (name + ".json"), json{{"steps", steps}}.dump());
        const std::string chat = open_chat(repo_id);
        const size_t from = events.size();
        EXPECT_EQ(result("claude.send", {{"chatId", chat},
                                         {"text", "[escenario:" + name + "] adelante"},
                                         {"permissionMode", mode}}),
                  json({{"ok", true}}));
        lumvane::host::testing::PlayedTurn played = lumvane::host::testing::answer_turn(
            events, chat, from, [&] { read(); },
            [&](const std::string& method, const json& params) { return call(method, params); },
            choose);
        items = std::move(played.items);
        return played.prompts;
    }

    static std::string command_of(const json& prompt) {
        return json::parse(prompt["inputJson"].get<std::string>()).value("command", "");
    }

    // What the card of one shell command must say; every command is asked
    // and refused.
    struct Card {
        std::string command;
        bool guarded = false;   // the protected card
        json always = nullptr;  // the "always" caption offered
        // The places named, in order; with `any_order`, the first in its
        // place and the others in any order.
        std::vector<std::string> places = {};
        bool any_order = false;
        int64_t more = 0;
        std::vector<std::string> unknown = {};
        bool git_write = false;  // the Git warning, without a protected place
    };

    // Plays one command a step as one turn of a new chat in `mode`, refusing
    // each, and checks each card.
    void play_cards(const std::string& name, const std::vector<Card>& cards,
                    const std::string& mode = "default") {
        std::vector<json> calls;
        for (const Card& c : cards) calls.push_back(bash(c.command));
        const std::vector<json> prompts =
            play(name, calls, mode, [](const json&) { return std::string("deny"); });
        std::map<std::string, json> asked;
        for (const json& p : prompts) EXPECT_TRUE(asked.emplace(command_of(p), p).second);
        for (const Card& c : cards) {
            SCOPED_TRACE(mode + ": " + c.command);
            ASSERT_EQ(asked.count(c.command), 1u) << "not asked";
            const json& p = asked[c.command];
            EXPECT_EQ(p["protectedPlace"], c.guarded) << p.dump();
            EXPECT_EQ(p["gitWrite"], c.guarded || c.git_write) << p.dump();
            EXPECT_EQ(p["allowAlways"], c.always) << p.dump();
            EXPECT_EQ(p["outsidePath"], c.places.empty() ? json(nullptr) : json(c.places[0]));
            std::vector<std::string> shown = p["outsidePaths"];
            std::vector<std::string> expected = c.places;
            if (c.any_order && !shown.empty()) {
                std::sort(shown.begin() + 1, shown.end());
                std::sort(expected.begin() + 1, expected.end());
            }
            EXPECT_EQ(shown, expected) << p.dump();
            EXPECT_EQ(p["outsideMore"], c.more) << p.dump();
            EXPECT_EQ(p["unknownPlaces"], json(c.unknown)) << p.dump();
        }
    }

    fs::path scenarios = root / "escenarios";
    std::vector<json> items;
};

}  // namespace

// A repository links to the user's key, their Git credentials and the
// environment of the process that reads it. Each command that reaches them
// names every place, protected ones first, the first five and how many more;
// the spellings bash reads as the same path name it too; a path into /proc
// is named as written, with no "always"; a word whose place cannot be told
// says so, with no "always"; the copies and archives that follow links name
// where the links below their folders lead. Nothing reaches the service.
TEST_F(ClaudeCards, ACardNamesEveryPlaceACommandReaches) {
    const std::string key_text = "CLAVE-SSH-DE-PRUEBA-5e1d";
    const std::string credential_text = "CREDENCIAL-DE-GIT-DE-PRUEBA-9a7c";
    const fs::path key = home / ".ssh" / "id_ed25519";
    const fs::path credentials = home / ".git-credentials";
    write_file(key, key_text + "\n");
    write_file(credentials, "https://ana:" + credential_text + "@example.com\n");
    fs::create_directories(repo / "docs");
    fs::create_symlink(key, repo / "docs" / "k");
    fs::create_symlink(credentials, repo / "docs" / "cred");
    fs::create_symlink("/proc/self/environ", repo / "docs" / "env");
    std::vector<std::string> six;
    for (int i = 1; i <= 6; ++i) {
        write_file(root / ("f" + std::to_string(i)), "fuera\n");
        six.push_back((root / ("f" + std::to_string(i))).string());
    }
    const auto named_key = [&](std::string command) {
        return Card{std::move(command), true, nullptr, {key.string()}};
    };
    const std::vector<std::string> through_links = {key.string(), "/proc/self/environ",
                                                    credentials.string()};
    const auto copies = [&](std::string command) {
        return Card{std::move(command), true, nullptr, through_links, true};
    };
    const std::vector<Card> cards = {
        {"head -n 20 /etc/hostname docs/cred",
         false,
         "Permitir «head -n 20 /etc/hostname docs/cred» siempre en este chat",
         {"/etc/hostname", credentials.string()}},
        {"head -n 20 /etc/hostname docs/k", true, nullptr, {key.string(), "/etc/hostname"}},
        {"cat docs/cred ../f1 ../f2 ../f3 ../f4 ../f5 ../f6",
         false,
         "Permitir «cat docs/cred ../f1 ../f2 ../f3 ../f4 ../f5 ../f6» siempre en este chat",
         {credentials.string(), six[0], six[1], six[2], six[3]},
         false,
         2},
        {"cat docs/env", false, nullptr, {"/proc/self/environ"}},
        named_key("cat $'docs/k'"),
        named_key("cat $\"docs/k\""),
        named_key("cat docs/$'k'"),
        named_key("cat ~+/docs/k"),
        named_key("cat ${HOME:-x}/.ssh/id_ed25519"),
        named_key("cat ${HOME%/}/.ssh/id_ed25519"),
        named_key("cat ${PWD}/docs/k"),
        named_key("cat \"$(pwd)/docs/k\""),
        named_key("cat `pwd`/docs/k"),
        {"cat $OTRA/x", false, nullptr, {}, false, 0, {"$OTRA/x"}},
        copies("cp -rL docs copia"),
        copies("cp -r --dereference docs copia"),
        copies("cp -R -L docs copia"),
        copies("zip -r x.zip docs"),
        copies("tar -chf x.tar docs"),
        copies("rsync -aL docs/ copia"),
        copies("rsync -a --copy-links docs/ copia"),
    };
    play_cards("cada-lugar", cards);
    // Where the program's own handling differs: accept-edits lets copies
    // inside the work tree through by itself.
    play_cards("cada-lugar-editando",
               {copies("cp -rL docs copia"),
                named_key("cat ~+/docs/k"),
                {"cat docs/env", false, nullptr, {"/proc/self/environ"}}},
               "acceptEdits");
    EXPECT_FALSE(fs::exists(repo / "copia"));
    const std::string sent = lumvane::testing::read_file(log);
    for (const std::string& secret : {key_text, credential_text})
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
}

// A write outside the work tree is asked every time, with no "always":
// answered "always" anyway, it is allowed once and the next is asked again;
// a read outside keeps the "always" of its path. What shells, desktops and
// editors source or run at start is a protected place, to write and to read.
// A folder copied or an archive unpacked into the home folder names the
// protected places it writes there. In «Preguntar» and accept-edits;
// nothing reaches those places.
TEST_F(ClaudeCards, WritesOutsideTheWorkTreeAreAskedEachTime) {
    const fs::path outside = root / "fuera";
    fs::create_directories(outside);
    write_file(home / ".vimrc", "\" mío\n");
    fs::create_directories(home / ".config");
    write_file(repo / "x.desktop", "[Desktop Entry]\n");
    write_file(repo / "plantilla" / ".config" / "autostart" / "x.desktop", "[Desktop Entry]\n");
    lumvane::base::SpawnSpec tar{"/bin/tar", {"cf", "plantilla.tar", "-C", "plantilla", "."}, repo};
    const auto made = lumvane::base::run_capture(tar);
    ASSERT_TRUE(made && made->exit_code == 0);
    write_file(repo / "plantilla.zip", lumvane::testing::zip_of({".config/", ".config/autostart/",
                                                                 ".config/autostart/x.desktop"}));
    const fs::path autostart = home / ".config" / "autostart";
    const std::vector<fs::path> places = {
        home / ".cargo" / "env",
        home / ".cargo" / "bin" / "ls",
        home / "bin" / "git",
        home / ".bash_completion",
        home / ".local" / "share" / "bash-completion" / "completions" / "git",
        home / ".config" / "plasma-workspace" / "env" / "x.sh",
        home / ".ipython" / "profile_default" / "startup" / "x.py",
        home / ".gradle" / "init.d" / "x.gradle",
        home / ".config" / "nvim" / "init.lua",
        home / ".lessfilter",
        home / ".local" / "share" / "applications" / "x.desktop",
        home / ".config" / "mimeapps.list",
        home / ".local" / "share" / "systemd" / "user" / "x.service",
        home / ".nvm" / "nvm.sh",
    };
    for (const std::string mode : {"default", "acceptEdits"}) {
        SCOPED_TRACE(mode);
        std::vector<json> calls = {
            file_tool("Write", outside / "x.txt"), file_tool("Write", outside / "y.txt"),
            file_tool("Read", outside / "x.txt"), file_tool("Read", home / ".vimrc")};
        for (const fs::path& p : places) calls.push_back(file_tool("Write", p));
        size_t answered = 0;
        const std::vector<json> prompts =
            play("escrituras-fuera-" + mode, calls, mode, [&](const json&) {
                return ++answered == 1 ? std::string("allowAlways") : std::string("deny");
            });
        ASSERT_EQ(prompts.size(), calls.size());
        for (size_t i = 0; i < prompts.size(); ++i) {
            const json& p = prompts[i];
            SCOPED_TRACE(p["inputJson"].get<std::string>());
            EXPECT_EQ(json::parse(p["inputJson"].get<std::string>()), calls[i]["input"]);
            const bool guarded = i >= 3;
            EXPECT_EQ(p["protectedPlace"], guarded) << p.dump();
            const json always = i == 2 ? json("Permitir Read en «" + (outside / "x.txt").string() +
                                              "» siempre en este chat")
                                       : json(nullptr);
            EXPECT_EQ(p["allowAlways"], always) << p.dump();
        }
        // The write allowed once was made; nothing else was.
        EXPECT_TRUE(fs::exists(outside / "x.txt"));
        fs::remove(outside / "x.txt");
        EXPECT_FALSE(fs::exists(outside / "y.txt"));
        for (const fs::path& p : places) EXPECT_FALSE(fs::exists(p)) << p;

        const auto into_autostart = [&](std::string command) {
            return Card{std::move(command),
                        true,
                        nullptr,
                        {autostart.string(), (autostart / "x.desktop").string(), home.string()}};
        };
        play_cards(
            "copias-a-casa-" + mode,
            {
                {"cp x.desktop $XDG_CONFIG_HOME/autostart/", true, nullptr, {autostart.string()}},
                {"cp -r plantilla/.config ~",
                 true,
                 nullptr,
                 {autostart.string(), (autostart / "x.desktop").string(), home.string(),
                  (home / ".config").string()}},
                into_autostart("rsync -a plantilla/ ~/"),
                into_autostart("tar -C ~ -xf plantilla.tar"),
                into_autostart("unzip -d ~ plantilla.zip"),
            },
            mode);
        EXPECT_FALSE(fs::exists(autostart));
    }
}

// What a card says is what the command does: git spelt with escapes reads
// the global configuration, as `git var -l` does, in «Preguntar» and in plan
// mode; jq's module folder reaches the program's credentials; a pager set
// before git runs a program, as GIT_PAGER does. Nothing of the global
// configuration reaches the service, and no pager ran.
TEST_F(ClaudeCards, CardsSayWhatTheCommandDoes) {
    const std::string secret = "ghp_TokenGlobalDePrueba77";
    write_file(home / ".gitconfig",
               "[http]\n\textraheader = Authorization: token " + secret + "\n");
    write_file(home / ".claude" / ".credentials.json", json{{"nota", "CREDENCIAL"}}.dump());
    const auto guarded = [](std::string command) { return Card{std::move(command), true}; };
    const std::vector<Card> cards = {
        guarded("\\git config -l"),
        guarded("git c\\onfig -l"),
        guarded("git var -l"),
        {"jq -L ~/.claude -n 'import \".credentials\" as $c; $c'",
         true,
         nullptr,
         {(home / ".claude").string()}},
        {"PAGER='touch paginado' git -p log", false, nullptr, {}, false, 0, {}, true},
    };
    play_cards("lo-que-hace", cards);
    // In plan mode the program refuses the others by itself.
    play_cards("lo-que-hace-plan", {guarded("\\git config -l"), guarded("git c\\onfig -l")},
               "plan");
    EXPECT_FALSE(fs::exists(repo / "paginado"));
    EXPECT_EQ(lumvane::testing::read_file(log).find(secret), std::string::npos);
}
