#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace lumvane::app {

// Cuts the engine's output into lines at line feeds, however the bytes arrive.
class LineBuffer {
  public:
    // Adds a chunk and returns the complete lines it finished, without their line feeds.
    QList<QByteArray> append(QByteArrayView chunk);
    void clear();

  private:
    QByteArray buffer_;
    qsizetype scanned_ = 0;  // leading bytes of buffer_ known to hold no line feed
};

}  // namespace lumvane::app
