// A few paths go to git as pathspecs, many by exact name: for every shape of
// path, both routes leave the same index and working tree, and fail alike.
#include <gtest/gtest.h>

#include <functional>

#include "core/git/discard.h"
#include "core/git/exact_paths.h"
#include "core/git/staging.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/repo_state.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
namespace fs = std::filesystem;

namespace {

enum class Op { Stage, Unstage, Discard };

const char* name_of(Op op) {
    switch (op) {
        case Op::Stage:
            return "stage";
        case Op::Unstage:
            return "unstage";
        case Op::Discard:
            return "discard";
    }
    return "";
}

// Files no case names: enough of them, all changed, to send a request the
// exact route's way. The tracked ones give a discard more than a few
// files to restore, the staged new ones more than a few to drop.
constexpr size_t kFillers = exact::kFewPaths + 1;
// Left out when the two repositories are compared, because only one of them is asked to act on
// these files. Some cases below spell the name out in ":!relleno", so both must change together.
const std::string kFillerFolder = "relleno";

// Kind "m" is committed at the start and edited later; kind "n" is new and staged. filler("m", 0)
// is "relleno/m-0".
std::string filler(const char* kind, size_t i) {
    return kFillerFolder + "/" + kind + "-" + std::to_string(i);
}

void make_executable(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

// The committed start of every case but the one without commits.
void committed_start(const fs::path& r) {
    init_repo(r);
    // Names that git could read as something else: a revision (HEAD), an option (-n), a pattern
    // (a*) or pathspec magic (:(glob)). If "a*" were taken as a pattern it would also catch "ab",
    // which is there to give that away.
    std::vector<std::pair<std::string, std::string>> files = {
        {"mod.txt", "m\n"},      {"del.txt", "d\n"},          {"old.txt", "o\n"},
        {"sub/f.txt", "f\n"},    {"HEAD", "cabeza\n"},        {"carpeta/t.txt", "t\n"},
        {"a*", "estrella\n"},    {"ab", "vecino\n"},          {"-n", "guion\n"},
        {" lead.txt", "lead\n"}, {"línea\nnueva.txt", "l\n"}, {":(glob)*/g.txt", "g\n"},
        {"x.sh", "#!/bin/sh\n"},
    };
    for (size_t i = 0; i < kFillers; ++i) files.emplace_back(filler("m", i), "uno\n");
    commit_files(r, files, "uno");
    // Committed as executable, so that taking the bit away later is a change of mode alone, with
    // the content untouched.
    make_executable(r / "x.sh");
    git_ok(r, {"add", "x.sh"});
    git_ok(r, {"commit", "-q", "-m", "ejecutable"});
}

// Gives both repositories of a case the same extra changes: the tracked fillers edited but not
// staged, the new ones staged. Without commits there are no tracked fillers, so only the new ones
// are made.
void fill(const fs::path& r, bool tracked) {
    std::vector<std::string> add = {"add", "--"};
    for (size_t i = 0; i < kFillers; ++i) {
        if (tracked) write_file(r / filler("m", i), "dos\n");
        write_file(r / filler("n", i), "nuevo\n");
        add.push_back(filler("n", i));
    }
    git_ok(r, add);
}

void stage(const fs::path& r, const std::string& rel, const std::string& content) {
    write_file(r / rel, content);
    git_ok(r, {"add", "--", rel});
}

// Both branches rewrite the only line of mod.txt, so the merge stops with exit code 1 and leaves
// the file unmerged in the index. Since -a commits every tracked change, nothing else may be
// pending when this runs.
void conflict_on_mod(const fs::path& r) {
    git_ok(r, {"checkout", "-q", "-b", "otra"});
    write_file(r / "mod.txt", "otra\n");
    git_ok(r, {"commit", "-q", "-am", "otra"});
    git_ok(r, {"checkout", "-q", "main"});
    write_file(r / "mod.txt", "main\n");
    git_ok(r, {"commit", "-q", "-am", "main"});
    EXPECT_EQ(git(r, {"merge", "--no-edit", "otra"}).exit_code, 1);
}

// Every kind of change at once, on the committed start.
void every_kind(const fs::path& r) {
    write_file(r / "mod.txt", "cambiado\n");
    fs::remove(r / "del.txt");
    write_file(r / "nuevo.txt", "n\n");
    stage(r, "añadido.txt", "a\n");
    // Staged with one content and then edited again, so the commit, the index and the disk hold
    // three different versions.
    stage(r, "HEAD", "otra cabeza\n");
    write_file(r / "HEAD", "y otra más\n");
    write_file(r / "a*", "estrella cambiada\n");
    // Changed but not in kEveryKind: if "a*" were matched as a pattern, this file would be acted
    // on too.
    write_file(r / "ab", "vecino cambiado\n");
    write_file(r / "-n", "guion cambiado\n");
    write_file(r / " lead.txt", "lead cambiado\n");
    write_file(r / "línea\nnueva.txt", "l2\n");
    write_file(r / ":(glob)*/g.txt", "g2\n");
    write_file(r / ":(glob)*/nuevo.txt", "g3\n");
    fs::permissions(r / "x.sh",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    git_ok(r, {"mv", "old.txt", "renombrado.txt"});
    // A tracked file becomes a symbolic link, a change of type and not just of content.
    fs::remove(r / "carpeta/t.txt");
    fs::create_symlink("mod.txt", r / "carpeta/t.txt");
    fs::create_symlink("ab", r / "enlace");
}

// Its paths, each as often as a user may pick it.
const std::vector<std::string> kEveryKind = {
    "mod.txt",
    "del.txt",
    "nuevo.txt",
    "añadido.txt",
    "HEAD",
    "a*",
    "-n",
    " lead.txt",
    "línea\nnueva.txt",
    "x.sh",
    "renombrado.txt",
    "enlace",
    "carpeta/t.txt",
    ":(glob)*/g.txt",
    ":(glob)*/nuevo.txt",
    "mod.txt",
};

std::vector<std::string> plus(std::vector<std::string> paths,
                              const std::vector<std::string>& more) {
    paths.insert(paths.end(), more.begin(), more.end());
    return paths;
}

// One request and the state it meets. arrange runs twice, once for each copy of the repository, so
// it must depend on nothing but the folder it is given. The paths are relative to that folder.
struct Case {
    const char* what;
    Op op;
    std::function<void(const fs::path&)> arrange;
    std::vector<std::string> paths;
    bool unborn = false;
    // Another program holds the index when the request comes.
    bool locked = false;
};

// Makes success and failure comparable as text, so two routes that fail must also give the same
// message.
std::string outcome(Result<Unit> r) {
    return r ? "ok" : r.error().display();
}

std::string run(Op op, const fs::path& r, const std::vector<std::string>& paths) {
    auto repo = opened_repo(r);
    switch (op) {
        case Op::Stage:
            return outcome(staging::add(repo, paths));
        case Op::Unstage:
            return outcome(staging::unstage(repo, paths));
        case Op::Discard: {
            // Discarding takes two steps; a plan that fails is reported in the same form as a
            // failed apply, and nothing is applied.
            auto plan = discard::plan(repo, paths);
            if (!plan) return plan.error().display();
            return outcome(discard::apply(repo, *plan));
        }
    }
    return "";
}

}  // namespace

TEST(PathRoutes, ManyPathsByNameEndAsFewPathsByPathspec) {
    const Case cases[] = {
        {"every kind", Op::Stage, every_kind, kEveryKind},
        {"every kind", Op::Unstage,
         [](const fs::path& r) {
             every_kind(r);
             // Stages every change so that there is something to unstage. The fillers are left
             // out; fill sees to them afterwards.
             git_ok(r, {"add", "-A", "--", ".", ":!relleno"});
         },
         // A rename's former name, and names without a staged change.
         plus(kEveryKind, {"old.txt", "ab", "sub/f.txt", "no-existe.txt"})},
        {"every kind", Op::Discard, every_kind, plus(kEveryKind, {"sub/f.txt", "no-existe.txt"})},
        {"a name that does not exist, among others", Op::Stage, every_kind,
         plus(kEveryKind, {"no-existe.txt"})},
        {"a folder named whole",
         Op::Stage,
         [](const fs::path& r) {
             write_file(r / "carpeta/t.txt", "t2\n");
             write_file(r / "carpeta/nueva/u.txt", "u\n");
         },
         {"carpeta"}},
        {"a folder named whole, with a slash",
         Op::Unstage,
         [](const fs::path& r) {
             stage(r, "carpeta/t.txt", "t2\n");
             stage(r, "carpeta/nueva/u.txt", "u\n");
         },
         {"carpeta/"}},
        {"the whole tree as .", Op::Stage, every_kind, {"."}},
        {"a path spelt with ./",
         Op::Unstage,
         [](const fs::path& r) { stage(r, "mod.txt", "cambiado\n"); },
         {"./mod.txt"}},
        {"a deleted file whose place a folder took",
         Op::Stage,
         [](const fs::path& r) {
             // The index cannot hold both del.txt and del.txt/dentro.txt, so staging the folder
             // has to drop the deleted file's entry. The next case names only the file inside,
             // which needs the same.
             fs::remove(r / "del.txt");
             write_file(r / "del.txt/dentro.txt", "dentro\n");
         },
         {"del.txt"}},
        {"a new file in the folder that took a deleted file's place",
         Op::Stage,
         [](const fs::path& r) {
             fs::remove(r / "del.txt");
             write_file(r / "del.txt/dentro.txt", "dentro\n");
         },
         {"del.txt/dentro.txt"}},
        {"a file where a tracked folder was",
         Op::Stage,
         [](const fs::path& r) {
             // The reverse: sub/f.txt must leave the index before sub can enter it as a file. The
             // next case also names sub/f.txt, whose path now runs through a file.
             fs::remove_all(r / "sub");
             write_file(r / "sub", "ahora un archivo\n");
         },
         {"sub"}},
        {"a file where a tracked folder was, named alone",
         Op::Stage,
         [](const fs::path& r) {
             fs::remove_all(r / "sub");
             write_file(r / "sub", "ahora un archivo\n");
         },
         {"sub", "sub/f.txt"}},
        {"a staged file in place of a staged deletion's folder",
         Op::Unstage,
         [](const fs::path& r) {
             // The last commit has sub/f.txt and the index has sub. To bring the first back, the
             // second has to go.
             git_ok(r, {"rm", "-q", "-r", "sub"});
             stage(r, "sub", "ahora un archivo\n");
         },
         {"sub"}},
        {"a nested repository",
         Op::Stage,
         [](const fs::path& r) {
             // It needs a commit of its own: git records a nested repository by its current commit
             // and cannot add one that has none.
             init_repo(r / "anidado");
             commit_files(r / "anidado", {{"x", "x\n"}}, "x");
         },
         {"anidado/"}},
        {"an ignored file",
         Op::Stage,
         [](const fs::path& r) {
             // git refuses to add an ignored path unless forced, so this compares how the two
             // routes refuse it, alone here and among other paths in the next case.
             stage(r, ".gitignore", "*.log\n");
             write_file(r / "traza.log", "x\n");
         },
         {"traza.log"}},
        {"an ignored file, among others", Op::Stage,
         [](const fs::path& r) {
             every_kind(r);
             stage(r, ".gitignore", "*.log\n");
             write_file(r / "traza.log", "x\n");
         },
         plus(kEveryKind, {"traza.log"})},
        {"a conflicted file",
         Op::Stage,
         [](const fs::path& r) {
             conflict_on_mod(r);
             write_file(r / "mod.txt", "resuelto\n");
         },
         {"mod.txt"}},
        {"a conflicted file", Op::Unstage, conflict_on_mod, {"mod.txt"}},
        {"a conflicted file", Op::Discard, conflict_on_mod, {"mod.txt"}},
        {"a file added with intent",
         Op::Unstage,
         [](const fs::path& r) {
             write_file(r / "intento.txt", "i\n");
             // -N puts the name in the index without its content, an entry that is neither
             // untracked nor fully staged.
             git_ok(r, {"add", "-N", "intento.txt"});
         },
         {"intento.txt"}},
        {"a file whose clean filter fails",
         Op::Stage,
         [](const fs::path& r) {
             // The filter is the command "false", which always fails, and "required" turns that
             // into an error instead of letting the content through unfiltered. The attributes go
             // under .git/info, so the working tree gains no extra file.
             git_ok(r, {"config", "filter.malo.clean", "false"});
             git_ok(r, {"config", "filter.malo.required", "true"});
             write_file(r / ".git/info/attributes", "*.malo filter=malo\n");
             write_file(r / "a.malo", "x\n");
         },
         {"a.malo"}},
        {"a file whose clean filter fails, beside a folder named whole",
         Op::Stage,
         [](const fs::path& r) {
             // One path fails and the other could be staged: whatever becomes of the folder, both
             // routes must leave it the same.
             git_ok(r, {"config", "filter.malo.clean", "false"});
             git_ok(r, {"config", "filter.malo.required", "true"});
             write_file(r / ".git/info/attributes", "*.malo filter=malo\n");
             write_file(r / "a.malo", "x\n");
             write_file(r / "carpeta/t.txt", "t2\n");
         },
         {"carpeta", "a.malo"}},
        {"every kind, the index locked", Op::Stage, every_kind, kEveryKind, false, true},
        {"every kind, the index locked", Op::Unstage,
         [](const fs::path& r) {
             every_kind(r);
             git_ok(r, {"add", "-A", "--", ".", ":!relleno"});
         },
         kEveryKind, false, true},
        {"every kind, the index locked", Op::Discard, every_kind, kEveryKind, false, true},
        {"an empty folder where a deleted file was",
         Op::Discard,
         [](const fs::path& r) {
             fs::remove(r / "del.txt");
             // git does not track empty folders, so this only shows as a deleted file, yet the
             // folder stands where the file has to be restored.
             fs::create_directories(r / "del.txt/vacía");
         },
         {"del.txt"}},
        {"without commits: new, edited after staging, a folder",
         Op::Unstage,
         [](const fs::path& r) {
             // With no commit to go back to, unstaging can only take entries out of the index.
             // e.txt differs between index and disk, and a file called HEAD exists while the HEAD
             // reference leads to no commit.
             stage(r, "n.txt", "n\n");
             stage(r, "e.txt", "a\n");
             write_file(r / "e.txt", "b\n");
             stage(r, "d/x.txt", "x\n");
             stage(r, "HEAD", "h\n");
         },
         {"n.txt", "e.txt", "d", "HEAD"},
         true},
        {"without commits: a name the index lacks",
         Op::Unstage,
         [](const fs::path& r) { stage(r, "n.txt", "n\n"); },
         {"n.txt", "no-existe.txt"},
         true},
    };
    // Both starts are built once and copied for every case, so no case sees what another one
    // changed.
    TempDir starts;
    committed_start(starts / "committed");
    init_repo(starts / "unborn");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.op)) + ", " + c.what);
        TempDir dir;
        const fs::path few = dir / "few", many = dir / "many";
        for (const auto& r : {few, many}) {
            fs::copy(starts / (c.unborn ? "unborn" : "committed"), r,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            c.arrange(r);
            // Comes after arrange, since a conflict case commits with -a and would take the edited
            // fillers along. The lock comes last, because the git add in fill could not write a
            // locked index.
            fill(r, !c.unborn);
            if (c.locked) write_file(r / ".git/index.lock", "");
        }
        // The same request with the fillers added, which takes it over the limit whatever the case
        // asks for. Without commits, two paths still become kFewPaths + 3.
        std::vector<std::string> with_fillers = c.paths;
        for (size_t i = 0; i < kFillers; ++i) {
            if (!c.unborn) with_fillers.push_back(filler("m", i));
            with_fillers.push_back(filler("n", i));
        }
        // Keeps the short request on the pathspec route; otherwise both runs would go the same way
        // and prove nothing. The longest list is kEveryKind's 16 paths plus 4, so kFewPaths must
        // be at least 20.
        ASSERT_LE(c.paths.size(), exact::kFewPaths);
        const std::string few_outcome = run(c.op, few, c.paths);
        EXPECT_EQ(run(c.op, many, with_fillers), few_outcome);
        // The fillers are set aside because they rightly differ: the long request names them,
        // while in the short one they stay as fill left them.
        EXPECT_EQ(index_entries(many, kFillerFolder + "/"),
                  index_entries(few, kFillerFolder + "/"));
        EXPECT_EQ(working_tree(many, kFillerFolder), working_tree(few, kFillerFolder));
    }
}
