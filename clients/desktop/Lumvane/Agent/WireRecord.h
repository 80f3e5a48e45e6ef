#pragma once

// The members of a wire record listed once, in declaration order, with their JSON keys; the
// decoder and the hash both walk this list. A std::optional member is an optional key, any
// other member a required one.

#include <type_traits>
#include <utility>

namespace lumvane::app {

// Specialised beside each wire record with
//     static void visit(auto& record, auto&& field)
// calling field("key", record.member) for each member in order.
template <class T>
struct WireFields {};

template <class T>
concept WireRecord = requires(T& record) {
    WireFields<T>::visit(record, [](const char*, auto&) {});
};

// Calls field(key, member) for every member of `record` (const or not), in list order.
template <class R, class Field>
requires WireRecord<std::remove_const_t<R>>
void visitFields(R& record, Field&& field) {
    WireFields<std::remove_const_t<R>>::visit(record, std::forward<Field>(field));
}

}  // namespace lumvane::app
