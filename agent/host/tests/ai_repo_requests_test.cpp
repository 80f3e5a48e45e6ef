// The AI requests that read a repository: the staged patch and a conflict's
// versions reach the service as the user message.
#include <gtest/gtest.h>

#include "base/json.h"
#include "rpc_error.h"
#include "testing/engine_process.h"
#include "testing/fake_service.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using namespace lumvane::testing;
using lumvane::host::testing::expect_error;
namespace fs = std::filesystem;

namespace {

// Runs the engine program against a fake chat service that logs what it receives, with a
// repository on disk holding one commit of two files. The engine starts without an AI
// configuration and without the repository open, so a test can choose the order of those steps.
// The tests then compare the service's log with what git has staged or in conflict.
class AiRepoRequests : public ::testing::Test {
  protected:
    // HOME and the data folder both lie in the temporary folder, so settings of the user running
    // the tests stay out of reach.
    AiRepoRequests()
        : service_("chat_service.py", {(dir_ / "requests.jsonl").string()}),
          engine_(LUMVANE_AGENT_BINARY, {"--data-dir", (dir_ / "data").string()},
                  {{"HOME", (dir_ / "casa").string()}}) {
        repo_ = dir_ / "proj";
        init_repo(repo_);
        commit_files(repo_, {{"a.txt", "uno\ndos\n"}, {"gone.txt", "g\n"}}, "base");
    }

    void open_and_configure() {
        id_ = engine_.call("repo.open", {{"path", repo_.string()}})["result"]["id"];
        configure();
    }
    void configure() {
        json config = {{"provider", "custom"},
                       {"apiKey", "sk"},
                       {"model", "m"},
                       {"baseUrl", service_.base_url()}};
        ASSERT_EQ(engine_.call("ai.configure", config)["result"], json({{"ok", true}}));
    }
    // Adds the repository id to the parameters, replacing one given by the test. A request for
    // another repository has to go through `engine_` directly.
    json call(const std::string& method, json params = json::object()) {
        params["repositoryId"] = id_;
        return engine_.call(method, params);
    }
    // The user message of the last request the service received.
    std::string last_user_message() const {
        // The request body is stored as text inside each logged JSON line, so it is parsed a
        // second time. The user's text is the second message, at index 1.
        auto sent = read_json_lines(dir_ / "requests.jsonl");
        if (sent.empty()) return "";
        return json::parse(sent.back()["body"].get<std::string>())["messages"][1]["content"];
    }

    // `dir_` has to stay first: members are built in declaration order, and both the service and
    // the engine take paths from it. The engine is also destroyed before the service and the
    // folder it uses.
    TempDir dir_;
    FakeService service_;
    EngineProcess engine_;
    fs::path repo_;
    std::string id_;
};

}  // namespace

TEST_F(AiRepoRequests, CommitMessageSendsTheStagedPatch) {
    open_and_configure();
    // With a configuration, an empty index is the complaint. After `ai.clear` the same call names
    // the configuration instead, so that check comes first.
    expect_error(call("ai.commitMessage"), "INVALID_PARAMS",
                 "No hay cambios preparados para describir.");
    engine_.call("ai.clear");
    expect_error(call("ai.commitMessage"), "AI_NOT_CONFIGURED",
                 "La IA no está configurada. Añade tu clave en Ajustes.");
    configure();

    // Only a.txt is staged. The second file stays untracked, and its name must not show up in what
    // is sent.
    write_file(repo_ / "a.txt", "uno\ntres\n");
    write_file(repo_ / "sin preparar.txt", "fuera\n");
    git_ok(repo_, {"add", "a.txt"});
    EXPECT_EQ(call("ai.commitMessage")["result"], json({{"message", "Respuesta del servicio."}}));
    std::string sent = last_user_message();
    EXPECT_TRUE(sent.starts_with("diff --git a/a.txt b/a.txt\n")) << sent;
    EXPECT_NE(sent.find("\n-dos\n+tres\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("sin preparar"), std::string::npos);

    // Sent through `engine_` because `call` would overwrite the unknown id.
    expect_error(engine_.call("ai.commitMessage", {{"repositoryId", "0000000000000000"}}),
                 "NOT_FOUND", "Repositorio desconocido. Ábrelo de nuevo.");
}

// Without a configuration the staged diff is never read: here it could not
// be, and the answer still names the missing configuration.
TEST_F(AiRepoRequests, TheConfigurationIsCheckedBeforeTheDiffIsRead) {
    id_ = engine_.call("repo.open", {{"path", repo_.string()}})["result"]["id"];
    write_file(repo_ / "a.txt", "uno\npreparado\n");
    git_ok(repo_, {"add", "a.txt"});
    // `:a.txt` names the staged blob. Git keeps a loose object in a folder named after the first
    // two digits of its id, with the rest as the file name, so removing that file makes the staged
    // content unreadable.
    const std::string blob = git_line(repo_, {"rev-parse", ":a.txt"});
    fs::remove(repo_ / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
    // The working file must differ from the index too, or git could take the staged content from
    // it and the diff would still succeed.
    write_file(repo_ / "a.txt", "ya no es la versión preparada\n");
    expect_error(call("ai.commitMessage"), "AI_NOT_CONFIGURED",
                 "La IA no está configurada. Añade tu clave en Ajustes.");
    configure();
    // Once configured, the same request does reach the diff and fails there, which proves that the
    // earlier answer came before the read.
    EXPECT_EQ(call("ai.commitMessage")["error"]["data"]["kind"], "GIT_FAILED");
}

TEST_F(AiRepoRequests, ALargeStagedPatchIsCut) {
    open_and_configure();
    std::string big;
    // The text comes to 38890 bytes: 16 per line, counting the two accented letters as two bytes
    // each and the line break, plus 6890 digits. That is well over the 24000 byte limit.
    for (int i = 0; i < 2000; ++i) big += "línea número " + std::to_string(i) + "\n";
    write_file(repo_ / "grande.txt", big);
    git_ok(repo_, {"add", "grande.txt"});
    ASSERT_TRUE(call("ai.commitMessage").contains("result"));
    std::string sent = last_user_message();
    EXPECT_GE(sent.size(), 23990u);
    // If the cut leaves only the first byte of a two-byte letter, the three-byte replacement
    // character takes its place, which adds two bytes.
    EXPECT_LE(sent.size(), 24000u + 2);  // a cut character may become one replacement
    EXPECT_TRUE(sent.starts_with("diff --git a/grande.txt b/grande.txt\n"));
}

TEST_F(AiRepoRequests, ExplainConflictSendsTheThreeVersions) {
    // The explicit length keeps the leading zero byte, where a plain C string would end. That byte
    // is what makes git see the file as binary.
    std::string binary_base("\0base", 5), binary_ours("\0main", 5), binary_theirs("\0feat", 5);
    commit_files(repo_, {{"bin.dat", binary_base}}, "binario");
    git_ok(repo_, {"checkout", "-q", "-b", "feature"});
    // The removal is only staged here and goes into the "feature" commit below. As main changes
    // the same file, the merge stops on a file deleted on one side and modified on the other.
    git_ok(repo_, {"rm", "-q", "gone.txt"});
    commit_files(repo_, {{"a.txt", "uno\nfeature\n"}, {"bin.dat", binary_theirs}}, "feature");
    git_ok(repo_, {"checkout", "-q", "main"});
    commit_files(repo_,
                 {{"a.txt", "uno\nmain\n"}, {"gone.txt", "cambiado\n"}, {"bin.dat", binary_ours}},
                 "main");
    // Exit code 1 means that the merge stopped on conflicts, which the rest of the test needs.
    ASSERT_EQ(git(repo_, {"merge", "--no-edit", "feature"}).exit_code, 1);
    id_ = engine_.call("repo.open", {{"path", repo_.string()}})["result"]["id"];

    // The configuration is looked at before any version is read.
    for (const char* path : {"bin.dat", "a.txt"}) {
        // For bin.dat this answer also shows that the binary check has not run yet, since the same
        // path is refused as binary once the service is configured.
        expect_error(call("ai.explainConflict", {{"path", path}}), "AI_NOT_CONFIGURED",
                     "La IA no está configurada. Añade tu clave en Ajustes.");
    }
    // There is still no configuration at this point, so a missing path is reported before a
    // missing configuration.
    expect_error(call("ai.explainConflict"), "INVALID_PARAMS", "Falta el parámetro «path».");
    configure();
    expect_error(call("ai.explainConflict", {{"path", "bin.dat"}}), "INVALID_PARAMS",
                 "No se pueden analizar archivos binarios.");

    EXPECT_EQ(call("ai.explainConflict", {{"path", "a.txt"}})["result"],
              json({{"text", "Respuesta del servicio."}}));
    // The versions keep their own final line break, and two more follow before the next heading.
    // The order is base, local, incoming.
    EXPECT_EQ(last_user_message(),
              "Archivo: a.txt\n\n--- Base ---\nuno\ndos\n\n\n--- Local (tuya) ---\nuno\nmain\n"
              "\n\n--- Entrante ---\nuno\nfeature\n");

    // The incoming side deleted the file: its text is empty.
    ASSERT_TRUE(call("ai.explainConflict", {{"path", "gone.txt"}}).contains("result"));
    EXPECT_EQ(last_user_message(),
              "Archivo: gone.txt\n\n--- Base ---\ng\n\n\n--- Local (tuya) ---\ncambiado\n"
              "\n\n--- Entrante ---\n");
}
