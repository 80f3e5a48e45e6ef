#include "apptesting/Descendants.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <optional>

namespace lumvane::app::testing {

namespace {

// The parent's id from /proc/<pid>/stat, or nothing for a process that is gone or a zombie.
std::optional<qint64> liveParentOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    // The name in parentheses may hold spaces; the fields after its last ')' are fixed.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() < 2 || fields[0] == "Z") return std::nullopt;
    return fields[1].toLongLong();
}

}  // namespace

bool killDescendant(qint64 pid) {
    if (pid <= 0) return false;
    // The descriptor holds on to this very process: once the parentage is checked, the signal
    // cannot reach another one that took the id.
    // (Debian 12's glibc header for these two lacks C linkage, so the system calls are made.)
    const int handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (handle < 0) return false;
    const qint64 self = ::getpid();
    bool ours = false;
    if (const auto parent = liveParentOf(pid)) {
        ours = *parent == self;
        if (!ours) {
            const auto grandparent = liveParentOf(*parent);
            ours = grandparent && *grandparent == self;
        }
    }
    const bool sent = ours && ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) == 0;
    ::close(handle);
    return sent;
}

}  // namespace lumvane::app::testing
