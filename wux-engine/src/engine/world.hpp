#pragma once
// The world: entities, their components, resources, deferred commands and the
// parent/children hierarchy.
//
// Iteration order is the order entities were spawned, whatever happened since:
// every entity carries a 64-bit spawn serial and every component storage keeps
// its slots ordered by that serial. A removal leaves a dead slot that walks
// skip (compacted in place once enough pile up); a component given to an older
// entity takes a dead slot where its serial belongs, or waits at the end until
// the next query merges the late ones into place.
#include <algorithm>
#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace wux::engine {

using Tick = std::uint64_t;

class World;
class Schedules;
struct Label;
struct SystemEntry;

namespace detail {

std::uint32_t next_type_id();

// Dense small ids per type, shared by components and resources.
template <class T>
std::uint32_t type_id() {
    static const std::uint32_t id = next_type_id();
    return id;
}

constexpr std::string_view pretty_arg(std::string_view pretty) {
    std::size_t at = pretty.find(" = ");
    if (at == std::string_view::npos) return pretty;
    at += 3;
    std::size_t end = pretty.find_first_of(";]", at);
    std::string_view s = pretty.substr(at, end - at);
    if (!s.empty() && s.front() == '&') s.remove_prefix(1);
    return s;
}

template <class T>
constexpr std::string_view type_name() {
    return pretty_arg(__PRETTY_FUNCTION__);
}

template <auto V>
constexpr std::string_view value_name() {
    return pretty_arg(__PRETTY_FUNCTION__);
}

// No type twice in the list.
template <class... Ts>
inline constexpr bool distinct = true;
template <class T, class... Ts>
inline constexpr bool distinct<T, Ts...> = (!std::is_same_v<T, Ts> && ...) && distinct<Ts...>;

}  // namespace detail

struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = UINT32_MAX;

    // Never live: the index is one the world never hands out.
    static const Entity PLACEHOLDER;

    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity, Entity) = default;
};
inline constexpr Entity Entity::PLACEHOLDER{UINT32_MAX, UINT32_MAX};

// Hierarchy. Both sides are kept in step by World::set_parent / remove_parent /
// despawn; do not insert them by hand.
struct Parent {
    Entity entity;
};
struct Children {
    std::vector<Entity> list;  // in the order they were attached
};

// A resource (or a message queue) that a system needs was never added: the
// text names its type, so a missing plug-in is found at once.
class MissingResource : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A query term (`query<Mut<T>>()`) that reads freely and marks the component
// changed only when it is written through write(), set_changed() or
// set_if_neq(): a walk over every entity that updates a few marks only those.
template <class T>
class Mut {
public:
    Mut(T* value, Tick* changed, Tick added, Tick tick, Tick since)
        : value_(value), changed_(changed), added_(added), tick_(tick), since_(since) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    // Marks the component changed and hands it out for writing.
    T& write() {
        *changed_ = tick_;
        return *value_;
    }
    void set_changed() { *changed_ = tick_; }
    // Writes (and marks) only when the value differs; true when it did.
    bool set_if_neq(T value) requires std::equality_comparable<T> {
        if (*value_ == value) return false;
        write() = std::move(value);
        return true;
    }
    // Added / changed since the running system last ran.
    bool is_added() const { return added_ > since_; }
    bool is_changed() const { return *changed_ > since_; }

private:
    T* value_;
    Tick* changed_;
    Tick added_, tick_, since_;
};

// A read-only query term (`query<Ref<T>>()`) that also tells whether the
// component was added or changed since the running system last ran.
template <class T>
class Ref {
public:
    Ref(const T* value, Tick added, Tick changed, Tick since)
        : value_(value), added_(added), changed_(changed), since_(since) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    bool is_added() const { return added_ > since_; }
    bool is_changed() const { return changed_ > since_; }

private:
    const T* value_;
    Tick added_, changed_, since_;
};

namespace detail {

inline constexpr std::uint32_t kNoSlot = UINT32_MAX;

// A growable array of plain numbers for the per-slot data of a storage: grown
// by realloc (large ones are moved by remapping, not copied) and appended to
// without a capacity test where the storage has made room.
template <class T>
class SlotArray {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));

public:
    SlotArray() = default;
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;
    ~SlotArray() { std::free(ptr_); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return cap_; }
    bool empty() const { return size_ == 0; }
    T* data() { return ptr_; }
    const T* data() const { return ptr_; }
    T& operator[](std::size_t i) { return ptr_[i]; }
    const T& operator[](std::size_t i) const { return ptr_[i]; }
    T* begin() { return ptr_; }
    T* end() { return ptr_ + size_; }
    const T* begin() const { return ptr_; }
    const T* end() const { return ptr_ + size_; }
    T& back() { return ptr_[size_ - 1]; }

    void reserve(std::size_t n) {
        if (n <= cap_) return;
        void* next = std::realloc(static_cast<void*>(ptr_), n * sizeof(T));
        if (!next) throw std::bad_alloc();
        ptr_ = static_cast<T*>(next);
        cap_ = n;
    }
    void push_back(T value) {
        if (size_ == cap_) reserve(std::max<std::size_t>(8, cap_ * 2));
        ptr_[size_++] = value;
    }
    // Only where capacity() > size().
    void append_unchecked(T value) { ptr_[size_++] = value; }
    // Only up to capacity(), after writing the new elements through data().
    void set_size(std::size_t n) { size_ = n; }
    void resize(std::size_t n) {
        reserve(n);
        if (n > size_) std::fill(ptr_ + size_, ptr_ + n, T{});
        size_ = n;
    }

private:
    T* ptr_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

// Everything of a storage but the component values, so that queries can test
// filters without knowing the component type.
//
// Slots run in spawn-serial order. A removed component leaves a dead slot
// (entity npos; its serial stays, so the serials stay sorted) that walks skip;
// dead slots are squeezed out in place from the first one when enough have
// piled up. A component inserted for an entity older than the newest takes a
// dead slot where its serial belongs when there is one, and otherwise waits
// past the sorted part until the next query merges the late ones into place,
// moving only the slots from where the first of them belongs.
class StorageBase {
public:
    static constexpr std::uint32_t npos = kNoSlot;

    StorageBase() = default;
    StorageBase(const StorageBase&) = delete;
    StorageBase& operator=(const StorageBase&) = delete;
    virtual ~StorageBase() = default;

    std::uint32_t slot(std::uint32_t index) const { return index < sparse.size() ? sparse[index] : npos; }
    bool contains(std::uint32_t index) const { return slot(index) != npos; }
    // Slots, dead ones included; live() counts the components.
    std::size_t size() const { return ents.size(); }
    std::size_t live() const { return ents.size() - holes; }
    bool remove(std::uint32_t index);
    // Removes the components in these slots (each live, none twice), their
    // values destroyed in the order given; then the dead slots are squeezed
    // out at once when a walk would squeeze them anyway.
    void remove_slots(const std::uint32_t* slots, std::size_t n);
    // Before a walk: late arrivals merged into spawn order, dead slots
    // squeezed out when there are enough of them.
    void make_ordered() {
        if (sorted_end_ != ents.size() || !dead_clean_ || holes > live() / 32 + 16) tidy();
    }
    // The dead slots in order (exact after make_ordered).
    const std::vector<std::uint32_t>& dead_slots() const { return dead_; }
    // True when the other storage holds the same entity in every live slot
    // of this one (its own may live where this one's are dead), so a walk
    // over this one's slots reads both by slot. Cheap when few slots changed
    // since the two were last compared.
    bool covered_by(StorageBase& other);
    // Room for n slots in every array.
    void reserve(std::size_t n) {
        if (n > room_) grow(n);
    }
    // A batch of spawns, in three steps: room for `count` more slots and
    // sparse entries up to `max_index`; whether the batch can go onto the
    // end as one run (none of the entities held here yet, the first serial
    // newer than every slot's); and, once the caller has constructed the
    // values in the slots from size() on, the slots themselves (serials
    // increasing, every one stamped `tick`).
    void prepare_run(std::uint32_t count, std::uint32_t max_index);
    bool run_fits(const std::uint32_t* indices, std::uint32_t count, std::uint64_t first_serial) const {
        const std::size_t n = ents.size();
        if (n > 0 && serials[n - 1] >= first_serial) return false;
        const std::uint32_t* const sp = sparse.data();
        bool held = false;
        for (std::uint32_t k = 0; k < count; ++k) held |= sp[indices[k]] != npos;
        return !held;
    }
    void append_run(const std::uint32_t* indices, const std::uint64_t* serial_list, std::uint32_t count, Tick tick);

    std::vector<std::uint32_t> sparse;  // entity index -> slot
    SlotArray<std::uint32_t> ents;      // slot -> entity index; npos: a dead slot
    SlotArray<std::uint64_t> serials;   // slot -> spawn serial
    SlotArray<Tick> added;
    SlotArray<Tick> changed;
    // The newest tick a slot was added at: a scan for the components added
    // since a tick past it would find none.
    Tick latest_added = 0;
    std::uint32_t holes = 0;  // dead slots
    int iterating = 0;

protected:
    // Takes a slot for the component of entity `index`; the caller constructs
    // the value in it. A spawn, and most inserts, append the newest entity
    // where there is room: that is done here, the rest out of line.
    [[gnu::always_inline]] std::uint32_t take_slot(std::uint32_t index, std::uint64_t serial, Tick tick) {
        const auto n = std::uint32_t(ents.size());
        if (n >= room_ || index >= sparse.size() || (n > 0 && serial <= serials[n - 1])) [[unlikely]]
            return claim_slot(index, serial, tick);
        // Every member read before the first store: the stores are of the
        // same types as the members, so the compiler would read them again.
        std::uint32_t* const e = ents.data();
        std::uint64_t* const ser = serials.data();
        Tick* const a = added.data();
        Tick* const c = changed.data();
        std::uint32_t* const sp = sparse.data();
        const std::uint32_t sorted = sorted_end_;
        const std::uint64_t version = version_;
        e[n] = index;
        ser[n] = serial;
        a[n] = tick;
        c[n] = tick;
        sp[index] = n;
        latest_added = std::max(latest_added, tick);
        set_slot_count(n + 1);
        sorted_end_ = sorted + std::uint32_t(sorted == n);
        log_[version % kLog] = {OpKind::Append, n, index};
        version_ = version + 1;
        return n;
    }
    std::uint32_t claim_slot(std::uint32_t index, std::uint64_t serial, Tick tick);
    // Room for at least n values; returns the room there is.
    virtual std::size_t reserve_values(std::size_t n) = 0;
    virtual void destroy_value(std::uint32_t slot) = 0;
    virtual void destroy_values(const std::uint32_t* slots, std::size_t n) = 0;
    // Values with nothing to destroy: a removal need not ask the type.
    bool plain_values_ = false;
    // Into the empty slot `to`; `from` is left empty.
    virtual void relocate_value(std::uint32_t to, std::uint32_t from) = 0;
    // The same for a run of `count` slots (dead ones among them hold nothing);
    // the runs may overlap. Reads which slots are dead from `ents`.
    virtual void relocate_values(std::uint32_t to, std::uint32_t from, std::uint32_t count) = 0;
    // Moves the values of `slots` out, in that order, leaving them empty...
    virtual void park_values(const std::vector<std::uint32_t>& slots) = 0;
    // ...and puts the k-th of them into the empty slot `to`.
    virtual void unpark_value(std::uint32_t k, std::uint32_t to) = 0;
    virtual void clear_parked() = 0;
    void destroy_live_values();

private:
    enum class OpKind : std::uint32_t { Append, Fill, Kill, Merge, Compact };
    struct Op {
        OpKind kind = OpKind::Append;
        std::uint32_t slot = 0;
        std::uint32_t index = 0;
        friend bool operator==(const Op&, const Op&) = default;
    };
    // What was known of another storage at versions (mine, theirs).
    struct LayoutMatch {
        StorageBase* other = nullptr;
        std::uint64_t mine = 0, theirs = 0;
        bool same = false;      // equal slot for slot, the serials of dead ones too
        bool covers = false;    // covered_by
        std::uint32_t bad = 0;  // when not: a live slot of mine it does not hold
    };
    static constexpr std::uint64_t kLog = 64;
    // Removals at once from which remove_slots squeezes as a walk would.
    static constexpr std::size_t kBurst = 16;
    // A storage at its room squeezes its dead slots out instead of growing
    // when at least this share (one in kSqueezeShare) of its slots is dead.
    static constexpr std::size_t kSqueezeShare = 4;

    void tidy();
    void merge_tail();
    void compact();
    // The same without the list of dead slots: every slot is looked at.
    void compact_all();
    // Moves the run of `count` slots at `from` to `to` (entities, serials,
    // ticks, values, and the sparse entries of the live ones).
    void move_run(std::uint32_t to, std::uint32_t from, std::uint32_t count);
    void log(OpKind kind, std::uint32_t slot, std::uint32_t index) { log_[version_++ % kLog] = {kind, slot, index}; }
    bool equal_slots(const StorageBase& other) const;
    bool slot_equal(const StorageBase& other, std::uint32_t s) const;
    bool slot_covered(const StorageBase& other, std::uint32_t s) const {
        return s >= ents.size() || ents[s] == npos || (s < other.ents.size() && other.ents[s] == ents[s]);
    }
    // The first live slot of mine the other does not hold, or npos.
    std::uint32_t first_uncovered(const StorageBase& other) const;
    // Whether the changes since version `from` merged or compacted (or are
    // too many to tell): slots moved, not only the ones logged.
    bool moved_since(std::uint64_t from) const;

    void clean_dead();
    // A slot just left dead, onto the list of them.
    void note_dead(std::uint32_t slot, std::uint32_t index);
    void grow(std::size_t n);
    void set_slot_count(std::size_t n) {
        ents.set_size(n);
        serials.set_size(n);
        added.set_size(n);
        changed.set_size(n);
    }

    // Slots every array, values included, holds without growing: capacities
    // only grow, so it may only be low.
    std::size_t room_ = 0;
    std::uint32_t sorted_end_ = 0;  // slots before it are in serial order
    // Every dead slot, and perhaps slots that were dead once (a slot filled
    // again), until clean_dead() sorts them out.
    std::vector<std::uint32_t> dead_;
    bool dead_clean_ = true;
    // The last layout changes, to tell cheaply that two storages still match.
    std::array<Op, kLog> log_{};
    std::uint64_t version_ = 0;  // layout changes so far
    std::array<LayoutMatch, 8> matches_{};
    std::uint32_t next_match_ = 0;
    // Reused by merges.
    std::vector<std::uint32_t> late_;
    std::vector<std::uint32_t> parked_ents_;
    std::vector<std::uint64_t> parked_serials_;
    std::vector<Tick> parked_added_, parked_changed_;
};

// Component values slot by slot. Which slots hold a value is the storage's to
// know (dead slots hold none): it constructs and destroys them.
template <class T>
class Column {
public:
    Column() = default;
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    ~Column() {
        if constexpr (kPlain) {
            std::free(static_cast<void*>(ptr_));
        } else if (ptr_) {
            std::allocator<T>().deallocate(ptr_, cap_);
        }
    }

    T& operator[](std::size_t i) { return ptr_[i]; }
    const T& operator[](std::size_t i) const { return ptr_[i]; }
    T* data() { return ptr_; }
    std::size_t capacity() const { return cap_; }

    template <class... A>
    T& construct(std::size_t i, A&&... args) {
        return *std::construct_at(ptr_ + i, std::forward<A>(args)...);
    }
    void destroy(std::size_t i) { std::destroy_at(ptr_ + i); }
    void relocate(std::size_t to, std::size_t from) {
        construct(to, std::move(ptr_[from]));
        destroy(from);
    }
    // Room for n slots; the live ones among `ents` move along.
    void grow(std::size_t n, const SlotArray<std::uint32_t>& ents) {
        if (n <= cap_) return;
        if constexpr (kPlain) {
            // Plain bytes: realloc moves them (large ones by remapping pages).
            void* next = std::realloc(static_cast<void*>(ptr_), n * sizeof(T));
            if (!next) throw std::bad_alloc();
            ptr_ = static_cast<T*>(next);
        } else {
            T* next = std::allocator<T>().allocate(n);
            for (std::size_t i = 0; i < ents.size(); ++i) {
                if (ents[i] == kNoSlot) continue;
                std::construct_at(next + i, std::move(ptr_[i]));
                std::destroy_at(ptr_ + i);
            }
            if (ptr_) std::allocator<T>().deallocate(ptr_, cap_);
            ptr_ = next;
        }
        cap_ = n;
    }

private:
    static constexpr bool kPlain = std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t);

    T* ptr_ = nullptr;
    std::size_t cap_ = 0;
};

template <class T>
class Storage final : public StorageBase {
public:
    Column<T> data;

    Storage() { plain_values_ = std::is_trivially_destructible_v<T>; }

    ~Storage() override {
        keep_most_ = 0;
        if constexpr (!std::is_trivially_destructible_v<T>) destroy_live_values();
    }

    // Up to `most` removed values are kept for their room, each emptied by
    // `empty` (see World::keep_removed); the room for the list of them is
    // made here, so that keeping one allocates nothing.
    void keep_removed(std::size_t most, void (*empty)(T&)) {
        while (kept_.size() > most) kept_.pop_back();
        kept_.reserve(most);
        keep_most_ = most;
        empty_ = empty;
    }
    // The newest kept value, or a new one.
    T take_kept() {
        if (kept_.empty()) return T{};
        T out = std::move(kept_.back());
        kept_.pop_back();
        return out;
    }
    std::size_t kept() const { return kept_.size(); }
    // The newest kept value that `fits` takes, taken out of the kept ones.
    template <class F>
    std::optional<T> take_kept_if(F&& fits) {
        for (std::size_t k = kept_.size(); k-- > 0;) {
            if (!fits(std::as_const(kept_[k]))) continue;
            std::optional<T> out(std::move(kept_[k]));
            kept_.erase(kept_.begin() + std::ptrdiff_t(k));
            return out;
        }
        return std::nullopt;
    }
    // A value given back for its room, emptied and kept while there is room to.
    void give_kept(T&& value) {
        if (kept_.size() >= keep_most_) return;
        empty_(value);
        kept_.push_back(std::move(value));
    }

    // Inserts or replaces (a replacement marks the component changed).
    T& insert(std::uint32_t index, std::uint64_t serial, T&& value, Tick tick) {
        return data[put(index, serial, std::move(value), tick)];
    }
    // The same, always inlined (where queued spawns are applied); returns the slot.
    [[gnu::always_inline]] std::uint32_t put(std::uint32_t index, std::uint64_t serial, T&& value, Tick tick) {
        const std::uint32_t s = slot(index);
        if (s != npos) [[unlikely]] {
            data[s] = std::move(value);
            changed[s] = tick;
            return s;
        }
        assert(iterating == 0 && "insert into a storage while a query iterates it: use commands");
        const std::uint32_t taken = take_slot(index, serial, tick);
        data.construct(taken, std::move(value));
        return taken;
    }
    // For an entity the storage does not hold, newer than every one it does
    // (one just spawned).
    template <class V>
    void insert_new(std::uint32_t index, std::uint64_t serial, V&& value, Tick tick) {
        assert(!contains(index));
        assert(iterating == 0 && "insert into a storage while a query iterates it: use commands");
        data.construct(take_slot(index, serial, tick), std::forward<V>(value));
    }

private:
    std::size_t reserve_values(std::size_t n) override {
        if (n > data.capacity()) data.grow(std::max(n, data.capacity() * 2), ents);
        return data.capacity();
    }
    void destroy_value(std::uint32_t s) override { retire(s); }
    void destroy_values(const std::uint32_t* slots, std::size_t n) override {
        for (std::size_t k = 0; k < n; ++k) retire(slots[k]);
    }
    // A removed value: kept, emptied, while there is room for it; destroyed
    // either way in its slot.
    void retire(std::uint32_t s) {
        if (kept_.size() < keep_most_) {
            empty_(data[s]);
            kept_.push_back(std::move(data[s]));
        }
        data.destroy(s);
    }
    void relocate_value(std::uint32_t to, std::uint32_t from) override { data.relocate(to, from); }
    void relocate_values(std::uint32_t to, std::uint32_t from, std::uint32_t count) override {
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(data.data() + to), static_cast<const void*>(data.data() + from),
                         std::size_t(count) * sizeof(T));
        } else if (to < from) {
            for (std::uint32_t k = 0; k < count; ++k) {
                if (ents[from + k] != npos) data.relocate(to + k, from + k);
            }
        } else {
            for (std::uint32_t k = count; k-- > 0;) {
                if (ents[from + k] != npos) data.relocate(to + k, from + k);
            }
        }
    }
    void park_values(const std::vector<std::uint32_t>& slots) override {
        parked_.reserve(slots.size());
        for (std::uint32_t s : slots) {
            parked_.push_back(std::move(data[s]));
            data.destroy(s);
        }
    }
    void unpark_value(std::uint32_t k, std::uint32_t to) override { data.construct(to, std::move(parked_[k])); }
    void clear_parked() override { parked_.clear(); }

    std::vector<T> parked_;
    std::vector<T> kept_;
    std::size_t keep_most_ = 0;
    void (*empty_)(T&) = nullptr;
};

struct EntityMeta {
    std::uint32_t generation = 0;
    bool alive = false;
    std::uint64_t serial = 0;
    Tick parent_changed = 0;  // last time the entity got or lost a parent
};

struct ResourceSlot {
    std::shared_ptr<void> value;
    Tick added = 0;
    Tick changed = 0;
};

// The change ticks of one storage during a walk.
struct Stamps {
    Tick* changed = nullptr;
    const Tick* added = nullptr;
    Tick tick = 0;   // what writes are stamped with
    Tick since = 0;  // the running system's last run
};

// How a query term reaches its component: `const C` reads, `C` writes and
// marks every visited entity, `Mut<C>` marks only what is written, `Ref<C>`
// reads with the ticks.
template <class C>
struct QueryTerm {
    using Component = std::remove_const_t<C>;
    static constexpr bool marks = !std::is_const_v<C>;
    static C& fetch(Component* data, const Stamps&, std::size_t slot) { return data[slot]; }
};
template <class T>
struct QueryTerm<Mut<T>> {
    static_assert(!std::is_const_v<T>, "Mut<const T>: use const T");
    using Component = T;
    static constexpr bool marks = false;
    static Mut<T> fetch(T* data, const Stamps& st, std::size_t slot) {
        return Mut<T>(data + slot, st.changed + slot, st.added[slot], st.tick, st.since);
    }
};
template <class T>
struct QueryTerm<Ref<T>> {
    using Component = std::remove_const_t<T>;
    static constexpr bool marks = false;
    static Ref<Component> fetch(Component* data, const Stamps& st, std::size_t slot) {
        return Ref<Component>(data + slot, st.added[slot], st.changed[slot], st.since);
    }
};

template <class C>
using component_of = typename QueryTerm<C>::Component;

[[noreturn]] void throw_missing_resource(std::string_view type);

}  // namespace detail

template <class... Cs>
class Query;

// Structural changes queued by a system, applied after it returns (and by
// World::apply_commands). Spawning hands out the entity at once; its
// components arrive when the queue is applied.
//
// Commands are built in place, one after another, in blocks that are kept
// and reused: queueing allocates nothing once the blocks have grown to the
// busiest tick's needs, and nothing queued ever moves. Consecutive spawns of
// the same component types share one record, applied as a batch.
class Commands {
public:
    explicit Commands(World& world) : world_(world) {}
    ~Commands();
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    template <class... Cs>
    Entity spawn(Cs&&... components);
    // Entities for every tuple of components, in order.
    template <class... Cs>
    std::vector<Entity> spawn_batch(std::vector<std::tuple<Cs...>> items);
    void despawn(Entity e);
    // World::reused: a removed value's room, taken at once.
    template <class T>
    T reused();
    template <class T>
    void insert(Entity e, T component);
    template <class T>
    void remove(Entity e);
    void set_parent(Entity child, Entity parent);
    template <class T>
    void insert_resource(T value);
    // Any other deferred change: f(World&).
    template <class F>
    void add(F&& f);
    bool empty() const { return blocks_.empty() || blocks_.front().used == 0; }

private:
    friend class World;

    // Every record starts with its header; its payload follows at kHeader.
    struct Header {
        void (*apply)(World&, std::byte* payload);  // runs the record and destroys its payload
        void (*destroy)(std::byte* payload);        // for records that never run
        std::uint32_t size;                         // bytes, header included, a multiple of kAlign
        std::uint32_t count;                        // batch records: elements so far
    };
    static constexpr std::size_t kAlign = 16;
    static constexpr std::size_t kHeader = (sizeof(Header) + kAlign - 1) / kAlign * kAlign;
    static constexpr std::size_t kBlock = 64 * 1024;
    // Spawn batches from this many entities on go onto the storages in runs.
    static constexpr std::uint32_t kRunMin = 8;
    static constexpr std::size_t round_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    // A record of `size` payload bytes at the end of the last block (a new
    // block when it does not fit); returns its header.
    Header* push_record(std::size_t payload, void (*apply)(World&, std::byte*), void (*destroy)(std::byte*)) {
        // Only a batch that grew past its first element is behind.
        if (last_ && last_->count > 1) seal();
        const std::size_t size = kHeader + round_up(payload);
        if (blocks_.empty() || blocks_[last_block_].used + size > blocks_[last_block_].capacity) next_block(size);
        Block& block = blocks_[last_block_];
        auto* h = reinterpret_cast<Header*>(block.bytes.get() + block.used);
        *h = Header{apply, destroy, std::uint32_t(size), 0};
        block.used += size;
        last_ = h;
        open_end_ = reinterpret_cast<std::byte*>(h) + kHeader + payload;
        block_end_ = block.bytes.get() + block.capacity;
        return h;
    }
    // Room for one more element of `size` bytes in the newest record when it
    // is a batch run by `apply` and its block has room, else in a new record.
    // The caller constructs the element and counts it.
    std::byte* batch_slot(std::size_t size, void (*apply)(World&, std::byte*), void (*destroy)(std::byte*)) {
        if (last_ && last_->apply == apply && std::size_t(block_end_ - open_end_) >= size) [[likely]] {
            std::byte* at = open_end_;
            open_end_ += size;
            return at;
        }
        return reinterpret_cast<std::byte*>(push_record(size, apply, destroy)) + kHeader;
    }
    // Makes the last block one with room for `size` bytes.
    void next_block(std::size_t size);
    // A batch record grows by moving open_end_ only; its size and its
    // block's use are written here, before anything reads them.
    void seal() {
        if (!last_) return;
        auto* start = reinterpret_cast<std::byte*>(last_);
        const std::size_t size = kHeader + round_up(std::size_t(open_end_ - start) - kHeader);
        last_->size = std::uint32_t(size);
        Block& block = blocks_[last_block_];
        block.used = std::size_t(start - block.bytes.get()) + size;
    }
    void apply_all(World& world);
    void discard_from(std::size_t block, std::size_t offset);

    template <class P>
    static void destroy_payload(std::byte* p) {
        std::destroy_at(reinterpret_cast<P*>(p));
    }
    template <class F>
    static void apply_fn(World& w, std::byte* p);
    template <class... Cs>
    struct SpawnElement {
        Entity entity;
        std::tuple<Cs...> parts;
    };
    template <class... Cs>
    static void apply_spawns(World& w, std::byte* p);
    template <class... Cs>
    static void destroy_spawns(std::byte* p);
    static void apply_despawns(World& w, std::byte* p);

    World& world_;
    std::vector<Block> blocks_;
    std::size_t last_block_ = 0;      // where the newest record is
    Header* last_ = nullptr;          // the newest record, while it may still grow
    std::byte* open_end_ = nullptr;   // where its payload ends (not rounded)
    std::byte* block_end_ = nullptr;  // how far its block lets it grow
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities
    template <class... Cs>
    Entity spawn(Cs&&... components) {
        Entity e = spawn_empty();
        if constexpr (detail::distinct<std::decay_t<Cs>...>) {
            const std::uint64_t serial = entities_[e.index].serial;
            (storage<std::decay_t<Cs>>().insert_new(e.index, serial, std::forward<Cs>(components), tick_), ...);
        } else {
            (insert(e, std::forward<Cs>(components)), ...);
        }
        return e;
    }
    // Entities for every tuple of components, in order; each storage grows once.
    template <class... Cs>
    std::vector<Entity> spawn_batch(std::vector<std::tuple<Cs...>> items) {
        std::vector<Entity> out;
        out.reserve(items.size());
        (reserve_more<Cs>(items.size()), ...);
        for (auto& item : items) {
            Entity e = spawn_empty();
            std::apply([&](auto&... c) { (insert(e, std::move(c)), ...); }, item);
            out.push_back(e);
        }
        return out;
    }
    Entity spawn_empty() {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            assert(entities_.size() < UINT32_MAX - 1);
            index = std::uint32_t(entities_.size());
            entities_.emplace_back();
        }
        detail::EntityMeta& m = entities_[index];
        m.alive = true;
        m.serial = next_serial_++;
        ++live_count_;
        return Entity{index, m.generation};
    }
    // Despawns the entity and all its descendants; false (and nothing done)
    // when the entity is already gone.
    bool despawn(Entity e);
    // The same for each in turn (the ones already gone are skipped), every
    // storage visited once for all of them; how many were despawned.
    std::size_t despawn_all(const Entity* es, std::size_t n);
    bool is_alive(Entity e) const {
        return e.index < entities_.size() && entities_[e.index].alive && entities_[e.index].generation == e.generation;
    }
    std::size_t entity_count() const { return live_count_; }
    std::uint64_t spawn_serial(Entity e) const { return is_alive(e) ? entities_[e.index].serial : 0; }

    // ---- components
    // Inserts or replaces; a replacement marks the component changed. An
    // entity that is gone (or a stale id whose index was reused) is left
    // alone: null.
    template <class T>
    T* insert(Entity e, T component) {
        if (!is_alive(e)) return nullptr;
        return &storage<T>().insert(e.index, entities_[e.index].serial, std::move(component), tick_);
    }
    template <class T>
    bool remove(Entity e) {
        auto* s = find_storage<T>();
        return s && is_alive(e) && s->remove(e.index);
    }
    template <class T>
    bool has(Entity e) const {
        auto* s = find_storage<T>();
        return s && is_alive(e) && s->contains(e.index);
    }
    template <class T>
    const T* get(Entity e) const {
        auto* s = find_storage<T>();
        if (!s || !is_alive(e)) return nullptr;
        std::uint32_t i = s->slot(e.index);
        return i == detail::StorageBase::npos ? nullptr : &s->data[i];
    }
    // Mutable access marks the component changed.
    template <class T>
    T* get_mut(Entity e) {
        auto* s = find_storage<T>();
        if (!s || !is_alive(e)) return nullptr;
        std::uint32_t i = s->slot(e.index);
        if (i == detail::StorageBase::npos) return nullptr;
        s->changed[i] = tick_;
        return &s->data[i];
    }
    // Marks the component changed without touching it; false when the
    // entity or the component is gone.
    template <class T>
    bool set_changed(Entity e) {
        auto* s = find_storage<T>();
        if (!s || !is_alive(e)) return false;
        std::uint32_t i = s->slot(e.index);
        if (i == detail::StorageBase::npos) return false;
        s->changed[i] = tick_;
        return true;
    }
    // Added / changed since the running system last ran.
    template <class T>
    bool is_added(Entity e) const {
        return component_tick<T>(e, false);
    }
    template <class T>
    bool is_changed(Entity e) const {
        return component_tick<T>(e, true);
    }

    // Iterates entities having every Cs in spawn order. `const C` reads,
    // plain `C` writes and marks changed, `Mut<C>` marks only what is written,
    // `Ref<C>` reads and tells whether it was added or changed.
    template <class... Cs>
    Query<Cs...> query();

    // Removed T components (their entities despawned, or the component
    // taken away) lend their room, the capacity of the lists they hold, to
    // the next ones made through reused<T>(): up to `most` are kept, each
    // made by `empty` into what a new T is but for that room (it lets go of
    // every handle and shared pointer, so nothing the value held outlives
    // it). A type spawned and despawned all the time (a missile's lists)
    // then spawns without allocating once the game is warm.
    template <class T>
    void keep_removed(std::size_t most, void (*empty)(T&)) {
        storage<T>().keep_removed(most, empty);
    }
    // Room for n T components: the storage is made now, holds n slots
    // without growing, and has an entry for every entity index the world
    // has handed out or has room to hand out (reserve_entities), and for n
    // more. A level's set-up gives the storages of what it spawns and
    // despawns as it runs the room of the most it can hold, so that play
    // allocates nothing when a count reaches a new high.
    template <class T>
    void reserve(std::size_t n) {
        auto& s = storage<T>();
        s.reserve(n);
        const std::size_t indices = std::max(entities_.size() + n, entities_.capacity());
        if (s.sparse.size() < indices) s.sparse.resize(indices, detail::kNoSlot);
    }
    // Room for n more live entities than there are now; storages reserved
    // after it have an entry for each of their indices.
    void reserve_entities(std::size_t n) {
        entities_.reserve(std::max(entities_.size(), live_count_ + n));
        free_.reserve(entities_.capacity());
    }
    // The room a parent's first child makes in its list.
    static constexpr std::size_t kChildrenRoom = 4;
    // Room for `lists` more lists of `room` children each, kept apart for
    // parents whose list fills (set_parent trades a full list for a roomier
    // one, kept from a parent that is gone or else one of these): a level's
    // set-up makes it for the bodies it spawns as it plays, whose parents
    // with many children would otherwise grow theirs.
    void keep_children_room(std::size_t lists, std::size_t room);
    // A kept removed value, emptied, else a new one.
    template <class T>
    T reused() {
        auto* s = find_storage<T>();
        return s ? s->take_kept() : T{};
    }

    // ---- resources
    template <class T>
    T& insert_resource(T value) {
        auto& r = resource_slot(detail::type_id<T>());
        if (r.value) {
            *static_cast<T*>(r.value.get()) = std::move(value);
        } else {
            r.value = std::make_shared<T>(std::move(value));
            r.added = tick_;
        }
        r.changed = tick_;
        return *static_cast<T*>(r.value.get());
    }
    // Inserts a default-constructed T unless one exists.
    template <class T>
    T& init_resource() {
        if (T* r = find_resource<T>()) return *r;
        return insert_resource(T{});
    }
    template <class T>
    bool remove_resource() {
        std::uint32_t id = detail::type_id<T>();
        if (id >= resources_.size() || !resources_[id].value) return false;
        resources_[id] = {};
        return true;
    }
    template <class T>
    bool has_resource() const {
        return find_resource<T>() != nullptr;
    }
    // Throw MissingResource naming the type when there is none.
    template <class T>
    const T& resource() const {
        const T* r = find_resource<T>();
        if (!r) detail::throw_missing_resource(detail::type_name<T>());
        return *r;
    }
    template <class T>
    T& resource_mut() {
        T* r = get_resource_mut<T>();
        if (!r) detail::throw_missing_resource(detail::type_name<T>());
        return *r;
    }
    template <class T>
    const T* get_resource() const {
        return find_resource<T>();
    }
    template <class T>
    T* get_resource_mut() {
        std::uint32_t id = detail::type_id<T>();
        if (id >= resources_.size() || !resources_[id].value) return nullptr;
        resources_[id].changed = tick_;
        return static_cast<T*>(resources_[id].value.get());
    }
    template <class T>
    bool resource_added() const {
        const detail::ResourceSlot* r = find_resource_slot(detail::type_id<T>());
        return r && r->added > last_run_;
    }
    template <class T>
    bool resource_changed() const {
        const detail::ResourceSlot* r = find_resource_slot(detail::type_id<T>());
        return r && r->changed > last_run_;
    }

    // ---- hierarchy
    // Refused (false) when either is gone, when they are the same entity or
    // when the parent is a descendant of the child.
    bool set_parent(Entity child, Entity parent);
    bool remove_parent(Entity child);
    // The entity got or lost a parent since the running system last ran.
    bool parent_changed(Entity e) const { return is_alive(e) && entities_[e.index].parent_changed > last_run_; }
    // When any entity last got or lost a parent: walks that ask "did this
    // one's parent change since" need not ask each entity when none did.
    Tick last_parent_change() const { return parent_changed_; }
    Entity parent_of(Entity e) const {
        const Parent* p = get<Parent>(e);
        return p ? p->entity : Entity::PLACEHOLDER;
    }

    // ---- deferred commands
    Commands& commands() { return commands_; }
    void apply_commands();

    // ---- change ticks
    // The tick that writes are stamped with now.
    Tick change_tick() const { return tick_; }
    // The tick the running system (or condition) last ran at; 0 outside systems.
    Tick last_run() const { return last_run_; }

    // ---- schedules
    Schedules& schedules() { return *schedules_; }
    const Schedules& schedules() const { return *schedules_; }
    // The system a schedule is running now; null outside systems.
    const SystemEntry* running_system() const { return running_system_; }
    // Runs the schedule with that label; false when there is none.
    bool run_schedule(const Label& label);

    // Storage access for queries.
    template <class T>
    detail::Storage<T>* find_storage() const {
        std::uint32_t id = detail::type_id<T>();
        return id < storages_.size() ? static_cast<detail::Storage<T>*>(storages_[id].get()) : nullptr;
    }
    const detail::EntityMeta& meta(std::uint32_t index) const { return entities_[index]; }

private:
    friend class Schedule;
    friend class Commands;

    template <class T>
    detail::Storage<T>& storage() {
        const std::uint32_t id = detail::type_id<T>();
        if (id < storages_.size() && storages_[id]) [[likely]]
            return *static_cast<detail::Storage<T>*>(storages_[id].get());
        return add_storage<T>(id);
    }
    template <class T>
    [[gnu::noinline]] detail::Storage<T>& add_storage(std::uint32_t id) {
        if (id >= storages_.size()) storages_.resize(id + 1);
        if (!storages_[id]) storages_[id] = std::make_unique<detail::Storage<T>>();
        return *static_cast<detail::Storage<T>*>(storages_[id].get());
    }
    template <class T>
    void reserve_more(std::size_t n) {
        auto& s = storage<std::decay_t<T>>();
        s.reserve(s.size() + n);
    }
    template <class T>
    T* find_resource() const {
        const detail::ResourceSlot* r = find_resource_slot(detail::type_id<T>());
        return r ? static_cast<T*>(r->value.get()) : nullptr;
    }
    const detail::ResourceSlot* find_resource_slot(std::uint32_t id) const {
        return id < resources_.size() && resources_[id].value ? &resources_[id] : nullptr;
    }
    detail::ResourceSlot& resource_slot(std::uint32_t id) {
        if (id >= resources_.size()) resources_.resize(id + 1);
        return resources_[id];
    }
    template <class T>
    bool component_tick(Entity e, bool changed) const {
        auto* s = find_storage<T>();
        if (!s || !is_alive(e)) return false;
        std::uint32_t i = s->slot(e.index);
        if (i == detail::StorageBase::npos) return false;
        return (changed ? s->changed[i] : s->added[i]) > last_run_;
    }
    // The entity and its descendants, depth first, parents before their
    // children, onto despawn_doomed_, each marked gone.
    void doom_subtree(Entity e);
    // Its id no longer live, its index free again (its components stay).
    void mark_gone(std::uint32_t index);
    // A batch of queued spawns of one shape onto the end of every storage in
    // one run each, the elements destroyed after; false, and nothing done,
    // when the batch is not that plain (an entity gone or given one of the
    // components meanwhile, or older than a slot there).
    template <class El, class... Cs>
    bool spawn_run(El* els, std::uint32_t n, std::tuple<detail::Storage<Cs>*...>& stores, Tick tick) {
        run_indices_.resize(n);
        run_serials_.resize(n);
        std::uint32_t* const indices = run_indices_.data();
        std::uint64_t* const serials = run_serials_.data();
        std::uint32_t max_index = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const Entity e = els[k].entity;
            if (!is_alive(e)) return false;
            indices[k] = e.index;
            serials[k] = entities_[e.index].serial;
            max_index = std::max(max_index, e.index);
        }
        const bool fits = std::apply(
            [&](auto*... s) {
                (s->prepare_run(n, max_index), ...);
                return (s->run_fits(indices, n, serials[0]) && ...);
            },
            stores);
        if (!fits) return false;
        [&]<std::size_t... J>(std::index_sequence<J...>) {
            (
                [&] {
                    auto* s = std::get<J>(stores);
                    const std::size_t base = s->size();
                    for (std::uint32_t k = 0; k < n; ++k)
                        s->data.construct(base + k, std::move(std::get<J>(els[k].parts)));
                    s->append_run(indices, serials, n, tick);
                }(),
                ...);
        }
        (std::index_sequence_for<Cs...>{});
        for (std::uint32_t k = 0; k < n; ++k) std::destroy_at(els + k);
        return true;
    }

    std::vector<detail::EntityMeta> entities_;
    std::vector<std::uint32_t> free_;
    std::size_t live_count_ = 0;
    std::uint64_t next_serial_ = 1;
    std::vector<std::unique_ptr<detail::StorageBase>> storages_;
    std::vector<detail::ResourceSlot> resources_;
    std::vector<Entity> despawn_todo_;  // reused by despawn
    std::vector<std::uint32_t> despawn_doomed_;
    std::vector<std::uint64_t> despawn_marks_;  // a bit per entity index, all clear between despawns
    std::vector<std::uint32_t> despawn_held_;   // one storage's slots of them
    // Despawns of more entities than this at once search small storages by their slots.
    static constexpr std::size_t kFewDoomed = 16;
    // Lists of children kept from parents that are gone, for the next
    // parents: bodies spawned and despawned as a game runs (missiles,
    // effects) get theirs without allocating.
    static constexpr std::size_t kKeptChildren = 1024;
    bool children_kept_ = false;
    void keep_children();
    std::vector<Children> roomy_children_;    // keep_children_room's
    std::vector<std::uint32_t> run_indices_;  // reused by spawn_run
    std::vector<std::uint64_t> run_serials_;
    Commands commands_{*this};
    std::unique_ptr<Schedules> schedules_;
    Tick tick_ = 1;
    Tick last_run_ = 0;
    Tick parent_changed_ = 0;
    const SystemEntry* running_system_ = nullptr;
};

// A query over the entities that have every component in Cs, with optional
// With / Without / Added / Changed filters. Visits in spawn order. Building
// and running one allocates nothing.
template <class... Cs>
class Query {
public:
    explicit Query(World& world) : world_(world), storages_{world.find_storage<detail::component_of<Cs>>()...} {}

    template <class T>
    Query& with() {
        return filter<T>(Kind::With);
    }
    template <class T>
    Query& without() {
        return filter<T>(Kind::Without);
    }
    // Component added / changed since the running system last ran.
    template <class T>
    Query& added() {
        return filter<T>(Kind::Added);
    }
    template <class T>
    Query& changed() {
        return filter<T>(Kind::Changed);
    }

    // f(Entity, Cs&...) or f(Cs&...); a Mut<C> term is passed by value.
    template <class F>
    void each(F&& f) {
        run<true>(f, std::index_sequence_for<Cs...>{});
    }
    // Counting and listing do not count as access: nothing is marked changed.
    std::size_t count() {
        std::size_t n = 0;
        auto f = [&](Entity, auto&&...) { ++n; };
        run<false>(f, std::index_sequence_for<Cs...>{});
        return n;
    }
    // The one entity matched; none when nothing or more than one matches.
    // Allocates nothing.
    std::optional<Entity> single() {
        std::size_t n = 0;
        Entity one;
        auto f = [&](Entity e, auto&&...) {
            if (n++ == 0) one = e;
        };
        run<false>(f, std::index_sequence_for<Cs...>{});
        if (n != 1) return std::nullopt;
        return one;
    }
    // The entities matched, in spawn order.
    std::vector<Entity> entities() {
        std::vector<Entity> out;
        auto f = [&](Entity e, auto&&...) { out.push_back(e); };
        run<false>(f, std::index_sequence_for<Cs...>{});
        return out;
    }

private:
    enum class Kind : std::uint8_t { With, Without, Added, Changed };
    struct Filter {
        detail::StorageBase* storage = nullptr;
        const std::vector<std::uint32_t>* sparse = nullptr;  // the storage's
        Kind kind = Kind::With;
        int term = -1;  // the query's own storage at this position, read by slot
    };
    static constexpr std::size_t kInlineFilters = 6;

    template <class T>
    Query& filter(Kind kind) {
        auto* storage = world_.find_storage<T>();
        const Filter f{storage, storage ? &storage->sparse : nullptr, kind, -1};
        if (filter_count_ < kInlineFilters) {
            filters_[filter_count_] = f;
        } else {
            // Past the inline ones (rare): all of them move to the heap.
            if (more_filters_.empty()) more_filters_.assign(filters_.begin(), filters_.end());
            more_filters_.push_back(f);
        }
        ++filter_count_;
        return *this;
    }
    Filter* filter_list() { return filter_count_ <= kInlineFilters ? filters_.data() : more_filters_.data(); }

    template <class F>
    static constexpr bool takes_entity =
        std::is_invocable_v<F&, Entity, decltype(detail::QueryTerm<Cs>::fetch(nullptr, detail::Stamps{}, 0))...>;

    template <bool Mark, class F, std::size_t... I>
    void run(F& f, std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(Cs);
        if constexpr (n == 0) {
            static_assert(n != 0, "a query needs at least one component");
        } else {
            detail::StorageBase* all[n] = {std::get<I>(storages_)...};
            detail::StorageBase* driver = nullptr;
            for (detail::StorageBase* s : all) {
                if (!s) return;
                if (!driver || s->live() < driver->live()) driver = s;
            }
            // All of them, so that a query nested inside this one never has to
            // reorder a storage this one is walking.
            for (detail::StorageBase* s : all) s->make_ordered();
            bool aligned = true;
            for (detail::StorageBase* s : all) aligned = aligned && (s == driver || driver->covered_by(*s));
            // Filters on the query's own storages are read by slot; one on a
            // type nobody has matches nothing (Without: everything).
            Filter* filters = filter_list();
            std::size_t active = 0;
            for (std::size_t k = 0; k < filter_count_; ++k) {
                Filter flt = filters[k];
                if (!flt.storage) {
                    if (flt.kind != Kind::Without) return;
                    continue;
                }
                flt.term = -1;
                for (std::size_t t = 0; t < n; ++t) {
                    if (all[t] == flt.storage) flt.term = int(t);
                }
                if (flt.term >= 0 && flt.kind == Kind::With) continue;   // holds for every match
                if (flt.term >= 0 && flt.kind == Kind::Without) return;  // holds for none
                filters[active++] = flt;
            }
            if (filters != filters_.data()) {
                more_filters_.resize(active);
                if (active <= kInlineFilters) {
                    std::copy(more_filters_.begin(), more_filters_.end(), filters_.begin());
                    more_filters_.clear();
                }
            }
            filter_count_ = active;
            filters = filter_list();
            struct Guard {
                detail::StorageBase* const* s;
                explicit Guard(detail::StorageBase* const* s) : s(s) {
                    for (std::size_t k = 0; k < n; ++k) ++s[k]->iterating;
                }
                ~Guard() {
                    for (std::size_t k = 0; k < n; ++k) --s[k]->iterating;
                }
            } guard(all);
            // Stable while the guard holds: no slot of these storages comes or goes.
            const Tick tick = world_.change_tick();
            const std::size_t count = driver->size();
            const std::uint32_t* ents = driver->ents.data();
            const auto data = std::make_tuple(std::get<I>(storages_)->data.data()...);
            const Tick since = world_.last_run();
            const detail::Stamps stamps[n] = {
                {std::get<I>(storages_)->changed.data(), std::get<I>(storages_)->added.data(), tick, since}...};
            if (aligned && active == 0) {
                // Every live slot of the driver matches: walk the arrays side
                // by side, run by run between its dead slots.
                auto walk = [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i) {
                        if constexpr (takes_entity<F>) {
                            f(Entity{ents[i], world_.meta(ents[i]).generation},
                              detail::QueryTerm<Cs>::fetch(std::get<I>(data), stamps[I], i)...);
                        } else {
                            f(detail::QueryTerm<Cs>::fetch(std::get<I>(data), stamps[I], i)...);
                        }
                    }
                };
                std::size_t begin = 0;
                for (std::uint32_t dead : driver->dead_slots()) {
                    walk(begin, dead);
                    begin = std::size_t(dead) + 1;
                }
                walk(begin, count);
                if constexpr (Mark) {
                    // Run by run too: where the driver is dead another storage
                    // may hold an entity this walk did not visit.
                    begin = 0;
                    for (std::uint32_t dead : driver->dead_slots()) {
                        (mark_run<Cs>(stamps[I].changed, begin, dead, tick), ...);
                        begin = std::size_t(dead) + 1;
                    }
                    (mark_run<Cs>(stamps[I].changed, begin, count, tick), ...);
                }
                return;
            }
            // Plain values (no references) so that the marks written as the
            // walk goes cannot make the compiler read them again.
            const Filter* const active_filters = filters;
            auto passes = [active_filters, active, since](std::uint32_t index, const std::size_t* slots) {
                for (std::size_t k = 0; k < active; ++k) {
                    const Filter& flt = active_filters[k];
                    std::size_t s;
                    if (flt.term >= 0) {
                        s = slots[flt.term];
                    } else {
                        // Read afresh: the system may give this component out as it goes.
                        const std::vector<std::uint32_t>& sp = *flt.sparse;
                        s = index < sp.size() ? sp[index] : detail::kNoSlot;
                    }
                    const bool ok = flt.kind == Kind::Without ? s == detail::kNoSlot
                                    : s == detail::kNoSlot    ? false
                                    : flt.kind == Kind::With  ? true
                                    : flt.kind == Kind::Added ? flt.storage->added[s] > since
                                                              : flt.storage->changed[s] > since;
                    if (!ok) return false;
                }
                return true;
            };
            auto visit = [&](std::size_t i, std::uint32_t index) {
                const std::size_t slots[n] = {(void(I), i)...};
                visit_one<Mark>(f, world_, index, data, stamps, slots, tick, std::index_sequence<I...>{});
            };
            if (aligned && active == 1 && filters[0].term < 0) {
                // The common case: one filter on another component. Read
                // afresh: the system may give that component out as it goes.
                const std::vector<std::uint32_t>* const other = filters[0].sparse;
                const detail::StorageBase* const storage = filters[0].storage;
                const Kind kind = filters[0].kind;
                if (kind == Kind::With || kind == Kind::Without) {
                    walk_with<Mark>(f, world_, ents, count, data, stamps, other, kind == Kind::With, tick,
                                    std::index_sequence<I...>{});
                } else {
                    const detail::SlotArray<Tick>* const stamp =
                        kind == Kind::Added ? &storage->added : &storage->changed;
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::uint32_t index = ents[i];
                        if (index == detail::kNoSlot || index >= other->size()) continue;
                        const std::uint32_t s = (*other)[index];
                        if (s != detail::kNoSlot && (*stamp)[s] > since) visit(i, index);
                    }
                }
                return;
            }
            if (aligned && active == 1 && filters[0].term >= 0) {
                // Added / changed on one of the query's own components.
                const detail::StorageBase* own = filters[0].storage;
                const Tick* const stamps = filters[0].kind == Kind::Added ? own->added.data() : own->changed.data();
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint32_t index = ents[i];
                    if (index != detail::kNoSlot && stamps[i] > since) visit(i, index);
                }
                return;
            }
            if (aligned) {
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint32_t index = ents[i];
                    if (index == detail::kNoSlot) continue;
                    const std::size_t slots[n] = {(void(I), i)...};
                    if (passes(index, slots)) visit(i, index);
                }
                return;
            }
            // Slot by slot of the driver; the others are found by entity.
            const std::uint32_t* sparse[n] = {all[I]->sparse.data()...};
            const std::size_t sparse_size[n] = {all[I]->sparse.size()...};
            bool direct[n];
            for (std::size_t t = 0; t < n; ++t) direct[t] = all[t] == driver;
            if (active == 0) {
                walk_by_entity<Mark>(f, world_, ents, count, data, stamps, sparse, sparse_size, direct, tick,
                                     std::index_sequence<I...>{});
                return;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t index = ents[i];
                if (index == detail::kNoSlot) continue;
                std::size_t slots[n];
                const bool present =
                    (((slots[I] = direct[I]                ? i
                                  : index < sparse_size[I] ? sparse[I][index]
                                                           : std::size_t(detail::kNoSlot)) != detail::kNoSlot) &&
                     ...);
                if (present && passes(index, slots)) {
                    visit_one<Mark>(f, world_, index, data, stamps, slots, tick, std::index_sequence<I...>{});
                }
            }
        }
    }

    // One matching entity: marks what the terms mark, then calls f.
    template <bool Mark, class F, class Data, std::size_t... I>
    [[gnu::always_inline]] static void visit_one(F& f, const World& world, std::uint32_t index, const Data& data,
                                                 const detail::Stamps* stamps, const std::size_t* slots, Tick tick,
                                                 std::index_sequence<I...>) {
        if constexpr (Mark) (mark<Cs>(stamps[I].changed, slots[I], tick), ...);
        if constexpr (takes_entity<F>) {
            f(Entity{index, world.meta(index).generation},
              detail::QueryTerm<Cs>::fetch(std::get<I>(data), stamps[I], slots[I])...);
        } else {
            f(detail::QueryTerm<Cs>::fetch(std::get<I>(data), stamps[I], slots[I])...);
        }
    }

    // Out of line, with everything passed by value: nothing the walk writes
    // can make the compiler read its locals again.
    template <bool Mark, class F, class Data, std::size_t... I>
    static void walk_by_entity(F& f, const World& world, const std::uint32_t* ents, std::size_t count, Data data,
                               const detail::Stamps (&stamp_list)[sizeof...(Cs)],
                               const std::uint32_t* const (&sparse_list)[sizeof...(Cs)],
                               const std::size_t (&size_list)[sizeof...(Cs)], const bool (&direct_list)[sizeof...(Cs)],
                               Tick tick, std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(Cs);
        detail::Stamps stamps[n];
        const std::uint32_t* sparse[n];
        std::size_t sizes[n];
        bool direct[n];
        for (std::size_t t = 0; t < n; ++t) {
            stamps[t] = stamp_list[t];
            sparse[t] = sparse_list[t];
            sizes[t] = size_list[t];
            direct[t] = direct_list[t];
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t index = ents[i];
            if (index == detail::kNoSlot) continue;
            std::size_t slots[n];
            const bool present = (((slots[I] = direct[I]          ? i
                                               : index < sizes[I] ? sparse[I][index]
                                                                  : std::size_t(detail::kNoSlot)) != detail::kNoSlot) &&
                                  ...);
            if (present) visit_one<Mark>(f, world, index, data, stamps, slots, tick, std::index_sequence<I...>{});
        }
    }

    // Aligned storages with one With / Without filter on another component.
    template <bool Mark, class F, class Data, std::size_t... I>
    static void walk_with(F& f, const World& world, const std::uint32_t* ents, std::size_t count, Data data,
                          const detail::Stamps (&stamp_list)[sizeof...(Cs)], const std::vector<std::uint32_t>* other,
                          bool want, Tick tick, std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(Cs);
        detail::Stamps stamps[n];
        for (std::size_t t = 0; t < n; ++t) stamps[t] = stamp_list[t];
        const std::uint32_t* marks = other->data();
        std::size_t marked = other->size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t index = ents[i];
            if (index == detail::kNoSlot) continue;
            const bool has = index < marked && marks[index] != detail::kNoSlot;
            if (has != want) continue;
            const std::size_t slots[n] = {(void(I), i)...};
            visit_one<Mark>(f, world, index, data, stamps, slots, tick, std::index_sequence<I...>{});
            // Read afresh: the system may have given that component out.
            marks = other->data();
            marked = other->size();
        }
    }

    template <class C>
    static void mark_run(Tick* changed, std::size_t begin, std::size_t end, Tick tick) {
        if constexpr (detail::QueryTerm<C>::marks) std::fill(changed + begin, changed + end, tick);
    }
    template <class C>
    static void mark(Tick* changed, std::size_t slot, Tick tick) {
        if constexpr (detail::QueryTerm<C>::marks) changed[slot] = tick;
    }

    World& world_;
    std::tuple<detail::Storage<detail::component_of<Cs>>*...> storages_;
    std::array<Filter, kInlineFilters> filters_{};
    std::size_t filter_count_ = 0;
    std::vector<Filter> more_filters_;  // past the inline ones: rare
};

template <class... Cs>
Query<Cs...> World::query() {
    return Query<Cs...>(*this);
}

// ---- commands

template <class F>
void Commands::apply_fn(World& w, std::byte* p) {
    F* f = reinterpret_cast<F*>(p);
    struct Done {
        F* f;
        ~Done() { std::destroy_at(f); }
    } done{f};
    (*f)(w);
}

template <class F>
void Commands::add(F&& f) {
    using Fn = std::decay_t<F>;
    static_assert(alignof(Fn) <= kAlign, "over-aligned command");
    Header* h =
        push_record(sizeof(Fn), &apply_fn<Fn>, std::is_trivially_destructible_v<Fn> ? nullptr : &destroy_payload<Fn>);
    std::construct_at(reinterpret_cast<Fn*>(reinterpret_cast<std::byte*>(h) + kHeader), std::forward<F>(f));
}

template <class... Cs>
void Commands::apply_spawns(World& w, std::byte* p) {
    auto* h = reinterpret_cast<Header*>(p - kHeader);
    auto* els = reinterpret_cast<SpawnElement<Cs...>*>(p);
    const std::uint32_t n = h->count;
    struct Done {
        SpawnElement<Cs...>* els;
        std::uint32_t from, to;
        ~Done() {
            for (std::uint32_t k = from; k < to; ++k) std::destroy_at(els + k);
        }
    } done{els, 0, n};
    // Each storage looked up once for the whole batch.
    std::tuple<detail::Storage<Cs>*...> stores{&w.storage<Cs>()...};
    const Tick tick = w.tick_;
    if constexpr (detail::distinct<Cs...> && (std::is_nothrow_move_constructible_v<Cs> && ...)) {
        if (n >= kRunMin && w.spawn_run(els, n, stores, tick)) {
            done.from = n;
            return;
        }
    }
    std::apply([n](auto*... s) { (s->reserve(s->size() + n), ...); }, stores);
    for (std::uint32_t k = 0; k < n; ++k) {
        SpawnElement<Cs...>& el = els[k];
        if (w.is_alive(el.entity)) {
            const std::uint64_t serial = w.entities_[el.entity.index].serial;
            [&]<std::size_t... J>(std::index_sequence<J...>) {
                (std::get<J>(stores)->put(el.entity.index, serial, std::move(std::get<J>(el.parts)), tick), ...);
            }
            (std::index_sequence_for<Cs...>{});
        }
        std::destroy_at(&el);
        done.from = k + 1;
    }
}

template <class... Cs>
void Commands::destroy_spawns(std::byte* p) {
    auto* h = reinterpret_cast<Header*>(p - kHeader);
    auto* els = reinterpret_cast<SpawnElement<Cs...>*>(p);
    for (std::uint32_t k = 0; k < h->count; ++k) std::destroy_at(els + k);
}

template <class... Cs>
Entity Commands::spawn(Cs&&... components) {
    Entity e = world_.spawn_empty();
    if constexpr (sizeof...(Cs) > 0) {
        using El = SpawnElement<std::decay_t<Cs>...>;
        static_assert(alignof(El) <= kAlign, "over-aligned component");
        constexpr auto apply = &apply_spawns<std::decay_t<Cs>...>;
        std::byte* at = batch_slot(sizeof(El), apply, &destroy_spawns<std::decay_t<Cs>...>);
        std::construct_at(reinterpret_cast<El*>(at),
                          El{e, std::tuple<std::decay_t<Cs>...>(std::forward<Cs>(components)...)});
        ++last_->count;
    }
    return e;
}

template <class... Cs>
std::vector<Entity> Commands::spawn_batch(std::vector<std::tuple<Cs...>> items) {
    std::vector<Entity> out;
    out.reserve(items.size());
    for (auto& item : items) {
        out.push_back(std::apply([&](auto&... c) { return spawn(std::move(c)...); }, item));
    }
    return out;
}

template <class T>
T Commands::reused() {
    return world_.reused<T>();
}

template <class T>
void Commands::insert(Entity e, T component) {
    add([e, c = std::move(component)](World& w) mutable { w.insert(e, std::move(c)); });
}

template <class T>
void Commands::remove(Entity e) {
    add([e](World& w) { w.remove<T>(e); });
}

template <class T>
void Commands::insert_resource(T value) {
    add([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
}

}  // namespace wux::engine

template <>
struct fmt::formatter<wux::engine::Entity> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(wux::engine::Entity e, Ctx& ctx) const {
        if (e == wux::engine::Entity::PLACEHOLDER) return fmt::format_to(ctx.out(), "placeholder");
        return fmt::format_to(ctx.out(), "{}v{}", e.index, e.generation);
    }
};
