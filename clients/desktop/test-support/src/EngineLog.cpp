/*
 * Turns the text log written by the recording agent into messages a test can question. Reading
 * sorts each line into either a JSON-RPC message with its time and direction, or a note about an
 * engine start or process id. The queries then filter those messages by direction, method and id.
 * A log is a snapshot: lines appended after the read show up only in a new one.
 */
#include "apptesting/EngineLog.h"

#include <QFile>
#include <chrono>

namespace lumvane::app::testing {

namespace {

// A missing key, or a message that is no object, gives one shared null, so callers can test the
// type straight away. A value that is found lives only as long as the object it came from.
const Json& member(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

}  // namespace

qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString LoggedMessage::method() const {
    const Json& value = member(message, "method");
    return value.is_string() ? qText(value.get<std::string>()) : QString();
}

// Only text ids are seen: a message with the number 7 as its id reads as having none.
QString LoggedMessage::id() const {
    const Json& value = member(message, "id");
    return value.is_string() ? qText(value.get<std::string>()) : QString();
}

const Json& LoggedMessage::params() const {
    return member(message, "params");
}

EngineLog EngineLog::read(const QString& path) {
    EngineLog log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return log;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype first = line.indexOf(' ');
        // In "120 > {}" the first space is at 3, the direction at 4 and the JSON starts at 6.
        // Shorter lines, such as the empty piece after the last newline, are skipped.
        if (first < 0 || line.size() < first + 3) continue;
        const qint64 at = line.left(first).toLongLong();
        const char direction = line.at(first + 1);
        const QByteArray rest = line.mid(first + 3);
        if (direction == '#') {
            if (rest.startsWith("start ")) {
                const Json arguments = Json::parse(rest.mid(6).toStdString(), nullptr, false);
                QStringList texts;
                if (arguments.is_array()) {
                    for (const Json& argument : arguments)
                        texts.append(qText(argument.get<std::string>()));
                }
                log.engineArguments_.append(texts);
            } else if (rest.startsWith("pid ")) {
                log.enginePids_.append(rest.mid(4).toLongLong());
            }
            continue;
        }
        LoggedMessage message;
        message.atMs = at;
        message.toEngine = direction == '>';
        // Parsing without exceptions turns a broken line into a value that is no object, so it
        // stays in the list with an empty method and id.
        message.message = Json::parse(rest.toStdString(), nullptr, false);
        log.messages_.append(std::move(message));
    }
    return log;
}

QList<LoggedMessage> EngineLog::requests(const std::optional<QString>& method) const {
    QList<LoggedMessage> out;
    for (const LoggedMessage& message : messages_) {
        if (!message.toEngine || message.method().isEmpty()) continue;
        if (method && message.method() != *method) continue;
        out.append(message);
    }
    return out;
}

QStringList EngineLog::methods() const {
    QStringList out;
    for (const LoggedMessage& message : requests()) out.append(message.method());
    return out;
}

std::optional<Json> EngineLog::answerTo(const QString& id) const {
    for (const LoggedMessage& message : messages_) {
        // The engine's own requests can carry ids too, so only a message without a method counts
        // as the answer.
        if (!message.toEngine && message.id() == id && message.method().isEmpty())
            return message.message;
    }
    return std::nullopt;
}

}  // namespace lumvane::app::testing
