// Which error wins when several conditions fail at once, for the methods
// that change a repository.
#include <gtest/gtest.h>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoAgent;

namespace {

// Kind and message joined by one space, the form in which outcome() gives an error. Both parts are
// compared, so a change to the wording breaks the rows below too.
const std::string kBusy =
    "REPO_BUSY Ya hay otra operación en curso en este repositorio. Espera a que termine.";

// One call and the text outcome() must give for it: "ok" for a result, otherwise the error kind
// followed by its message.
struct Row {
    std::string method;
    json params;  // "repositoryId" is added
    std::string expected;
};

}  // namespace

// Each row leaves out or fakes something, and the error that comes back shows which check ran
// first. For changes.discard, no parameters gives the "paths" error, "paths" alone gives the
// "previewToken" error, and both together give kBusy, so the two are checked in that order and
// then the lock. A kBusy row with parameters still missing, such as commit.create with none, shows
// that nothing about them is reported before the lock.
TEST(WriteGuardOrder, ParametersBeforeTheLockAreCheckedEvenWhileBusy) {
    RepoAgent env;
    init_repo(env.dir / "proj");
    // The commit gives "main" and "a.txt" something to refer to in the rows that preview or look
    // up by name.
    commit_files(env.dir / "proj", {{"a.txt", "a\n"}}, "uno");
    std::string id = env.add(env.dir / "proj");
    // A valid strategy, so conflict.resolve gets past its resolution check. The row still has no
    // "path", and kBusy shows that this is not reported before the lock.
    const json ours = {{"strategy", "ours"}};
    // Names like "x" match no branch and no issued token. Their rows still expect kBusy, so before
    // the lock a value only has to be present, not to exist.
    const Row rows[] = {
        {"changes.stage", json::object(), kBusy},
        {"changes.unstage", json::object(), kBusy},
        {"commit.create", json::object(), kBusy},
        {"changes.discard", json::object(), "INVALID_PARAMS «paths» debe ser una lista de textos."},
        {"changes.discard",
         {{"paths", {"a.txt"}}},
         "INVALID_PARAMS Falta el parámetro «previewToken»."},
        {"changes.discard", {{"paths", {"a.txt"}}, {"previewToken", "x"}}, kBusy},
        {"branch.create", json::object(), kBusy},
        {"branch.create", {{"checkout", false}}, kBusy},
        {"branch.checkout", json::object(), kBusy},
        {"branch.delete", json::object(), "INVALID_PARAMS Falta el parámetro «name»."},
        {"branch.delete", {{"name", "x"}}, kBusy},
        {"branch.merge", json::object(), "INVALID_PARAMS Falta el parámetro «source»."},
        {"branch.merge", {{"source", "x"}}, kBusy},
        {"conflict.resolve", json::object(),
         "INVALID_PARAMS Resolución no válida (ours | theirs | content)."},
        {"conflict.resolve", {{"resolution", ours}}, kBusy},
        {"conflict.abort", json::object(), kBusy},
        {"conflict.complete", json::object(), kBusy},
        {"remote.add", json::object(), kBusy},
        {"remote.fetch", json::object(), kBusy},
        {"remote.push", json::object(), kBusy},
        {"remote.pull", json::object(), "INVALID_PARAMS Falta el parámetro «previewToken»."},
        {"remote.pull", {{"previewToken", "x"}}, kBusy},
        {"remote.publish", json::object(), "INVALID_PARAMS Falta el parámetro «name»."},
        {"remote.publish", {{"name", "x"}}, kBusy},
        // Reading methods take no lock.
        {"branch.list", json::object(), "ok"},
        {"conflict.list", json::object(), "ok"},
        {"conflict.versions", {{"path", "a.txt"}}, "NOT_FOUND «a.txt» no tiene conflictos."},
        {"preview.merge", {{"source", "main"}}, "ok"},
        {"preview.push", json::object(), "ok"},
        {"preview.branchDelete", {{"name", "main"}}, "ok"},
        {"preview.discard", {{"paths", {"a.txt"}}}, "ok"},
        {"remote.list", json::object(), "ok"},
        {"remote.publishInfo", json::object(), "ok"},
        {"remote.check", {{"remote", "nadie"}}, "NOT_FOUND No existe el remoto «nadie»."},
        // The pull preview looks up the upstream before it would lock for the fetch.
        {"preview.pull", json::object(),
         "NO_UPSTREAM La rama «main» no está vinculada a ninguna rama remota. Súbela primero."},
        {"preview.pull",
         {{"fetch", false}},
         "NO_UPSTREAM La rama actual no está vinculada a una rama remota."},
    };
    // The calls have to be made inside this callback, because the kBusy rows hold only while the
    // repository is busy. The "ok" rows show that reading goes on meanwhile.
    env.while_busy(id, [&] {
        for (const auto& row : rows) {
            // A copy, so the failure message prints the row's own parameters without the id.
            json params = row.params;
            params["repositoryId"] = id;
            EXPECT_EQ(outcome(env.call(row.method, params)), row.expected)
                << row.method << " " << row.params.dump();
        }
    });
}

TEST(WriteGuardOrder, AnUnknownRepositoryComesFirst) {
    RepoAgent env;
    const char* methods[] = {
        "changes.stage",   "changes.unstage",      "changes.discard",   "commit.create",
        "branch.list",     "branch.create",        "branch.checkout",   "branch.delete",
        "branch.merge",    "conflict.list",        "conflict.versions", "conflict.resolve",
        "conflict.abort",  "conflict.complete",    "preview.merge",     "preview.push",
        "preview.discard", "preview.branchDelete", "preview.pull",      "remote.list",
        "remote.add",      "remote.check",         "remote.fetch",      "remote.push",
        "remote.pull",     "remote.publishInfo",   "remote.publish"};
    for (const char* method : methods) {
        EXPECT_EQ(outcome(env.call(method, {{"repositoryId", "nadie"}})),
                  "NOT_FOUND Repositorio desconocido. Ábrelo de nuevo.")
            << method;
        // Parameters that are an array instead of an object count as lacking "repositoryId"; they
        // get no error of their own.
        EXPECT_EQ(outcome(env.call(method, json::array())),
                  "INVALID_PARAMS Falta el parámetro «repositoryId».")
            << method;
    }
}
