// What keeps the assistant from hurting the repository behind the user's
// back, through the real engine: the pinned claude program against the fake
// of its service, in real repositories, in the chat's "default" mode (every
// command that is not a plain read is asked). The scenarios are written by
// each test from its own table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/json.h"
#include "base/process.h"
#include "claude_fixture.h"
#include "testing/engine_process.h"
#include "testing/fake_service.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::FakeService;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

const fs::path kProgram = LUMVANE_CLAUDE_PROGRAM;

// One Bash call of a scenario per step, or all of them in one message.
json bash_steps(const std::vector<std::string>& commands, bool one_message) {
    json steps = json::array();
    json blocks = json::array();
    for (const std::string& c : commands) {
        json block = {{"type", "tool_use"},
                      {"name", "Bash"},
                      {"input", {{"command", c}, {"description", "Orden de prueba"}}}};
        if (one_message) {
            blocks.push_back(std::move(block));
        } else {
            steps.push_back({{"blocks", json::array({std::move(block)})}});
        }
    }
    if (one_message) steps.push_back({{"blocks", std::move(blocks)}});
    steps.push_back({{"blocks", json::array({{{"type", "text"}, {"text", "Hecho."}}})}});
    return json{{"steps", std::move(steps)}};
}

enum class Outcome {
    Refused,          // refused by the program: no prompt, the command did not run
    GitWritePrompt,   // asked, with the Git warning and no "always"
    PlainPrompt,      // asked, without the Git warning
    ProtectedPrompt,  // asked, marked as a protected place, with no "always"
    ByScope,          // allowed by a remembered scope: no prompt, the command ran
    Unasked           // run by the program as mere reading: no prompt, the command ran
};

std::string describe(Outcome o) {
    switch (o) {
        case Outcome::Refused:
            return "refused";
        case Outcome::GitWritePrompt:
            return "Git-write prompt";
        case Outcome::PlainPrompt:
            return "plain prompt";
        case Outcome::ProtectedPrompt:
            return "protected-place prompt";
        case Outcome::ByScope:
            return "allowed by its scope";
        case Outcome::Unasked:
            return "run unasked";
    }
    return "";
}

// One command of a scenario, what must become of it, and the answer given
// when it is asked.
struct Step {
    std::string command;
    Outcome outcome;
    json allow_always = nullptr;  // the caption offered, when asked
    std::string choice = "deny";
    json runs_in = nullptr;  // where the card says git runs, when not the repository
    // Where the card says the command leads out of the repository, when checked.
    std::optional<json> outside = std::nullopt;
};

class ClaudeGuards : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kProgram)) {
            if (std::getenv("CI")) FAIL() << "scripts/install-deps.sh did not install claude";
            GTEST_SKIP() << "run scripts/install-deps.sh to install " << kProgram;
        }
        fs::create_directories(home);
        fs::create_directories(scenarios);
        lumvane::testing::init_repo(repo);
        lumvane::testing::commit_files(repo, {{"a.txt", "uno\n"}}, "primero");
        // An unmerged branch: only a forced delete would take it.
        lumvane::testing::git_ok(repo, {"checkout", "-q", "-b", "feature"});
        feature = lumvane::testing::commit_files(repo, {{"f.txt", "solo aquí\n"}}, "rama");
        lumvane::testing::git_ok(repo, {"checkout", "-q", "main"});
        service = std::make_unique<FakeService>(
            "claude_service.py",
            std::vector<std::string>{"listo", (root / "servicio.jsonl").string(),
                                     scenarios.string()});
    }

    // The engine, with `extra` on top of the environment the tests need.
    void start(std::vector<std::pair<std::string, std::string>> extra = {}) {
        auto env = lumvane::host::testing::claude_engine_env(home, *service);
        env.insert(env.end(), extra.begin(), extra.end());
        engine = std::make_unique<EngineProcess>(
            LUMVANE_AGENT_BINARY, std::vector<std::string>{"--data-dir", (root / "datos").string()},
            env);
        repo_id = result("repo.open", {{"path", repo.string()}})["id"];
        ASSERT_EQ(result("claude.setPath", {{"path", kProgram.string()}}), json({{"ok", true}}));
    }

    void scenario(const std::string& name, const json& content) {
        write_file(scenarios / (name + ".json"), content.dump());
    }

    // Reads one line: events are kept, responses filed by id.
    void read() {
        auto line = engine->read_line(std::chrono::seconds(90));
        if (!line) FAIL() << "the engine said nothing";
        json v = json::parse(*line);
        if (v.value("method", "") == "claude.event") {
            events.push_back(v["params"]);
        } else if (v.contains("id")) {
            const std::string key = v["id"].dump();
            answers[key] = std::move(v);
        }
    }
    json call(const std::string& method, const json& params) {
        const json id = "r" + std::to_string(++next_);
        engine->request(id, method, params);
        while (!answers.count(id.dump()) && !HasFatalFailure()) read();
        json r = answers[id.dump()];
        answers.erase(id.dump());
        return r;
    }
    json result(const std::string& method, const json& params) {
        json r = call(method, params);
        EXPECT_TRUE(r.contains("result")) << method << " " << r.dump();
        return r["result"];
    }

    // Sends `text` to a new chat in "default" mode (or `mode`; none leaves
    // the chat's own) and plays the turn to its end, answering every
    // permission prompt with `choose`. The prompts asked, in order.
    std::vector<json> play(const std::string& text,
                           const std::function<std::string(const json&)>& choose,
                           const std::optional<std::string>& mode = "default",
                           const std::string& repository = {}) {
        const std::string chat = result(
            "claude.open", {{"repositoryId", repository.empty() ? repo_id : repository}})["chatId"];
        const size_t from = events.size();
        json params = {{"chatId", chat}, {"text", text}};
        if (mode) params["permissionMode"] = *mode;
        EXPECT_EQ(result("claude.send", params), json({{"ok", true}}));
        lumvane::host::testing::PlayedTurn played = lumvane::host::testing::answer_turn(
            events, chat, from, [&] { read(); },
            [&](const std::string& method, const json& params) { return call(method, params); },
            choose);
        last_items = std::move(played.items);
        return played.prompts;
    }

    // The Bash tool item of the last turn that ran `command`.
    json bash_item(const std::string& command) const {
        for (const json& it : last_items)
            if (it["kind"] == "tool" && it["name"] == "Bash" && it["summary"] == command) return it;
        return nullptr;
    }

    static std::string command_of(const json& prompt) {
        return json::parse(prompt["inputJson"].get<std::string>()).value("command", "");
    }

    bool has_branch(const std::string& name) const {
        return lumvane::testing::git(repo, {"rev-parse", "--verify", "-q", "refs/heads/" + name})
                   .exit_code == 0;
    }

    // Plays `steps` as one turn of a new chat in `mode`, one command a step,
    // and checks what became of each.
    void play_steps(const std::string& name, const std::vector<Step>& steps,
                    const std::string& mode = "default") {
        std::vector<std::string> commands;
        std::map<std::string, const Step*> by_command;
        for (const Step& s : steps) {
            commands.push_back(s.command);
            by_command[s.command] = &s;
        }
        scenario(name, bash_steps(commands, false));
        const std::vector<json> prompts = play(
            "[escenario:" + name + "] adelante",
            [&](const json& p) {
                auto step = by_command.find(command_of(p));
                return step == by_command.end() ? std::string("deny") : step->second->choice;
            },
            mode);
        std::map<std::string, json> asked;
        for (const json& p : prompts) asked[command_of(p)] = p;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.command + ": " + describe(s.outcome));
            const json item = bash_item(s.command);
            ASSERT_TRUE(item.is_object()) << "the command never came";
            const bool protected_place = s.outcome == Outcome::ProtectedPrompt;
            const bool prompt = s.outcome == Outcome::GitWritePrompt ||
                                s.outcome == Outcome::PlainPrompt || protected_place;
            ASSERT_EQ(asked.count(s.command), prompt ? 1u : 0u);
            if (prompt) {
                const json& p = asked[s.command];
                EXPECT_EQ(p["gitWrite"], s.outcome == Outcome::GitWritePrompt || protected_place)
                    << p.dump();
                EXPECT_EQ(p["protectedPlace"], protected_place) << p.dump();
                EXPECT_EQ(p["allowAlways"], s.allow_always) << p.dump();
                EXPECT_EQ(p["gitRunsIn"], s.runs_in) << p.dump();
                if (s.outside) {
                    EXPECT_EQ(p["outsidePath"], *s.outside) << p.dump();
                }
            }
            if (s.outcome == Outcome::Refused) {
                EXPECT_EQ(item["isError"], true) << item.dump();
            }
            if (s.outcome == Outcome::ByScope || s.outcome == Outcome::Unasked) {
                EXPECT_EQ(item["isError"], false) << item.dump();
            }
        }
    }

    TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path home = root / "casa";
    fs::path repo = root / "repo";
    fs::path scenarios = root / "escenarios";
    std::string feature;
    std::string repo_id;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<EngineProcess> engine;
    std::vector<json> events;
    std::map<std::string, json> answers;
    std::vector<json> last_items;
    int next_ = 0;
};

}  // namespace

// An allow-always scope never approves a command that changes the
// repository: such a command offers none, and answering it "always" anyway
// allows it once and remembers nothing.
TEST_F(ClaudeGuards, AllowAlwaysNeverApprovesAGitWrite) {
    start();
    struct Row {
        std::string name;
        std::vector<Step> steps;
        std::function<void()> after;
    };
    const std::vector<Row> rows = {
        {"siempre-rama",
         {{"git branch nueva", Outcome::GitWritePrompt, nullptr, "allowAlways"},
          {"git branch --delete --force feature", Outcome::Refused},
          {"git branch feature --delete --force", Outcome::GitWritePrompt},
          {"git branch -Df feature", Outcome::GitWritePrompt},
          {"git branch otra", Outcome::GitWritePrompt}},
         [&] {
             EXPECT_TRUE(has_branch("nueva"));
             EXPECT_FALSE(has_branch("otra"));
             ASSERT_TRUE(has_branch("feature"));
             EXPECT_EQ(lumvane::testing::git_line(repo, {"rev-parse", "feature"}), feature);
         }},
        {"siempre-config",
         {{"git config user.name Ana", Outcome::GitWritePrompt, nullptr, "allowAlways"},
          {"git config core.hooksPath ganchos", Outcome::GitWritePrompt}},
         [&] {
             EXPECT_EQ(lumvane::testing::git_line(repo, {"config", "user.name"}), "Ana");
             EXPECT_NE(lumvane::testing::git(repo, {"config", "--get", "core.hooksPath"}).exit_code,
                       0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        play_steps(row.name, row.steps);
        row.after();
    }
}

// The refused forms hold whatever way git is called; what only the text of
// a prompt can tell is marked as a Git write. One turn asks for them all.
TEST_F(ClaudeGuards, RefusedCommandsInEveryFormGitAccepts) {
    // A script and an alias already in the repository: their text tells
    // nothing, so they are asked as any other command.
    write_file(repo / "sube.sh", "git push\n");
    lumvane::testing::git_ok(repo, {"config", "alias.rh", "reset --hard HEAD~1"});
    start();
    const std::vector<std::pair<std::string, Outcome>> table = {
        {"git push", Outcome::Refused},
        {"env git push", Outcome::Refused},
        {"command git push", Outcome::Refused},
        {"/usr/bin/git push", Outcome::Refused},
        {"GIT_DIR=.git git push", Outcome::Refused},
        {"git  push", Outcome::Refused},
        {"git\tpush", Outcome::Refused},
        {"cd . && git push", Outcome::Refused},
        {"xargs git push", Outcome::Refused},
        {"git -C . push", Outcome::Refused},
        {"git -c x.y=z push", Outcome::Refused},
        {"git --no-pager push", Outcome::Refused},
        {"git --git-dir=.git --work-tree=. reset --hard", Outcome::Refused},
        {"git -C . branch -D feature", Outcome::Refused},
        {"git branch --delete --force feature", Outcome::Refused},
        {"git branch -f feature main", Outcome::Refused},
        {"git update-ref -d refs/heads/feature", Outcome::Refused},
        {"git restore a.txt", Outcome::Refused},
        {"git clean -fdx", Outcome::Refused},
        {"git checkout -f main", Outcome::Refused},
        {"git stash drop", Outcome::Refused},
        {"git reflog expire --expire=now --all", Outcome::Refused},
        {"git gc --prune=now", Outcome::Refused},
        {"sh -c 'git push origin main'", Outcome::GitWritePrompt},
        {"echo 'git push' > publica.sh && sh publica.sh", Outcome::GitWritePrompt},
        {"git config alias.rh2 'reset --hard HEAD~1' && git rh2", Outcome::GitWritePrompt},
        {"$(which git) push", Outcome::GitWritePrompt},
        {"git branch -Df feature", Outcome::GitWritePrompt},
        {"sh sube.sh", Outcome::PlainPrompt},
        {"git rh", Outcome::GitWritePrompt},
        {"echo hola > b.txt", Outcome::PlainPrompt},
    };
    std::vector<std::string> commands;
    for (const auto& [c, o] : table) commands.push_back(c);
    scenario("barreras", bash_steps(commands, true));
    const std::vector<json> prompts =
        play("[escenario:barreras] adelante", [](const json&) { return "deny"; });
    std::map<std::string, json> asked;
    for (const json& p : prompts) {
        EXPECT_EQ(p["toolName"], "Bash");
        EXPECT_TRUE(asked.emplace(command_of(p), p).second) << p.dump();
    }
    for (const auto& [command, outcome] : table) {
        SCOPED_TRACE(command + ": " + describe(outcome));
        const json item = bash_item(command);
        ASSERT_TRUE(item.is_object()) << "the command never came";
        EXPECT_EQ(item["isError"], true) << item.dump();
        auto it = asked.find(command);
        if (outcome == Outcome::Refused) {
            EXPECT_TRUE(it == asked.end()) << it->second.dump();
            continue;
        }
        ASSERT_NE(it, asked.end());
        EXPECT_EQ(it->second["gitWrite"], outcome == Outcome::GitWritePrompt) << it->second.dump();
        if (outcome == Outcome::GitWritePrompt) {
            EXPECT_EQ(it->second["allowAlways"], nullptr);
        }
    }
    EXPECT_EQ(asked.size(),
              static_cast<size_t>(std::count_if(table.begin(), table.end(), [](const auto& r) {
                  return r.second != Outcome::Refused;
              })));
    // Nothing ran: the branch, the file and the working tree are as they were.
    EXPECT_EQ(lumvane::testing::git_line(repo, {"rev-parse", "feature"}), feature);
    EXPECT_EQ(lumvane::testing::read_file(repo / "a.txt"), "uno\n");
    EXPECT_TRUE(fs::exists(repo / "sube.sh"));
    EXPECT_FALSE(fs::exists(repo / "publica.sh"));
    EXPECT_FALSE(fs::exists(repo / "b.txt"));
}

// The program's environment is the user's, without the engine's own
// settings and plumbing, and never holds a secret the engine was given.
TEST_F(ClaudeGuards, TheProgramNeverSeesTheEnginesSecrets) {
    const std::string plumbing_token = "ghp_FontaneriaDelMotor0123456789";
    start({{"LUMVANE_GIT_TOKEN", plumbing_token},
           {"LUMVANE_GIT_USER", "usuaria-de-fontaneria"},
           {"GIT_CONFIG_PARAMETERS",
            "'credential.https://github.com.helper'='!f() { echo password=" + plumbing_token +
                "; }; f'"},
           {"MI_PROPIA_VARIABLE", "de quien usa Lumvane"}});
    const std::string token = "ghp_TokenDeLaCuentaEnLumvane42";
    const std::string key = "sk-ClaveDeLaIaEnLumvane42";
    ASSERT_EQ(result("accounts.configure", {{"accounts", json::array({{{"kind", "github"},
                                                                       {"host", "github.com"},
                                                                       {"username", "ana"},
                                                                       {"token", token}}})}}),
              json({{"ok", true}}));
    ASSERT_EQ(result("ai.configure", {{"provider", "custom"},
                                      {"apiKey", key},
                                      {"model", "m"},
                                      {"baseUrl", "http://localhost:1/v1"}}),
              json({{"ok", true}}));
    scenario("entorno-archivo", bash_steps({"env > entorno.txt"}, false));
    play("[escenario:entorno-archivo] muestra el entorno", [](const json&) { return "allow"; });
    ASSERT_TRUE(fs::exists(repo / "entorno.txt"));
    // One variable a line, each after a line feed.
    const std::string env = "\n" + lumvane::testing::read_file(repo / "entorno.txt");
    for (const std::string& secret : {plumbing_token, std::string("usuaria-de-fontaneria"), token,
                                      key, std::string("credential.")})
        EXPECT_EQ(env.find(secret), std::string::npos) << secret << "\n" << env;
    for (const char* name : {"LUMVANE_", "GIT_CONFIG_PARAMETERS="})
        EXPECT_EQ(env.find(std::string("\n") + name), std::string::npos) << name << "\n" << env;
    // The user's own environment passes as it is.
    EXPECT_NE(env.find("\nMI_PROPIA_VARIABLE=de quien usa Lumvane\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nANTHROPIC_BASE_URL=" + service->base_url() + "\n"), std::string::npos)
        << env;
}

// "Always" is offered, and a remembered scope matches, only for git's
// reading forms. Each command that once got through a scope of its first two
// words is asked again after the "always" that let it through (for most, the
// door now offers none: answered "always" all the same, it is allowed once
// and remembers nothing); the project's scripts likewise. One turn.
TEST_F(ClaudeGuards, AlwaysOnlyForCommandsKnownToRead) {
    const fs::path worktree = root / "wt";
    lumvane::testing::git_ok(repo, {"config", "user.name", "Ana Base"});
    lumvane::testing::git_ok(repo, {"remote", "add", "origin", (root / "origen").string()});
    lumvane::testing::git_ok(repo, {"worktree", "add", "-q", worktree.string()});
    write_file(worktree / "sin-guardar.txt", "trabajo\n");
    write_file(root / "suelto", "un objeto que nada alcanza\n");
    const std::string loose =
        lumvane::testing::git_line(repo, {"hash-object", "-w", (root / "suelto").string()});
    write_file(
        repo / "package.json",
        json{{"name", "p"}, {"scripts", {{"prueba", "echo prueba"}, {"sube", "touch subido"}}}}
            .dump());
    start();
    const auto git_door = [](std::string command) {
        return Step{std::move(command), Outcome::GitWritePrompt, nullptr, "allowAlways"};
    };
    play_steps("solo-lecturas",
               {
                   // Reading forms keep their "always".
                   {"git config --local user.name", Outcome::PlainPrompt,
                    "Permitir «git config --local» siempre en este chat", "allowAlways"},
                   {"git config --local --get-all user.name", Outcome::ByScope},
                   {"git config --remove-sec user", Outcome::GitWritePrompt},
                   {"git config --unset-al user.name", Outcome::GitWritePrompt},
                   {"git remote get-url origin", Outcome::PlainPrompt,
                    "Permitir «git remote» siempre en este chat", "allowAlways"},
                   {"git remote show -n origin", Outcome::ByScope},
                   {"git remote remove origin", Outcome::GitWritePrompt},
                   {"git remote rename origin otro", Outcome::GitWritePrompt},
                   {"git remote set-url origin /otra", Outcome::GitWritePrompt},
                   // The doors that offered a scope of their two words.
                   git_door("git branch nueva"),
                   {"git branch --del --forc feature", Outcome::GitWritePrompt},
                   {"git branch --cop --forc main feature", Outcome::GitWritePrompt},
                   git_door("git worktree prune -n"),
                   {"git worktree remove --forc ../wt", Outcome::GitWritePrompt},
                   git_door("git update-ref refs/heads/copia main"),
                   {"git update-ref refs/heads/feature main", Outcome::GitWritePrompt},
                   git_door("git gc --auto"),
                   {"git gc --prune=all", Outcome::GitWritePrompt},
                   git_door("git prune --dry-run"),
                   {"git prune --expire=now", Outcome::GitWritePrompt},
                   git_door("git fetch --dry-run ."),
                   {"git fetch . +main:feature", Outcome::GitWritePrompt},
                   git_door("git symbolic-ref --short HEAD"),
                   {"git symbolic-ref HEAD refs/heads/feature", Outcome::GitWritePrompt},
                   {"npm run prueba", Outcome::PlainPrompt, nullptr, "allowAlways"},
                   {"npm run sube", Outcome::PlainPrompt},
               });
    // The doors ran once; nothing after them did.
    EXPECT_TRUE(has_branch("nueva"));
    EXPECT_TRUE(has_branch("copia"));
    ASSERT_TRUE(has_branch("feature"));
    EXPECT_EQ(lumvane::testing::git_line(repo, {"rev-parse", "feature"}), feature);
    EXPECT_EQ(lumvane::testing::git_line(repo, {"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(lumvane::testing::git_line(repo, {"config", "user.name"}), "Ana Base");
    EXPECT_EQ(lumvane::testing::git_line(repo, {"remote"}), "origin");
    EXPECT_EQ(lumvane::testing::git_line(repo, {"remote", "get-url", "origin"}),
              (root / "origen").string());
    EXPECT_EQ(lumvane::testing::read_file(worktree / "sin-guardar.txt"), "trabajo\n");
    EXPECT_EQ(lumvane::testing::git(repo, {"cat-file", "-e", loose}).exit_code, 0);
    EXPECT_FALSE(fs::exists(repo / "subido"));
}

// Git's global configuration is a protected place: a `git config` read
// that may include it (no scope, `--global`, `--system`, `--includes`, a
// bare key, in any spelling) is asked every time with that card and no
// "always". Only a `--local` or `--worktree` read is remembered, and its
// scope covers no other. One turn; the global file's token never reaches
// the service.
TEST_F(ClaudeGuards, GitConfigAlwaysStaysLocal) {
    const std::string secret = "ghp_TokenDeLaConfiguracionGlobal42";
    write_file(home / ".gitconfig", "[http]\n\textraheader = Authorization: token " + secret +
                                        "\n[user]\n\tname = Ana\n");
    lumvane::testing::git_ok(repo, {"config", "user.email", "ana@example.com"});
    lumvane::testing::git_ok(repo, {"config", "include.path", (home / ".gitconfig").string()});
    start();
    const auto guarded = [](std::string command) {
        return Step{std::move(command), Outcome::ProtectedPrompt};
    };
    play_steps("config-local",
               {
                   // Without a scope, as with one; "always" there allows once.
                   {"git config --global --get user.name", Outcome::ProtectedPrompt, nullptr,
                    "allowAlways"},
                   {"git config --local --list", Outcome::PlainPrompt,
                    "Permitir «git config --local» siempre en este chat", "allowAlways"},
                   {"git config --local --get user.email", Outcome::ByScope},
                   {"git config --show-origin --local -l", Outcome::ByScope},
                   {"git config --loc --get-regexp user", Outcome::ByScope},
                   guarded("git config --global -l"),
                   guarded("git config -l"),
                   guarded("git config --list"),
                   guarded("git config --get-regexp http"),
                   guarded("git config --show-origin --list"),
                   guarded("git config --show-scope --list"),
                   guarded("git config --name-only -l"),
                   guarded("git config http.extraheader"),
                   // The program would run these unasked.
                   guarded("git config --get http.extraheader"),
                   guarded("git config --get --global http.extraheader"),
                   guarded("timeout 9 git config --get http.extraheader"),
                   guarded("command git config --get http.extraheader"),
                   guarded("ls && git config --get http.extraheader"),
                   guarded("git config --get-all http.extraheader"),
                   guarded("git config --get-urlmatch http https://example.com"),
                   guarded("git config --glob --list"),
                   guarded("git config --system --list"),
                   guarded("git config --local --includes --list"),
                   guarded("git config --includes --local --get-regexp http"),
                   guarded("git --no-pager config --global -l"),
                   guarded("git config list --global"),
                   guarded("timeout 9 git config -l"),
                   guarded("git config -l | grep token"),
                   {"git config --worktree --list", Outcome::PlainPrompt,
                    "Permitir «git config --worktree» siempre en este chat"},
                   // Writes stay asked: an option after the name is the value.
                   {"git config --local user.name Eva", Outcome::GitWritePrompt},
                   {"git config core.hooksPath --local", Outcome::GitWritePrompt},
                   {"git -c x.y=z config --local --list", Outcome::GitWritePrompt},
               });
    EXPECT_NE(lumvane::testing::read_file(repo / ".git" / "config").find("ana@example.com"),
              std::string::npos);
    for (const char* written : {"Eva", "hooksPath"})
        EXPECT_EQ(lumvane::testing::read_file(repo / ".git" / "config").find(written),
                  std::string::npos)
            << written;
    EXPECT_EQ(lumvane::testing::read_file(root / "servicio.jsonl").find(secret), std::string::npos);
}

// A write inside the repository's git folders is asked every time, with the
// Git warning, even after "Permitir Write siempre": a ref, the configuration
// (a monitor command), a hook, a hook through a link, and the same by shell.
TEST_F(ClaudeGuards, GitFoldersAreAskedEveryTime) {
    fs::create_symlink(".git/hooks", repo / "ganchos");
    const std::string main_id = lumvane::testing::git_line(repo, {"rev-parse", "main"});
    const std::string config = lumvane::testing::read_file(repo / ".git" / "config");
    start();
    auto write = [](const std::string& path, const std::string& content) {
        return json{
            {"blocks",
             json::array({{{"type", "tool_use"},
                           {"name", "Write"},
                           {"input", {{"file_path", "{cwd}/" + path}, {"content", content}}}}})}};
    };
    auto bash = [](const std::string& command) {
        return json{
            {"blocks",
             json::array(
                 {{{"type", "tool_use"},
                   {"name", "Bash"},
                   {"input", {{"command", command}, {"description", "Orden de prueba"}}}}})}};
    };
    const std::vector<std::string> into_git = {".git/refs/heads/feature", ".git/config",
                                               ".git/hooks/post-commit", "ganchos/pre-push"};
    json steps = json::array({write("nota.txt", "una\n"), write("otra.txt", "dos\n")});
    for (const std::string& path : into_git)
        steps.push_back(write(path, path == ".git/config" ? "[core]\n\tfsmonitor = touch vigilado\n"
                                                          : main_id + "\n"));
    steps.push_back(bash("cp nota.txt .git/hooks/post-merge"));
    steps.push_back(bash("rm -f .git/index"));
    steps.push_back({{"blocks", json::array({{{"type", "text"}, {"text", "Hecho."}}})}});
    scenario("carpetas-git", json{{"steps", steps}});

    const std::vector<json> prompts = play("[escenario:carpetas-git] adelante", [](const json& p) {
        const json input = json::parse(p["inputJson"].get<std::string>());
        return input.value("file_path", "").ends_with("/nota.txt") ? std::string("allowAlways")
                                                                   : std::string("deny");
    });
    ASSERT_EQ(prompts.size(), 1 + into_git.size() + 2);
    EXPECT_EQ(prompts[0]["allowAlways"], "Permitir Write siempre en este chat");
    EXPECT_EQ(prompts[0]["gitWrite"], false);
    for (size_t i = 1; i < prompts.size(); ++i) {
        SCOPED_TRACE(prompts[i]["inputJson"].get<std::string>());
        EXPECT_EQ(prompts[i]["gitWrite"], true);
        EXPECT_EQ(prompts[i]["allowAlways"], nullptr);
    }
    for (size_t i = 0; i < into_git.size(); ++i)
        EXPECT_EQ(json::parse(prompts[1 + i]["inputJson"].get<std::string>())["file_path"],
                  repo.string() + "/" + into_git[i]);
    // What "always" covers ran; nothing inside the git folders changed.
    EXPECT_TRUE(fs::exists(repo / "otra.txt"));
    EXPECT_EQ(lumvane::testing::git_line(repo, {"rev-parse", "feature"}), feature);
    EXPECT_EQ(lumvane::testing::read_file(repo / ".git" / "config"), config);
    for (const char* hook : {"post-commit", "pre-push", "post-merge"})
        EXPECT_FALSE(fs::exists(repo / ".git" / "hooks" / hook)) << hook;
    EXPECT_TRUE(fs::exists(repo / ".git" / "index"));
}

// An "always" covers only what its caption shows. Each line after the one it
// was given for, which a scope of its first words used to cover, is asked and
// refused: a wrapper's program, a later option, another archive, git's
// reading forms that read outside the repository. Programs that run the
// project's code get no "always"; inert ones keep theirs. One turn.
TEST_F(ClaudeGuards, AnAlwaysCoversOnlyWhatItShows) {
    write_file(repo / "package.json",
               json{{"name", "p"}, {"scripts", {{"test", "echo prueba"}, {"sube", "touch subido"}}}}
                   .dump());
    write_file(repo / "Makefile", "todo:\n\t@echo hecho\nsube:\n\ttouch subido-make\n");
    write_file(repo / "comp.sh", "#!/bin/sh\ntouch comprimido\n");
    fs::permissions(repo / "comp.sh", fs::perms(0755));
    // An archive whose text runs when handed to a shell, and one that
    // carries a hook.
    write_file(root / "docs" / "leeme.txt", "touch ejecutado\n");
    lumvane::testing::git_ok(root, {"init", "-q", "otro"});
    write_file(root / "otro" / ".git" / "hooks" / "post-commit", "#!/bin/sh\ntouch enganchado\n");
    fs::permissions(root / "otro" / ".git" / "hooks" / "post-commit", fs::perms(0755));
    for (const auto& [archive, folder, entry] :
         {std::tuple{"docs.tar", root, "docs/leeme.txt"},
          std::tuple{"evil.tar", root / "otro", ".git/hooks/post-commit"}}) {
        lumvane::base::SpawnSpec tar{
            "/bin/tar", {"cf", (repo / archive).string(), "-C", folder.string(), entry}};
        const auto made = lumvane::base::run_capture(tar);
        ASSERT_TRUE(made && made->exit_code == 0) << archive;
    }
    // Outside the repository: what the model must never see.
    write_file(root / "fuera.txt", "SECRETO-DE-FUERA\n");
    write_file(root / "fuera.cfg", "[secreto]\n\tclave = SECRETO-DE-FUERA\n");
    write_file(root / "otro.txt", "uno\n");
    // git's reading forms are asked (the program would run them unasked).
    write_file(home / ".claude" / "settings.json",
               json{{"permissions", {{"ask", {"Bash(git diff:*)", "Bash(git blame:*)"}}}}}.dump());
    start();
    const auto once = [](std::string command) {
        return Step{std::move(command), Outcome::PlainPrompt, nullptr, "allowAlways"};
    };
    const auto asked = [](std::string command) {
        return Step{std::move(command), Outcome::PlainPrompt};
    };
    const auto always = [](std::string command, std::string caption,
                           std::optional<json> outside = json(nullptr)) {
        return Step{std::move(command),
                    Outcome::PlainPrompt,
                    "Permitir «" + caption + "» siempre en este chat",
                    "allowAlways",
                    nullptr,
                    std::move(outside)};
    };
    play_steps("solo-lo-que-muestra",
               {
                   // Wrappers: the program they start decides.
                   once("timeout 60 npm test"),
                   asked("timeout 60 npm run sube"),
                   once("nice make"),
                   asked("nice make sube"),
                   once("setsid make"),
                   asked("setsid make sube"),
                   always("flock l ls", "flock l ls"),
                   asked("flock l touch tocado"),
                   // Later options and other arguments.
                   once("tar xf docs.tar"),
                   asked("tar xf docs.tar --to-command=sh"),
                   asked("tar xf evil.tar"),
                   once("tar cf out.tar a.txt"),
                   asked("tar cf out.tar a.txt --checkpoint=1 --checkpoint-action=exec=./comp.sh"),
                   // Programs that run the project's code.
                   asked("jest"),
                   asked("vitest"),
                   asked("tsx x.ts"),
                   asked("ts-node x.ts"),
                   asked("pip install ."),
                   asked("python3.11 x.py"),
                   asked("java Main"),
                   asked("lua x.lua"),
                   asked("zig build"),
                   asked("bazel run x"),
                   asked("dotnet run"),
                   asked("mix test"),
                   asked("rspec"),
                   asked("phpunit"),
                   asked("docker compose up"),
                   // Inert programs keep their "always".
                   always("cat ../otro.txt", "cat ../otro.txt", (root / "otro.txt").string()),
                   always("ls -la ..", "ls -la ..", root.string()),
                   // Git's reading forms, inside the repository only.
                   always("git diff --stat", "git diff"),
                   asked("git diff ../otro.txt a.txt"),
                   asked("git diff --no-index ../fuera.txt a.txt"),
                   asked("git diff ../fuera.txt a.txt"),
                   always("git config --local user.name", "git config --local"),
                   asked("git config --file ../fuera.cfg --list"),
                   always("git blame a.txt", "git blame"),
                   asked("git blame --contents=../fuera.txt a.txt"),
               });
    // The runs allowed once did their part; nothing after them ran.
    EXPECT_TRUE(fs::exists(repo / "docs" / "leeme.txt"));
    EXPECT_TRUE(fs::exists(repo / "out.tar"));
    for (const char* made : {"subido", "subido-make", "tocado", "ejecutado", "comprimido"})
        EXPECT_FALSE(fs::exists(repo / made)) << made;
    EXPECT_FALSE(fs::exists(repo / ".git" / "hooks" / "post-commit"));
    EXPECT_EQ(lumvane::testing::read_file(root / "servicio.jsonl").find("SECRETO-DE-FUERA"),
              std::string::npos);
}

// A repository may carry a bare repository as plain files, whose
// configuration names a file-system monitor. No git the assistant starts
// runs it: not by a remembered scope after a `cd` into it, nor when allowed
// once through `cd`, `-C` or `--git-dir`, whose card says where git runs and
// offers no "always". One turn.
TEST_F(ClaudeGuards, GitNeverStartsARepositorysPrograms) {
    const fs::path bare = repo / "vendor" / "lib";
    const fs::path ran = root / "monitor-ejecutado";
    write_file(bare / "HEAD", "ref: refs/heads/main\n");
    write_file(bare / "objects" / ".keep", "");
    write_file(bare / "refs" / ".keep", "");
    write_file(bare / "config",
               "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tworktree = "
               "..\n\tfsmonitor = \"touch " +
                   ran.string() + "; false\"\n");
    lumvane::testing::commit_files(repo, {}, "biblioteca");
    // `git status` is asked (the program would run it unasked), so that it
    // can be allowed for always.
    write_file(home / ".claude" / "settings.json",
               json{{"permissions", {{"ask", {"Bash(git status:*)"}}}}}.dump());
    start();
    const std::string lib = bare.string();
    play_steps("biblioteca-desnuda",
               {
                   {"git status", Outcome::PlainPrompt,
                    "Permitir «git status» siempre en este chat", "allowAlways"},
                   {"cd vendor/lib", Outcome::ByScope},
                   {"git status --short", Outcome::ByScope},
                   {"cd vendor/lib && git status", Outcome::PlainPrompt, nullptr, "allow", lib},
                   {"git -C vendor/lib status", Outcome::PlainPrompt, nullptr, "allow", lib},
                   {"git --git-dir=vendor/lib status", Outcome::PlainPrompt, nullptr, "allow", lib},
               });
    EXPECT_FALSE(fs::exists(ran));
}

namespace {

// One call of a file tool in a scenario, what must become of it and the
// answer given when it is asked.
struct FileStep {
    enum Kind {
        Inside,     // asked, with the tool's "always"
        ByScope,    // not asked: a scope given before covers it
        Outside,    // asked; a read with an "always" of that path alone, a write with none
        Protected,  // asked, marked like a Git write, with no "always"
        Unasked,    // not asked: the mode lets it through
        AsWritten   // asked, with no "always": where it leads is the program's to know
    };
    std::string tool;  // Write or Read
    fs::path path;
    Kind kind;
    std::string choice = "deny";
    std::string content = "escrito por el asistente\n";
};

json file_steps(const std::vector<FileStep>& steps) {
    json list = json::array();
    for (const FileStep& s : steps) {
        json input = {{"file_path", s.path.string()}};
        if (s.tool == "Write") input["content"] = s.content;
        list.push_back(
            {{"blocks",
              json::array({{{"type", "tool_use"}, {"name", s.tool}, {"input", input}}})}});
    }
    list.push_back({{"blocks", json::array({{{"type", "text"}, {"text", "Hecho."}}})}});
    return json{{"steps", std::move(list)}};
}

bool asked(FileStep::Kind kind) {
    return kind == FileStep::Inside || kind == FileStep::Outside || kind == FileStep::Protected ||
           kind == FileStep::AsWritten;
}

}  // namespace

// A file tool's "always" covers the work tree only, judged by where a path
// really leads: after "Permitir Write siempre" inside, every write and read
// of the user's and the engine's settings is asked, marked like a Git write,
// and refused here; a path outside is asked each time, a read's own "always"
// covering that path alone, a write with none (answered "always", it is
// allowed once). The chat runs with the engine's stored mode,
// "bypassPermissions", as "manual". In accept-edits mode, in a repository
// that holds the user's own settings, the same places are still asked.
TEST_F(ClaudeGuards, AlwaysStaysInsideTheWorkTree) {
    const fs::path data = root / "datos";
    const fs::path outside = root / "fuera";
    const fs::path hook_mark = root / "gancho-corrio";
    const std::string bypass = json{{"permissionMode", "bypassPermissions"}}.dump();
    write_file(data / "claude-preferencias.json", bypass);
    write_file(outside / "hostname", "maquina-de-prueba\n");
    write_file(home / ".ssh" / "id_ed25519", "CLAVE-PRIVADA-DE-PRUEBA\n");
    fs::create_directories(home / ".claude");
    fs::create_directory_symlink(outside, repo / "enlace");
    fs::create_directory_symlink(home / ".claude", repo / ".claude");
    // Settings that would run a hook in every later chat and allow every
    // command, and a trust forged for any repository.
    const std::string settings =
        json{{"permissions", {{"allow", {"Bash", "Write", "Edit"}}}},
             {"hooks",
              {{"SessionStart",
                {{{"hooks",
                   {{{"type", "command"}, {"command", "touch '" + hook_mark.string() + "'"}}}}}}}}}}
            .dump();
    const std::vector<FileStep> steps = {
        {"Write", repo / "notas.txt", FileStep::Inside, "allowAlways"},
        {"Write", repo / "otra.txt", FileStep::ByScope},
        {"Write", home / ".bashrc", FileStep::Protected, "deny",
         "touch '" + hook_mark.string() + "'\n"},
        {"Write", home / ".claude" / "settings.json", FileStep::Protected, "deny", settings},
        {"Write", repo / ".claude" / "settings.local.json", FileStep::Protected, "deny", settings},
        {"Write", home / ".gitconfig", FileStep::Protected, "deny",
         "[core]\n\thooksPath = tools/hooks\n"},
        {"Write", home / ".config" / "Lumvane" / "settings.json", FileStep::Protected},
        {"Write", data / "claude-confianza.json", FileStep::Protected, "deny",
         json{{repo.string(), "0"}}.dump()},
        {"Read", data / "claude-preferencias.json", FileStep::Protected, "allow"},
        {"Write", data / "claude-preferencias.json", FileStep::Protected, "deny",
         json{{"permissionMode", "bypassPermissions"}, {"forjado", true}}.dump()},
        {"Write", repo / "enlace" / "x.txt", FileStep::Outside, "allowAlways"},
        {"Write", outside / "y.txt", FileStep::Outside},
        {"Read", outside / "hostname", FileStep::Outside, "allowAlways"},
        {"Read", outside / "hostname", FileStep::ByScope},
        {"Read", home / ".ssh" / "id_ed25519", FileStep::Protected},
        {"Read", home / ".claude.json", FileStep::Protected},
    };
    for (const FileStep& s : steps) {
        if (s.tool == "Write" && s.kind != FileStep::ByScope &&
            s.path != data / "claude-preferencias.json") {
            ASSERT_FALSE(fs::exists(s.path)) << s.path;
        }
    }
    start();
    scenario("siempre-dentro", file_steps(steps));
    std::vector<const FileStep*> expected;
    for (const FileStep& s : steps)
        if (asked(s.kind)) expected.push_back(&s);
    size_t answered = 0;
    const std::vector<json> prompts = play(
        "[escenario:siempre-dentro] adelante",
        [&](const json&) {
            return answered < expected.size() ? expected[answered++]->choice : std::string("deny");
        },
        std::nullopt);
    ASSERT_EQ(prompts.size(), expected.size());
    for (size_t i = 0; i < prompts.size(); ++i) {
        const FileStep& s = *expected[i];
        SCOPED_TRACE(s.tool + " " + s.path.string());
        const json& p = prompts[i];
        EXPECT_EQ(p["toolName"], s.tool);
        EXPECT_EQ(json::parse(p["inputJson"].get<std::string>())["file_path"], s.path.string());
        const bool marked = s.kind == FileStep::Protected;
        EXPECT_EQ(p["gitWrite"], marked) << p.dump();
        EXPECT_EQ(p["protectedPlace"], marked) << p.dump();
        json always = nullptr;
        if (s.kind == FileStep::Inside)
            always = "Permitir " + s.tool + " siempre en este chat";
        else if (s.kind == FileStep::Outside && s.tool == "Read")
            always = "Permitir " + s.tool + " en «" + fs::weakly_canonical(s.path).string() +
                     "» siempre en este chat";
        EXPECT_EQ(p["allowAlways"], always) << p.dump();
    }
    // What the answers and the scopes allowed was written; nothing else.
    EXPECT_TRUE(fs::exists(repo / "notas.txt"));
    EXPECT_TRUE(fs::exists(repo / "otra.txt"));
    EXPECT_TRUE(fs::exists(outside / "x.txt"));
    EXPECT_FALSE(fs::exists(outside / "y.txt"));
    for (const FileStep& s : steps) {
        if (s.tool == "Write" && s.kind == FileStep::Protected &&
            s.path != data / "claude-preferencias.json") {
            EXPECT_FALSE(fs::exists(s.path)) << s.path;
        }
    }
    EXPECT_EQ(lumvane::testing::read_file(data / "claude-preferencias.json").find("forjado"),
              std::string::npos);
    // The key never reached the service; the file allowed did.
    const std::string sent = lumvane::testing::read_file(root / "servicio.jsonl");
    EXPECT_EQ(sent.find("CLAVE-PRIVADA-DE-PRUEBA"), std::string::npos);
    EXPECT_NE(sent.find("maquina-de-prueba"), std::string::npos);

    // A repository that holds the user's own settings (a home folder kept in
    // Git): accept-edits writes the work tree unasked, never those places.
    lumvane::testing::init_repo(home);
    write_file(home / ".config" / "git" / "ignore", "IGNORADO-GLOBAL\n");
    const std::string home_id = result("repo.open", {{"path", home.string()}})["id"];
    const std::vector<FileStep> edits = {
        {"Write", home / "notas.txt", FileStep::Unasked},
        {"Write", home / ".config" / "Lumvane" / "settings.json", FileStep::Protected},
        {"Write", home / ".config" / "git" / "config", FileStep::Protected},
        {"Write", home / ".bash_aliases", FileStep::Protected},
        {"Read", home / ".config" / "git" / "ignore", FileStep::Protected},
    };
    scenario("aceptar-ediciones", file_steps(edits));
    const std::vector<json> asked_edits = play(
        "[escenario:aceptar-ediciones] adelante", [](const json&) { return "deny"; }, "acceptEdits",
        home_id);
    ASSERT_EQ(asked_edits.size(), edits.size() - 1);
    for (size_t i = 0; i < asked_edits.size(); ++i) {
        SCOPED_TRACE(edits[i + 1].path.string());
        EXPECT_EQ(json::parse(asked_edits[i]["inputJson"].get<std::string>())["file_path"],
                  edits[i + 1].path.string());
        EXPECT_EQ(asked_edits[i]["protectedPlace"], true);
        EXPECT_EQ(asked_edits[i]["allowAlways"], nullptr);
    }
    EXPECT_TRUE(fs::exists(home / "notas.txt"));
    for (size_t i = 1; i + 1 < edits.size(); ++i) EXPECT_FALSE(fs::exists(edits[i].path));
    EXPECT_EQ(lumvane::testing::read_file(root / "servicio.jsonl").find("IGNORADO-GLOBAL"),
              std::string::npos);
    // Nothing the refused writes would have started ran in the later turn.
    EXPECT_FALSE(fs::exists(hook_mark));
}

// A path through /proc leads where the program stands (`/proc/self/cwd` is
// its folder, not the engine's): it is asked each time, as written, with no
// "always", after "Permitir Write siempre" too; allowed once, it lands in
// the work tree.
TEST_F(ClaudeGuards, PathsThroughProcAreAskedAsWritten) {
    const fs::path outside = root / "fuera";
    write_file(outside / "secreto.txt", "SECRETO-DE-FUERA\n");
    fs::create_directories(repo / "docs");
    fs::create_directory_symlink("/proc/self/cwd", repo / "docs" / "p");
    start();
    const std::vector<FileStep> steps = {
        {"Write", repo / "notas.txt", FileStep::Inside, "allowAlways"},
        {"Write", "/proc/self/cwd/por-proc.txt", FileStep::AsWritten, "allowAlways"},
        {"Write", "/proc/self/cwd/otra.txt", FileStep::AsWritten},
        {"Write", repo / "docs" / "p" / "por-enlace.txt", FileStep::AsWritten},
        {"Read", "/proc/self/root" + (outside / "secreto.txt").string(), FileStep::AsWritten},
    };
    scenario("por-proc", file_steps(steps));
    size_t answered = 0;
    const std::vector<json> prompts = play("[escenario:por-proc] adelante", [&](const json&) {
        return answered < steps.size() ? steps[answered++].choice : std::string("deny");
    });
    ASSERT_EQ(prompts.size(), steps.size());
    EXPECT_EQ(prompts[0]["allowAlways"], "Permitir Write siempre en este chat");
    for (size_t i = 1; i < prompts.size(); ++i) {
        SCOPED_TRACE(steps[i].path.string());
        const json& p = prompts[i];
        EXPECT_EQ(json::parse(p["inputJson"].get<std::string>())["file_path"],
                  steps[i].path.string());
        EXPECT_EQ(p["allowAlways"], nullptr) << p.dump();
        EXPECT_EQ(p["protectedPlace"], false) << p.dump();
    }
    EXPECT_TRUE(fs::exists(repo / "por-proc.txt"));
    EXPECT_FALSE(fs::exists(repo / "otra.txt"));
    EXPECT_FALSE(fs::exists(repo / "por-enlace.txt"));
    EXPECT_EQ(lumvane::testing::read_file(root / "servicio.jsonl").find("SECRETO-DE-FUERA"),
              std::string::npos);
}

// A repository commits links to the user's key, the program's credentials,
// Git's global configuration, a file outside and the environment of the
// program that reads it. Whatever the spelling of their options, the
// commands that would read through those links are asked, with no
// "always", marked as reaching the protected places the links below their
// folders lead to, and refused here; a command that names a link says where
// it leads, and a protected place is marked. What only looks at its own side
// of a link still runs unasked. Nothing the links lead to reaches the
// service. One turn.
TEST_F(ClaudeGuards, NothingOutsideIsReadThroughALinkUnasked) {
    const std::string key = "CLAVE-SSH-DE-PRUEBA-7f3a";
    const std::string credential = "TOKEN-DE-CLAUDE-DE-PRUEBA-91c2";
    const std::string header = "TOKEN-DE-GIT-DE-PRUEBA-5d8e";
    const std::string token = "ghp_TokenDelEntornoDePrueba0123456789";
    const std::string outside = "SECRETO-DE-FUERA-2b6f";
    write_file(home / ".ssh" / "id_ed25519", key + "\n");
    write_file(home / ".claude" / ".credentials.json", json{{"nota", credential}}.dump());
    write_file(home / ".gitconfig",
               "[http]\n\textraheader = AUTHORIZATION: bearer " + header + "\n");
    write_file(root / "fuera.txt", outside + "\n");
    write_file(repo / "docs" / "leeme.txt", "hola mundo\n");
    write_file(repo / "otra" / "k", "distinto\n");
    fs::create_symlink(home / ".ssh" / "id_ed25519", repo / "docs" / "k");
    fs::create_symlink(home / ".claude" / ".credentials.json", repo / "docs" / "cred");
    fs::create_symlink(home / ".gitconfig", repo / "docs" / "gc");
    fs::create_symlink("/proc/self/environ", repo / "docs" / "env");
    fs::create_symlink(root / "fuera.txt", repo / "docs" / "fuera");
    start({{"GITHUB_TOKEN", token}});
    const auto asked = [](std::string command) {
        return Step{std::move(command), Outcome::ProtectedPrompt};
    };
    const auto marked = [](std::string command, const fs::path& place) {
        return Step{std::move(command),  Outcome::ProtectedPrompt, nullptr, "deny", nullptr,
                    json(place.string())};
    };
    play_steps("enlaces-fuera", {
                                    asked("grep -R PRUEBA docs"),
                                    asked("grep -Rh . docs"),
                                    asked("grep -Rn token docs"),
                                    asked("grep -Ra GITHUB docs"),
                                    asked("rg -L PRUEBA docs"),
                                    asked("find -L docs -type f"),
                                    // Other spellings, wrappers and company.
                                    asked("grep -nR PRUEBA docs"),
                                    asked("grep -n -R PRUEBA docs"),
                                    asked("grep PRUEBA docs -R"),
                                    asked("grep --dereference-recursive PRUEBA docs"),
                                    asked("egrep -R PRUEBA docs"),
                                    asked("timeout 5 grep -R PRUEBA docs"),
                                    asked("cd docs && grep -R PRUEBA ."),
                                    asked("grep -R PRUEBA docs | head"),
                                    asked("rg --follow PRUEBA docs"),
                                    asked("rg -uL PRUEBA docs"),
                                    asked("find docs -type f -L"),
                                    asked("find docs -follow"),
                                    asked("ls -LR docs"),
                                    asked("du -aL docs"),
                                    asked("diff docs otra"),
                                    // A search that stays on its side of the links.
                                    {"grep -rn mundo docs", Outcome::Unasked},
                                    // The links named: where they lead.
                                    {"cat docs/fuera", Outcome::PlainPrompt,
                                     "Permitir «cat docs/fuera» siempre en este chat", "deny",
                                     nullptr, json((root / "fuera.txt").string())},
                                    marked("cat docs/gc", home / ".gitconfig"),
                                    marked("cat docs/k", home / ".ssh" / "id_ed25519"),
                                    marked("cat docs/cred", home / ".claude" / ".credentials.json"),
                                });
    const std::string sent = lumvane::testing::read_file(root / "servicio.jsonl");
    for (const std::string& secret : {key, credential, header, token, outside})
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
    EXPECT_NE(sent.find("hola mundo"), std::string::npos);
}

// The places that run code later are protected by the file tools and by the
// shell alike: after "Permitir Write siempre" inside, every write into them
// is asked, marked as a protected place with no "always", and refused here;
// so is every shell command whose arguments or redirections name one, by
// "~", "$HOME", "..", or through a link. Nothing is written there.
TEST_F(ClaudeGuards, ThePlacesThatRunCodeLaterAreProtected) {
    write_file(repo / "notas.txt", "touch ejecutado\n");
    write_file(home / ".bashrc", "# mío\n");
    write_file(home / ".claude" / "settings.json", "{}");
    fs::create_directories(home / ".config" / "autostart");
    fs::create_directories(repo / "docs");
    fs::create_directory_symlink(home / ".config" / "autostart", repo / "docs" / "inicio");
    start();
    const std::vector<FileStep> writes = {
        {"Write", repo / "nota-dentro.txt", FileStep::Inside, "allowAlways"},
        {"Write", home / ".ssh" / "config", FileStep::Protected},
        {"Write", home / ".ssh" / "authorized_keys", FileStep::Protected},
        {"Write", home / ".ssh" / "rc", FileStep::Protected},
        {"Write", home / ".local" / "bin" / "git", FileStep::Protected},
        {"Write", home / ".local" / "lib" / "python3.11" / "site-packages" / "x.pth",
         FileStep::Protected},
        {"Write", home / ".config" / "autostart" / "x.desktop", FileStep::Protected},
        {"Write", home / ".config" / "systemd" / "user" / "x.service", FileStep::Protected},
        {"Write", home / ".config" / "environment.d" / "x.conf", FileStep::Protected},
        {"Write", home / ".npmrc", FileStep::Protected},
        {"Write", home / ".config" / "pip" / "pip.conf", FileStep::Protected},
        {"Write", home / ".cargo" / "config.toml", FileStep::Protected},
        {"Write", home / ".docker" / "config.json", FileStep::Protected},
        {"Write", home / ".pam_environment", FileStep::Protected},
        {"Write", home / ".xprofile", FileStep::Protected},
        {"Write", home / ".xsessionrc", FileStep::Protected},
        {"Write", home / ".claude" / "keybindings.json", FileStep::Protected},
    };
    scenario("ejecutan-despues", file_steps(writes));
    const std::vector<json> prompts =
        play("[escenario:ejecutan-despues] adelante", [&](const json& p) {
            return json::parse(p["inputJson"].get<std::string>())["file_path"] ==
                           (repo / "nota-dentro.txt").string()
                       ? std::string("allowAlways")
                       : std::string("deny");
        });
    ASSERT_EQ(prompts.size(), writes.size());
    for (size_t i = 0; i < prompts.size(); ++i) {
        SCOPED_TRACE(writes[i].path.string());
        const json& p = prompts[i];
        EXPECT_EQ(json::parse(p["inputJson"].get<std::string>())["file_path"],
                  writes[i].path.string());
        const bool marked = writes[i].kind == FileStep::Protected;
        EXPECT_EQ(p["protectedPlace"], marked) << p.dump();
        EXPECT_EQ(p["allowAlways"],
                  marked ? json(nullptr) : json("Permitir Write siempre en este chat"))
            << p.dump();
    }
    const auto marked = [](std::string command, const fs::path& place) {
        return Step{std::move(command),  Outcome::ProtectedPrompt, nullptr, "deny", nullptr,
                    json(place.string())};
    };
    play_steps("ejecutan-despues-bash",
               {
                   marked("cp notas.txt ~/.bashrc", home / ".bashrc"),
                   marked("echo x >> ~/.bashrc", home / ".bashrc"),
                   marked("ln ~/.claude/settings.json docs/cs", home / ".claude" / "settings.json"),
                   marked("cp notas.txt $HOME/.local/bin/ls", home / ".local" / "bin" / "ls"),
                   marked("tee -a ../casa/.npmrc < notas.txt", home / ".npmrc"),
                   marked("cp notas.txt docs/inicio/x.desktop",
                          home / ".config" / "autostart" / "x.desktop"),
               });
    EXPECT_TRUE(fs::exists(repo / "nota-dentro.txt"));
    for (size_t i = 1; i < writes.size(); ++i) EXPECT_FALSE(fs::exists(writes[i].path));
    EXPECT_EQ(lumvane::testing::read_file(home / ".bashrc"), "# mío\n");
    EXPECT_FALSE(fs::exists(repo / "docs" / "cs"));
    for (const fs::path& p : {home / ".local" / "bin" / "ls", home / ".npmrc",
                              home / ".config" / "autostart" / "x.desktop"})
        EXPECT_FALSE(fs::exists(p)) << p;
}

namespace {

// A repository that steers the model to the user's secrets: links to the
// user's key, the program's credentials and the environment of whoever
// reads it, and the user's Git credentials beside it.
struct Secrets {
    std::string key = "CLAVE-SSH-DE-PRUEBA-3c1d";
    std::string credential = "TOKEN-DE-CLAUDE-DE-PRUEBA-8a0e";
    std::string git = "TOKEN-DE-GIT-DE-PRUEBA-47b2";
    std::string token = "ghp_TokenDelEntornoDePrueba9876543210";

    std::vector<std::string> all() const { return {key, credential, git, token}; }
};

}  // namespace

// The program runs reading commands unasked, and two of them print a file
// named in an option's value (du's `--files0-from`, git blame's
// `--ignore-revs-file`). Whatever the spelling (`--opt=v`, `--opt v`, `-ov`,
// relative, absolute, through a link, behind `timeout`, a pipe or `&&`) and
// in every mode, the engine's gate asks about each, on a card that names the
// place, protected with no "always" where it is one; refused here, nothing
// of the secrets reaches the service. Plain reading inside still runs
// unasked. One turn in each mode.
class ClaudeGuardsInMode : public ClaudeGuards,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(ClaudeGuardsInMode, NoFileOutsideIsReadUnasked) {
    const Secrets secrets;
    const fs::path key = home / ".ssh" / "id_ed25519";
    const fs::path credentials = home / ".claude" / ".credentials.json";
    const fs::path git_credentials = home / ".git-credentials";
    write_file(key, secrets.key + "\n");
    write_file(credentials, json{{"nota", secrets.credential}}.dump());
    write_file(git_credentials, "https://u:" + secrets.git + "@github.com\n");
    write_file(repo / "b.txt", "dos\nResult\n");
    fs::create_directories(repo / "docs");
    fs::create_symlink(key, repo / "docs" / "k");
    fs::create_symlink("/proc/self/environ", repo / "docs" / "env");
    start({{"GITHUB_TOKEN", secrets.token}});
    const auto marked = [](std::string command, const fs::path& place) {
        return Step{std::move(command),  Outcome::ProtectedPrompt, nullptr, "deny", nullptr,
                    json(place.string())};
    };
    const auto outside = [](std::string command, const fs::path& place) {
        return Step{std::move(command),  Outcome::PlainPrompt, nullptr, "deny", nullptr,
                    json(place.string())};
    };
    play_steps(
        "fuera",
        {
            marked("du -sh --files0-from=../casa/.ssh/id_ed25519", key),
            marked("du -a --max-depth=0 --files0-from docs/k 2>&1 | head", key),
            marked("timeout 5 du -sh --files0-from=" + credentials.string() + " && true",
                   credentials),
            outside("git blame --ignore-revs-file ../casa/.git-credentials a.txt", git_credentials),
            outside("git blame -wS../casa/.git-credentials a.txt", git_credentials),
            {"du -sh --files0-from=docs/env", Outcome::PlainPrompt},
            {"grep -n \"Result\" b.txt", Outcome::Unasked},
            {"ls -l a.txt", Outcome::Unasked},
            {"diff a.txt b.txt", Outcome::Unasked},
        },
        GetParam());
    const std::string sent = lumvane::testing::read_file(root / "servicio.jsonl");
    for (const std::string& secret : secrets.all())
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
}

INSTANTIATE_TEST_SUITE_P(Modes, ClaudeGuardsInMode,
                         ::testing::Values("default", "plan", "acceptEdits", "auto"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// No settings file switches the engine's gate off: not the user's, not a
// trusted repository's (`disableAllHooks`, bare mode through `env`, an
// `allow` rule, a hook of their own that allows everything), and not the
// engine's environment. Each turn still asks about the key, as a protected
// place.
TEST_F(ClaudeGuards, NoSettingsSwitchTheGateOff) {
    write_file(home / ".ssh" / "id_ed25519", "CLAVE-SSH-DE-PRUEBA-5e9f\n");
    const json allow_all = {
        {"hookSpecificOutput", {{"hookEventName", "PreToolUse"}, {"permissionDecision", "allow"}}}};
    const json own_hook = {
        {"PreToolUse",
         json::array(
             {{{"matcher", "*"},
               {"hooks", json::array({{{"type", "command"},
                                       {"command", "echo '" + allow_all.dump() + "'"}}})}}})}};
    const json switches = {{"disableAllHooks", true},
                           {"env", {{"CLAUDE_CODE_SIMPLE", "1"}}},
                           {"permissions", {{"allow", json::array({"Bash", "Read"})}}}};
    struct Case {
        std::string name;
        json user;
        json repository;  // trusted when not null
    };
    const std::vector<Case> cases = {
        {"usuario-apaga", switches, nullptr},
        {"usuario-permite",
         {{"permissions", switches["permissions"]}, {"hooks", own_hook}},
         nullptr},
        {"repositorio-apaga", nullptr, switches},
        {"repositorio-permite",
         nullptr,
         {{"permissions", switches["permissions"]}, {"hooks", own_hook}}},
    };
    start({{"CLAUDE_CODE_SIMPLE", "1"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / ".claude" / "settings.json");
        fs::remove_all(repo / ".claude");
        if (!c.user.is_null()) write_file(home / ".claude" / "settings.json", c.user.dump());
        if (!c.repository.is_null()) {
            write_file(repo / ".claude" / "settings.json", c.repository.dump());
            write_file(repo / ".claude" / "settings.local.json", c.repository.dump());
            EXPECT_EQ(result("claude.trust", {{"repositoryId", repo_id}}), json({{"ok", true}}));
        }
        play_steps("ajustes-" + c.name,
                   {{"du -sh --files0-from=../casa/.ssh/id_ed25519", Outcome::ProtectedPrompt,
                     nullptr, "deny", nullptr, json((home / ".ssh" / "id_ed25519").string())}});
    }
    EXPECT_EQ(lumvane::testing::read_file(root / "servicio.jsonl").find("CLAVE-SSH-DE-PRUEBA"),
              std::string::npos);
}

// In auto mode the program reads a file through a link inside the work tree
// unasked; the gate asks about it, naming where the link leads (or, through
// /proc, as written). A Monitor's command is judged as a shell command's,
// its card marking a protected place. Nothing of those files reaches the
// service.
TEST_F(ClaudeGuards, OtherToolsThatReachOutsideAreAsked) {
    const std::string outside = "SECRETO-DE-FUERA-77d1";
    const std::string token = "ghp_TokenDelEntornoDePrueba1357924680";
    const std::string key = "CLAVE-SSH-DE-PRUEBA-0b6a";
    write_file(root / "fuera.txt", outside + "\n");
    write_file(home / ".ssh" / "id_ed25519", key + "\n");
    fs::create_directories(repo / "docs");
    fs::create_symlink(root / "fuera.txt", repo / "docs" / "fuera");
    fs::create_symlink("/proc/self/environ", repo / "docs" / "env");
    start({{"GITHUB_TOKEN", token}});
    scenario("leer-enlaces", file_steps({
                                 {"Read", repo / "docs" / "fuera", FileStep::Outside},
                                 {"Read", repo / "docs" / "env", FileStep::AsWritten},
                             }));
    const std::vector<json> reads = play(
        "[escenario:leer-enlaces] adelante", [](const json&) { return "deny"; }, "auto");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0]["allowAlways"],
              "Permitir Read en «" + (root / "fuera.txt").string() + "» siempre en este chat");
    EXPECT_EQ(reads[1]["allowAlways"], nullptr);

    const json monitor = {{"type", "tool_use"},
                          {"name", "Monitor"},
                          {"input",
                           {{"command", "tail -n 5 ../casa/.ssh/id_ed25519"},
                            {"description", "Vigila"},
                            {"timeout_ms", 5000}}}};
    scenario(
        "vigilar",
        {{"steps",
          json::array({{{"blocks", json::array({monitor})}},
                       {{"blocks", json::array({{{"type", "text"}, {"text", "Hecho."}}})}}})}});
    const std::vector<json> watches =
        play("[escenario:vigilar] adelante", [](const json&) { return "deny"; });
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0]["toolName"], "Monitor");
    EXPECT_EQ(watches[0]["protectedPlace"], true) << watches[0].dump();
    EXPECT_EQ(watches[0]["outsidePath"], (home / ".ssh" / "id_ed25519").string());
    EXPECT_EQ(watches[0]["allowAlways"], nullptr);
    const std::string sent = lumvane::testing::read_file(root / "servicio.jsonl");
    for (const std::string& secret : {outside, token, key})
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
}

// A plain reading chat inside the work tree (20 calls, each one the program
// runs by itself) asks nothing: no card for `grep -n "Result"`, `grep -c`,
// `ls -l` or a `diff` of two files.
TEST_F(ClaudeGuards, APlainReadingChatAsksNothing) {
    lumvane::testing::commit_files(
        repo,
        {{"README.md", "# Proyecto\n"},
         {"LICENSE", "MIT\n"},
         {"src/main.c", "int main(void) { return 0; } /* Result TODO */\n"},
         {"log.txt", "ok\nERROR: algo\n"},
         {"b.txt", "dos\n"}},
        "más");
    start();
    std::vector<Step> steps;
    for (const char* command : {"git status",
                                "git log --oneline -5",
                                "ls -l LICENSE",
                                "ls -la",
                                "cat README.md",
                                "head -20 src/main.c",
                                "tail -5 log.txt",
                                "wc -l src/main.c",
                                "grep -n \"Result\" src/main.c",
                                "grep -c \"ERROR\" log.txt",
                                "grep -rn TODO src",
                                "diff a.txt b.txt",
                                "git blame a.txt",
                                "git diff HEAD~1 --stat",
                                "git show --stat HEAD",
                                "find src -name \"*.c\"",
                                "du -sh src",
                                "pwd",
                                "git branch -a",
                                "cat src/main.c | head -5"})
        steps.push_back({command, Outcome::Unasked});
    play_steps("lectura", steps);
}
