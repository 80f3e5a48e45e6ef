#pragma once
// Handing git thousands of paths by exact name. The porcelain commands (add,
// reset, checkout, rm) read paths as pathspecs and match every file against
// every pathspec: 40,000 paths take minutes. The index commands (update-index,
// checkout-index) take names from their standard input and look each one up.
// A path that names a folder, or is not spelt as git spells names, still means
// what a pathspec means: those few keep going through the porcelain command.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core::exact {

// Up to this many paths, one porcelain run with pathspecs is as quick as the
// exact route's reads, and it is the route for a single file.
inline constexpr size_t kFewPaths = 64;

// Spelt as git lists a file: relative, no empty, "." or ".." part, no
// trailing "/".
bool plain_name(std::string_view path);

// The path as git's object names ("rev:path") need it: its empty and "."
// parts dropped, so "dir//x", "dir/./x" and "./dir/x" are all "dir/x" (and
// "dir/." is "dir"). The path has been checked already: it holds no "..".
std::string normal_form(std::string_view path);

// Every folder above one of the given names (which must outlive it). A path
// that is such a folder means everything in it, which only a pathspec spells.
class Folders {
  public:
    void add_parents_of(std::string_view name);
    bool holds_something(std::string_view path) const;

  private:
    std::unordered_set<std::string_view> folders_;
};

// The names, each followed by a NUL: what "-z --stdin" reads.
std::string nul_list(const std::vector<std::string>& names);

// A failed run's error as if `verb` had failed: the porcelain command whose
// work the run does, which is what the user asked for.
Error as_verb(const Repo& repo, std::string_view verb, Error error);

// `git` with `args` reading `input`; a failure reads as one of `verb`.
Result<Output> run_as(const Repo& repo, std::string_view verb, const std::vector<std::string>& args,
                      std::string input = {});

// Many paths leave the index: each file of the index by name
// ("update-index --force-remove"), and a folder or a name spelt otherwise
// through "git rm" with `rm_args`, which reads it as a pathspec. A plain name
// the index lacks goes to "git rm" too when `absent_to_rm` (so git says it
// matches nothing), else it is skipped. Failures read as "rm"'s.
Result<Unit> remove_from_index(const Repo& repo, const std::vector<std::string>& rm_args,
                               const std::vector<std::string>& paths, bool absent_to_rm);

// `args`, the paths from standard input, then `rev` and "--": a file named
// like the revision ("HEAD") is never read as it.
Result<Output> run_on_paths_at(const Repo& repo, std::vector<std::string> args,
                               const std::string& rev, const std::vector<std::string>& paths);

}  // namespace lumvane::core::exact
