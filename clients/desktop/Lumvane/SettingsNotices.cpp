/*
 * Turns troubles with reading or writing the settings file into Spanish notices and queues them
 * until a window takes them. The reporting methods go through post(), which adds to pending_ and
 * then emits posted(); take() hands the whole queue over. Two memories hold back repeats:
 * leftAlone_ keeps the paths already said to be left in place, and writesFailing_ marks a run of
 * failed writes until writeSucceeded() ends it. Nothing here touches the file itself.
 */
#include "Lumvane/SettingsNotices.h"

#include <QDir>

namespace lumvane::app {

SettingsNotices& SettingsNotices::shared() {
    // Lives for the whole process, like the settings file it speaks for.
    static auto* instance = new SettingsNotices;
    return *instance;
}

void SettingsNotices::unreadable(const QString& path, const std::optional<QString>& copy) {
    const QString title = QStringLiteral("No se pudieron leer los ajustes");
    // A notice about a copy is posted on each call and does not put the path in leftAlone_.
    if (copy) {
        post({title, QStringLiteral("El archivo de ajustes está dañado, así que Lumvane usa los "
                                    "ajustes iniciales. Se guardó una copia del archivo en:\n") +
                         QDir::toNativeSeparators(*copy)});
        return;
    }
    // The set is shared with setAside() and unopenable(): once one of them has said that this path
    // is left as it is, the others stay silent about it too. No path is ever taken out again.
    if (leftAlone_.contains(path)) return;
    leftAlone_.insert(path);
    post({title, QStringLiteral("El archivo de ajustes está dañado, así que Lumvane usa los "
                                "ajustes iniciales. No se pudo hacer una copia, así que el archivo "
                                "se deja como está:\n") +
                     QDir::toNativeSeparators(path)});
}

void SettingsNotices::setAside(const QString& path, Unfit why,
                               const std::optional<QString>& aside) {
    const QString title = QStringLiteral("No se pudieron leer los ajustes");
    QString trouble;
    // A new Unfit value needs its own case: without one, trouble stays empty and the notice starts
    // in the middle of a sentence.
    switch (why) {
        case Unfit::TooLarge:
            trouble = QStringLiteral(
                "El archivo de ajustes ocupa más de 1 MiB, así que Lumvane usa los ajustes "
                "iniciales.");
            break;
        case Unfit::NotAFile:
            trouble = QStringLiteral(
                "El archivo de ajustes no es un archivo normal, así que Lumvane usa los ajustes "
                "iniciales.");
            break;
        case Unfit::Damaged:
            trouble = QStringLiteral(
                "El archivo de ajustes es un enlace a un archivo que no contiene ajustes, así que "
                "Lumvane usa los ajustes iniciales y no toca el archivo al que apunta.");
            break;
    }
    if (aside) {
        post({title,
              trouble + QStringLiteral(" Se apartó a:\n") + QDir::toNativeSeparators(*aside)});
        return;
    }
    if (leftAlone_.contains(path)) return;
    leftAlone_.insert(path);
    post({title, trouble + QStringLiteral(" No se pudo apartar, así que se deja como está:\n") +
                     QDir::toNativeSeparators(path)});
}

void SettingsNotices::unopenable(const QString& path) {
    if (leftAlone_.contains(path)) return;
    leftAlone_.insert(path);
    post({QStringLiteral("No se pudieron leer los ajustes"),
          QStringLiteral("No se pudo abrir el archivo de ajustes, así que Lumvane usa los ajustes "
                         "iniciales y deja el archivo como está:\n") +
              QDir::toNativeSeparators(path)});
}

void SettingsNotices::writeFailed(const QString& path, WriteTrouble why) {
    // One flag serves all paths and both reasons, so the first failure of a run is the one told.
    // Three failures in a row post one notice; after a success, the next failure posts again.
    if (writesFailing_) return;
    writesFailing_ = true;
    const QString title = QStringLiteral("No se pudieron guardar los ajustes");
    if (why == WriteTrouble::TooLarge) {
        post({title, QStringLiteral("Los ajustes ocuparían más de 1 MiB, más de lo que Lumvane "
                                    "puede leer, así que no se guardan: los cambios se aplican "
                                    "ahora, pero se perderán al cerrar Lumvane. El archivo sigue "
                                    "como estaba:\n") +
                         QDir::toNativeSeparators(path)});
        return;
    }
    post({title, QStringLiteral("Los cambios se aplican ahora, pero se perderán al cerrar "
                                "Lumvane. Comprueba que se puede escribir en:\n") +
                     QDir::toNativeSeparators(path)});
}

void SettingsNotices::writeSucceeded() {
    writesFailing_ = false;
}

QList<SettingsNotice> SettingsNotices::take() {
    // The queue is emptied before the caller sees the list, so a notice posted while these are
    // being shown waits for the next take().
    return std::exchange(pending_, {});
}

void SettingsNotices::post(SettingsNotice notice) {
    // Queued before the signal, so a slot that runs at once and calls take() already finds it.
    pending_.append(std::move(notice));
    emit posted();
}

}  // namespace lumvane::app
