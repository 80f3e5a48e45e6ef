#pragma once
// Shell commands that read through the links they meet: recursive searches
// and listings told to follow every link (`grep -R`, `rg -L`, `find -L`,
// `fd -L`, `ls -LR`, `du -L`, `tree -l`) and `diff`, which compares what the
// links in the folders it is given lead to. The program runs them unasked as
// mere reading, while a repository's links may lead anywhere (the user's
// keys, their settings, `/proc/self/environ`): each turn's settings make the
// program ask the engine about them, and they never get an "always". So do
// `find -exec` and `fd -x`, whose commands open each link they are handed,
// and the copiers and archivers told to copy what links lead to (`cp -L`,
// `tar -h`, `bsdtar -L`, `rsync -L`/`-k`/`-K`/`--copy-unsafe-links`,
// `scp -r`, `7z`, and `zip` unless given `-y`), which the program asks
// about by itself.

#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::link_reads {

// The program's `ask` rules for those commands, whatever the spelling of
// their options: alone or among others (`-Rn`, `-nR`, `-n -R`), long ones
// and their abbreviations, behind the wrappers the program sees through. A
// rule cannot tell an option's letter from one later on the line, so some
// commands that only look like them are asked as well (`grep -n Result`),
// and keep their "always".
std::vector<std::string> ask_rules();

// Whether `program` run with `arguments` (quotes already taken out) follows
// the links it meets below the paths it is given, reading or copying.
bool follows_links(std::string_view program, const std::vector<std::string_view>& arguments);

}  // namespace lumvane::assistant::chat::link_reads
