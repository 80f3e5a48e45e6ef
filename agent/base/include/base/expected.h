#pragma once
// A small value-or-error holder: errors travel as values, never as exceptions.

#include <utility>
#include <variant>

namespace lumvane::base {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class Expected {
  public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}
    Expected(E error) requires(!std::is_same_v<T, E>)
        : v_(std::in_place_index<1>, std::move(error)) {}
    // A result of a value that converts to T, its error kept as is.
    template <class U>
    requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U&&>)
        Expected(Expected<U, E>&& other)
        : v_(other ? std::variant<T, E>(std::in_place_index<0>, T(std::move(*other)))
                   : std::variant<T, E>(std::in_place_index<1>, std::move(other).error())) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The value, or `fallback` when there is an error.
    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

  private:
    std::variant<T, E> v_;
};

// The success value of an operation that returns nothing.
struct Unit {};

}  // namespace lumvane::base
