// Large answers are written field by field; each must be, byte for byte, the
// compact text of the same record built as a document, whose objects keep
// their keys sorted by themselves: the documents below are that reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/json.h"
#include "base/json_writer.h"
#include "core/git/diff.h"
#include "core/git/graph.h"
#include "core/git/history.h"
#include "core/git/status.h"
#include "support/opened_repo.h"
#include "support/written.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
using lumvane::base::json;

namespace {

// An absent value becomes null and its key stays in the object, so a reader finds the same members
// every time.
template <class T>
json optional_of(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

json document(const FileChange& f) {
    json j = {{"path", f.path},
              {"staged", optional_of(f.staged)},
              {"unstaged", optional_of(f.unstaged)},
              {"conflicted", f.conflicted}};
    // Unlike the optional members above, origPath is left out altogether when there is none. The
    // written text must make the same distinction.
    if (f.orig_path) j["origPath"] = *f.orig_path;
    return j;
}

json document(const RepoStatus& s) {
    json files = json::array();
    // Files keep the record's order; only object keys are sorted by the document, never array
    // entries.
    for (const auto& f : s.files) files.push_back(document(f));
    return {{"head", optional_of(s.head)},
            {"branch", optional_of(s.branch)},
            {"upstream", optional_of(s.upstream)},
            {"ahead", s.ahead},
            {"behind", s.behind},
            {"state", s.state},
            {"files", files},
            {"sync", s.sync}};
}

json document(const FileDiff& d) {
    json hunks = json::array();
    for (const auto& h : d.hunks) {
        json lines = json::array();
        for (const auto& l : h.lines) {
            // The kind goes out by name, and a line number missing on one side becomes null.
            lines.push_back({{"kind", name_of(l.kind)},
                             {"oldLine", optional_of(l.old_line)},
                             {"newLine", optional_of(l.new_line)},
                             {"text", l.text}});
        }
        hunks.push_back({{"header", h.header}, {"lines", lines}});
    }
    return {{"path", d.path},           {"binary", d.binary},       {"truncated", d.truncated},
            {"additions", d.additions}, {"deletions", d.deletions}, {"hunks", hunks}};
}

json document(const std::vector<GraphRow>& rows) {
    json out = json::array();
    for (const auto& r : rows) {
        // Starts from the commit's own JSON and adds the lane members beside its fields, so a row
        // is one flat object and not a commit nested in a row. The sorted keys mix the two groups,
        // which a writer going field by field has to reproduce.
        json row = r.commit;
        json lines = json::array();
        for (const auto& l : r.lines)
            lines.push_back({{"from", l.from}, {"to", l.to}, {"color", l.color}});
        row["column"] = r.column;
        row["color"] = r.color;
        row["lines"] = lines;
        out.push_back(row);
    }
    return out;
}

// The argument's type picks the document overload, so a new record needs only its own overload to
// be compared.
template <class T>
std::string as_document(const T& record) {
    return lumvane::base::dump_compact(document(record));
}

// A repository whose status holds every kind of entry: a conflict of an
// unfinished merge, staged additions, changes, a deletion, a rename, a copy,
// a type change, untracked files, names with blanks, accents and a byte that
// is not UTF-8, on a branch ahead of and behind its upstream.
void every_status_kind(const std::filesystem::path& dir) {
    init_repo(dir);
    // By default git status looks for renames only; without this setting the copy made below would
    // be listed as a plain addition.
    git_ok(dir, {"config", "status.renames", "copies"});
    std::string base = commit_files(dir,
                                    {{"conflicto.txt", "base\n"},
                                     {"cambiado.txt", "uno\n"},
                                     {"borrado.txt", "adios\n"},
                                     {"viejo nombre.txt", "contenido largo para el renombre\n"},
                                     {"original.txt", "contenido que se copia entero\n"},
                                     {"tipo.txt", "archivo\n"}},
                                    "base");
    // Both branches rewrite conflicto.txt from the same base, which is what makes the later merge
    // stop.
    git_ok(dir, {"checkout", "-q", "-b", "otra"});
    commit_files(dir, {{"conflicto.txt", "de otra\n"}}, "otra");
    git_ok(dir, {"checkout", "-q", "main"});
    commit_files(dir, {{"conflicto.txt", "de main\n"}}, "main");
    // The upstream: one commit that main lacks, and main one ahead of it.
    git_ok(dir, {"remote", "add", "origin", (dir / "no-existe").string()});
    // With the remote's default fetch rule, these two settings make refs/remotes/origin/main the
    // upstream of main. The remote's folder does not exist and need not, since nothing is fetched.
    git_ok(dir, {"config", "branch.main.remote", "origin"});
    git_ok(dir, {"config", "branch.main.merge", "refs/heads/main"});
    std::string tree = git_line(dir, {"rev-parse", base + "^{tree}"});
    // commit-tree makes a commit without touching the branch, index or files. It reuses the base
    // tree with base as parent, so main and origin/main each have one commit the other lacks:
    // ahead 1, behind 1.
    std::string remote = git_line(dir, {"commit-tree", tree, "-p", base, "-m", "remoto"});
    git_ok(dir, {"update-ref", "refs/remotes/origin/main", remote});
    (void)git(dir, {"merge", "otra"});

    // The merge above ends in a conflict and a failing exit status, which is why it does not go
    // through git_ok. Everything from here on happens with that merge unfinished, so the state
    // stays Merging.
    write_file(dir / "nuevo.txt", "nuevo\n");
    write_file(dir / "cambiado.txt", "dos\n");
    git_ok(dir, {"add", "nuevo.txt", "cambiado.txt"});
    // Written again after staging, so this one file is modified both in the index and in the
    // working tree.
    write_file(dir / "cambiado.txt", "tres\n");
    git_ok(dir, {"rm", "-q", "borrado.txt"});
    // The content is unchanged, so git pairs the old and new names as a rename.
    git_ok(dir, {"mv", "viejo nombre.txt", "nuevo nombre «ñ».txt"});
    // A copy is found from a source that changed too.
    write_file(dir / "copia.txt", "contenido que se copia entero\n");
    write_file(dir / "original.txt", "contenido que se copia entero\ny algo más\n");
    git_ok(dir, {"add", "copia.txt", "original.txt"});
    // A link replaces the tracked regular file and is not staged, so the type change appears on
    // the unstaged side.
    std::filesystem::remove(dir / "tipo.txt");
    std::filesystem::create_symlink("original.txt", dir / "tipo.txt");
    write_file(dir / "sin seguir" / "dentro \"comillas\".txt", "x\n");
    // The names from here on need care in JSON: a control character has to be escaped, and the
    // byte 0xff can never be part of valid UTF-8.
    write_file(dir / "control\x1b.txt", "x\n");
    write_file(dir / "malo\xff.txt", "x\n");
}

}  // namespace

TEST(AnswerBytes, StatusWithEveryKind) {
    TempDir dir;
    every_status_kind(dir.path());
    auto st = status::status(opened_repo(dir.path()));
    ASSERT_TRUE(st) << st.error().debug();
    // The fixture really holds what it claims.
    std::set<std::string> kinds;
    // Both sides count, since some kinds occur only among staged entries and others only among
    // unstaged ones.
    for (const auto& f : st->files) {
        if (f.staged) kinds.insert(name_of(*f.staged));
        if (f.unstaged) kinds.insert(name_of(*f.unstaged));
    }
    // Guards the comparison below: if git stopped reporting one of the kinds, the bytes would
    // still match but that kind would no longer be tested.
    EXPECT_EQ(kinds, (std::set<std::string>{"added", "modified", "deleted", "renamed", "copied",
                                            "typeChanged", "untracked", "conflicted"}));
    EXPECT_EQ(st->ahead, 1u);
    EXPECT_EQ(st->behind, 1u);
    EXPECT_EQ(st->state, RepoState::Merging);
    EXPECT_EQ(written(*st), as_document(*st));
    // What "repo.status" writes straight from git's output.
    auto listing = status::listing(opened_repo(dir.path()));
    ASSERT_TRUE(listing);
    // The listing is checked against the document of the status read earlier, so the two routes
    // must agree with each other too. Nothing may change the repository between the two reads.
    EXPECT_EQ(written(*listing), as_document(*st));

    // A branch without commits: the optional members are null.
    TempDir empty;
    init_repo(empty.path());
    auto fresh = status::status(opened_repo(empty.path()));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(written(*fresh), as_document(*fresh));
    EXPECT_EQ(written(*status::listing(opened_repo(empty.path()))), as_document(*fresh));
}

TEST(AnswerBytes, DiffsOfEveryShape) {
    TempDir dir;
    init_repo(dir.path());
    std::string lines;
    // Windows line ends and accents put characters that need escaping, and ones of several bytes,
    // in each of the 60 lines.
    for (int i = 1; i <= 60; ++i) lines += "línea «" + std::to_string(i) + "»\r\n";
    std::string big;
    // Replaces a one-line file, so the diff holds about 120000 added lines, enough to pass the
    // limit that sets truncated.
    for (int i = 0; i < 120000; ++i)
        big += "una línea más del archivo enorme " + std::to_string(i) + "\n";
    commit_files(dir.path(),
                 {{"texto.txt", lines},
                  {"binario.bin", std::string("\0\1\2binario", 10)},
                  {"enorme.txt", "x\n"},
                  {"sin final.txt", "a\nb"}},
                 "base");
    std::string edited = lines;
    edited.replace(edited.find("«3»"), 4, "«tres» \t \"comillas\" \\ \x1b[0m \xff");
    edited += "añadida al final\r\n";
    // Dropping the first line as well gives changes at the top and at the very end, with a long
    // unchanged stretch between them.
    write_file(dir / "texto.txt", edited.substr(edited.find('\n') + 1));
    // The length is given because the text begins with a NUL, where a plain C string would end at
    // once.
    write_file(dir / "binario.bin", std::string("\0\3\4otro", 8));
    write_file(dir / "enorme.txt", big);
    // Neither version ends in a line break, a case git marks with a line of its own in the diff.
    write_file(dir / "sin final.txt", "a\nc");
    // Never committed, so the diff of an untracked file is covered as well.
    write_file(dir / "suelto.txt", "uno\ndos\n");

    auto repo = opened_repo(dir.path());
    for (const char* path :
         {"texto.txt", "binario.bin", "enorme.txt", "sin final.txt", "suelto.txt"}) {
        SCOPED_TRACE(path);
        auto d = diff::file_diff(repo, path, diff::WorkingTree{});
        ASSERT_TRUE(d) << d.error().debug();
        EXPECT_EQ(written(*d), as_document(*d));
        // Makes sure the binary and truncated shapes really occur, as equal bytes alone would not
        // show it.
        if (std::string(path) == "binario.bin") {
            EXPECT_TRUE(d->binary);
        }
        if (std::string(path) == "enorme.txt") {
            EXPECT_TRUE(d->truncated);
        }
    }
}

TEST(AnswerBytes, HistoryPageWithLanes) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "raíz");
    git_ok(dir.path(), {"checkout", "-q", "-b", "lado"});
    commit_files(dir.path(), {{"b.txt", "b\n"}}, "lado «uno»");
    // Starts from main again, so the two side branches are siblings and neither contains the
    // other.
    git_ok(dir.path(), {"checkout", "-q", "-b", "tercera", "main"});
    commit_files(dir.path(), {{"c.txt", "c\n"}}, "tercera \"rama\"\tcon tabulador");
    git_ok(dir.path(), {"checkout", "-q", "main"});
    commit_files(dir.path(), {{"d.txt", "d\n"}}, "principal \\ barra");
    // Merges both branches at once, giving a commit with three parents and so several lanes. Each
    // branch added a different file, so there is no conflict, and --no-edit keeps git from opening
    // an editor.
    git_ok(dir.path(), {"merge", "-q", "--no-edit", "lado", "tercera"});
    git_ok(dir.path(), {"tag", "v1.0"});
    // Grows from the side branch after the merge, so its commit cannot be reached from main and
    // appears only when all branches are listed.
    git_ok(dir.path(), {"checkout", "-q", "-b", "suelta", "lado"});
    commit_files(dir.path(), {{"e.txt", "e\n"}}, "suelta");
    git_ok(dir.path(), {"checkout", "-q", "main"});

    auto repo = opened_repo(dir.path());
    for (bool all : {false, true}) {
        auto commits = history::log(repo, std::nullopt, all, 0, 200);
        ASSERT_TRUE(commits) << commits.error().debug();
        auto rows = history::graph(std::move(*commits));
        // HEAD reaches exactly five commits: the root, one on each of the three branches and the
        // merge. With all branches there is a sixth.
        ASSERT_GE(rows.size(), 5u);
        EXPECT_EQ(written(rows), as_document(rows)) << (all ? "all" : "HEAD");
    }
}
