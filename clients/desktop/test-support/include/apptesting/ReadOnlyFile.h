#pragma once

// Makes a file that no write of this process can change, for as long as it lives: read-only
// by its mode, and, for a user who writes such files anyway (root), immutable as well
// (`chattr +i`, where the file system allows it). Everything is put back at the end.

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumvane::app::testing {

class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(QString path) : path_(std::move(path)) {
        ::chmod(path_.toUtf8().constData(), 0444);
        if (::access(path_.toUtf8().constData(), W_OK) != 0) {
            made_ = true;
            return;
        }
        immutable_ = chattr(QStringLiteral("+i"));
        made_ = immutable_;
    }
    ~ReadOnlyFile() {
        if (immutable_) chattr(QStringLiteral("-i"));
        ::chmod(path_.toUtf8().constData(), 0644);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False when this user and file system leave no way to keep the file from being written.
    bool made() const { return made_; }

  private:
    bool chattr(const QString& flag) const {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QStringLiteral("chattr"), {flag, path_});
        return run.waitForFinished() && run.exitStatus() == QProcess::NormalExit &&
               run.exitCode() == 0;
    }

    QString path_;
    bool immutable_ = false;
    bool made_ = false;
};

}  // namespace lumvane::app::testing
