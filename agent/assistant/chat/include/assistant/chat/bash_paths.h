#pragma once
// Where the words of a shell command the assistant asks to run lead: a
// protected place makes its prompt a protected one (asked each time, no
// "always"), and a path that leads out of the work tree is named on its card,
// as a file tool's is.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::bash_paths {

struct Reached {
    // A word names a protected place, by any way in.
    bool protected_place = false;
    // Where the words that lead out of the work tree really are (links and
    // ".." followed), each once, in the order they come: a protected place
    // first.
    std::vector<std::string> outside;
    // A word's path passes through /proc (as written or by a link), where it
    // leads wherever the program's shell stands: the engine cannot tell.
    bool through_proc = false;
    // A pattern or braces stood for more names than are read (500).
    bool incomplete = false;
};

// What `command`, started in the work tree `folder`, names. Each argument
// counts, and each redirection's file, an option's value (`--file=x`,
// `-f/x`) and an assignment's, shell text inside a word (`sh -c '…'`), and
// each folder named joined with the last part of the other paths (where
// `cp x/.bashrc ~` writes); quotes are taken out, braces and patterns
// expanded, "~" and "$HOME" stand for `home`, and a relative path is taken
// from the folder and from every folder a `cd` or `pushd` of the command
// goes to. A path counts when it names something that exists, a protected
// place also before it exists; other variables and the program's own name
// count for nothing.
Reached reached(std::string_view command, const std::filesystem::path& folder,
                const std::vector<std::filesystem::path>& protected_places,
                const std::filesystem::path& home);

// The simple commands of `command` (split at the shell's separators) and
// their words as the shell passes them on, quotes taken out, without the
// files of redirections. Shell text inside a word is left in its word.
std::vector<std::vector<std::string>> simple_commands(std::string_view command);

}  // namespace lumvane::assistant::chat::bash_paths
