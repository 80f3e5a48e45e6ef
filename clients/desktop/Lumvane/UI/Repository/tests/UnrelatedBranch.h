#pragma once

// A branch with no commit in common with main and every commit newer than main's: the first
// page of the history of every branch lists only that branch.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "apptesting/Sandbox.h"

namespace lumvane::app::testing {

// Adds `count` empty commits "t1" … "tN" on `branch` in one fast-import run.
inline void addUnrelatedBranch(const Sandbox& sandbox, const QString& root, const QString& branch,
                               int count) {
    const qint64 newest = QDateTime::currentSecsSinceEpoch() + 3600;
    QByteArray stream;
    for (int i = 1; i <= count; ++i) {
        const QByteArray message = "t" + QByteArray::number(i);
        stream += "commit refs/heads/" + branch.toUtf8() + "\ncommitter Ana <ana@example.com> " +
                  QByteArray::number(newest + i) + " +0000\ndata " +
                  QByteArray::number(message.size()) + "\n" + message + "\n\n";
    }
    const QString file = sandbox.folder("streams") + "/" + branch + ".stream";
    sandbox.writeFile(file, stream);
    sandbox.git(root, {"-c", "alias.importa=!git fast-import --quiet < '" + file + "'", "importa"});
}

}  // namespace lumvane::app::testing
