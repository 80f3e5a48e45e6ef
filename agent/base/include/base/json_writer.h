#pragma once
// The engine's one JSON writer: compact text appended straight to a buffer,
// with the wire's rules (keys in ascending byte order, UTF-8 written as is,
// only the quotation mark, the backslash and control characters escaped).
// Large answers are written field by field without building a document;
// values built as documents go through `value`.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace lumvane::base {

class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void null();
    void boolean(bool b);
    template <class N>
    requires std::is_integral_v<N> &&(!std::is_same_v<N, bool>)void number(N n) {
        if constexpr (std::is_signed_v<N>) {
            signed_number(static_cast<int64_t>(n));
        } else {
            unsigned_number(static_cast<uint64_t>(n));
        }
    }
    // Text that is not UTF-8 has each invalid sequence replaced by U+FFFD.
    void string(std::string_view s);
    // Any document value, written exactly as the wire writes it.
    void value(const json& v);
    // Text that is already one compact JSON value.
    void raw(std::string_view json_text);

    // Hands the output so far to `flush` and empties it whenever it grows
    // past `chunk` bytes at the end of an object or array: a large answer
    // then goes out in pieces through one small buffer.
    void spill_every(size_t chunk, std::function<void(std::string_view)> flush) {
        chunk_ = chunk;
        flush_ = std::move(flush);
    }

    void begin_object();
    // Keys must come in ascending byte order within an object: a key out of
    // order is a fault of the caller and throws std::logic_error.
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();

  private:
    struct Level {
        bool first = true;
        bool object = false;
        // The last key is the text at `key_at` in the output, where it was
        // written as it is (a plain key, the usual case: no copy), or else
        // in `keys_`.
        bool key_in_out = false;
        size_t key_at = 0;
        size_t key_size = 0;
        // Where this level's part of `keys_` starts.
        size_t keys_mark = 0;
    };
    std::string_view last_key(const Level& level) const {
        const std::string& in = level.key_in_out ? out_ : keys_;
        return std::string_view(in.data() + level.key_at, level.key_size);
    }
    // The comma a value needs before it (none after a key or first in its
    // container), to be written with the value itself.
    bool comma_before_value();
    void open(char bracket, bool object);
    void close(char bracket);
    // The comma (when `comma`), then `token`, in one append.
    void put(bool comma, std::string_view token);
    // The comma (when `comma`), then `s` as a JSON string, then a colon
    // when `colon`; true when `s` went out as it is, unescaped.
    bool put_string(bool comma, std::string_view s, bool colon);
    void maybe_spill() {
        if (flush_ && out_.size() >= chunk_) spill();
    }
    void spill();
    void signed_number(int64_t n);
    void unsigned_number(uint64_t n);

    std::string& out_;
    std::vector<Level> levels_;
    // The last keys of open objects that are not in the output, each
    // level's after the outer levels' ones: only the innermost can change.
    std::string keys_;
    // Set between a key and its value.
    bool after_key_ = false;
    size_t chunk_ = 0;
    std::function<void(std::string_view)> flush_;
};

// One JSON array of `items`, each written by the write_json found for its
// type.
template <class Items>
void write_json_array(JsonWriter& w, const Items& items) {
    w.begin_array();
    for (const auto& item : items) write_json(w, item);
    w.end_array();
}

}  // namespace lumvane::base
