/*
 * Starts the slow folder server as a child process and waits until its mount shows in the kernel's
 * table. Where that cannot be had, unavailable_ keeps the reason for the caller. The destructor
 * ends the server and makes sure that no mount stays behind.
 */
#include "apptesting/SlowFolder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace lumvane::app::testing {

namespace {

constexpr std::chrono::seconds kMountWait{10};

// Mount points as /proc/self/mountinfo writes them: octal escapes for space, tab, newline and
// backslash.
QByteArray escapedMountPoint(const QString& path) {
    QByteArray escaped;
    for (const char c : QFile::encodeName(path)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            // A space is 32, which is 40 in octal, so it becomes \040; a tab is 9 and becomes
            // \011. The padding to three digits is needed for the texts to match.
            escaped += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

SlowFolder::SlowFolder(const QString& backing, const QString& mountPoint,
                       std::chrono::milliseconds delay)
    : mountPoint_(mountPoint) {
#ifndef LUMVANE_SLOW_FOLDER_PROGRAM
    unavailable_ = QStringLiteral("built without libfuse3");
    Q_UNUSED(backing);
    Q_UNUSED(delay);
#else
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
        unavailable_ = QStringLiteral("no /dev/fuse on this machine");
        return;
    }
    QDir().mkpath(mountPoint_);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // The last argument is this process's own id, so only its looks at the folder are delayed,
    // while the programs it starts go through at once.
    server_.start(
        QStringLiteral(LUMVANE_SLOW_FOLDER_PROGRAM),
        {backing, mountPoint_, QString::number(delay.count()), QString::number(::getpid())});
    QElapsedTimer waited;
    waited.start();
    // The server stays in the foreground, so its ending cannot signal success; the mount table is
    // asked every 10 ms instead, for up to kMountWait.
    while (!mounted()) {
        if (server_.state() == QProcess::NotRunning ||
            waited.elapsed() > std::chrono::milliseconds(kMountWait).count()) {
            unavailable_ = QStringLiteral("FUSE cannot mount here: ") +
                           QString::fromLocal8Bit(server_.readAll()).trimmed();
            server_.kill();
            server_.waitForFinished();
            return;
        }
        QThread::msleep(10);
    }
#endif
}

SlowFolder::~SlowFolder() {
    if (server_.state() == QProcess::NotRunning) return;
    // The server unmounts on SIGTERM; a mount it leaves behind is detached, so that removing
    // the sandbox never walks into it.
    server_.terminate();
    if (!server_.waitForFinished(int(std::chrono::milliseconds(kMountWait).count()))) {
        server_.kill();
        server_.waitForFinished();
    }
    if (mounted()) ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

// Reads the table rather than looking into the folder, since a look from this process would itself
// be delayed. The texts are compared exactly, so the mount point has to be an absolute path
// without symbolic links.
bool SlowFolder::mounted() const {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    const QByteArray wanted = escapedMountPoint(mountPoint_);
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The fifth field is the mount point. Splitting at spaces works because spaces inside a
        // path are escaped.
        if (fields.size() > 4 && fields[4] == wanted) return true;
    }
    return false;
}

}  // namespace lumvane::app::testing
