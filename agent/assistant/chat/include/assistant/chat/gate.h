#pragma once
// The engine's look at every tool call of the assistant before the program
// acts on it. The program runs many calls without asking anyone (the
// commands it takes for mere reading, in every mode; reads, and in some
// modes edits), judging by its own lists, which do not read an option's
// value, a link's target or a list of names given on the input. The engine
// registers a hook that hands it each call first: one that may lead out of
// the chat's work tree is asked, on the engine's own card; any other is left
// to the program's own handling.

#include <filesystem>
#include <string_view>
#include <vector>

#include "assistant/cli/json.h"

namespace lumvane::assistant::chat::gate {

// Where a chat's calls are judged from.
struct Place {
    std::filesystem::path folder;  // the chat's work tree, where the program stands
    std::vector<std::filesystem::path> protected_places;
    std::filesystem::path home;
    // The program's folder (`~/.claude`) and the folders its temporary files
    // go under (`/tmp`, `$TMPDIR`): what it keeps there for the session at
    // hand (its plans, the session's records and memory, the output of its
    // commands run in the background) counts as inside.
    std::filesystem::path program_folder;
    std::vector<std::filesystem::path> temp_roots;
};

// Whether the shell command `command`, run from `place.folder`, must be
// asked (`own`: more folders where a path counts as inside): a word of it (an option's value too)
// leads out of the work tree or into a protected place, through a link or /proc as well; it holds
// an expansion whose value the engine cannot tell (`$X`, `$(…)`, `` `…` ``,
// `~name`); a program in it takes the names it reads from its input or from
// a file (`xargs`, `--files0-from`); or a program follows the links it
// meets below a folder (`link_reads`), `diff` given anything but two files.
bool command_asks(std::string_view command, const Place& place,
                  const std::vector<std::filesystem::path>& own = {});

// Whether the call a PreToolUse hook's input describes (`tool_name`,
// `tool_input`, `cwd`, `session_id`, `transcript_path`) must be asked: a
// shell command (Bash, Monitor) as above, or from anywhere but the chat's
// folder; a file tool's path that names a protected place, whose place
// cannot be told (/proc), or that leads out of the work tree but for the
// program's own folders of this session.
bool asks(const lumvane::assistant::cli::Json& hook_input, const Place& place);

}  // namespace lumvane::assistant::chat::gate
