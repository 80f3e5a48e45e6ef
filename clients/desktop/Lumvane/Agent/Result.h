/*
 * Keeps the value at index 0 or the error at index 1 of one variant. The constructors are
 * implicit, so a function can return either directly. Reading the side that is not held throws
 * std::bad_variant_access.
 */
#pragma once

#include <utility>
#include <variant>

namespace lumvane::app {

// Either a value or an error; the one way this library reports failure.
template <class T, class E>
class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    // Gives a reference into this Result, so a temporary's value must be taken before it dies.
    T&& value() && { return std::get<0>(std::move(state_)); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, E> state_;
};

}  // namespace lumvane::app
