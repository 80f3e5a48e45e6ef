// What the app asks of the desktop: a folder chosen by the user, and an address opened by the
// desktop's own handler. Tests hand in their own, so they choose the folder and see what
// would have been opened.
#pragma once

#include "Lumvane/UI/Parts/FolderLook.h"

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QLineEdit;
class QPushButton;
class QStringListModel;
class QWidget;

namespace lumvane::app {

// How a folder chooser is shown.
struct FolderRequest {
    QString message;
    QString acceptLabel;
    bool allowCreate = false;
    QString startDirectory;  // empty: the chooser's own choice
};

struct PlatformServices {
    // The chosen folder's path; none when the user cancels.
    std::function<std::optional<QString>(QWidget* parent, const FolderRequest& request)> pickFolder;
    // Hands an address to the desktop (a folder to its file manager, a link to the browser).
    std::function<bool(const QUrl& url)> openUrl;
    // Shows a folder in the file manager, or a file selected in its folder; never opens a file.
    std::function<void(const QString& path)> revealFolder;
    std::function<void(const QString& path)> revealItem;
    std::function<void(const QStringList& paths)> revealItems;
    // Files and folders chosen together, several at once; empty when the user cancels.
    std::function<QList<QUrl>(QWidget* parent, const QString& message)> pickItems;
    // Brings the window to the front (after the browser had it); tests record it, since a
    // virtual X server activates nothing reliably.
    std::function<void(QWidget* window)> bringToFront;
    // Puts plain text on the clipboard in place of what it held.
    std::function<void(const QString& text)> copyText;

    // The modal folder chooser of the app, QDesktopServices, and the file manager on the
    // session bus.
    static PlatformServices system();
};

// Qt's own (non-native) file dialog, set to choose one folder as the request says.
void configureFolderDialog(QFileDialog& dialog, const FolderRequest& request);

// That dialog with its name field kept as typed: what the field names is the choice. (Left to
// itself, Qt selects the list rows a typed path passes through, "/" and "tmp" for "/tmp/x", and
// once the field is not focused writes them back into it, quoted: a garbled field whose choice
// is "/".) When the request allows new folders, a typed folder that does not exist yet is
// chosen as it is, for the caller to make.
//
// The typed path is looked at on a thread of the dialog's own (FolderLook): whether it is a
// folder, which enables the accept button, and the folders that complete it. Qt's own checks
// and completer of the field look on the window's thread, three looks per key, which held the
// window for seconds on a slow share. Accepting a typed path waits for its look.
class FolderDialog : public QFileDialog {
    Q_OBJECT

  public:
    FolderDialog(QWidget* parent, const FolderRequest& request);

    // The one folder chosen once accepted; none before, or when the dialog held several.
    std::optional<QString> choice() const;

    void accept() override;

  private:
    QString typedPath() const;
    // The folder whose folders complete the typed text, and the text they follow.
    std::pair<QString, QString> completionBase(const QString& typed) const;
    QPushButton* acceptButton() const;
    void followTyping();
    void take(const FolderFinding& finding);
    void offerCompletions();

    bool allowCreate_;
    QLineEdit* field_ = nullptr;
    FolderLook* look_ = nullptr;
    QStringListModel* completions_ = nullptr;
    // The look at the path typed now, once it is back.
    std::optional<FolderFinding> finding_;
    bool acceptWhenFound_ = false;
    // The last folder listed for completions, and its folders.
    QString listed_;
    QStringList listedFolders_;
    std::optional<QString> chosen_;
};

// Runs that dialog modally; the chosen folder's path, none when cancelled.
std::optional<QString> runFolderDialog(QWidget* parent, const FolderRequest& request);

// Qt's own file dialog, set to choose several files and folders at once, `message` as its
// title and label; the chosen items, empty when cancelled.
QList<QUrl> runItemsDialog(QWidget* parent, const QString& message);

}  // namespace lumvane::app
