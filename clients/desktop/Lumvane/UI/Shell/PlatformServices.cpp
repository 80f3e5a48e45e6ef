/*
 * Supplies the desktop actions the interface needs as a set of replaceable functions: choosing a
 * folder, opening a URL, revealing files and raising a window. system() fills the set with the
 * real ones.
 */
#include "Lumvane/UI/Shell/PlatformServices.h"

#include "Lumvane/UI/Shell/Reveal.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QWidget>

namespace lumvane::app {

void configureFolderDialog(QFileDialog& dialog, const FolderRequest& request) {
    // Qt requires this option before other dialog properties are changed, so it stays first.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A read-only model offers no "new folder".
    dialog.setOption(QFileDialog::ReadOnly, !request.allowCreate);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(request.message);
    dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dialog.setLabelText(QFileDialog::LookIn, request.message);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.startDirectory.isEmpty()) dialog.setDirectory(request.startDirectory);
}

// Blocks until the dialog closes. Cancelling and accepting without a selection both give nullopt,
// so callers have one case to handle.
std::optional<QString> runFolderDialog(QWidget* parent, const FolderRequest& request) {
    QFileDialog dialog(parent);
    configureFolderDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

PlatformServices PlatformServices::system() {
    PlatformServices services;
    services.pickFolder = runFolderDialog;
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Takes openUrl as it is now, so that must be assigned first. The lambdas below each capture a
    // copy of reveal, because this local ends with the function while the services live on.
    const Reveal reveal(QDBusConnection::sessionBus(), services.openUrl);
    services.revealFolder = [reveal](const QString& path) { reveal.showFolder(path); };
    services.revealItem = [reveal](const QString& path) { reveal.showItem(path); };
    services.revealItems = [reveal](const QStringList& paths) { reveal.showItems(paths); };
    services.bringToFront = [](QWidget* window) {
        if (!window) return;
        window->raise();
        window->activateWindow();
    };
    return services;
}

}  // namespace lumvane::app
