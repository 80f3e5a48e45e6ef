/*
 * Keeps the unfinished tail of a byte stream between calls: with "ab" held, the chunk "c\nd"
 * returns "abc", leaves "d" and sets scanned_ to 1, so that byte is not searched again.
 */
#include "Lumvane/Agent/LineBuffer.h"

namespace lumvane::app {

QList<QByteArray> LineBuffer::append(QByteArrayView chunk) {
    buffer_.append(chunk);
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype feed = buffer_.indexOf('\n', scanned_);
    while (feed >= 0) {
        lines.push_back(buffer_.mid(start, feed - start));
        start = feed + 1;
        feed = buffer_.indexOf('\n', start);
    }
    buffer_.remove(0, start);
    scanned_ = buffer_.size();
    return lines;
}

void LineBuffer::clear() {
    buffer_.clear();
    scanned_ = 0;
}

}  // namespace lumvane::app
