#pragma once
// Shell commands that read through the links they meet: recursive searches
// and listings told to follow every link (`grep -R`, `rg -L`, `find -L`,
// `fd -L`, `ls -LR`, `du -L`, `tree -l`) and `diff`, which compares what the
// links in the folders it is given lead to. The program runs them unasked as
// mere reading, while a repository's links may lead anywhere (the user's
// keys, their settings, `/proc/self/environ`): the engine's gate asks about
// them, and they never get an "always".

#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::link_reads {

// Whether `program` run with `arguments` (quotes already taken out) follows
// the links it meets below the paths it is given.
bool follows_links(std::string_view program, const std::vector<std::string_view>& arguments);

}  // namespace lumvane::assistant::chat::link_reads
