/*
 * Binds the application's platform services to the real desktop: the app's own chooser, Qt's URL
 * opener and clipboard, and the reveal calls over the session bus. Callers receive them as
 * replaceable functions in one struct.
 */
#include "Lumvane/UI/Parts/PlatformServices.h"

#include "Lumvane/UI/Parts/FolderChooser.h"
#include "Lumvane/UI/Parts/Reveal.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QWidget>

namespace lumvane::app {

std::optional<QString> runFolderDialog(QWidget* parent, const FolderRequest& request) {
    // exec() runs its own event loop until the dialog ends, so the chooser can live on the stack;
    // its choice is copied out before it goes.
    FolderChooser chooser(parent, request);
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    return chooser.choice();
}

QList<QUrl> runItemsDialog(QWidget* parent, const QString& message) {
    FolderChooser chooser(parent, {message, QStringLiteral("Abrir"), false, {}}, Choosing::Items);
    if (chooser.exec() != QDialog::Accepted) return {};
    QList<QUrl> urls;
    // fromLocalFile takes the path literally, so a "#" or "?" in a name stays part of the path.
    for (const QString& path : chooser.chosenItems()) urls << QUrl::fromLocalFile(path);
    return urls;
}

PlatformServices PlatformServices::system() {
    PlatformServices services;
    services.pickFolder = runFolderDialog;
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Built from openUrl, so that has to be assigned first. The three functions below each capture
    // a copy, which lets them outlive this call.
    const Reveal reveal(QDBusConnection::sessionBus(), services.openUrl);
    services.revealFolder = [reveal](const QString& path) { reveal.showFolder(path); };
    services.revealItem = [reveal](const QString& path) { reveal.showItem(path); };
    services.revealItems = [reveal](const QStringList& paths) { reveal.showItems(paths); };
    services.pickItems = runItemsDialog;
    services.bringToFront = [](QWidget* window) {
        // Having no window to raise is allowed and does nothing.
        if (!window) return;
        window->raise();
        window->activateWindow();
    };
    services.copyText = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    return services;
}

}  // namespace lumvane::app
