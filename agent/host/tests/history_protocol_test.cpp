// History and diff requests through the real engine program.
#include <gtest/gtest.h>

#include <set>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/git_wrapper.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using namespace lumvane::testing;

namespace {

// Runs the built engine as a separate process on a temporary repository and compares its JSON
// answers with history made directly through git. A test usually builds its commits, then calls
// start, which launches the engine, opens the repository and keeps its id; call puts that id into
// the requests that follow, so it is of use only after start. Requests that need another id, or
// none, go straight to the engine's own call. Refusals are compared by kind and exact message, so
// a changed wording fails here.
class HistoryProtocol : public ::testing::Test {
  protected:
    void SetUp() override { init_repo(repo()); }
    std::filesystem::path repo() const { return dir / "proj"; }
    json call(EngineProcess& e, const std::string& method, json params) {
        params["repositoryId"] = repo_id;
        return e.call(method, params);
    }
    // The engine, with the repository registered as the app registers it.
    EngineProcess& start() {
        // The data directory lies beside the repository, not inside it, so the engine's own files
        // never show up in a status.
        engine.emplace(LUMVANE_AGENT_BINARY,
                       std::vector<std::string>{"--data-dir", (dir / "data").string()});
        json opened = engine->call("repo.open", {{"path", repo().string()}});
        // An ASSERT can't be used here, since it returns without a value and this method returns a
        // reference.
        EXPECT_TRUE(opened.contains("result")) << opened.dump();
        repo_id = opened["result"].value("id", "");
        return *engine;
    }
    static void expect_error(const json& response, const std::string& kind,
                             const std::string& message) {
        // Reading a missing key of a const json is undefined, so this must stop the helper before
        // the lines below. It leaves the helper only; the calling test goes on.
        ASSERT_TRUE(response.contains("error")) << response.dump();
        EXPECT_EQ(response["error"]["data"]["kind"], kind);
        EXPECT_EQ(response["error"]["message"], message);
    }
    // Members are destroyed in reverse order, so the engine goes before the directory that holds
    // its data and its repository.
    TempDir dir;
    std::string repo_id;
    std::optional<EngineProcess> engine;
};

}  // namespace

TEST_F(HistoryProtocol, LogLimitSkipAndRows) {
    // Five commits more than the default page of 200, so a limit that falls back to the default
    // differs from one that returns everything.
    import_linear_history(repo(), 205);
    auto& e = start();
    struct Case {
        json params;
        size_t rows;
        std::string first;
    };
    // A limit that is negative, fractional or a string counts as not given and yields 200 rows,
    // while 0 is raised to 1 and 7000 returns all 205. A skip of 10 moves the first row from c205
    // to c195, a negative skip acts as 0, and a numeric rev is ignored in favour of the current
    // branch.
    const Case cases[] = {
        {json::object(), 200, "c205"},
        {{{"limit", -1}}, 200, "c205"},
        {{{"limit", 2.5}}, 200, "c205"},
        {{{"limit", "50"}}, 200, "c205"},
        {{{"limit", 0}}, 1, "c205"},
        {{{"limit", 7000}}, 205, "c205"},
        {{{"limit", 3}, {"skip", 10}}, 3, "c195"},
        {{{"skip", -4}, {"limit", 1}}, 1, "c205"},
        {{{"rev", "HEAD~5"}, {"limit", 1}}, 1, "c200"},
        {{{"rev", 12}, {"limit", 1}}, 1, "c205"},
    };
    for (const auto& c : cases) {
        json r = call(e, "history.log", c.params);
        ASSERT_TRUE(r["result"].is_array()) << c.params.dump() << r.dump();
        EXPECT_EQ(r["result"].size(), c.rows) << c.params.dump();
        EXPECT_EQ(r["result"][0]["subject"], c.first) << c.params.dump();
    }

    // Skipping 203 of 205 rows leaves the two oldest commits, c2 and the root c1.
    json page = call(e, "history.log", {{"skip", 203}});
    ASSERT_EQ(page["result"].size(), 2u);
    json top = page["result"][0];
    EXPECT_EQ(top["column"], 0);
    EXPECT_EQ(top["color"], 0);
    // One straight line in lane 0 leads down from c2 to its parent. The root below has no parent
    // and so no lines.
    EXPECT_EQ(top["lines"], json::parse(R"([{"color":0,"from":0,"to":0}])"));
    // The branch points at c205, so an inner commit carries no names; the answer is an empty
    // array, not null.
    EXPECT_EQ(top["refs"], json::array());
    EXPECT_EQ(top["date"], 1700000002);
    EXPECT_EQ(page["result"][1]["parents"], json::array());
    EXPECT_EQ(page["result"][1]["lines"], json::array());
}

// Reads the log in one request, then in pages of 1, 2 and 3 rows, and wants the joined pages equal
// to it. Rows carry their column, color and lines, so a lane that started afresh at a page's edge
// would show as a difference.
TEST_F(HistoryProtocol, PagesContinueTheLanesOfOneWalk) {
    // Two merged branches, one still open, and an unrelated branch: lanes that run across pages.
    commit_files(repo(), {{"a.txt", "1\n"}}, "m1");
    git_ok(repo(), {"switch", "-q", "-c", "feat"});
    commit_files(repo(), {{"f.txt", "1\n"}}, "f1");
    commit_files(repo(), {{"f.txt", "2\n"}}, "f2");
    git_ok(repo(), {"switch", "-q", "main"});
    commit_files(repo(), {{"a.txt", "2\n"}}, "m2");
    git_ok(repo(), {"switch", "-q", "-c", "side"});
    commit_files(repo(), {{"s.txt", "1\n"}}, "s1");
    git_ok(repo(), {"switch", "-q", "main"});
    commit_files(repo(), {{"a.txt", "3\n"}}, "m3");
    git_ok(repo(), {"merge", "-q", "--no-ff", "-m", "merge feat", "feat"});
    // An orphan branch starts without a parent, so t1 is a second root and no lane joins this line
    // to main.
    git_ok(repo(), {"switch", "-q", "--orphan", "todo"});
    commit_files(repo(), {{"t.txt", "1\n"}}, "t1");
    commit_files(repo(), {{"t.txt", "2\n"}}, "t2");
    git_ok(repo(), {"switch", "-q", "main"});
    commit_files(repo(), {{"a.txt", "4\n"}}, "m4");
    auto& e = start();

    for (const json& scope : {json{{"all", true}}, json{{"rev", "HEAD"}}}) {
        json whole = call(e, "history.log", scope)["result"];
        ASSERT_TRUE(whole.is_array()) << scope.dump();
        // At least five rows make even pages of three take more than one request.
        ASSERT_GT(whole.size(), 4u);
        for (int size : {1, 2, 3}) {
            json paged = json::array();
            for (int skip = 0;; skip += size) {
                json params = scope;
                params["skip"] = skip;
                params["limit"] = size;
                json page = call(e, "history.log", params)["result"];
                ASSERT_TRUE(page.is_array());
                for (const json& row : page) paged.push_back(row);
                // A short page marks the end. The seven commits reachable from HEAD come as 3, 3
                // and 1 in pages of three; in pages of one, an empty eighth page ends the loop.
                if (page.size() < size_t(size)) break;
            }
            EXPECT_EQ(paged, whole) << scope.dump() << " pages of " << size;
        }
    }
}

TEST_F(HistoryProtocol, TheCurrentBranchsTipIsOnTheFirstPageBesideALongUnrelatedLine) {
    // main: two commits of 2024-01-02 03:04:05. "todo": an unrelated line of 400 older commits
    // whose tip is one second newer than main's, as a "gh-pages" or "todo" branch may be.
    const int64_t main_time = 1704164645;
    commit_files(repo(), {{"a.txt", "1\n"}}, "m1");
    std::string tip = commit_files(repo(), {{"a.txt", "2\n"}}, "m2");
    git_ok(repo(), {"switch", "-q", "--orphan", "todo"});
    import_linear_history(repo(), 400, main_time - 398);
    // The -f lets the switch go through whatever the import left in the index and the work tree.
    git_ok(repo(), {"switch", "-q", "-f", "main"});
    auto& e = start();

    json page = call(e, "history.log", {{"all", true}, {"limit", 300}})["result"];
    ASSERT_TRUE(page.is_array()) << page.dump();
    ASSERT_EQ(page.size(), 300u);
    EXPECT_EQ(page[0]["subject"], "c400");
    size_t row = 0;
    while (row < page.size() && page[row]["sha"] != tip) ++row;
    // Stops the test if the search ran off the end, since page[row] is read below.
    ASSERT_LT(row, page.size()) << "main's tip is not on the first page";
    // At most two commits of the other line may come before main's tip: c400 and the one after it.
    EXPECT_LE(row, 2u);
    EXPECT_EQ(page[row]["refs"], json::array({"HEAD -> main"}));
    // Never a parent before its children.
    std::set<std::string> seen;
    for (const json& r : page) {
        for (const json& parent : r["parents"]) {
            // A sha joins the set after its own row is handled, so a parent found there was listed
            // above this child. Parents beyond the 300 rows are never found and pass.
            EXPECT_EQ(seen.count(parent.get<std::string>()), 0u) << r["subject"];
        }
        seen.insert(r["sha"].get<std::string>());
    }
}

TEST_F(HistoryProtocol, LogOfAnUnbornBranchAndBadRevision) {
    // The engine opens the repository before its first commit, and the same id goes on working
    // once a commit exists.
    auto& e = start();
    // A branch without commits gives an empty history, not an error, both by name and over all
    // branches.
    EXPECT_EQ(call(e, "history.log", {{"rev", "main"}})["result"], json::array());
    EXPECT_EQ(call(e, "history.log", {{"all", true}})["result"], json::array());
    commit_files(repo(), {{"a.txt", "a\n"}}, "uno");
    // A leading dash would make git read the revision as an option, so it is refused as a bad
    // parameter.
    expect_error(call(e, "history.log", {{"rev", "-p"}}), "INVALID_PARAMS",
                 "Referencia no válida: «-p».");
    // Goes past the fixture's call, which would overwrite the unknown id with the real one.
    expect_error(e.call("history.log", {{"repositoryId", "ffffffffffffffff"}}), "NOT_FOUND",
                 "Repositorio desconocido. Ábrelo de nuevo.");
}

TEST_F(HistoryProtocol, CommitDetail) {
    commit_files(repo(), {{"a.txt", "a\n"}}, "uno");
    std::string sha = commit_files(repo(), {{"a.txt", "b\n"}, {"b.txt", "b\n"}}, "dos");
    auto& e = start();
    // The request names HEAD, but the answer carries the full sha it resolves to.
    json d = call(e, "history.commit", {{"sha", "HEAD"}})["result"];
    EXPECT_EQ(d["sha"], sha);
    EXPECT_EQ(d["message"], "dos");
    // Seconds since the epoch: 2024-01-02 03:04:05 UTC.
    EXPECT_EQ(d["committerDate"], 1704164645);
    // The files are compared with the parent: a.txt was there already and b.txt is new.
    EXPECT_EQ(d["files"], json::parse(R"([{"kind":"modified","path":"a.txt"},)"
                                      R"({"kind":"added","path":"b.txt"}])"));
    EXPECT_EQ(d["refs"], json::array({"HEAD -> main"}));
    expect_error(call(e, "history.commit", json::object()), "INVALID_PARAMS",
                 "Falta el parámetro «sha».");
    expect_error(call(e, "history.commit", {{"sha", "nada"}}), "NOT_FOUND", "No existe «nada».");
}

TEST_F(HistoryProtocol, FileAtAndItsParameters) {
    std::string sha = commit_files(repo(), {{"a.txt", "hola\n"}}, "uno");
    auto& e = start();
    EXPECT_EQ(call(e, "history.fileAt", {{"rev", sha}, {"path", "a.txt"}})["result"],
              json({{"content", "hola\n"}}));
    // With both parameters absent the error names "rev", so that one is checked first.
    expect_error(call(e, "history.fileAt", json::object()), "INVALID_PARAMS",
                 "Falta el parámetro «rev».");
    expect_error(call(e, "history.fileAt", {{"rev", "HEAD"}}), "INVALID_PARAMS",
                 "Falta el parámetro «path».");
    expect_error(call(e, "history.fileAt", {{"rev", "HEAD"}, {"path", "b.txt"}}), "NOT_FOUND",
                 "«b.txt» no existe en esa versión.");
    // This path names the top folder itself, so it is refused as invalid rather than reported as
    // absent from the commit.
    expect_error(call(e, "history.fileAt", {{"rev", "HEAD"}, {"path", "./"}}), "INVALID_PARAMS",
                 "Ruta no válida: «./».");
}

TEST_F(HistoryProtocol, DiffsOfWorkingTreeIndexCommitAndRange) {
    // Four versions of a.txt, each one line longer than the last: first commit, second commit,
    // index and work tree. Each diff below can therefore be told by its line counts.
    std::string first = commit_files(repo(), {{"a.txt", "uno\n"}}, "uno");
    std::string second = commit_files(repo(), {{"a.txt", "uno\ndos\n"}}, "dos");
    write_file(repo() / "a.txt", "uno\ndos\ntres\n");
    git_ok(repo(), {"add", "a.txt"});
    write_file(repo() / "a.txt", "cero\nuno\ndos\ntres\n");
    auto& e = start();

    json work = call(e, "changes.diff", {{"path", "a.txt"}})["result"];
    // Three lines in the index against four in the work tree, so the staged "tres" is not part of
    // this diff.
    EXPECT_EQ(work["hunks"][0]["header"], "@@ -1,3 +1,4 @@");
    // An added line has no place in the old version, hence the null oldLine.
    EXPECT_EQ(work["hunks"][0]["lines"][0],
              json({{"kind", "added"}, {"newLine", 1}, {"oldLine", nullptr}, {"text", "cero"}}));
    // Only a JSON true selects the index.
    EXPECT_EQ(call(e, "changes.diff", {{"path", "a.txt"}, {"staged", "true"}})["result"], work);

    json staged = call(e, "changes.diff", {{"path", "a.txt"}, {"staged", true}})["result"];
    // Two lines in HEAD against three in the index; the unstaged "cero" is left out.
    EXPECT_EQ(staged["hunks"][0]["header"], "@@ -1,2 +1,3 @@");
    EXPECT_EQ(staged["additions"], 1);
    EXPECT_EQ(staged["deletions"], 0);
    EXPECT_EQ(staged["path"], "a.txt");
    EXPECT_EQ(staged["binary"], false);
    EXPECT_EQ(staged["truncated"], false);

    json commit = call(e, "history.diff", {{"path", "a.txt"}, {"sha", second}})["result"];
    EXPECT_EQ(commit["hunks"][0]["lines"][1]["text"], "dos");
    EXPECT_EQ(commit["additions"], 1);

    // The range runs backwards, from the newer commit to the older one, so "dos" counts as a
    // deletion.
    json range = call(e, "history.compare", {{"path", "a.txt"}, {"from", second}, {"to", first}});
    EXPECT_EQ(range["result"]["deletions"], 1);

    expect_error(call(e, "history.diff", {{"sha", second}}), "INVALID_PARAMS",
                 "Falta el parámetro «path».");
    expect_error(call(e, "history.diff", {{"path", "a.txt"}}), "INVALID_PARAMS",
                 "Falta el parámetro «sha».");
    expect_error(call(e, "history.compare", {{"path", "a.txt"}, {"from", first}}), "INVALID_PARAMS",
                 "Falta el parámetro «to».");
    expect_error(call(e, "changes.diff", {{"staged", true}}), "INVALID_PARAMS",
                 "Falta el parámetro «path».");
    expect_error(call(e, "history.compare", {{"path", "a.txt"}, {"from", "x"}, {"to", first}}),
                 "NOT_FOUND", "No existe «x».");
    expect_error(call(e, "history.diff", {{"path", "."}, {"sha", second}}), "INVALID_PARAMS",
                 "Ruta no válida: «.».");
    expect_error(call(e, "history.compare", {{"path", "."}, {"from", first}, {"to", second}}),
                 "INVALID_PARAMS", "Ruta no válida: «.».");
}

TEST_F(HistoryProtocol, RepositoryLookupFailsBeforeParameters) {
    auto& e = start();
    for (const char* method :
         {"history.commit", "history.fileAt", "history.diff", "history.compare", "changes.diff"}) {
        // Nothing but the unknown id is sent, so an engine that checked "sha" or "path" first
        // would answer with a different error.
        expect_error(e.call(method, {{"repositoryId", "ffffffffffffffff"}}), "NOT_FOUND",
                     "Repositorio desconocido. Ábrelo de nuevo.");
        expect_error(e.call(method, json::object()), "INVALID_PARAMS",
                     "Falta el parámetro «repositoryId».");
    }
}

TEST_F(HistoryProtocol, OversizedFileIsRefusedWithoutBeingRead) {
    // One byte over 5 MiB, that is 5,242,881 bytes.
    commit_files(repo(), {{"grande.txt", std::string(5 * 1024 * 1024 + 1, 'a')}}, "grande");
    // A git that notes every command line it is given.
    const auto wrapper = lumvane::testing::write_logging_git(dir.path(), dir / "runs");
    // Started by hand because start passes no environment, and LUMVANE_GIT is what puts the
    // logging wrapper in git's place.
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                    {{"LUMVANE_GIT", wrapper.string()}});
    std::string id = e.call("repo.open", {{"path", repo().string()}})["result"]["id"];
    // Empties the log after the opening, so that only the git runs of the request below are in it.
    write_file(dir / "runs", "");

    json r =
        e.call("history.fileAt", {{"repositoryId", id}, {"rev", "HEAD"}, {"path", "grande.txt"}});
    expect_error(r, "INVALID_PARAMS", "El archivo es demasiado grande para mostrarlo.");
    std::string runs = read_file(dir / "runs");
    // "cat-file -s" prints an object's size without its content; "show" would have read the whole
    // file.
    EXPECT_NE(runs.find("cat-file -s"), std::string::npos) << runs;
    EXPECT_EQ(runs.find(" show "), std::string::npos) << runs;
}

TEST_F(HistoryProtocol, LargeAnswersLeaveWholeOnTheirOwnLines) {
    // Answers larger than one written piece go out in pieces while short ones
    // sent beside them still leave as whole lines of their own; every line is
    // the compact, key-sorted text of its value.
    import_linear_history(repo(), 3000);
    // Spreads 2500 files over 25 folders, paquete-0 to paquete-24. The long names matter: the
    // status answer passes the size checked below only if it averages about 105 bytes a file.
    for (int i = 0; i < 2500; ++i) {
        write_file(repo() / "node_modules" / ("paquete-" + std::to_string(i / 100)) /
                       ("archivo con nombre largo «" + std::to_string(i) + "».js"),
                   "x\n");
    }
    auto& e = start();
    e.request("status", "repo.status", {{"repositoryId", repo_id}});
    // The limit lies above the 3000 commits, so they all come in one answer.
    e.request("log", "history.log", {{"repositoryId", repo_id}, {"limit", 5000}});
    for (int i = 0; i < 20; ++i) e.request(i, "agent.hello");
    std::set<std::string> seen;
    size_t large = 0;
    // The 20 greetings and the two large answers make 22 distinct ids. Answers are collected by
    // id, so their order doesn't matter.
    while (seen.size() < 22) {
        auto line = e.read_line();
        ASSERT_TRUE(line) << "answers missing after " << seen.size();
        json value = json::parse(*line);
        // Writing the parsed value again must give the same bytes, which a line mixed with pieces
        // of another answer, or with unsorted keys, would not.
        EXPECT_EQ(lumvane::base::dump_compact(value), *line);
        if (line->size() > 256 * 1024) ++large;
        seen.insert(value["id"].dump());
        if (value["id"] == "status") {
            EXPECT_EQ(value["result"]["files"].size(), 2500u);
        }
        if (value["id"] == "log") {
            EXPECT_EQ(value["result"].size(), 3000u);
        }
    }
    // Both the status and the log must exceed 256 KiB, or the test would not show large answers at
    // all.
    EXPECT_EQ(large, 2u);
}
