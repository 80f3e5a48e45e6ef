// Thousands of paths in one request: more than the system lets a command line
// carry (about 2 MB), as after an accidental "npm install".
#include <gtest/gtest.h>

#include <algorithm>

#include "repo_agent.h"
#include "testing/git_fixture.h"
#include "testing/repo_state.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

// Writes the untracked files and keeps their names, in creation order, in paths, so one test can
// put the same list through stage, unstage, preview and discard.
class ManyPaths : public RepoRequests {
  protected:
    void SetUp() override {
        RepoRequests::SetUp();
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        // 12,000 names of about 190 bytes: 2.3 MB of arguments.
        const std::string filler(160, 'x');
        for (int i = 0; i < 12000; ++i) {
            // Names run from 188 to 193 bytes: 21 for the fixed start, 1 or 2 for the folder
            // number, 160 of filler, and the rest for separators, index and extension.
            std::string rel = "node_modules/paquete-" + std::to_string(i / 500) + "/" + filler +
                              "-" + std::to_string(i) + ".js";
            // The folder number i / 500 changes exactly when i % 500 is 0, so creating the parent
            // then covers the next 500 files; 24 folders in all.
            if (i % 500 == 0) fs::create_directories((repo / rel).parent_path());
            write_file(repo / rel, "x\n");
            paths.push_back(rel);
        }
    }
    json path_list() const { return json(paths); }
    std::vector<std::string> paths;
};

}  // namespace

// Stages, unstages and then discards the same list, so the discard meets the files untracked again
// and has to remove them, not restore them.
TEST_F(ManyPaths, StageThenDiscardThemAll) {
    EXPECT_EQ(outcome(env.call("changes.stage", with({{"paths", path_list()}}))), "ok");
    // With -z git ends each name with a NUL and quotes nothing, so the output is exactly the sum
    // of the name lengths plus one byte per name. Comparing sizes keeps a failure from printing
    // megabytes.
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only", "-z"}).size(), [&] {
        size_t n = 0;
        for (const auto& p : paths) n += p.size() + 1;
        return n;
    }());
    EXPECT_EQ(outcome(env.call("changes.unstage", with({{"paths", path_list()}}))), "ok");
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only"}), "");

    // The discard below needs the token of a preview over the same paths, so a failed preview ends
    // the test here.
    auto preview = env.call("preview.discard", with({{"paths", path_list()}}));
    ASSERT_TRUE(preview) << preview.error().debug();
    auto r = env.call("changes.discard",
                      with({{"paths", path_list()}, {"previewToken", (*preview)["token"]}}));
    ASSERT_TRUE(r) << r.error().debug();
    const fs::path backup = (*r)["backupPath"].get<std::string>();
    // The first and last names stand for the whole list: a backup cut short or limited to one
    // batch would lack one of them.
    EXPECT_TRUE(fs::exists(backup / paths.front()));
    EXPECT_TRUE(fs::exists(backup / paths.back()));
    // The folders must go too, not only the files in them; status alone would not show empty
    // folders, as git does not track them.
    EXPECT_FALSE(fs::exists(repo / "node_modules"));
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "");
}

namespace {

// 12,000 changed paths of every kind, requested together, beside a folder of
// changes nobody requests ("intacto"): each request must end where git's own
// commands over the same paths end.
class EveryKindOfPath : public RepoRequests {
  protected:
    static constexpr int kCount = 12000;
    static constexpr const char* kUntouched = "intacto";

    void SetUp() override {
        RepoRequests::SetUp();
        std::vector<std::pair<std::string, std::string>> committed = {
            {"HEAD", "cabeza\n"},     {"-n", "guion\n"},        {".gitignore", "*.log\n"},
            {"intacto/m.txt", "m\n"}, {"intacto/s.txt", "s\n"},
        };
        for (int i = 0; i < kCount; ++i) {
            // The two new kinds stay out of the first commit, so HEAD has no version of them to
            // restore; the other four kinds start as "uno" plus their variant.
            if (kind(i) != Kind::New && kind(i) != Kind::StagedNew) {
                committed.emplace_back(path(i), "uno " + variant(i));
            }
        }
        commit_files(repo, committed, "uno");
        // Some modified files are committed with the executable bit, so the comparisons with git
        // also cover file modes. For example 97 % 6 is 1, a Modified path, while 194 % 6 is 2 and
        // is skipped.
        for (int i = 0; i < kCount; i += 97) {
            if (kind(i) == Kind::Modified) make_executable(repo / path(i));
        }
        git_ok(repo, {"add", "-A"});
        git_ok(repo, {"commit", "-q", "-m", "ejecutables"});

        std::vector<std::string> staged;
        for (int i = 0; i < kCount; ++i) {
            const fs::path file = repo / path(i);
            switch (kind(i)) {
                case Kind::New:
                    write_file(file, "nuevo " + variant(i));
                    break;
                case Kind::Modified:
                case Kind::Named:
                    write_file(file, "dos " + variant(i));
                    break;
                case Kind::Deleted:
                    fs::remove(file);
                    break;
                case Kind::Staged:
                case Kind::StagedNew:
                    write_file(file, "preparado " + variant(i));
                    staged.push_back(path(i));
                    break;
            }
        }
        // Staging has to come before the edits below: they leave "preparado" in the index and a
        // later text in the working file.
        stage_by_name(staged);
        for (int i = 0; i < kCount; ++i) {
            // Since 300 is a multiple of 6, i % 300 == 3 already implies the Staged kind. It picks
            // 3, 303, 603 and so on, 40 files, each with three versions: HEAD, index and working
            // file.
            if (kind(i) == Kind::Staged && i % 300 == 3) {
                write_file(repo / path(i), "editado después " + variant(i));
                ++staged_then_edited;
            }
        }
        // Two tracked names that git could take for something else on a command line: HEAD for a
        // revision, -n for an option.
        write_file(repo / "HEAD", "otra cabeza\n");
        write_file(repo / "-n", "otro guion\n");
        // A name that really holds U+FFFD, and beside the untouched ones a
        // name git prints with a byte that is not UTF-8.
        write_file(repo / "réplica\xEF\xBF\xBD.txt", "r\n");
        // The folder nobody requests holds an unstaged edit, untracked files, an ignored one and a
        // staged edit, so a request that reaches too far shows up in the index or the working
        // tree.
        write_file(repo / "intacto/m.txt", "cambiado\n");
        write_file(repo / "intacto/nuevo.txt", "n\n");
        write_file(repo / "intacto/bad\xff.txt", "crudo\n");
        write_file(repo / "intacto/traza.log", "ignorado\n");
        write_file(repo / "intacto/s.txt", "preparado\n");
        git_ok(repo, {"add", "intacto/s.txt"});

        // These three come on top of the kCount generated paths, which is where the + 3 in the
        // expected counts comes from.
        paths = {"HEAD", "-n", "réplica\xEF\xBF\xBD.txt"};
        for (int i = 0; i < kCount; ++i) paths.push_back(path(i));
    }

    enum class Kind { New, Modified, Deleted, Staged, StagedNew, Named };
    // Depends on the enum having six values in this order. A new kind also changes this 6, the
    // kCount / 6 of the backup count and the choice of files edited after staging.
    static Kind kind(int i) { return static_cast<Kind>(i % 6); }
    // Contents vary, so that one file's version never passes for another's,
    // but repeat: every distinct content is an object git writes.
    static std::string variant(int i) { return std::to_string(i % 97) + "\n"; }
    // Folders of 400 files; the named kind in a folder spelt like pathspec
    // magic, with blanks, line breaks, stars and dashes in its names.
    static std::string path(int i) {
        const std::string n = std::to_string(i), folder = std::to_string(i / 400);
        switch (kind(i)) {
            case Kind::New:
                return "node_modules/paquete-" + folder + "/n-" + n + ".js";
            case Kind::Modified:
                return "lib/" + folder + "/m-" + n + ".txt";
            case Kind::Deleted:
                return "lib/" + folder + "/d-" + n + ".txt";
            case Kind::Staged:
                return "src/" + folder + "/s-" + n + ".txt";
            case Kind::StagedNew:
                return "nuevo/" + folder + "/a-" + n + ".txt";
            case Kind::Named:
                break;
        }
        const char* names[] = {" espacio-", "línea\n", "estrella*", "-n"};
        // Named indexes are 5, 11, 17, 23 and so on, so i / 6 goes up by one each time and the
        // four spellings take turns; the appended index keeps the names distinct.
        return ":(glob)**/" + folder + "/" + names[(i / 6) % 4] + n;
    }
    static void make_executable(const fs::path& file) {
        // Adds to the permissions already there. Git records only whether the owner may execute,
        // so the file goes from mode 100644 to 100755.
        fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
    }
    // Adds at most 500 names per git run, which keeps each command line far below the system's
    // limit; the 4,000 staged names take eight runs.
    void stage_by_name(const std::vector<std::string>& names) {
        // Pathspec magic must not apply to the names.
        for (size_t i = 0; i < names.size(); i += 500) {
            std::vector<std::string> args = {"--literal-pathspecs", "add", "--"};
            for (size_t j = i; j < std::min(names.size(), i + 500); ++j) args.push_back(names[j]);
            git_ok(repo, args);
        }
    }
    // A copy of the repository, files and index as they are.
    static void copy_repo(const fs::path& from, const fs::path& to) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // Compares both the index and the working tree, since an operation can leave one right and the
    // other wrong.
    static void expect_same(const fs::path& ours, const fs::path& gits) {
        EXPECT_EQ(index_entries(ours), index_entries(gits));
        EXPECT_EQ(working_tree(ours), working_tree(gits));
    }

    std::vector<std::string> paths;
    int staged_then_edited = 0;
};

}  // namespace

// Runs each request on one copy and git's own commands on another from the same start, then
// compares the two. Git gets "." minus the untouched folder, which matches the requested list
// because every change outside that folder is in it.
TEST_F(EveryKindOfPath, StageUnstageAndDiscardEndAsGitsOwnCommandsDo) {
    // inicio is never changed: it keeps the first state for the discard half, while git is the
    // copy git's own commands work on.
    const fs::path start = env.dir / "inicio", gits = env.dir / "git";
    copy_repo(repo, start);
    copy_repo(repo, gits);
    const std::string outside_untouched = std::string(":(exclude)") + kUntouched;

    EXPECT_EQ(outcome(env.call("changes.stage", with({{"paths", paths}}))), "ok");
    git_ok(gits, {"add", "-A", "--", ".", outside_untouched});
    expect_same(repo, gits);
    const std::string staged = git_ok(repo, {"diff", "--cached", "--name-only", "-z"});
    // One NUL per staged name: the 12,000 generated paths, the three special names, and
    // intacto/s.txt, which the set-up had staged.
    EXPECT_EQ(std::count(staged.begin(), staged.end(), '\0'), kCount + 3 + 1);

    EXPECT_EQ(outcome(env.call("changes.unstage", with({{"paths", paths}}))), "ok");
    git_ok(gits, {"reset", "-q", "--", ".", outside_untouched});
    expect_same(repo, gits);
    // Unstaging must leave alone what was staged outside the request, so this one name stays.
    EXPECT_EQ(git_ok(repo, {"diff", "--cached", "--name-only"}), "intacto/s.txt\n");

    // The discard starts again from the changes as they were first.
    const fs::path ours = env.dir / "descartado";
    copy_repo(start, ours);
    fs::remove_all(gits);
    copy_repo(start, gits);
    // The copy is registered as a repository of its own, and the request below names it by this
    // id.
    const std::string ours_id = env.add(ours);
    const json request = {{"repositoryId", ours_id}, {"paths", paths}};
    auto preview = env.call("preview.discard", request);
    ASSERT_TRUE(preview) << preview.error().debug();
    json with_token = request;
    with_token["previewToken"] = (*preview)["token"];
    auto discarded = env.call("changes.discard", with_token);
    ASSERT_TRUE(discarded) << discarded.error().debug();
    // The order matters. Checkout restores what HEAD has but leaves newly staged files; reset then
    // takes those out of the index, and only as untracked files can clean remove them.
    git_ok(gits, {"checkout", "HEAD", "--", ".", outside_untouched});
    git_ok(gits, {"reset", "-q", "--", ".", outside_untouched});
    git_ok(gits, {"clean", "-q", "-f", "-d", "--", ".", outside_untouched});
    expect_same(ours, gits);

    // The backup holds every file that was there, and the staged versions
    // that differed from both HEAD and the working file.
    const fs::path backup = (*discarded)["backupPath"].get<std::string>();
    size_t copies = 0, staged_copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(backup)) {
        if (!entry.is_regular_file()) continue;
        // Staged versions lie under their own top folder in the backup, so the first component of
        // the relative path tells them from working files.
        const bool staged =
            entry.path().lexically_relative(backup).begin()->string() == "versiones preparadas";
        (staged ? staged_copies : copies) += 1;
    }
    // Deleted paths had no working file to copy, so 12,000 - 2,000 + 3 gives 10,003.
    EXPECT_EQ(copies, static_cast<size_t>(kCount - kCount / 6 + 3));
    EXPECT_EQ(staged_copies, static_cast<size_t>(staged_then_edited));
    // Path 303 was edited after staging, so both versions are kept: variant(303) is "12\n", as 303
    // % 97 is 12, after "preparado" here and "editado después" in the working copy.
    EXPECT_EQ(read_file(backup / "versiones preparadas/src/0/s-303.txt"),
              "preparado " + variant(303));
    EXPECT_EQ(read_file(backup / "src/0/s-303.txt"), "editado después " + variant(303));
}
