// What the app asks of the desktop: a folder chosen by the user, and an address opened by the
// desktop's own handler. Tests hand in their own, so they choose the folder and see what
// would have been opened.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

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

    // The app's modal chooser, QDesktopServices, and the file manager on the session bus.
    static PlatformServices system();
};

// The app's folder chooser (FolderChooser), run modally; the chosen folder's path, none when
// cancelled.
std::optional<QString> runFolderDialog(QWidget* parent, const FolderRequest& request);

// The same chooser, set to choose several files and folders at once, `message` as its title
// and label; the chosen items, empty when cancelled.
QList<QUrl> runItemsDialog(QWidget* parent, const QString& message);

}  // namespace lumvane::app
