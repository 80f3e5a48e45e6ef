// The commit messages being written, one per repository, kept while the window lives so that
// leaving the changes screen (to fix the identity, say) loses no typing. Never written to disk.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace lumvane::app {

class CommitDrafts : public QObject {
    Q_OBJECT

  public:
    explicit CommitDrafts(QObject* parent = nullptr) : QObject(parent) {}

    // The draft of that repository; empty when none was written.
    QString text(const QString& repositoryId) const { return drafts_.value(repositoryId); }
    void setText(const QString& repositoryId, const QString& text);

  private:
    QHash<QString, QString> drafts_;
};

}  // namespace lumvane::app
