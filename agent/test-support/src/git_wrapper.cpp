/*
 * Writes shell scripts that take the place of git in a test and end by running the system git with
 * the same arguments, so its output and exit code reach the caller. One runs extra shell text
 * before a clone, the other logs each call; hold_clone_until makes such shell text.
 */
#include "testing/git_wrapper.h"

#include "testing/system_git.h"
#include "testing/temp_dir.h"

namespace lumvane::testing {

namespace fs = std::filesystem;

fs::path write_git_wrapper(const fs::path& dir, const std::string& on_clone) {
    fs::path script = dir / "git-wrapper.sh";
    // The first loop finds the subcommand, passing over each -c and its value. For "-c a=b clone
    // URL DIR", sub becomes clone and dest the last argument, DIR, which on_clone can use as
    // $dest.
    write_file(script,
               "#!/bin/sh\n"
               "sub=''\n"
               "skip=0\n"
               "for a in \"$@\"; do\n"
               "  if [ \"$skip\" = 1 ]; then skip=0; continue; fi\n"
               "  if [ \"$a\" = -c ]; then skip=1; continue; fi\n"
               "  sub=\"$a\"; break\n"
               "done\n"
               "if [ \"$sub\" = clone ]; then\n"
               "  for a in \"$@\"; do dest=\"$a\"; done\n" +
                   on_clone +
                   "\n"
                   "fi\n"
                   "exec '" +
                   system_git_path().string() + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
    return script;
}

fs::path write_logging_git(const fs::path& dir, const fs::path& log) {
    fs::path script = dir / "git-log.sh";
    write_file(script, "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexec '" +
                           system_git_path().string() + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
    return script;
}

// Prints a progress line to standard error, then checks for the gate file every 0.05 seconds.
// Without that file the clone never goes on.
std::string hold_clone_until(const fs::path& gate) {
    return "echo 'Receiving objects:  10% (1/10)' >&2\n"
           "while [ ! -e '" +
           gate.string() + "' ]; do sleep 0.05; done";
}

}  // namespace lumvane::testing
