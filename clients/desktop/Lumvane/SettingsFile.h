#pragma once

// The app's settings: one JSON object in $XDG_CONFIG_HOME/Lumvane/settings.json (else
// ~/.config/Lumvane/settings.json), its keys and JSON types as the app names them.
//
// Nothing is cached: every read parses the file and every write reads, changes and replaces
// it atomically, so several holders of the same file never undo each other's writes.
//
// A file that cannot be read (not JSON, not an object, nested too deep) reads as empty; its
// bytes are first kept in a copy beside it ("settings.json.bad", for the user alone to read),
// and a write replaces it only once that copy exists. A link to such a file is moved to that
// name instead: what it names is never copied. Only a regular file of at most kMaxBytes is
// read, never waiting: any other (a FIFO, a device, a link to one, a huge file) reads as empty
// too and is moved, unread, to that same name. A file that cannot be opened (a folder, a link
// to itself, no permission) reads as empty and is left as it is. The file is written compactly,
// and never larger than kMaxBytes. Troubles go to the notices, for a window to say.

#include <sys/types.h>
#include <QString>

#include <optional>
#include <utility>

#include "Lumvane/Agent/Json.h"
#include "Lumvane/SettingsNotices.h"

namespace lumvane::app {

// One typed read: no value at all, a value of another JSON type, or the value.
template <class T>
struct SettingValue {
    enum class State { Absent, OtherType, Present };

    State state = State::Absent;
    T value{};

    bool absent() const { return state == State::Absent; }
    bool present() const { return state == State::Present; }
    std::optional<T> get() const { return present() ? std::optional<T>(value) : std::nullopt; }
};

class SettingsFile {
  public:
    // The file of the current environment.
    SettingsFile();
    explicit SettingsFile(QString path, SettingsNotices& notices = SettingsNotices::shared());

    // Deeper nesting makes a file unreadable: no setting needs it, and writing such a value
    // back would take a stack frame per level.
    static constexpr int kMaxNesting = 64;
    // A settings file is a few hundred bytes; a larger one is neither read nor written.
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    static QString defaultPath();
    const QString& path() const { return path_; }

    SettingValue<bool> readBool(const char* key) const;
    SettingValue<QString> readText(const char* key) const;
    // Any JSON number.
    SettingValue<double> readNumber(const char* key) const;
    bool contains(const char* key) const;

    // Each write answers whether the file now holds it; a failed write leaves the file as it
    // was and is reported.
    bool write(const char* key, bool value);
    bool write(const char* key, const QString& value);
    bool write(const char* key, double value);
    bool remove(const char* key);

  private:
    // The stored object; a missing, unopenable or corrupt file reads as empty.
    Json load() const;
    bool change(const char* key, const std::optional<Json>& value);
    // Keeps the bytes of a corrupt file beside it; false when no copy holds them.
    bool keepCopy(const QByteArray& bytes) const;
    // Moves a file that is not to be read (`entry`, as it was found) beside it, under the
    // copy's name; false when it is still in place.
    bool setAside(SettingsNotices::Unfit why,
                  const std::optional<std::pair<dev_t, ino_t>>& entry) const;

    QString path_;
    SettingsNotices* notices_;
    mutable bool corruptReported_ = false;
};

}  // namespace lumvane::app
