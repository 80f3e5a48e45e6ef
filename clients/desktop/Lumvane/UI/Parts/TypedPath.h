// What is typed into a chooser's field, read against the folder shown: the path it names, the
// look at that path (FolderLook, off the window's thread) and the names that complete it. Qt's
// own field checks and completer look on the window's thread, three looks per key, which held
// the window for seconds on a slow share.
#pragma once

#include "Lumvane/UI/Parts/FolderLook.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QStringListModel;

namespace lumvane::app {

class TypedPath : public QObject {
    Q_OBJECT

  public:
    // `withFiles`: files complete the text too, not only folders.
    TypedPath(bool withFiles, QObject* parent = nullptr);

    // The names that complete the text, for the field's completer.
    QStringListModel* completions() const { return completions_; }

    // Follows the field's text, read against `base` (the folder shown).
    void follow(const QString& typed, const QString& base);

    // The path typed, made absolute ("~" is the home folder); empty when nothing is typed.
    QString path() const;
    // The look at path(), once it is back.
    const std::optional<FolderFinding>& finding() const { return finding_; }

  signals:
    // The look at path() is back.
    void found();
    // Other names complete the text now.
    void completionsChanged();

  private:
    // The folder whose entries complete the typed text, and the text they follow.
    std::pair<QString, QString> completionBase() const;
    void take(const FolderFinding& finding);
    void offerCompletions();

    bool withFiles_;
    FolderLook* look_;
    QStringListModel* completions_;
    QString typed_;
    QString base_;
    std::optional<FolderFinding> finding_;
    // The last folder listed for completions, and the names that complete in it.
    QString listed_;
    QStringList listedNames_;
};

}  // namespace lumvane::app
