// The message being written in a window's chat pane and the files attached to it. One holder
// per window outlives the pane, so a half-written message survives a chat switch and a visit
// to another screen; it is never written to disk.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lumvane::app {

class ChatDraft : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    const QString& text() const { return text_; }
    void setText(const QString& text);

    const QList<QUrl>& attachments() const { return attachments_; }
    // The attachments' file-system paths, in the order they were added.
    QStringList attachmentPaths() const;
    // Appends, in order, each local file URL not attached yet; anything else is skipped.
    void add(const QList<QUrl>& urls);
    void remove(const QUrl& url);

    // Empties the draft and hands back the text and the attachments it held.
    std::pair<QString, QList<QUrl>> take();
    // After a failed send: what was sent comes back first, followed by what was typed or
    // attached meanwhile (a blank line between the texts, no attachment twice).
    void restore(const QString& sentText, const QList<QUrl>& sentAttachments);

  signals:
    void textChanged();
    void attachmentsChanged();

  private:
    void setAttachments(const QList<QUrl>& attachments);

    QString text_;
    QList<QUrl> attachments_;
};

}  // namespace lumvane::app
