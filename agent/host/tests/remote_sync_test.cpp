// Remotes through the real engine program: list, add, check, fetch and push.
#include <gtest/gtest.h>

#include "remote_fixture.h"
#include "testing/fake_service.h"

namespace {

using namespace remote_fixture;

using RemoteSync = RemoteFixture;

}  // namespace

// The closing push names no remote and main has no upstream yet, so the engine has to settle on
// origin by itself and record the link.
TEST_F(RemoteSync, AddListAndPushSettingTheUpstream) {
    auto& e = start();
    std::string url = "file://" + bare("origin").string();
    EXPECT_EQ(e.call("remote.add", with_repo({{"name", "origin"}, {"url", url}}))["result"],
              json({{"ok", true}}));
    // After the Spanish prefix comes git's own sentence, so this expectation depends on git's
    // English wording.
    expect_error(e.call("remote.add", with_repo({{"name", "origin"}, {"url", url}})), "GIT_FAILED",
                 "Git no pudo completar `remote`: remote origin already exists.");
    // With ext:: git runs a command taken from the URL. INVALID_PARAMS rather than GIT_FAILED
    // shows that the scheme is turned down by the engine itself.
    expect_error(e.call("remote.add", with_repo({{"name", "x"}, {"url", "ext::sh"}})),
                 "INVALID_PARAMS", "Tipo de URL no permitido.");
    expect_error(e.call("remote.add", with_repo({{"name", "x"}})), "INVALID_PARAMS",
                 "Falta el parámetro «url».");
    // An exact match on one entry also proves that the three refused adds left nothing behind. The
    // URL is pasted into the JSON unescaped, which holds while the test folder's path has no
    // quotes or backslashes.
    EXPECT_EQ(e.call("remote.list", with_repo())["result"],
              json::parse(R"([{"fetchUrl":")" + url + R"(","name":"origin","pushUrl":")" + url +
                          R"("}])"));

    EXPECT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    EXPECT_EQ(git_line(dir / "origin.git", {"rev-parse", "main"}), head());
    // git resolves @{upstream} only when the branch has a remote and a merge ref configured, so
    // this fails if the push sent the commit without linking main.
    EXPECT_EQ(git_line(work, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/main");
}

// A configured remote that can't be reached is a normal result with connected false; an unknown,
// malformed or absent name is an error.
TEST_F(RemoteSync, CheckAnswersConnectedOrWhyNot) {
    git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
    // git remote add doesn't contact the URL, so a remote to a folder that doesn't exist can be
    // set up.
    git_ok(work, {"remote", "add", "perdido", "file:///nonexistent/lumvane.git"});
    auto& e = start();
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"],
              json({{"connected", true}}));
    EXPECT_EQ(
        e.call("remote.check", with_repo({{"remote", "perdido"}}))["result"],
        json({{"connected", false},
              {"errorKind", "NOT_FOUND"},
              {"message", "La carpeta del remoto no existe o no tiene un repositorio Git."}}));
    expect_error(e.call("remote.check", with_repo({{"remote", "nadie"}})), "NOT_FOUND",
                 "No existe el remoto «nadie».");
    // The leading dash is judged before the name is looked up: otherwise "-x", which isn't
    // configured either, would give NOT_FOUND as "nadie" does.
    expect_error(e.call("remote.check", with_repo({{"remote", "-x"}})), "INVALID_PARAMS",
                 "Nombre de remoto no válido: «-x».");
    expect_error(e.call("remote.check", with_repo()), "INVALID_PARAMS",
                 "Falta el parámetro «remote».");
}

// A remote in a folder that was moved is missing, not offline: for pushes,
// pulls, checks and clones alike.
TEST_F(RemoteSync, ARemoteFolderThatWasMovedIsNotFound) {
    publish_to_origin();
    fs::rename(dir / "origin.git", dir / "movido.git");
    auto& e = start();
    const std::string missing = "La carpeta del remoto no existe o no tiene un repositorio Git.";
    commit_files(work, {{"b.txt", "b\n"}}, "segundo");
    expect_error(e.call("remote.push", with_repo()), "NOT_FOUND", missing);
    expect_error(e.call("preview.pull", with_repo()), "NOT_FOUND", missing);
    expect_error(e.call("remote.fetch", with_repo()), "NOT_FOUND", missing);
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"],
              json({{"connected", false}, {"errorKind", "NOT_FOUND"}, {"message", missing}}));
    for (const std::string& url :
         {(dir / "origin.git").string(), "file://" + (dir / "origin.git").string()}) {
        expect_error(e.call("repo.clone", {{"url", url}, {"path", (dir / "copia").string()}}),
                     "NOT_FOUND", missing);
    }
}

TEST_F(RemoteSync, FailuresComeBackAsTheirKinds) {
    auto& e = start();
    // Fetch and push without remotes share the kind NO_UPSTREAM and differ only in the message.
    expect_error(e.call("remote.fetch", with_repo()), "NO_UPSTREAM",
                 "Este repositorio no tiene remotos configurados.");
    expect_error(e.call("remote.push", with_repo()), "NO_UPSTREAM",
                 "Añade un remoto antes de subir cambios.");

    // Someone else pushed first: the push is refused with the pull advice.
    git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
    // The refusal below needs main to exist in origin already, so a failure here ends the test.
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    push_from_elsewhere("b.txt", "otro\n");
    // Both sides now have a commit the other lacks. The files differ, so the refusal comes from
    // the diverged history and not from a conflict.
    commit_files(work, {{"c.txt", "mío\n"}}, "mío");
    auto rejected = e.call("remote.push", with_repo());
    expect_error(rejected, "GIT_FAILED",
                 "El remoto tiene cambios que no tienes. Descárgalos (Pull) antes de subir los "
                 "tuyos.");
    // "[rejected]" is git's mark for a push that isn't a fast-forward; a refusal by the remote's
    // hook reads "[remote rejected]" and wouldn't match.
    EXPECT_NE(rejected["error"]["data"]["detail"].get<std::string>().find("[rejected]"),
              std::string::npos);
}

// Every request that fetches reports progress while a slow server answers,
// keeps the repository busy for other changes, and stops when cancelled.
TEST_F(RemoteSync, LongFetchesReportProgressAndAreCancelled) {
    fs::path served = dir / "served";
    fs::path source = dir / "source";
    lumvane::testing::init_repo(source);
    // 1 << 20 asks for 1048576 bytes. Together with the delay per chunk, that must keep each fetch
    // running until the calls in the loop are done.
    commit_files(source, {{"grande.bin", lumvane::testing::noise(1 << 20)}}, "grande");
    fs::create_directories(served);
    git_ok(dir.path(), {"clone", "-q", "--bare", source.string(), (served / "lento.git").string()});
    lumvane::testing::FakeService slow("git_http_server.py",
                                       {served.string(), "--chunk-delay", "0.2"});
    git_ok(work, {"remote", "add", "lento", slow.base_url() + "/lento.git"});
    // The upstream is written by hand because the two pull requests name no remote. The tracking
    // ref lento/main still doesn't exist.
    git_ok(work, {"config", "branch.main.remote", "lento"});
    git_ok(work, {"config", "branch.main.merge", "refs/heads/main"});
    const std::string before = head();

    auto& e = start();
    // The pull's token comes from no preview, yet progress must arrive before any answer, so the
    // fetch has to start before the token can be refused.
    const std::pair<const char*, json> requests[] = {
        {"remote.fetch", with_repo({{"remote", "lento"}})},
        {"remote.pull", with_repo({{"previewToken", "0000000000000000"}})},
        {"preview.pull", with_repo()},
    };
    for (const auto& [method, params] : requests) {
        SCOPED_TRACE(method);
        const std::string id = std::string("long-") + method;
        e.request(id, method, params);
        std::optional<json> progress;
        // Waiting for progress makes sure the operation is under way before the busy checks. No
        // other request is pending, so a message with an id could only be an early answer.
        while (!progress) {
            auto message = e.read_json();
            ASSERT_TRUE(message) << "the engine went quiet";
            ASSERT_FALSE(message->contains("id"))
                << "answered before any progress: " << message->dump();
            if ((*message)["method"] == "operation.progress") progress = *message;
        }
        EXPECT_EQ((*progress)["params"]["operationId"], id);
        EXPECT_TRUE((*progress)["params"]["stage"].is_string());

        // Name and URL are left out, yet the answer is REPO_BUSY and not INVALID_PARAMS: the lock
        // is checked before the parameters.
        expect_error(e.call("remote.add", with_repo()), "REPO_BUSY",
                     "Ya hay otra operación en curso en este repositorio. Espera a que termine.");
        EXPECT_TRUE(e.call("remote.list", with_repo())["result"].is_array());
        // Without its fetch, the pull preview takes no lock (nothing fetched yet: no upstream).
        expect_error(e.call("preview.pull", with_repo({{"fetch", false}})), "NO_UPSTREAM",
                     "La rama actual no está vinculada a una rama remota.");
        EXPECT_EQ(e.call("operation.cancel", {{"operationId", id}})["result"],
                  json({{"cancelled", true}}));
        // The answer must be read before cancelling again; until then the operation might still be
        // running and the second cancel could return true.
        expect_error(answer_to(e, id), "CANCELLED", "Operación cancelada.");
        EXPECT_EQ(e.call("operation.cancel", {{"operationId", id}})["result"],
                  json({{"cancelled", false}}));
    }
    // No cancelled fetch may leave the tracking ref. One that did would also break the NO_UPSTREAM
    // check in the next round.
    EXPECT_NE(lumvane::testing::git(work, {"rev-parse", "-q", "--verify", "lento/main"}).exit_code,
              0);
    EXPECT_EQ(head(), before);
}

// A remote name from the repository's configuration never reaches git as an
// option, also when every remote is fetched.
TEST_F(RemoteSync, AConfiguredNameLikeAnOptionIsFetchedAsAName) {
    const fs::path marker = dir / "pwned";
    const std::string url = "file://" + bare("origin").string();
    // Pushing to the bare URL before origin is configured creates no tracking ref, so the refs
    // checked at the end can only come from the engine's fetch.
    git_ok(work, {"push", "-q", url, "main"});
    git_ok(work, {"remote", "add", "origin", url});
    // git splits a key at its first and last dots, so everything between "remote." and ".url" is
    // the remote's name. Read as an option, it would make git run touch and create the marker.
    git_ok(work, {"config", "remote.--upload-pack=touch " + marker.string() + ".url", url});
    git_ok(work, {"config", "remote.--upload-pack=touch " + marker.string() + ".fetch",
                  "+refs/heads/*:refs/remotes/raro/*"});
    auto& e = start();
    EXPECT_EQ(e.call("remote.fetch", with_repo())["result"], json({{"ok", true}}));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(git_line(work, {"rev-parse", "refs/remotes/origin/main"}), head());
    // The odd remote's refspec maps main to raro/main, which shows that it was really fetched and
    // not just skipped.
    EXPECT_EQ(git_line(work, {"rev-parse", "refs/remotes/raro/main"}), head());
}

// A first push ends with lines that are not progress ("To …", the new branch,
// the upstream set): the last state git printed still goes out, before the
// answer, and those lines never do.
TEST_F(RemoteSync, AFirstPushTellsItsLastStageBeforeTheAnswer) {
    auto& e = start();
    git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
    e.request("push", "remote.push", with_repo());
    const json answer = e.response("push");
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    std::vector<json> notes;
    for (const auto& n : e.notifications()) {
        if (n.value("method", "") == "operation.progress") notes.push_back(n["params"]);
    }
    // Calling back() on an empty vector is undefined, so the test must stop here if no note came.
    ASSERT_FALSE(notes.empty());
    // A line such as "Writing objects: 100% (3/3), done." gives the stage before the colon and the
    // percent after it.
    EXPECT_EQ(notes.back()["stage"], "Writing objects") << notes.back().dump();
    EXPECT_EQ(notes.back()["percent"], 100) << notes.back().dump();
    for (const auto& n : notes) {
        EXPECT_NE(n["stage"], "To file") << n.dump();
    }
}
