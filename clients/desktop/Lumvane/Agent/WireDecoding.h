#pragma once

// Decoding of engine results into the app's wire types. One rule set for every type:
// required keys must be present and not null, optional keys absent or null give no value,
// a present value must have the field's JSON type, unknown keys are ignored, strict
// enumerations refuse unknown texts, and the first failure fails the whole result.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <concepts>
#include <optional>
#include <string_view>
#include <utility>

#include "Lumvane/Agent/Json.h"
#include "Lumvane/Agent/Result.h"
#include "Lumvane/Agent/WireRecord.h"

namespace lumvane::app {

struct DecodeError {
    QString path;    // where in the result, e.g. "files[2].staged"
    QString reason;  // what was wrong there

    QString description() const;
    bool operator==(const DecodeError&) const = default;
};

// One step from the result's root to the value being read; the text is built only on failure.
struct WirePath {
    const WirePath* parent = nullptr;
    const char* key = nullptr;  // a member name, or null for a list element / the root
    qsizetype index = -1;       // a list position, or -1

    QString text() const;
};

// Holds the first failure of one decode; later reads see it and stop.
class WireReader {
  public:
    bool failed() const { return error_.has_value(); }
    void fail(const WirePath& at, QString reason);
    const std::optional<DecodeError>& error() const { return error_; }

  private:
    std::optional<DecodeError> error_;
};

// Selects the reader overload for T: texts, booleans, integers, enumerations and lists here;
// records through their WireFields; a type of another shape beside its own definition.
template <class T>
struct Tag {};

QString readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<QString>);
bool readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<bool>);
qint64 readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<qint64>);
// Any JSON number; a whole number such as 1 reads as 1.0.
double readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<double>);
// An object whose values are all texts.
QMap<QString, QString> readWire(WireReader& reader, const Json& value, const WirePath& at,
                                Tag<QMap<QString, QString>>);

// The texts of a strict enumeration, in declaration order; specialised beside each enum.
template <class E>
struct EnumTexts {};

template <class E>
concept WireEnum = requires {
    EnumTexts<E>::cases;
};

// A lenient enumeration also names the case that any other text reads as.
template <class E>
concept LenientWireEnum = WireEnum<E> && requires {
    { EnumTexts<E>::unknown } -> std::convertible_to<E>;
};

template <WireEnum E>
QString enumText(E value) {
    for (const auto& [candidate, text] : EnumTexts<E>::cases) {
        if (candidate == value) return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return {};
}

template <WireEnum E>
std::optional<E> enumFromText(std::string_view text) {
    for (const auto& [candidate, candidateText] : EnumTexts<E>::cases) {
        if (candidateText == text) return candidate;
    }
    return std::nullopt;
}

bool expectType(WireReader& reader, const WirePath& at, bool matches, const char* expected);

template <WireEnum E>
E readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<E>) {
    if (!expectType(reader, at, value.is_string(), "texto")) return E{};
    const auto& text = value.get_ref<const std::string&>();
    if (auto found = enumFromText<E>(text)) return *found;
    if constexpr (LenientWireEnum<E>) {
        return EnumTexts<E>::unknown;
    }
    reader.fail(at, QStringLiteral("valor no admitido «%1»").arg(qText(text)));
    return E{};
}

template <class T>
QList<T> readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<QList<T>>) {
    QList<T> items;
    if (!expectType(reader, at, value.is_array(), "una lista")) return items;
    items.reserve(qsizetype(value.size()));
    for (std::size_t i = 0; i < value.size() && !reader.failed(); ++i) {
        const WirePath element{&at, nullptr, qsizetype(i)};
        items.push_back(readWire(reader, value[i], element, Tag<T>{}));
    }
    return items;
}

// A whole result that may be JSON null.
template <class T>
std::optional<T> readWire(WireReader& reader, const Json& value, const WirePath& at,
                          Tag<std::optional<T>>) {
    if (value.is_null()) return std::nullopt;
    return readWire(reader, value, at, Tag<T>{});
}

// Reads the members of one JSON object; each wire type's reader lists its fields in order.
class FieldReader {
  public:
    FieldReader(WireReader& reader, const Json& value, const WirePath& at);

    template <class T>
    T required(const char* key) {
        const Json* member = find(key);
        const WirePath at{&path_, key, -1};
        if (reader_.failed()) return T{};
        if (member == nullptr) {
            reader_.fail(at, QStringLiteral("falta un valor obligatorio"));
            return T{};
        }
        return readWire(reader_, *member, at, Tag<T>{});
    }

    template <class T>
    std::optional<T> optional(const char* key) {
        const Json* member = find(key);
        if (reader_.failed() || member == nullptr) return std::nullopt;
        const WirePath at{&path_, key, -1};
        T value = readWire(reader_, *member, at, Tag<T>{});
        if (reader_.failed()) return std::nullopt;
        return value;
    }

    // Reads one member under `key`: an optional key for a std::optional, else a required one.
    template <class T>
    void read(const char* key, T& out) {
        out = required<T>(key);
    }

    template <class T>
    void read(const char* key, std::optional<T>& out) {
        out = optional<T>(key);
    }

    // Reads every member of a record from this object, in its list order.
    template <WireRecord T>
    void readFields(T& record) {
        visitFields(record, [this](const char* key, auto& member) { read(key, member); });
    }

  private:
    // The member, or null when it is absent or JSON null.
    const Json* find(const char* key) const;

    WireReader& reader_;
    const Json* object_ = nullptr;
    const WirePath& path_;
};

// Every wire record decodes by its list of members.
template <WireRecord T>
T readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<T>) {
    FieldReader f(reader, value, at);
    T record{};
    f.readFields(record);
    return record;
}

// Decodes one whole result; std::optional<T> accepts JSON null as no value.
template <class T>
Result<T, DecodeError> decodeWire(const Json& value) {
    WireReader reader;
    const WirePath root;
    T decoded = readWire(reader, value, root, Tag<T>{});
    if (reader.failed()) return *reader.error();
    return decoded;
}

}  // namespace lumvane::app
