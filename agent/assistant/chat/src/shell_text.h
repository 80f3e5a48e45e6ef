#pragma once
// A shell command's text read as bash reads it, as far as telling the places
// its words name: simple commands and their words, quotes taken out (`'…'`,
// `"…"`, `$'…'` with its escapes, `$"…"`, `\x`), comments and here-document
// bodies set apart, and the expansions whose value is known applied: `~`,
// `$HOME`, `$PWD`, `~+`, `$(pwd)` and the variables given, also inside
// `${name:-word}`, `${name%pattern}` and their kin. Any other expansion
// leaves the word's place unknown. Nothing here runs or reads anything.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::shell_text {

// What the expansions stand for.
struct Known {
    // "~" and $HOME; empty when not known.
    std::string home;
    // Other variables whose value is known, by name.
    std::map<std::string, std::string> variables;
};

// One word as the shell passes it on.
struct Word {
    // As the command writes it.
    std::string written;
    // Quotes taken out and the known expansions applied. The folder the
    // command stands in (`$PWD`, `~+`, `$(pwd)`) at its start stands as "."
    // so that the word reads as a path relative to it.
    std::string value;
    // The value as a pattern: the characters that came quoted or from an
    // expansion escaped with "\", when `globs`.
    std::string pattern;
    // It holds an unquoted "*", "?" or "[" that the shell matches.
    bool globs = false;
    // It holds an expansion whose value cannot be told: another variable, a
    // command's output, `~name`, arithmetic.
    bool unknown = false;
    // It is the file of a redirection (`> x`, `2>>x`, `< x`).
    bool redirected = false;
};

using Simple = std::vector<Word>;

struct Text {
    // Every simple command the shell runs, those inside `$(…)`, `` `…` `` and
    // `<(…)` too, each after the ones it is written inside.
    std::vector<Simple> commands;
    // The bodies of its here-documents, as written.
    std::vector<std::string> here_documents;
};

// `command` read as bash would read it.
Text read(std::string_view command, const Known& known);

// The characters the body of `$'…'` stands for: `\n`, `\t`, `\xHH`, `\nnn`,
// `\uHHHH`, `\cX` and the other escapes; a NUL ends it.
std::string ansi_c(std::string_view body);

}  // namespace lumvane::assistant::chat::shell_text
