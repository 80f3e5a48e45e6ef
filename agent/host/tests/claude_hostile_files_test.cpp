// Hostile files wherever the engine reads for the assistant: a pipe, a link to
// /dev/zero, a link to /dev/stdin (a link git can store) and a file of 200 MB,
// in the engine's own stores, the repository's and the user's definitions and
// settings, and a session's subagent files. Every method that reads them
// still answers, a turn still starts, the engine stays small, still reads its
// own requests and still ends when its input does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "claude_fixture.h"
#include "testing/processes.h"

namespace {

namespace fs = std::filesystem;
using lumvane::base::json;

// A generous bound: a hang shows as no answer, not a slow one.
constexpr auto kAnswerWithin = std::chrono::seconds(30);
// Far below what reading any of the 200 MB files whole would take.
constexpr long kMostMemoryKiB = 100 * 1024;

enum class Kind { Pipe, ZeroDevice, EnginesInput, Huge };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::Pipe:
            return "a pipe";
        case Kind::ZeroDevice:
            return "a link to /dev/zero";
        case Kind::EnginesInput:
            return "a link to /dev/stdin";
        case Kind::Huge:
            return "a file of 200 MB";
    }
    return "";
}

void make(const fs::path& path, Kind kind) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    switch (kind) {
        case Kind::Pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
            break;
        case Kind::ZeroDevice:
            fs::create_symlink("/dev/zero", path);
            break;
        case Kind::EnginesInput:
            fs::create_symlink("/dev/stdin", path);
            break;
        case Kind::Huge:
            // Sparse: 200 MB to read, nothing much to write.
            std::ofstream(path).close();
            fs::resize_file(path, 200u * 1024 * 1024);
            break;
    }
}

// The engine's peak resident memory so far.
long peak_memory_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

class ClaudeHostileFiles : public lumvane::host::testing::ClaudeEngine {
  protected:
    // The answer to one request, or nothing when none came in time; events
    // and other answers are kept as the fixture keeps them.
    std::optional<json> answer(const std::string& method, const json& params) {
        const json id = "h" + std::to_string(++next_hostile_);
        engine->request(id, method, params);
        const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
        while (!answers.count(id.dump())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto line = engine->read_line(left);
            if (!line) return std::nullopt;
            json v = json::parse(*line);
            if (v.value("method", "") == "claude.event")
                events.push_back(v["params"]);
            else if (v.contains("id"))
                answers[v["id"].dump()] = v;
        }
        json r = answers[id.dump()];
        answers.erase(id.dump());
        return r;
    }

    // Waits for an event of `chat` that satisfies `pred`, within the bound.
    bool event_within(const std::string& chat, const std::function<bool(const json&)>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
        for (size_t i = 0;; ++i) {
            while (i >= events.size()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return false;
                auto line = engine->read_line(left);
                if (!line) return false;
                json v = json::parse(*line);
                if (v.value("method", "") == "claude.event")
                    events.push_back(v["params"]);
                else if (v.contains("id"))
                    answers[v["id"].dump()] = v;
            }
            if (events[i]["chatId"] == chat && pred(events[i])) return true;
        }
    }

    int next_hostile_ = 0;
};

TEST_F(ClaudeHostileFiles, NeverHangBloatOrReadTheEnginesInput) {
    // A session with a finished subagent beside it, and project settings, so
    // that opening a chat looks the repository's trust up.
    const std::string first = open_chat(repo_id);
    send_and_wait(first, "hola");
    const std::string session =
        result("claude.snapshot", {{"chatId", first}})["state"]["sessionId"];
    fs::path transcript;
    for (const auto& e : fs::recursive_directory_iterator(home / ".claude" / "projects"))
        if (e.path().filename() == session + ".jsonl") transcript = e.path();
    ASSERT_FALSE(transcript.empty());
    const fs::path subagents = fs::path(transcript).replace_extension() / "subagents";
    fs::create_directories(subagents);
    lumvane::testing::write_file(
        subagents / "agent-bueno.meta.json",
        R"({"toolUseId":"toolu_bueno","agentType":"Explore","description":"mira","finished":true})");
    lumvane::testing::write_file(repo / ".claude" / "settings.json", "{}\n");

    enum class Method { OpenChat, OpenSession, Commands, Agents, Turn };
    struct Place {
        fs::path file;
        Method method;
    };
    const std::vector<Place> places = {
        {data / "claude-confianza.json", Method::OpenChat},
        {data / "claude-preferencias.json", Method::OpenChat},
        {data / "claude-preferencias.json", Method::Commands},
        {repo / ".claude" / "commands" / "x.md", Method::Commands},
        {repo / ".claude" / "skills" / "x" / "SKILL.md", Method::Commands},
        {repo / ".claude" / "agents" / "x.md", Method::Agents},
        {home / ".claude" / "commands" / "x.md", Method::Commands},
        {home / ".claude" / "skills" / "x" / "SKILL.md", Method::Commands},
        {home / ".claude" / "agents" / "x.md", Method::Agents},
        {subagents / "agent-bueno.jsonl", Method::OpenSession},
        {subagents / "agent-malo.meta.json", Method::OpenSession},
        {home / ".claude" / "lumvane" / "temporales.json", Method::OpenSession},
        {repo / ".claude" / "settings.local.json", Method::Turn},
        {home / ".claude" / "settings.json", Method::Turn},
    };

    // A fresh engine for each kind, so that the session is read from its files.
    engine->close_input();
    while (engine->read_line(std::chrono::seconds(60))) {
    }
    ASSERT_EQ(engine->wait(), 0);
    for (Kind kind : {Kind::Pipe, Kind::ZeroDevice, Kind::EnginesInput, Kind::Huge}) {
        start_engine();
        if (HasFatalFailure()) return;

        bool wedged = false;
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(name_of(kind)) + " at " + place.file.string());
            make(place.file, kind);
            if (HasFatalFailure()) return;
            std::optional<json> r;
            switch (place.method) {
                case Method::OpenChat:
                    r = answer("claude.open", {{"repositoryId", repo_id}});
                    break;
                case Method::OpenSession:
                    r = answer("claude.open", {{"repositoryId", repo_id}, {"sessionId", session}});
                    break;
                case Method::Commands:
                    r = answer("claude.commands", {{"repositoryId", repo_id}});
                    break;
                case Method::Agents:
                    r = answer("claude.agents", {{"repositoryId", repo_id}});
                    break;
                case Method::Turn: {
                    r = answer("claude.open", {{"repositoryId", repo_id}});
                    if (!r) break;
                    const json chat = (*r)["result"]["chatId"];
                    r = answer("claude.send",
                               {{"chatId", chat}, {"text", "[escenario:hold] sigue"}});
                    if (!r) break;
                    // What the engine reads before it starts the program is done.
                    EXPECT_TRUE(event_within(chat, [](const json& e) {
                        return e["state"]["running"] == true;
                    })) << "the turn never started";
                    r = answer("claude.stop", {{"chatId", chat}});
                    if (!r) break;
                    EXPECT_TRUE(event_within(chat, [](const json& e) {
                        return e["state"]["running"] == false && e["state"]["activity"] == "idle";
                    })) << "the turn never ended";
                    break;
                }
            }
            if (!r) {
                ADD_FAILURE() << "no answer";
                wedged = true;
                break;
            }
            EXPECT_TRUE(r->contains("result")) << r->dump().substr(0, 500);
            if (place.method == Method::OpenChat || place.method == Method::OpenSession) {
                EXPECT_TRUE(
                    answer("claude.close", {{"chatId", (*r)["result"]["chatId"]}}).has_value());
            }
            // The engine still reads its own requests.
            std::optional<json> hello = answer("agent.hello", json::object());
            if (!hello || !hello->contains("result")) {
                ADD_FAILURE() << "agent.hello unanswered";
                wedged = true;
                break;
            }
            fs::remove(place.file);
        }
        for (const Place& place : places) fs::remove(place.file);
        if (wedged) return;  // the fixture ends the engine

        EXPECT_LT(peak_memory_kib(engine->pid()), kMostMemoryKiB) << name_of(kind);
        engine->close_input();
        bool ended = false;
        for (auto until = std::chrono::steady_clock::now() + kAnswerWithin;
             std::chrono::steady_clock::now() < until;) {
            if (!engine->read_line(std::chrono::seconds(1)) &&
                !lumvane::testing::process_alive(engine->pid())) {
                ended = true;
                break;
            }
        }
        ASSERT_TRUE(ended) << name_of(kind) << ": the engine did not end with its input";
        EXPECT_EQ(engine->wait(), 0);
    }
}

}  // namespace
