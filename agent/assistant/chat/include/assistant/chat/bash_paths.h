#pragma once
// Where the words of a shell command the assistant asks to run lead: a
// protected place makes its prompt a protected one (asked each time, no
// "always"), and a path that leads out of the work tree is named on its card,
// as a file tool's is.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::bash_paths {

struct Reached {
    // A word names a protected place, by any way in.
    bool protected_place = false;
    // Where the words that lead out of the work tree really are (links and
    // ".." followed; through /proc, as far as /proc and the rest as
    // written), each once, in the order they come: protected places first.
    std::vector<std::string> outside;
    // The words whose place cannot be told (another variable, a command's
    // output, `~name`), as written, each once.
    std::vector<std::string> unknown;
    // No "always" may cover the command, whatever it runs: a word's place
    // cannot be told, a path leads into /proc (where the program stands, not
    // the engine), or the folders to look through were too many.
    bool unsure = false;
};

// What a command's expansions stand for: "~" and $HOME, and the
// environment the program runs in, of which $XDG_CONFIG_HOME and
// $XDG_DATA_HOME count (their defaults under the home folder when unset).
struct Surroundings {
    std::filesystem::path home;
    std::map<std::string, std::string> environment;
};

// What `command`, started in the work tree `folder`, names. Each argument
// counts, and each redirection's file, an option's value (`--file=x`,
// `-f/x`) and an assignment's, shell text inside a word (`sh -c '…'`) or a
// here-document, and where files copied or unpacked into a folder land
// (`cp x/.bashrc ~`, `cp -r plantilla/.config ~`, `tar -C ~ -xf a.tar`,
// `unzip -d ~ a.zip`); quotes are taken out as bash does (`$'…'` too),
// braces and patterns expanded, "~", "$HOME", "$PWD", "~+" and `$(pwd)`
// resolved, and a relative path is taken from the folder and from every
// folder a `cd` or `pushd` of the command goes to. A path counts when it
// names something that exists, a protected place also before it exists; a
// folder that holds a protected place counts as one, but for programs that
// only look at names (`ls`, `find` without actions…) and the folder a copy
// or an unpacking writes into, judged by what lands there. Below the
// folders given to a program that follows links (`link_reads`), every link
// that leads out counts. The program's own name counts for nothing.
Reached reached(std::string_view command, const std::filesystem::path& folder,
                const std::vector<std::filesystem::path>& protected_places,
                const Surroundings& surroundings);

// The same, with nothing known of the environment but the home folder.
Reached reached(std::string_view command, const std::filesystem::path& folder,
                const std::vector<std::filesystem::path>& protected_places,
                const std::filesystem::path& home);

// The simple commands of `command` (split at the shell's separators, those
// inside `$(…)` too) and their words as the shell passes them on, quotes
// taken out, without the files of redirections. Shell text inside a word is
// left in its word.
std::vector<std::vector<std::string>> simple_commands(std::string_view command);

}  // namespace lumvane::assistant::chat::bash_paths
