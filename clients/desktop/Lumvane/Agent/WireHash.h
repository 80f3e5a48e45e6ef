#pragma once

// Hashing of wire values, consistent with their equality: every field that takes part in
// equality is mixed in, an absent optional differently from any present value.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <type_traits>
#include <variant>

#include "Lumvane/Agent/WireRecord.h"

namespace lumvane::app {

class WireHash {
  public:
    explicit WireHash(size_t seed) : hash_(seed) {}

    template <class T>
    WireHash& add(const T& value) {
        mix(hashOf(value));
        return *this;
    }

    size_t value() const { return hash_; }

  private:
    void mix(size_t part) { hash_ ^= part + 0x9e3779b97f4a7c15ULL + (hash_ << 6) + (hash_ >> 2); }

    template <class T>
    static size_t hashOf(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            return ::qHash(static_cast<std::underlying_type_t<T>>(value), 0);
        } else if constexpr (std::is_arithmetic_v<T>) {
            return ::qHash(value, 0);
        } else {
            return qHash(value, 0);  // Qt's own, or a wire type's, found by argument lookup
        }
    }

    template <class T>
    static size_t hashOf(const std::optional<T>& value) {
        return value ? WireHash(1).add(*value).value() : 0;
    }

    template <class T>
    static size_t hashOf(const QList<T>& values) {
        WireHash list(values.size());
        for (const T& item : values) list.add(item);
        return list.value();
    }

    template <class K, class V>
    static size_t hashOf(const QMap<K, V>& values) {
        WireHash map(values.size());
        for (auto it = values.begin(); it != values.end(); ++it) map.add(it.key()).add(it.value());
        return map.value();
    }

    template <class... Ts>
    static size_t hashOf(const std::variant<Ts...>& value) {
        return std::visit(
            [&](const auto& held) { return WireHash(value.index()).add(held).value(); }, value);
    }

    size_t hash_;
};

// The hash of a wire record over every member of its list, the members its equality compares.
template <WireRecord T>
size_t hashFields(const T& record, size_t seed) {
    WireHash hash(seed);
    visitFields(record, [&hash](const char*, const auto& member) { hash.add(member); });
    return hash.value();
}

}  // namespace lumvane::app
