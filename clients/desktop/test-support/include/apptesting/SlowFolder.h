#pragma once

// A folder that answers slowly, as a network share far away does: a FUSE mount of another
// folder whose every look from this test process waits a set time first. Other processes (the
// engine and its git) go through at once. Unmounted when it goes; make it after the sandbox
// that holds it, so it goes first.
//
//     testing::SlowFolder slow(sandbox.folder("disco"), sandbox.root() + "/red", 2s);
//     if (!slow.unavailable().isEmpty()) GTEST_SKIP() << slow.unavailable().toStdString();

#include <QProcess>
#include <QString>
#include <chrono>

namespace lumvane::app::testing {

// A look slow enough that one made on the thread under test cannot hide among a loaded
// machine's ordinary delays: a stall of half of it means a look was made there.
inline constexpr std::chrono::milliseconds kSlowLook{1500};
inline constexpr std::chrono::milliseconds kLookStall = kSlowLook / 2;

class SlowFolder {
  public:
    // Mounts `backing` at `mountPoint` (made if needed).
    SlowFolder(const QString& backing, const QString& mountPoint, std::chrono::milliseconds delay);
    ~SlowFolder();
    SlowFolder(const SlowFolder&) = delete;
    SlowFolder& operator=(const SlowFolder&) = delete;

    // Why the folder could not be mounted here (no /dev/fuse, no right to mount); empty once
    // it is.
    QString unavailable() const { return unavailable_; }
    QString path() const { return mountPoint_; }

  private:
    bool mounted() const;

    QString mountPoint_;
    QProcess server_;
    QString unavailable_;
};

}  // namespace lumvane::app::testing
