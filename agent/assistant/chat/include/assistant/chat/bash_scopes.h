#pragma once
// What answering "always" to a shell command of the assistant would allow
// from then on in the chat. A remembered scope is matched by working out the
// scope of each later command and comparing, so the scope a command gets is
// also the whole of what it covers.

#include <optional>
#include <string>
#include <string_view>

namespace lumvane::assistant::chat::bash_scopes {

// The text of the scope `command` gets, which is also what the user is
// shown; nothing when no "always" may be offered for it. Only one plain
// command qualifies (no shell syntax, no assignment, no path to a program),
// led by a known program, after any of the wrappers that only change how it
// runs (`timeout 60`, `nice -n 5`, `flock l`, `stdbuf -oL`…):
// - git's reading forms that stay inside the repository (see
//   `git_commands::reads` and `reads_outside`), run straight: "git <form>",
//   which covers every reading line of that form;
// - a program known never to write or to run anything (ls, cat, grep, find
//   without its acting primaries…) and not told to follow the links it
//   meets (`link_reads`), or a git reading form behind a wrapper: the
//   command line itself, word for word, covering only that line.
// Everything else gets nothing: programs that run the project's own code
// (test runners, build tools, package installers, interpreters of any
// version, containers), any program not known, and any wrapper whose own
// options cannot be read.
std::optional<std::string> covered(std::string_view command);

}  // namespace lumvane::assistant::chat::bash_scopes
