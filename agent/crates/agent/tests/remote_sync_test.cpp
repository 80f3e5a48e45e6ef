// Remotes through the real engine program: list, add, check, fetch and push.
#include <gtest/gtest.h>

#include <random>

#include "base/json.h"
#include "base/text.h"
#include "core/store.h"
#include "testing/engine_process.h"
#include "testing/fake_server.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::commit_files;
using lumvane::testing::EngineProcess;
using lumvane::testing::git_ok;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRepoId = "5eed5eed5eed5eed";

std::string trimmed(const std::string& s) {
    return std::string(lumvane::base::trim(s));
}

// Incompressible content, so a pack of it takes its time on a slow line.
std::string noise(size_t bytes) {
    // The fixed seed makes every run commit the same bytes, so the size of the pack does not
    // change from run to run.
    std::mt19937 gen(7);
    std::string s(bytes, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Gives each test a repository with one commit and a data folder where that repository is already
// registered; the test then starts the engine on that folder and talks to it. `dir` must stay the
// first member, because `work` and `data` are built from it.
class RemoteSync : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path work = dir / "work";
    fs::path data = dir / "data";

    void SetUp() override {
        lumvane::testing::init_repo(work);
        commit_files(work, {{"a.txt", "uno\n"}}, "primero");
        // Registered as opening it would, so the engine knows the repository id.
        auto store = lumvane_core::Store::open_in(data);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->remember(kRepoId, work.string(), "work", 1));
    }

    // The engine gets the data folder that SetUp filled, which is how it can turn kRepoId into the
    // path of `work`.
    EngineProcess start(std::vector<std::pair<std::string, std::string>> env = {}) {
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", data.string()}, std::move(env));
    }
    static json with_repo(json params = json::object()) {
        params["repositoryId"] = kRepoId;
        return params;
    }
    // The first branch is fixed to "main", so a later clone of the bare repository checks out the
    // branch the tests push, whatever the machine's git configuration says.
    fs::path bare(const std::string& name) {
        fs::path p = dir / (name + ".git");
        fs::create_directories(p);
        git_ok(p, {"init", "-q", "--bare", "-b", "main"});
        return p;
    }
    std::string head() { return trimmed(git_ok(work, {"rev-parse", "HEAD"})); }
};

// The ASSERT only leaves this helper, not the calling test: after a response without "error" the
// test goes on to its next step.
void expect_error(const json& response, const std::string& kind, const std::string& message) {
    ASSERT_TRUE(response.contains("error")) << response.dump();
    EXPECT_EQ(response["error"]["data"]["kind"], kind) << response.dump();
    EXPECT_EQ(response["error"]["message"], message) << response.dump();
}

// The response to `id`, also when it arrived while another call was waiting.
json answer_to(EngineProcess& e, const std::string& id) {
    for (const auto& m : e.notifications()) {
        if (m.contains("id") && m["id"] == id) return m;
    }
    // Reached when the response has not been read yet, so this waits for it.
    return e.response(id);
}

}  // namespace

TEST_F(RemoteSync, AddListAndPushSettingTheUpstream) {
    auto e = start();
    std::string url = "file://" + bare("origin").string();
    EXPECT_EQ(e.call("remote.add", with_repo({{"name", "origin"}, {"url", url}}))["result"],
              json({{"ok", true}}));
    // The name is taken by now, and this refusal comes from git itself: its own text ends the
    // message.
    expect_error(e.call("remote.add", with_repo({{"name", "origin"}, {"url", url}})), "GIT_FAILED",
                 "Git no pudo completar `remote`: remote origin already exists.");
    // An "ext::" URL makes git run a command as its transport, so this kind of URL has to be
    // refused before git gets it.
    expect_error(e.call("remote.add", with_repo({{"name", "x"}, {"url", "ext::sh"}})),
                 "INVALID_PARAMS", "Tipo de URL no permitido.");
    expect_error(e.call("remote.add", with_repo({{"name", "x"}})), "INVALID_PARAMS",
                 "Falta el parámetro «url».");
    // The URL is pasted into the JSON text unescaped, which works as long as the temporary path
    // has no quote or backslash.
    EXPECT_EQ(e.call("remote.list", with_repo())["result"],
              json::parse(R"([{"fetchUrl":")" + url + R"(","name":"origin","pushUrl":")" + url +
                          R"("}])"));

    // The request names no remote and main has no upstream yet, so the engine has to pick "origin"
    // and set the upstream. Both effects are then read with git directly, not through the engine.
    EXPECT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    EXPECT_EQ(trimmed(git_ok(dir / "origin.git", {"rev-parse", "main"})), head());
    EXPECT_EQ(trimmed(git_ok(work, {"rev-parse", "--abbrev-ref", "@{upstream}"})), "origin/main");
}

TEST_F(RemoteSync, CheckAnswersConnectedOrWhyNot) {
    git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
    // A path that does not exist makes the connection fail without needing a network.
    git_ok(work, {"remote", "add", "perdido", "file:///nonexistent/lumvane.git"});
    auto e = start();
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"],
              json({{"connected", true}}));
    // A remote that cannot be reached is a normal result with "connected" false; only a bad
    // request, such as an unknown or missing name, comes back as an error.
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "perdido"}}))["result"],
              json({{"connected", false},
                    {"errorKind", "NETWORK_FAILED"},
                    {"message",
                     "No se pudo conectar con el servidor remoto. Comprueba tu "
                     "conexión."}}));
    expect_error(e.call("remote.check", with_repo({{"remote", "nadie"}})), "NOT_FOUND",
                 "No existe el remoto «nadie».");
    // Git would read a name with a leading dash as an option.
    expect_error(e.call("remote.check", with_repo({{"remote", "-x"}})), "INVALID_PARAMS",
                 "Nombre de remoto no válido: «-x».");
    expect_error(e.call("remote.check", with_repo()), "INVALID_PARAMS",
                 "Falta el parámetro «remote».");
}

TEST_F(RemoteSync, FailuresComeBackAsTheirKinds) {
    auto e = start();
    expect_error(e.call("remote.fetch", with_repo()), "NO_UPSTREAM",
                 "Este repositorio no tiene remotos configurados.");
    expect_error(e.call("remote.push", with_repo()), "NO_UPSTREAM",
                 "Añade un remoto antes de subir cambios.");

    // Someone else pushed first: the push is refused with the pull advice.
    git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
    // Puts "primero" on the server as the common base; without it the clone below would be empty
    // and the histories would not diverge.
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    fs::path other = dir / "other";
    git_ok(dir.path(), {"clone", "-q", (dir / "origin.git").string(), other.string()});
    commit_files(other, {{"b.txt", "otro\n"}}, "de otro");
    git_ok(other, {"push", "-q", "origin", "main"});
    // Both sides now have one commit of their own on top of "primero", so the push is not a
    // fast-forward.
    commit_files(work, {{"c.txt", "mío\n"}}, "mío");
    auto rejected = e.call("remote.push", with_repo());
    expect_error(rejected, "GIT_FAILED",
                 "El remoto tiene cambios que no tienes. Descárgalos (Pull) antes de subir los "
                 "tuyos.");
    // The message is the engine's advice, while the detail keeps git's own output with its
    // "[rejected]" mark.
    EXPECT_NE(rejected["error"]["data"]["detail"].get<std::string>().find("[rejected]"),
              std::string::npos);
}

// A fetch from a slow server reports progress while it runs, keeps the
// repository busy for other changes, and stops when cancelled.
TEST_F(RemoteSync, LongFetchReportsProgressAndIsCancelled) {
    fs::path served = dir / "served";
    fs::path source = dir / "source";
    lumvane::testing::init_repo(source);
    // 1 << 20 is 1,048,576 bytes, enough data to keep the slowed transfer going during the calls
    // below.
    commit_files(source, {{"grande.bin", noise(1 << 20)}}, "grande");
    fs::create_directories(served);
    git_ok(dir.path(), {"clone", "-q", "--bare", source.string(), (served / "lento.git").string()});
    lumvane::testing::FakeServer slow(
        "git_http_server.py", {{"FAKE_GIT_ROOT", served.string()}, {"FAKE_CHUNK_DELAY", "0.2"}});
    git_ok(work, {"remote", "add", "lento", slow.base_url() + "/lento.git"});

    auto e = start();
    // Sent without waiting for the answer, so the test can make other calls meanwhile. The request
    // id "fetch-1" is also the operation id in the progress messages and in the cancel call.
    e.request("fetch-1", "remote.fetch", with_repo({{"remote", "lento"}}));
    std::optional<json> progress;
    while (!progress) {
        auto message = e.read_json();
        ASSERT_TRUE(message) << "the engine went quiet";
        // The fetch is the only request pending here, so a message with an id would be its answer,
        // come too early to test anything.
        ASSERT_FALSE(message->contains("id"))
            << "answered before any progress: " << message->dump();
        if ((*message)["method"] == "operation.progress") progress = *message;
    }
    EXPECT_EQ((*progress)["params"]["operationId"], "fetch-1");
    EXPECT_TRUE((*progress)["params"]["stage"].is_string());

    // The name and URL are missing too, yet the answer is REPO_BUSY: the busy check comes before
    // those parameters are looked at.
    expect_error(e.call("remote.add", with_repo()), "REPO_BUSY",
                 "Ya hay otra operación en curso en este repositorio. Espera a que termine.");
    // Listing changes nothing, so it is answered even while the fetch holds the repository.
    EXPECT_TRUE(e.call("remote.list", with_repo())["result"].is_array());
    EXPECT_EQ(e.call("operation.cancel", {{"operationId", "fetch-1"}})["result"],
              json({{"cancelled", true}}));
    // The fetch may answer before the cancel call does, and its response is then among the
    // messages set aside; hence answer_to instead of a plain wait.
    expect_error(answer_to(e, "fetch-1"), "CANCELLED", "Operación cancelada.");
    // The cancelled fetch must leave no remote-tracking branch. This uses git rather than git_ok
    // because a failing exit code is what is expected.
    EXPECT_NE(lumvane::testing::git(work, {"rev-parse", "-q", "--verify", "lento/main"}).exit_code,
              0);
    // The operation has ended, so the same id no longer finds anything to cancel.
    EXPECT_EQ(e.call("operation.cancel", {{"operationId", "fetch-1"}})["result"],
              json({{"cancelled", false}}));
}
