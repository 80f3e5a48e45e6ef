/*
 * Finds out by trying whether this machine allows what a test needs: a real mount, or a run of a
 * given program. A test can then skip itself with a reason.
 */
#include "testing/mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cctype>

#include "base/supervised_run.h"

#include "testing/temp_dir.h"

namespace lumvane::testing {

bool mounting_permitted() {
    if (::geteuid() != 0) return false;
    TempDir dir;
    // Being root is not enough, since a container may still refuse mounts; a tiny tmpfs settles
    // it.
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    (void)::umount2(dir.path().c_str(), MNT_DETACH);
    return true;
}

std::optional<std::string> why_not_run(const std::string& program, std::vector<std::string> args) {
    lumvane::base::Supervision s;
    s.spawn.program = program;
    s.spawn.args = std::move(args);
    s.time_limit = std::chrono::seconds(60);
    auto run = lumvane::base::run_supervised(std::move(s));
    if (!run) return run.error();
    // Nothing is returned on success. Otherwise the reason is the program's error output without
    // trailing space, or a fixed text if it printed none.
    if (run->end == lumvane::base::RunEnd::Exited && run->status.code == 0) return std::nullopt;
    std::string why = std::move(run->err);
    while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back()))) why.pop_back();
    return why.empty() ? std::string("it ends in failure") : why;
}

}  // namespace lumvane::testing
