/*
 * Checks what happens when a changed file's name is not valid UTF-8 and is therefore listed under
 * a replacement spelling that may belong to another file. Writes to such a name must be refused
 * before files, index or backups change, because the request cannot say which file it means. The
 * fixture commits a file under the listed spelling and leaves an untracked one under the raw
 * bytes. The later tests remove the raw file, first to show that the spelling alone is no reason
 * to refuse, then to repeat the refusal on a merge conflict.
 */
#include <gtest/gtest.h>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

// A name git prints with a byte that is not UTF-8 is listed with U+FFFD in
// its place, which is also the name of another, tracked file here.
const std::string kListed = "bad\xEF\xBF\xBD.txt";
// The byte 0xFF never occurs in UTF-8; with U+FFFD in its place this name becomes exactly kListed.
const std::string kRaw = "bad\xff.txt";
const std::string kRefusal = "INVALID_PARAMS El nombre de «" + kListed +
                             "» no es texto UTF-8 válido; cámbialo fuera de Lumvane.";

class NonUtf8Names : public RepoRequests {
  protected:
    void SetUp() override {
        RepoRequests::SetUp();
        commit_files(repo, {{kListed, "seguido\n"}}, "uno");
        write_file(repo / kRaw, "sin seguir\n");
    }
    // Lists mode, object id, stage and name of every index entry, so any change to what is staged
    // alters the text.
    std::string index() { return git_ok(repo, {"ls-files", "-s"}); }
};

}  // namespace

TEST_F(NonUtf8Names, EveryWriteToTheListedNameIsRefused) {
    auto status = env.call("repo.status", with({}));
    ASSERT_TRUE(status) << status.error().debug();
    // The tracked file is unchanged, so this entry is the untracked raw file under the other one's
    // name.
    EXPECT_EQ((*status)["files"][0]["path"], kListed);

    const std::string index_before = index();
    // The preview refuses what the discard refuses, the name alone or among
    // many changed files.
    json many = json::array();
    // With the listed name added last the request has 100 paths, 99 of them harmless; one
    // ambiguous name must refuse the whole list.
    for (int i = 0; i < 99; ++i) {
        const std::string name = "nuevo" + std::to_string(i) + ".txt";
        write_file(repo / name, "n\n");
        many.push_back(name);
    }
    many.push_back(kListed);
    for (const json& paths : {json::array({kListed}), many}) {
        EXPECT_EQ(outcome(env.call("preview.discard", with({{"paths", paths}}))), kRefusal)
            << paths.size();
        // No preview ever issued this token, yet the answer is about the name, so the name is
        // checked before the token.
        EXPECT_EQ(outcome(env.call("changes.discard",
                                   with({{"paths", paths}, {"previewToken", "cualquiera"}}))),
                  kRefusal)
            << paths.size();
        EXPECT_EQ(read_file(repo / kListed), "seguido\n");
        EXPECT_EQ(read_file(repo / kRaw), "sin seguir\n");
        EXPECT_EQ(index(), index_before);
    }
    const std::pair<const char*, json> writes[] = {
        {"changes.stage", {{"paths", {kListed}}}},
        {"changes.unstage", {{"paths", {kListed}}}},
    };
    for (const auto& [method, params] : writes) {
        EXPECT_EQ(outcome(env.call(method, with(params))), kRefusal) << method;
        EXPECT_EQ(read_file(repo / kListed), "seguido\n") << method;
        EXPECT_EQ(read_file(repo / kRaw), "sin seguir\n") << method;
        EXPECT_EQ(index(), index_before) << method;
    }
    // The refused discards must not have got as far as starting a backup.
    EXPECT_FALSE(fs::exists(env.dir / "data/backups"));
}

TEST_F(NonUtf8Names, ANameThatReallyHoldsTheReplacementCharacterStaysUsable) {
    // With the raw file gone, only one file fits the listed name, and the request is clear again.
    fs::remove(repo / kRaw);
    write_file(repo / kListed, "cambiado\n");
    EXPECT_EQ(outcome(env.call("changes.stage", with({{"paths", {kListed}}}))), "ok");
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only", "-z"}), kListed + '\0');
}

// Here no file has the replacement spelling as its real name, so the refusal does not depend on
// two names colliding.
TEST_F(NonUtf8Names, AConflictedUnreadableNameIsNotResolved) {
    fs::remove(repo / kRaw);
    const std::string raw = "c\xff.txt";
    commit_files(repo, {{raw, "base\n"}}, "base");
    git_ok(repo, {"checkout", "-q", "-b", "otra"});
    commit_files(repo, {{raw, "otra\n"}}, "otra");
    git_ok(repo, {"checkout", "-q", "main"});
    commit_files(repo, {{raw, "main\n"}}, "main");
    // Both branches changed the same line, so the merge stops with exit code 1; the plain git
    // helper is used because that failure is expected.
    EXPECT_EQ(git(repo, {"merge", "--no-edit", "otra"}).exit_code, 1);
    const std::string listed = "c\xEF\xBF\xBD.txt";
    EXPECT_EQ(outcome(env.call("conflict.resolve",
                               with({{"path", listed}, {"resolution", {{"strategy", "ours"}}}}))),
              "INVALID_PARAMS El nombre de «" + listed +
                  "» no es texto UTF-8 válido; cámbialo fuera de Lumvane.");
    // Unmerged entries remain in the index, so the conflict is still open after the refusal.
    EXPECT_EQ(git_ok(repo, {"ls-files", "-u"}).empty(), false);
}
