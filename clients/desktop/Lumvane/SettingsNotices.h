#pragma once

// What went wrong with the settings file, kept until a window says it. Each trouble is said
// once: an unreadable file when its copy is made or it is set aside, a file that cannot be
// opened when it is first read, failed writes once per run of failures.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace lumvane::app {

struct SettingsNotice {
    QString title;
    QString text;

    bool operator==(const SettingsNotice&) const = default;
};

class SettingsNotices : public QObject {
    Q_OBJECT

  public:
    SettingsNotices() = default;

    // The one every holder of the settings file reports to by default: they share the file, so
    // they share what is said about it (the text scale and the appearance keep holders of
    // their own).
    static SettingsNotices& shared();

    // The file could not be read; `copy` is where its bytes were kept, none when no copy
    // could be made (the file is then left as it is).
    void unreadable(const QString& path, const std::optional<QString>& copy);
    // Why a file was set aside: not a regular file, too large, or a link to what is not
    // settings.
    enum class Unfit { NotAFile, TooLarge, Damaged };
    // The file was not read; `aside` is where it was moved, none when it could not be moved
    // (it is then left as it is).
    void setAside(const QString& path, Unfit why, const std::optional<QString>& aside);
    // The file could not be opened (a folder, a link to itself, no permission): it is left as
    // it is.
    void unopenable(const QString& path);
    // A write was refused: the settings would be larger than the app reads back.
    enum class WriteTrouble { NotWritten, TooLarge };
    void writeFailed(const QString& path, WriteTrouble why = WriteTrouble::NotWritten);
    void writeSucceeded();

    // The notices not said yet, oldest first; taking them empties the list.
    QList<SettingsNotice> take();
    bool hasPending() const { return !pending_.isEmpty(); }

  signals:
    void posted();

  private:
    void post(SettingsNotice notice);

    QList<SettingsNotice> pending_;
    // Files already said to be left as they are: every read would say it again.
    QSet<QString> leftAlone_;
    bool writesFailing_ = false;
};

}  // namespace lumvane::app
