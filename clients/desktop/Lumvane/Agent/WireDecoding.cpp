/*
 * Turns parsed JSON into plain values and keeps one error for the whole decode. The readers check
 * the JSON type through `expectType`, which records a mismatch in the shared WireReader and
 * answers false from then on, so later reads give empty values. A nested read links its own
 * WirePath to its caller's, and the chain becomes text only on failure. A value read means nothing
 * until `failed()` has been checked.
 */
#include "Lumvane/Agent/WireDecoding.h"

#include <cmath>
#include <limits>
#include <vector>

namespace lumvane::app {

QString DecodeError::description() const {
    return QStringLiteral("La respuesta del motor no tiene el formato esperado (%1: %2).")
        .arg(path, reason);
}

// The chain runs from the value up to the root, so it is collected first and written backwards.
// Steps "files", 2, "staged" give "files", then "files[2]", then "files[2].staged"; the root has
// neither key nor index and adds nothing.
QString WirePath::text() const {
    std::vector<const WirePath*> steps;
    for (const WirePath* step = this; step != nullptr; step = step->parent) steps.push_back(step);
    QString out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const WirePath& step = **it;
        if (step.key != nullptr) {
            if (!out.isEmpty()) out += QLatin1Char('.');
            out += QString::fromUtf8(step.key);
        } else if (step.index >= 0) {
            out += QStringLiteral("[%1]").arg(step.index);
        }
    }
    return out.isEmpty() ? QStringLiteral("resultado") : out;
}

void WireReader::fail(const WirePath& at, QString reason) {
    if (!error_) error_ = DecodeError{at.text(), std::move(reason)};
}

// False also when the type matches but an earlier read failed, so callers must return a default on
// false.
bool expectType(WireReader& reader, const WirePath& at, bool matches, const char* expected) {
    if (reader.failed()) return false;
    if (!matches)
        reader.fail(at, QStringLiteral("se esperaba %1").arg(QString::fromUtf8(expected)));
    return matches;
}

QString readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<QString>) {
    if (!expectType(reader, at, value.is_string(), "texto")) return {};
    return qText(value.get_ref<const std::string&>());
}

bool readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<bool>) {
    if (!expectType(reader, at, value.is_boolean(), "un valor lógico")) return false;
    return value.get<bool>();
}

namespace {

// A whole number that fits a signed 64-bit integer, however the JSON wrote it.
std::optional<qint64> wholeNumber(const Json& value) {
    // Comes before the signed case because `is_number_integer()` is true for unsigned numbers too,
    // and one above 2^63 - 1 would not fit.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        // -2^63 fits and is accepted, 2^63 does not; 3.0 reads as 3, while 2.5 was refused above.
        if (number < -limit || number >= limit) return std::nullopt;
        return qint64(number);
    }
    return std::nullopt;
}

}  // namespace

qint64 readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<qint64>) {
    const auto number = wholeNumber(value);
    if (!expectType(reader, at, number.has_value(), "un número entero")) return 0;
    return *number;
}

double readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<double>) {
    if (!expectType(reader, at, value.is_number(), "un número")) return 0;
    return value.get<double>();
}

QMap<QString, QString> readWire(WireReader& reader, const Json& value, const WirePath& at,
                                Tag<QMap<QString, QString>>) {
    QMap<QString, QString> map;
    if (!expectType(reader, at, value.is_object(), "un objeto")) return map;
    for (auto it = value.begin(); it != value.end() && !reader.failed(); ++it) {
        const std::string& key = it.key();
        // Points to the key's own text and to `at`, so it is valid only during this step.
        const WirePath member{&at, key.c_str(), -1};
        map.insert(qText(key), readWire(reader, it.value(), member, Tag<QString>{}));
    }
    return map;
}

// Keeps references to `reader`, `value` and `at`, which must outlive it. When `value` is not an
// object, `object_` stays null and `find` gives nothing.
FieldReader::FieldReader(WireReader& reader, const Json& value, const WirePath& at)
    : reader_(reader), path_(at) {
    if (expectType(reader, at, value.is_object(), "un objeto")) object_ = &value;
}

const Json* FieldReader::find(const char* key) const {
    if (object_ == nullptr) return nullptr;
    auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace lumvane::app
