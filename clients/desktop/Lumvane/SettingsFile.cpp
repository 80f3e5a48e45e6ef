#include "Lumvane/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace lumvane::app {

namespace {

// A settings file that cannot be read is kept beside under this suffix.
constexpr const char* kBadSuffix = ".bad";

std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// Whether arrays and objects nest deeper than `limit` anywhere (strings skipped), without
// parsing: the answer comes before any value is built.
bool nestedDeeperThan(const QByteArray& bytes, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// What the file holds now.
struct Contents {
    enum class Kind {
        Missing,
        Settings,
        // Not JSON, not an object, or nested too deep: kept in a copy before it is replaced.
        Corrupt,
        // There, but not to be opened (a folder in its place, no permission): left alone.
        Unopenable,
    };
    Kind kind = Kind::Missing;
    Json object = Json::object();
    QByteArray bytes;
};

Contents readContents(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return {};
    const auto bytes = info.isDir() ? std::nullopt : readAll(path);
    if (!bytes) return {Contents::Kind::Unopenable, Json::object(), {}};
    if (nestedDeeperThan(*bytes, SettingsFile::kMaxNesting))
        return {Contents::Kind::Corrupt, Json::object(), *bytes};
    Json parsed = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return {Contents::Kind::Corrupt, Json::object(), *bytes};
    return {Contents::Kind::Settings, std::move(parsed), {}};
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered, so that a short write shows here rather than being lost at commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

template <class T>
SettingValue<T> typed(const Json& object, const char* key, bool (Json::*isType)() const) {
    auto it = object.find(key);
    if (it == object.end()) return {};
    if (!((*it).*isType)()) return {SettingValue<T>::State::OtherType, T{}};
    return {SettingValue<T>::State::Present, it->template get<T>()};
}

}  // namespace

SettingsFile::SettingsFile() : SettingsFile(defaultPath()) {}

SettingsFile::SettingsFile(QString path, SettingsNotices& notices)
    : path_(std::move(path)), notices_(&notices) {}

QString SettingsFile::defaultPath() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base)) base = QDir(QDir::homePath()).filePath(".config");
    return QDir(base).filePath("Lumvane/settings.json");
}

Json SettingsFile::load() const {
    Contents contents = readContents(path_);
    if (contents.kind == Contents::Kind::Settings) return std::move(contents.object);
    if (contents.kind != Contents::Kind::Corrupt) return Json::object();
    if (!corruptReported_) {
        corruptReported_ = true;
        std::fprintf(stderr, "lumvane: %s is not a JSON object; it reads as empty settings\n",
                     qPrintable(path_));
    }
    keepCopy(contents.bytes);
    return Json::object();
}

bool SettingsFile::keepCopy(const QByteArray& bytes) const {
    const QString copy = path_ + QString::fromLatin1(kBadSuffix);
    // Already kept (and said): every read of the same file finds it.
    if (readAll(copy) == bytes) return true;
    if (!writeAtomically(copy, bytes)) {
        std::fprintf(stderr, "lumvane: could not keep %s as %s\n", qPrintable(path_),
                     qPrintable(copy));
        notices_->unreadable(path_, std::nullopt);
        return false;
    }
    notices_->unreadable(path_, copy);
    return true;
}

SettingValue<bool> SettingsFile::readBool(const char* key) const {
    return typed<bool>(load(), key, &Json::is_boolean);
}

SettingValue<QString> SettingsFile::readText(const char* key) const {
    const Json object = load();
    auto it = object.find(key);
    if (it == object.end()) return {};
    if (!it->is_string()) return {SettingValue<QString>::State::OtherType, {}};
    return {SettingValue<QString>::State::Present, qText(it->get_ref<const std::string&>())};
}

SettingValue<double> SettingsFile::readNumber(const char* key) const {
    return typed<double>(load(), key, &Json::is_number);
}

bool SettingsFile::contains(const char* key) const {
    return load().contains(key);
}

bool SettingsFile::write(const char* key, bool value) {
    return change(key, Json(value));
}

bool SettingsFile::write(const char* key, const QString& value) {
    return change(key, jsonText(value));
}

bool SettingsFile::write(const char* key, double value) {
    return change(key, Json(value));
}

bool SettingsFile::remove(const char* key) {
    return change(key, std::nullopt);
}

bool SettingsFile::change(const char* key, const std::optional<Json>& value) {
    Contents contents = readContents(path_);
    bool writable = true;
    switch (contents.kind) {
        case Contents::Kind::Missing:
        case Contents::Kind::Settings:
            break;
        case Contents::Kind::Corrupt:
            // The user's bytes are replaced only once a copy holds them.
            load();
            writable = keepCopy(contents.bytes);
            break;
        case Contents::Kind::Unopenable:
            // What cannot be read is never written over.
            writable = false;
            break;
    }
    if (value) {
        contents.object[key] = *value;
    } else {
        contents.object.erase(key);
    }
    if (!writable || !replace(contents.object)) {
        notices_->writeFailed(path_);
        return false;
    }
    notices_->writeSucceeded();
    return true;
}

bool SettingsFile::replace(const Json& object) {
    const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return writeAtomically(path_, QByteArray::fromStdString(text));
}

}  // namespace lumvane::app
