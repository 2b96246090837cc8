#pragma once
// Messages: typed queues between systems.
//
// Messages<T> keeps two buffers. Writers append to the newer one; the buffers
// swap in the First stage, so a message lives for two swaps and every reader
// that runs in between sees it exactly once through its own cursor. Swaps only
// happen when at least one fixed tick ran since the previous swap (or when the
// app has no fixed loop): a message written in Update is still there for the
// fixed-update readers of the next frame that ticks.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/world.hpp"

namespace wux::engine {

template <class T>
class Messages {
public:
    void write(T message) {
        newer_.push_back(std::move(message));
        ++count_;
    }
    // Drops the older buffer; the newer one becomes the older.
    void update() {
        older_.swap(newer_);
        newer_.clear();
        // The buffer that takes the next writes gets the room the other grew
        // to: a burst (a level's load) gives both its room at once, and the
        // one that missed it does not meet a new high later, in play.
        if (newer_.capacity() < older_.capacity()) newer_.reserve(older_.capacity());
        older_start_ = newer_start_;
        newer_start_ = count_;
    }
    // Room for n messages in each buffer: the buffers swap, so both keep it.
    void reserve(std::size_t n) {
        older_.reserve(n);
        newer_.reserve(n);
    }
    // Forgets every message; cursors stay valid.
    void clear() {
        older_.clear();
        newer_.clear();
        older_start_ = newer_start_ = count_;
    }
    std::size_t len() const { return older_.size() + newer_.size(); }
    bool empty() const { return len() == 0; }
    // Sequence number of the next message written.
    std::uint64_t count() const { return count_; }

    const T& at(std::uint64_t seq) const {
        return seq < newer_start_ ? older_[seq - older_start_] : newer_[seq - newer_start_];
    }
    std::uint64_t oldest() const { return older_start_; }

private:
    std::vector<T> older_;
    std::vector<T> newer_;
    std::uint64_t older_start_ = 0;
    std::uint64_t newer_start_ = 0;
    std::uint64_t count_ = 0;
};

template <class T>
void register_message(World& world);

// A message type as a system names it among what it reads or writes.
struct MessageType {
    std::uint32_t id = 0;
    std::string_view name;
    void (*add)(World&) = nullptr;  // registers its queue
    friend bool operator==(const MessageType& a, const MessageType& b) { return a.id == b.id; }
};
template <class T>
MessageType message_type() {
    // Made once: the name is cut out of the function's signature, and every
    // write a system makes asks for its type.
    static const MessageType type{detail::type_id<Messages<T>>(), detail::type_name<T>(), &register_message<T>};
    return type;
}

namespace detail {
[[noreturn]] void throw_unregistered_message(std::string_view type);

// Reports a read or write of a message type that the running system did not
// declare (nothing outside systems is checked).
void check_access(const World& world, const MessageType& type, bool write);
template <class T>
void check_read(const World& world) {
    if (world.running_system()) check_access(world, message_type<T>(), false);
}
template <class T>
void check_write(const World& world) {
    if (world.running_system()) check_access(world, message_type<T>(), true);
}

template <class T>
Messages<T>& registered_messages(World& world) {
    auto* m = world.get_resource_mut<Messages<T>>();
    if (!m) throw_unregistered_message(type_name<T>());
    return *m;
}
}  // namespace detail

// Throws MissingResource naming T when the message type was never added
// (App::add_message): the message would otherwise be lost.
template <class T>
class MessageWriter {
public:
    explicit MessageWriter(World& world) : messages_(detail::registered_messages<T>(world)) {
        detail::check_write<T>(world);
    }
    void write(T message) { messages_.write(std::move(message)); }

private:
    Messages<T>& messages_;
};

// Writes a message when its type is registered; otherwise it is dropped
// (a world without the module that reads it).
template <class T>
void write_if_registered(World& world, T message) {
    detail::check_write<T>(world);
    if (auto* m = world.get_resource_mut<Messages<T>>()) m->write(std::move(message));
}
// Every message of a list, in order, the same way; they are moved out of the list.
template <class T>
void write_all_if_registered(World& world, std::vector<T>& list) {
    if (list.empty()) return;
    detail::check_write<T>(world);
    if (auto* m = world.get_resource_mut<Messages<T>>()) {
        for (T& v : list) m->write(std::move(v));
    }
}

// A cursor into Messages<T>; keep one per system (a functor member), so that
// each reader sees every message once, independently of the others.
template <class T>
class MessageReader {
public:
    class Range {
    public:
        class iterator {
        public:
            using value_type = T;
            using difference_type = std::ptrdiff_t;
            const T& operator*() const { return m_->at(seq_); }
            const T* operator->() const { return &m_->at(seq_); }
            iterator& operator++() {
                ++seq_;
                return *this;
            }
            bool operator==(const iterator& o) const { return seq_ == o.seq_; }

        private:
            friend class Range;
            iterator(const Messages<T>* m, std::uint64_t seq) : m_(m), seq_(seq) {}
            const Messages<T>* m_;
            std::uint64_t seq_;
        };
        iterator begin() const { return {m_, from_}; }
        iterator end() const { return {m_, to_}; }
        std::size_t size() const { return std::size_t(to_ - from_); }
        bool empty() const { return from_ == to_; }

    private:
        friend class MessageReader;
        Range(const Messages<T>* m, std::uint64_t from, std::uint64_t to) : m_(m), from_(from), to_(to) {}
        const Messages<T>* m_;
        std::uint64_t from_;
        std::uint64_t to_;
    };

    // The messages this reader has not seen yet; they count as seen from now.
    // Messages written while the range is walked are left for the next read.
    Range read(const World& world) {
        detail::check_read<T>(world);
        const Messages<T>* m = world.get_resource<Messages<T>>();
        if (!m) return Range(nullptr, 0, 0);
        std::uint64_t from = cursor_ > m->oldest() ? cursor_ : m->oldest();
        cursor_ = m->count();
        return Range(m, from, cursor_);
    }
    std::size_t unread(const World& world) const {
        detail::check_read<T>(world);
        const Messages<T>* m = world.get_resource<Messages<T>>();
        if (!m) return 0;
        std::uint64_t from = cursor_ > m->oldest() ? cursor_ : m->oldest();
        return std::size_t(m->count() - from);
    }
    void skip(const World& world) { read(world); }

private:
    std::uint64_t cursor_ = 0;
};

// Which message types exist and whether their buffers are due for a swap.
struct MessageRegistry {
    std::vector<void (*)(World&)> updaters;
    std::vector<MessageType> types;  // as registered, one per updater
    bool fixed_loop = true;          // false: swap every frame
    bool ticked_since_swap = false;  // set by the fixed loop
    // "system reads T" / "system writes T" for each access a system made
    // without declaring it, once each (a warning is logged the first time).
    mutable std::vector<std::string> undeclared;
};

namespace detail {
template <class T>
void update_messages(World& world) {
    if (auto* m = world.get_resource_mut<Messages<T>>()) m->update();
}
}  // namespace detail

template <class T>
void register_message(World& world) {
    world.init_resource<Messages<T>>();
    auto& reg = world.init_resource<MessageRegistry>();
    for (auto u : reg.updaters) {
        if (u == &detail::update_messages<T>) return;
    }
    reg.updaters.push_back(&detail::update_messages<T>);
    reg.types.push_back(message_type<T>());
}

// Who reads and who writes each message type, as the systems of every
// schedule declare it, with the registered types nobody names; by type name.
struct MessageUse {
    std::string type;
    std::vector<std::string> readers;
    std::vector<std::string> writers;
    bool registered = false;
};
std::vector<MessageUse> message_uses(const World& world);
// The types that some system writes and no system reads, by name.
std::vector<std::string> unread_messages(const World& world);
// Registers every type some system declares it writes: a test's bare world,
// without the modules that read them, keeps what its systems write.
void register_written_messages(World& world);

// Swaps every message type's buffers when due. Runs first in First.
void message_update_system(World& world);

}  // namespace wux::engine
