#pragma once
// A real engine with the pinned claude program pointed at the scripted fake
// of its service on 127.0.0.1, a sealed home and one real repository: what
// the assistant tests that need the whole engine share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/fake_service.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace lumvane::host::testing {

// The engine's environment: a sealed home, and the claude program it starts
// pointed at `service` with a test key, no retries and no traffic of its own.
inline std::vector<std::pair<std::string, std::string>> claude_engine_env(
    const std::filesystem::path& home, const lumvane::testing::FakeService& service) {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"GIT_CONFIG_GLOBAL", (home / ".gitconfig").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"ANTHROPIC_API_KEY", "sk-test"},
            {"ANTHROPIC_BASE_URL", service.base_url()},
            {"CLAUDE_CODE_MAX_RETRIES", "0"},
            {"DISABLE_AUTOUPDATER", "1"},
            {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
}

// The items of `chat` as the app would hold them after `events`, from
// position `from` on.
inline std::vector<lumvane::base::json> chat_items(const std::vector<lumvane::base::json>& events,
                                                   const std::string& chat, size_t from = 0) {
    std::vector<lumvane::base::json> items;
    for (size_t i = from; i < events.size(); ++i) {
        const lumvane::base::json& e = events[i];
        if (e["chatId"] != chat || !e.contains("items")) continue;
        if (e["items"]["reset"] == true) items.clear();
        for (const lumvane::base::json& it : e["items"]["items"]) {
            auto same = std::find_if(items.begin(), items.end(), [&](const lumvane::base::json& x) {
                return x["id"] == it["id"];
            });
            if (same != items.end())
                *same = it;
            else
                items.push_back(it);
        }
    }
    return items;
}

// What a turn played by `answer_turn` asked, in order, and the chat's items
// once it ended.
struct PlayedTurn {
    std::vector<lumvane::base::json> prompts;
    std::vector<lumvane::base::json> items;
};

// Plays `chat`'s turn from event `from` on to its end (an idle state after a
// working one), answering each permission prompt with `choose`. `read` takes
// one more line of the engine into `events`; `call(method, params)` sends a
// request and gives its answer.
template <class Read, class Call>
PlayedTurn answer_turn(std::vector<lumvane::base::json>& events, const std::string& chat,
                       size_t from, Read&& read, Call&& call,
                       const std::function<std::string(const lumvane::base::json&)>& choose) {
    using lumvane::base::json;
    PlayedTurn played;
    std::set<std::string> answered;
    bool worked = false;
    for (size_t i = from;; ++i) {
        while (i >= events.size()) {
            read();
            if (::testing::Test::HasFatalFailure()) return played;
        }
        const json e = events[i];
        if (e["chatId"] != chat) continue;
        const json& state = e["state"];
        if (state["running"] == true) worked = true;
        const json& p = state["permission"];
        if (p.is_object() && answered.insert(p["requestId"].get<std::string>()).second) {
            played.prompts.push_back(p);
            const json r =
                call("claude.permission",
                     json{{"chatId", chat}, {"requestId", p["requestId"]}, {"choice", choose(p)}});
            EXPECT_TRUE(r.contains("result")) << r.dump();
        }
        if (worked && state["running"] == false && state["activity"] == "idle") {
            EXPECT_EQ(state["error"], nullptr) << e.dump();
            played.items = chat_items(events, chat, from);
            return played;
        }
    }
}

class ClaudeEngine : public ::testing::Test {
  protected:
    using json = lumvane::base::json;

    void SetUp() override {
        if (!std::filesystem::exists(program)) {
            if (std::getenv("CI")) FAIL() << "scripts/install-deps.sh did not install claude";
            GTEST_SKIP() << "run scripts/install-deps.sh to install " << program;
        }
        std::filesystem::create_directories(home);
        repo = root / "repo";
        lumvane::testing::init_repo(repo);
        lumvane::testing::commit_files(repo, {{"a.txt", "uno\n"}}, "primero");
        service = std::make_unique<lumvane::testing::FakeService>(
            "claude_service.py",
            std::vector<std::string>{"listo", log.string(), scenario_folder().string()});
        start_engine();
    }

    // Where the fake service finds the scenarios a message names.
    virtual std::filesystem::path scenario_folder() const { return CLAUDE_TEST_SCENARIOS; }

    void start_engine() {
        engine = std::make_unique<lumvane::testing::EngineProcess>(
            LUMVANE_AGENT_BINARY, std::vector<std::string>{"--data-dir", data.string()},
            claude_engine_env(home, *service));
        events.clear();
        answers.clear();
        ASSERT_EQ(call("claude.setPath", {{"path", program.string()}})["result"],
                  json({{"ok", true}}));
        repo_id = register_(repo);
    }

    std::string register_(const std::filesystem::path& folder) {
        return call("repo.open", {{"path", folder.string()}})["result"]["id"].get<std::string>();
    }

    // Reads one line: events are kept, responses filed by id.
    void read() {
        auto line = engine->read_line(std::chrono::seconds(60));
        if (!line) {
            FAIL() << "the engine said nothing; last event: "
                   << (events.empty() ? std::string() : events.back().dump());
        }
        json v = json::parse(*line);
        if (v.value("method", "") == "claude.event")
            events.push_back(v["params"]);
        else if (v.contains("id")) {
            // The key first: the assignment's operand is moved before the
            // left side is evaluated.
            const std::string key = v["id"].dump();
            raw_lines[key] = *line;
            answers[key] = std::move(v);
        }
    }
    // A request whose answer is read later with `answer`.
    void request(const std::string& id, const std::string& method, const json& params) {
        engine->request(id, method, params);
    }
    json answer(const std::string& id) {
        const std::string key = json(id).dump();
        while (!answers.count(key) && !HasFatalFailure()) read();
        json r = answers[key];
        answers.erase(key);
        return r;
    }
    json call(const std::string& method, json params = json::object()) {
        const std::string id = "t" + std::to_string(++next_);
        request(id, method, params);
        return answer(id);
    }
    json result(const std::string& method, json params = json::object()) {
        json r = call(method, std::move(params));
        EXPECT_TRUE(r.contains("result")) << method << " " << r.dump();
        return r["result"];
    }
    std::string open_chat(const std::string& repository) {
        return result("claude.open", {{"repositoryId", repository}})["chatId"];
    }
    // Waits for an event of `chat`, from position `from` on, that satisfies
    // `pred`; its position.
    size_t wait_event(const std::string& chat, const std::function<bool(const json&)>& pred,
                      size_t from = 0) {
        for (size_t i = from;; ++i) {
            while (i >= events.size()) {
                read();
                if (HasFatalFailure()) return i;
            }
            if (events[i]["chatId"] == chat && pred(events[i])) return i;
        }
    }
    // Sends a message and waits for the end of its turn: an idle state after a
    // working one.
    json send_and_wait(const std::string& chat, const std::string& text) {
        const size_t from = events.size();
        EXPECT_EQ(result("claude.send", {{"chatId", chat}, {"text", text}}), json({{"ok", true}}));
        const size_t working = wait_event(
            chat, [](const json& e) { return e["state"]["running"] == true; }, from);
        const size_t end = wait_event(
            chat,
            [](const json& e) {
                return e["state"]["running"] == false && e["state"]["activity"] == "idle";
            },
            working + 1);
        return end < events.size() ? events[end] : json();
    }

    const std::filesystem::path program = LUMVANE_CLAUDE_PROGRAM;
    lumvane::testing::TempDir dir;
    std::filesystem::path root = std::filesystem::canonical(dir.path());
    std::filesystem::path home = root / "casa";
    std::filesystem::path data = root / "datos";
    // What the fake service was asked, one JSON line per request.
    std::filesystem::path log = root / "servicio.jsonl";
    std::filesystem::path repo;
    std::string repo_id;
    std::unique_ptr<lumvane::testing::FakeService> service;
    std::unique_ptr<lumvane::testing::EngineProcess> engine;
    std::vector<json> events;
    std::map<std::string, json> answers;
    // Each answer's line as the engine wrote it.
    std::map<std::string, std::string> raw_lines;
    int next_ = 0;
};

}  // namespace lumvane::host::testing
