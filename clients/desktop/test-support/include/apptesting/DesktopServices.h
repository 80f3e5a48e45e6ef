#pragma once

// Desktop services for widget tests: nothing reaches the real desktop, and what the widgets
// asked of it can be read back.

#include <QList>
#include <QStringList>
#include <QUrl>

#include "Lumvane/UI/Parts/PlatformServices.h"

namespace lumvane::app::testing {

// Folder choosers are cancelled, addresses count as opened, reveals do nothing.
inline PlatformServices noServices() {
    PlatformServices services;
    services.pickFolder = [](QWidget*, const FolderRequest&) { return std::nullopt; };
    services.openUrl = [](const QUrl&) { return true; };
    services.revealFolder = [](const QString&) {};
    services.revealItem = [](const QString&) {};
    services.pickItems = [](QWidget*, const QString&) { return QList<QUrl>(); };
    services.bringToFront = [](QWidget*) {};
    services.copyText = [](const QString&) {};
    return services;
}

// As noServices(), but the attachment picker chooses `items` each time, and keeps its message.
inline PlatformServices choosingItems(const QList<QUrl>& items, QString* message = nullptr) {
    PlatformServices services = noServices();
    services.pickItems = [items, message](QWidget*, const QString& asked) {
        if (message) *message = asked;
        return items;
    };
    return services;
}

// What the widgets asked of the desktop.
struct Recorded {
    QStringList revealed;
    int picked = 0;
    QList<QUrl> opened;
    int broughtToFront = 0;
    QStringList copied;
};

// As noServices(), but counting the folder choosers and keeping the revealed paths.
inline PlatformServices recordingServices(Recorded& recorded) {
    PlatformServices services = noServices();
    services.pickFolder = [&recorded](QWidget*, const FolderRequest&) {
        ++recorded.picked;
        return std::nullopt;
    };
    services.revealFolder = [&recorded](const QString& path) { recorded.revealed << path; };
    services.revealItem = [&recorded](const QString& path) { recorded.revealed << path; };
    services.openUrl = [&recorded](const QUrl& url) {
        recorded.opened << url;
        return true;
    };
    services.bringToFront = [&recorded](QWidget*) { ++recorded.broughtToFront; };
    services.copyText = [&recorded](const QString& text) { recorded.copied << text; };
    return services;
}

}  // namespace lumvane::app::testing
