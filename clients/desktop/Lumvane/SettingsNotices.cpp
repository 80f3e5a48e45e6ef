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
    if (copy) {
        post({title, QStringLiteral("El archivo de ajustes está dañado, así que Lumvane usa los "
                                    "ajustes iniciales. Se guardó una copia del archivo en:\n") +
                         QDir::toNativeSeparators(*copy)});
        return;
    }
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
    const QString trouble =
        why == Unfit::TooLarge
            ? QStringLiteral(
                  "El archivo de ajustes ocupa más de 1 MiB, así que Lumvane usa los "
                  "ajustes iniciales.")
            : QStringLiteral(
                  "El archivo de ajustes no es un archivo normal, así que Lumvane usa "
                  "los ajustes iniciales.");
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

void SettingsNotices::writeFailed(const QString& path) {
    if (writesFailing_) return;
    writesFailing_ = true;
    post({QStringLiteral("No se pudieron guardar los ajustes"),
          QStringLiteral("Los cambios se aplican ahora, pero se perderán al cerrar Lumvane. "
                         "Comprueba que se puede escribir en:\n") +
              QDir::toNativeSeparators(path)});
}

void SettingsNotices::writeSucceeded() {
    writesFailing_ = false;
}

QList<SettingsNotice> SettingsNotices::take() {
    return std::exchange(pending_, {});
}

void SettingsNotices::post(SettingsNotice notice) {
    pending_.append(std::move(notice));
    emit posted();
}

}  // namespace lumvane::app
