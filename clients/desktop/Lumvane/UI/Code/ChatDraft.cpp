/*
 * Keeps the text and attachments of an unsent message; every change passes through setText or
 * setAttachments, which stay quiet on an equal value, so a signal means that something really
 * changed.
 */
#include "Lumvane/UI/Code/ChatDraft.h"

namespace lumvane::app {

void ChatDraft::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
}

QStringList ChatDraft::attachmentPaths() const {
    QStringList paths;
    for (const QUrl& url : attachments_) paths << url.toLocalFile();
    return paths;
}

void ChatDraft::setAttachments(const QList<QUrl>& attachments) {
    if (attachments == attachments_) return;
    attachments_ = attachments;
    emit attachmentsChanged();
}

void ChatDraft::add(const QList<QUrl>& urls) {
    QList<QUrl> next = attachments_;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !next.contains(url)) next << url;
    setAttachments(next);
}

void ChatDraft::remove(const QUrl& url) {
    QList<QUrl> next = attachments_;
    next.removeAll(url);
    setAttachments(next);
}

// The copy must come first: the two setters empty the members and emit at once.
std::pair<QString, QList<QUrl>> ChatDraft::take() {
    std::pair<QString, QList<QUrl>> taken{text_, attachments_};
    setText(QString());
    setAttachments({});
    return taken;
}

// With "a" sent and "b" typed since, the text becomes "a", a blank line, "b"; sent [x] and held
// [x, y] merge to [x, y].
void ChatDraft::restore(const QString& sentText, const QList<QUrl>& sentAttachments) {
    if (text_.isEmpty())
        setText(sentText);
    else
        setText(sentText + QStringLiteral("\n\n") + text_);
    QList<QUrl> next = sentAttachments;
    for (const QUrl& url : attachments_)
        if (!next.contains(url)) next << url;
    setAttachments(next);
}

}  // namespace lumvane::app
