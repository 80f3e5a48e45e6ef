#pragma once
// Shell commands that read through the links they meet: recursive searches
// and listings told to follow every link (`grep -R`, `rg -L`, `find -L`,
// `fd -L`, `ls -LR`, `du -L`, `tree -l`) and `diff`, which compares what the
// links in the folders it is given lead to. The program runs them unasked as
// mere reading, while a repository's links may lead anywhere (the user's
// keys, their settings, `/proc/self/environ`): the engine's gate asks about
// them, and they never get an "always". So do `find -exec` and `fd -x`,
// whose commands open each link they are handed, and the copiers and
// archivers told to copy what links lead to (`cp -L`, `tar -h`, `bsdtar -L`,
// `rsync -L`/`-k`/`-K`/`--copy-unsafe-links`, `scp -r`, `7z`, and `zip`
// unless given `-y`).

#include <string_view>
#include <vector>

namespace lumvane::assistant::chat::link_reads {

// Whether `program` run with `arguments` (quotes already taken out) follows
// the links it meets below the paths it is given, reading or copying.
bool follows_links(std::string_view program, const std::vector<std::string_view>& arguments);

}  // namespace lumvane::assistant::chat::link_reads
