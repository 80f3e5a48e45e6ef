#pragma once
// UTF-8 text helpers shared by every layer.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::base {

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
std::string lossy_utf8_path(const std::filesystem::path& p);
bool is_valid_utf8(std::string_view bytes);

// Unicode white space trimmed at both ends (ASCII and the Unicode spaces).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// The Unicode line breaks: LF, VT, FF, CR, NEL, LS and PS.
bool is_line_break(char32_t c);

// The scalars for which `trimmed` holds cut from both ends; an invalid
// sequence stops the cut.
std::string_view trim_if(std::string_view s, bool (*trimmed)(char32_t));

// Number of Unicode scalar values of valid UTF-8, counted in place.
size_t count_scalars(std::string_view s);

// Unicode normalisation form C (canonical composition); invalid UTF-8 is
// replaced by U+FFFD first.
std::string nfc(std::string_view s);

// Full Unicode lower-casing (locale independent).
std::string to_lower(std::string_view s);

// Lines split on "\n"; a "\r" before the "\n" is dropped. A trailing empty
// piece after the last "\n" is not a line.
std::vector<std::string_view> split_lines(std::string_view s);

// Every piece between "\n"s, a "\r" kept and a trailing empty piece
// included: an empty text is one empty piece.
std::vector<std::string_view> split_at_newlines(std::string_view s);

// Outside text (a remote's or a hook's words) made fit to show as it is:
// invalid UTF-8 replaced by U+FFFD; each line as a terminal leaves it, only
// what follows its last carriage return (git's progress rewrites its line);
// colour and cursor sequences ("ESC [ … m") dropped; and every character
// but tab, line feed, letters, marks, numbers, punctuation, symbols and
// spaces replaced by U+FFFD: the controls (C0, DEL, C1), the format
// characters (bidirectional controls, zero-width ones, the byte-order mark),
// the line and paragraph separators, private-use and unassigned characters.
// So none reorders a line, breaks it where no line feed stands, or hides
// unseen in it.
std::string displayable(std::string_view bytes);

// Replaces every "{}" in order with the given arguments.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace lumvane::base
