#pragma once
// What a shell command asked for by the assistant does to Git, read from its
// text alone. Both the chat state's Git warning and the allow-always scopes
// rely on it, so that a command which changes the repository is never
// approved without the user seeing it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::git_commands {

// Whether `command` may write to Git. Somewhere in it:
// - a git word (`git`, a path ending in "/git", also spelt with escapes or
//   `$'…'`) runs a subcommand that is not one of the known reading forms
//   (see `reads`), or that git's `-c`, `--config-env` or an assignment
//   anywhere before it reconfigures (`GIT_PAGER=…`, `PAGER=…`, any variable
//   but the few that only change how text is shown: LANG, LC_*, TZ…);
// - or a word names a path inside a `.git` folder (`rm .git/index`,
//   `>.git/hooks/x`).
// The text is read as a whole, so a git run inside `sh -c '…'`, `$(…)` or a
// script written on the spot counts as well.
bool writes(std::string_view command);

// Whether `git <subcommand> <words…>` only reads: the subcommand is one of
// the reading forms (status, log, show, diff, blame, grep, ls-files,
// rev-parse, `branch` and `tag` listing, `remote` listing and `show`,
// `config` reading…) and every option is one of that form's own, also when
// written as a prefix of a long option, as git accepts.
bool reads(std::string_view subcommand, const std::vector<std::string_view>& words);

// Whether a reading form `git <subcommand> <words…>` reads files outside
// the repository: a file it is told to read instead of its own (`diff
// --no-index`, `config --file` or `--blob`, `blame --contents` or
// `--ignore-revs-file`, `grep -f`, `ls-files --exclude-from`), or a word
// that names a path outside the work tree (absolute, or with a ".."
// component), which `git diff` compares outside git.
bool reads_outside(std::string_view subcommand, const std::vector<std::string_view>& words);

// Whether `command` runs a `git config` that may read or change git's
// global or system configuration, a protected place: a reading line with no
// file of its own (`--local`, `--worktree`, `--file`, `--blob`), the newer
// `git config get` and `list` likewise, and any `git config` that names
// `--global`, `--system` or `--includes` (through which a local file may
// pull in any other), and any `git var`, which reads them all to tell its
// values (`-l` lists every one). Read from the whole text, as `writes`
// reads it.
bool user_config(std::string_view command);

// The words of a `git config` run (see `user_config`).
bool config_reaches_user_files(const std::vector<std::string_view>& words);

// The one file a `git config` reading line is kept to, as its option:
// "--local" or "--worktree"; nothing when it may read any other, its
// includes among them.
std::optional<std::string_view> config_file(const std::vector<std::string_view>& words);

// Where each git run of `command` is pointed, relative to the folder the
// command starts in and as written: "." for that folder, else the folder of
// a `cd` or `pushd` before it in the same text joined with git's own `-C`,
// and the values of its `--git-dir` and `--work-tree`. Empty when the
// command runs no git.
std::vector<std::string> run_folders(std::string_view command);

// The long options (without dashes) that the reading form of `subcommand`
// takes by prefix, as git's own option parser does; empty for the others.
std::vector<std::string_view> own_options(std::string_view subcommand);

}  // namespace lumvane::assistant::chat::git_commands
