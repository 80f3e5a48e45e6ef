#include "Lumvane/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace lumvane::app {

namespace {

// A settings file that does not parse is kept beside under this suffix before it is replaced.
constexpr const char* kBadSuffix = ".bad";

std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// The file parsed as an object, or none when it is not one.
std::optional<Json> parseObject(const QByteArray& bytes) {
    Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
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

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::defaultPath() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base)) base = QDir(QDir::homePath()).filePath(".config");
    return QDir(base).filePath("Lumvane/settings.json");
}

Json SettingsFile::load() const {
    const auto bytes = readAll(path_);
    if (!bytes) return Json::object();
    if (auto object = parseObject(*bytes)) return std::move(*object);
    if (!corruptReported_) {
        corruptReported_ = true;
        std::fprintf(stderr, "lumvane: %s is not a JSON object; it reads as empty settings\n",
                     qPrintable(path_));
    }
    return Json::object();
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
    Json object = Json::object();
    if (const auto bytes = readAll(path_)) {
        if (auto parsed = parseObject(*bytes)) {
            object = std::move(*parsed);
        } else {
            // Kept for the user to recover by hand; the new file starts empty.
            load();
            const QString bad = path_ + QString::fromLatin1(kBadSuffix);
            QFile::remove(bad);
            if (!QFile::rename(path_, bad)) {
                std::fprintf(stderr, "lumvane: could not keep %s as %s\n", qPrintable(path_),
                             qPrintable(bad));
                return false;
            }
        }
    }
    if (value) {
        object[key] = *value;
    } else {
        object.erase(key);
    }

    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    // Unbuffered, so that a short write shows here rather than being lost at commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace lumvane::app
