#include "Lumvane/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace lumvane::app {

namespace {

// A settings file that cannot be read is kept beside under this suffix.
constexpr const char* kBadSuffix = ".bad";

// What reading a file found. A settings file is a few hundred bytes: only a regular file of at
// most SettingsFile::kMaxBytes is read, so that a FIFO, a device or a huge file in its place
// neither blocks the app nor fills its memory.
struct Read {
    enum class Outcome { Missing, Read, Unopenable, NotAFile, TooLarge };
    Outcome outcome = Outcome::Missing;
    QByteArray bytes;
    // The entry itself (a link, not what it names), to tell later that it is still the same.
    std::optional<std::pair<dev_t, ino_t>> entry;
    // The entry is a link: what it names was read.
    bool link = false;
};

// Closes the descriptor it holds when it goes.
struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { ::close(fd); }
    const int fd;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One look at the entry; none when it was replaced while it was looked at.
std::optional<Read> readOnce(const QByteArray& name) {
    using Outcome = Read::Outcome;
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return Read{errno == ENOENT || errno == ENOTDIR ? Outcome::Missing : Outcome::Unopenable,
                    {},
                    std::nullopt,
                    false};
    const std::pair identity{entry.st_dev, entry.st_ino};
    const bool link = S_ISLNK(entry.st_mode);
    struct stat target = entry;
    // A link that names nothing is no file yet, as a missing one.
    if (link && ::stat(name.constData(), &target) != 0)
        return Read{errno == ENOENT ? Outcome::Missing : Outcome::Unopenable, {}, identity, link};
    auto judged = [&](const struct stat& file) -> std::optional<Outcome> {
        if (S_ISDIR(file.st_mode)) return Outcome::Unopenable;
        if (!S_ISREG(file.st_mode)) return Outcome::NotAFile;
        if (file.st_size > SettingsFile::kMaxBytes) return Outcome::TooLarge;
        return std::nullopt;
    };
    if (const auto outcome = judged(target)) return Read{*outcome, {}, identity, link};
    // Without blocking, should the entry have become a FIFO since it was looked at; a file that
    // was no link is opened only as long as it is none. What was opened must be what was looked
    // at.
    const int fd = ::open(name.constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (!link && errno == ELOOP) return std::nullopt;
        return Read{Outcome::Unopenable, {}, identity, link};
    }
    const Descriptor opened{fd};
    struct stat file {};
    if (::fstat(fd, &file) != 0) return Read{Outcome::Unopenable, {}, identity, link};
    if (!sameFile(file, target)) return std::nullopt;
    // At most one byte past the limit: a file that grew since is refused, never read whole.
    QByteArray bytes(qsizetype(file.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled <= SettingsFile::kMaxBytes) {
        if (filled == bytes.size())
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, SettingsFile::kMaxBytes + 1));
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Read{Outcome::Unopenable, {}, identity, link};
        if (got == 0) break;
        filled += got;
    }
    // Read through a link: only while the link is still the one looked at.
    struct stat after {};
    if (link && (::lstat(name.constData(), &after) != 0 || !sameFile(after, entry)))
        return std::nullopt;
    if (filled > SettingsFile::kMaxBytes) return Read{Outcome::TooLarge, {}, identity, link};
    bytes.truncate(filled);
    return Read{Outcome::Read, std::move(bytes), identity, link};
}

Read readSmall(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // An entry replaced while it is read is looked at again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (std::optional<Read> read = readOnce(name)) return std::move(*read);
    return {Read::Outcome::Unopenable, {}, std::nullopt, false};
}

// Whether `path` is already a copy of `bytes` that the user alone can read: a regular file of
// this user's, not a link, open to no one else.
bool keptPrivately(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const Descriptor opened{fd};
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid() ||
        (file.st_mode & 077) != 0 || file.st_size != bytes.size())
        return false;
    QByteArray held(bytes.size() + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < held.size()) {
        const ssize_t got = ::read(fd, held.data() + filled, size_t(held.size() - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += got;
    }
    return filled == bytes.size() && held.left(filled) == bytes;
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
        // Not a regular file, or larger than kMaxBytes: never read, set aside whole.
        Unfit,
    };
    Kind kind = Kind::Missing;
    Json object = Json::object();
    QByteArray bytes;
    SettingsNotices::Unfit unfit = SettingsNotices::Unfit::NotAFile;
    std::optional<std::pair<dev_t, ino_t>> entry;
};

Contents readContents(const QString& path) {
    Read read = readSmall(path);
    switch (read.outcome) {
        case Read::Outcome::Missing:
            return {};
        case Read::Outcome::Unopenable:
            return {Contents::Kind::Unopenable, Json::object(), {}, {}, std::nullopt};
        case Read::Outcome::NotAFile:
        case Read::Outcome::TooLarge:
            return {Contents::Kind::Unfit,
                    Json::object(),
                    {},
                    read.outcome == Read::Outcome::TooLarge ? SettingsNotices::Unfit::TooLarge
                                                            : SettingsNotices::Unfit::NotAFile,
                    read.entry};
        case Read::Outcome::Read:
            break;
    }
    bool corrupt = nestedDeeperThan(read.bytes, SettingsFile::kMaxNesting);
    Json parsed;
    if (!corrupt) {
        parsed = Json::parse(read.bytes.begin(), read.bytes.end(), nullptr, false);
        corrupt = parsed.is_discarded() || !parsed.is_object();
    }
    // What a link names may be any file of the user's (a key, /proc/self/environ): the link is
    // set aside, and what it names is never copied.
    if (corrupt && read.link)
        return {
            Contents::Kind::Unfit, Json::object(), {}, SettingsNotices::Unfit::Damaged, read.entry};
    if (corrupt)
        return {Contents::Kind::Corrupt, Json::object(), std::move(read.bytes), {}, std::nullopt};
    return {Contents::Kind::Settings, std::move(parsed), {}, {}, std::nullopt};
}

// The file's text: compact, so that a file that was read is never written back larger than
// the same settings need.
QByteArray settingsText(const Json& object) {
    return QByteArray::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace) +
                                     "\n");
}

// `privately`: readable and writable by the user alone, whatever the file held before.
bool writeAtomically(const QString& path, const QByteArray& bytes, bool privately = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered, so that a short write shows here rather than being lost at commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (privately && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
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
    if (contents.kind == Contents::Kind::Unfit) setAside(contents.unfit, contents.entry);
    if (contents.kind == Contents::Kind::Unopenable) {
        if (!corruptReported_) {
            corruptReported_ = true;
            std::fprintf(stderr, "lumvane: %s cannot be opened; it reads as empty settings\n",
                         qPrintable(path_));
        }
        notices_->unopenable(path_);
    }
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
    if (keptPrivately(copy, bytes)) return true;
    // The copy is a file of its own: a link or a FIFO under its name (one set aside before)
    // goes first, so that the copy is never written through it.
    const QByteArray copyName = QFile::encodeName(copy);
    struct stat held {};
    if (::lstat(copyName.constData(), &held) == 0 && !S_ISREG(held.st_mode) &&
        !S_ISDIR(held.st_mode))
        ::unlink(copyName.constData());
    // The user's bytes, which may be anything of theirs: for the user alone to read.
    if (!writeAtomically(copy, bytes, true)) {
        std::fprintf(stderr, "lumvane: could not keep %s as %s\n", qPrintable(path_),
                     qPrintable(copy));
        notices_->unreadable(path_, std::nullopt);
        return false;
    }
    notices_->unreadable(path_, copy);
    return true;
}

bool SettingsFile::setAside(SettingsNotices::Unfit why,
                            const std::optional<std::pair<dev_t, ino_t>>& entry) const {
    const QString aside = path_ + QString::fromLatin1(kBadSuffix);
    const QByteArray name = QFile::encodeName(path_);
    // Moved, never copied: its bytes are not read. A link moves, not what it names. An entry
    // that another holder replaced meanwhile is not this one: it is left to the next read.
    struct stat now {};
    if (::lstat(name.constData(), &now) != 0 || !entry ||
        *entry != std::pair{now.st_dev, now.st_ino})
        return false;
    const char* trouble = why == SettingsNotices::Unfit::Damaged
                              ? "is a link to what is not a JSON object"
                              : "is not a regular file of at most 1 MiB";
    if (std::rename(name.constData(), QFile::encodeName(aside).constData()) != 0) {
        if (!corruptReported_) {
            corruptReported_ = true;
            std::fprintf(stderr,
                         "lumvane: %s %s; it reads as empty settings and could not be moved to "
                         "%s\n",
                         qPrintable(path_), trouble, qPrintable(aside));
        }
        notices_->setAside(path_, why, std::nullopt);
        return false;
    }
    std::fprintf(stderr, "lumvane: %s %s; moved to %s\n", qPrintable(path_), trouble,
                 qPrintable(aside));
    notices_->setAside(path_, why, aside);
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
    if (value) {
        contents.object[key] = *value;
    } else {
        contents.object.erase(key);
    }
    // A file larger than the app reads back is never written: the next start would set it
    // aside with every setting in it.
    const QByteArray text = settingsText(contents.object);
    if (text.size() > kMaxBytes) {
        notices_->writeFailed(path_, SettingsNotices::WriteTrouble::TooLarge);
        return false;
    }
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
        case Contents::Kind::Unfit:
            // Replaced only once it is set aside.
            writable = setAside(contents.unfit, contents.entry);
            break;
    }
    if (!writable || !writeAtomically(path_, text)) {
        notices_->writeFailed(path_, SettingsNotices::WriteTrouble::NotWritten);
        return false;
    }
    notices_->writeSucceeded();
    return true;
}

}  // namespace lumvane::app
