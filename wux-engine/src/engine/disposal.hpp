#pragma once
// Freeing a large value costs the thread that drops it every free of its
// buffers, and the main thread has a frame to finish. Values whose
// destruction nobody can observe (plain data: vertex arrays, pixels; nothing
// holding handles or doing anything on the way out) can be handed to the
// engine's disposal thread instead. It destroys what it is handed, in the
// order handed, starts with the first hand-off, and at exit destroys
// whatever is still waiting before the process ends. Handed after that (by
// the destructor of a static), a value is destroyed where it is handed.
#include <memory>
#include <utility>

namespace wux::engine {

namespace detail {

struct Disposable {
    virtual ~Disposable() = default;
};

template <class T>
struct DisposableValue final : Disposable {
    explicit DisposableValue(T&& v) : value(std::move(v)) {}
    T value;
};

void hand_to_disposal(std::unique_ptr<Disposable> value);

}  // namespace detail

template <class T>
void dispose_later(T value) {
    detail::hand_to_disposal(std::make_unique<detail::DisposableValue<T>>(std::move(value)));
}

// Returns once everything handed so far, from any thread, is destroyed.
void wait_for_disposal();

}  // namespace wux::engine
