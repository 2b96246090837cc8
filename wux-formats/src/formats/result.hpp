/*
 * Carries either a value or an error as a return value, so that failure needs no exception. A
 * function returns a plain T for success or wraps the error in Err, and both convert to Result.
 * Callers test it before reading either side.
 */
#pragma once
// A value or an error, for readers that must never throw on bad input.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace wux {

template <class E>
struct Err {
    explicit Err(E e) : error(std::move(e)) {}
    E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class Result {
public:
    // Alternatives are chosen by index, so T and E may be the same type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    // Accepts an Err of whatever E can be built from, such as one alternative of an error variant.
    template <class F>
    requires std::is_constructible_v<E, F> Result(Err<F> err) : v_(std::in_place_index<1>, E(std::move(err.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access on the wrong
        // side.
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    E& error() & {
        assert(!ok());
        return std::get<1>(v_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(v_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> v_;
};

// Result<void, E>: success carries nothing.
struct Ok {};

}  // namespace wux
