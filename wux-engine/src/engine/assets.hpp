#pragma once
// Asset stores: plain CPU-side data shared through strong, reference-counted
// handles. An asset is freed once its last handle is gone (at the next
// maintenance pass, in the Last stage), and every store reports what was
// added, modified and removed as AssetEvent<T> messages, so a renderer can
// upload on first use and re-upload on change.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/asset_drops.hpp"
#include "engine/disposal.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"

namespace wux::engine {

template <class T>
struct AssetId {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;
    friend constexpr bool operator==(AssetId, AssetId) = default;
    friend constexpr auto operator<=>(AssetId, AssetId) = default;
};

// A strong reference: the asset stays alive while any copy exists.
template <class T>
class Handle {
public:
    Handle() = default;
    AssetId<T> id() const { return ref_ ? AssetId<T>{ref_->index, ref_->generation} : AssetId<T>{}; }
    explicit operator bool() const { return ref_ != nullptr; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }

private:
    template <class>
    friend class Assets;
    explicit Handle(std::shared_ptr<detail::StrongRef> r) : ref_(std::move(r)) {}
    std::shared_ptr<detail::StrongRef> ref_;
};

template <class T>
struct AssetEvent {
    enum class Kind : std::uint8_t { Added, Modified, Removed };
    Kind kind;
    AssetId<T> id;
    friend bool operator==(const AssetEvent&, const AssetEvent&) = default;
};

// Set for asset types whose freed values the disposal thread may destroy:
// plain data only (no handles, nothing done on the way out), since that
// happens later and elsewhere. The main thread then only moves them out of
// their slots.
template <class T>
inline constexpr bool destroyed_off_thread = false;

namespace detail {

// The buffer a store's freed values went away in, back from the disposal
// thread emptied: a level change frees hundreds of meshes at once, and a
// fresh buffer that size each time costs the main thread a large allocation.
template <class T>
struct SpareBuffer {
    std::mutex mutex;
    std::vector<T> values;
};

// Freed values on their way to the disposal thread; destroying it destroys
// them there and sends their buffer home.
template <class T>
struct FreedValues {
    std::vector<T> values;
    std::shared_ptr<SpareBuffer<T>> home;

    FreedValues(std::vector<T> v, std::shared_ptr<SpareBuffer<T>> h) : values(std::move(v)), home(std::move(h)) {}
    FreedValues(FreedValues&&) = default;
    FreedValues& operator=(FreedValues&&) = delete;
    ~FreedValues() {
        if (!home) return;
        values.clear();
        std::lock_guard lock(home->mutex);
        if (values.capacity() > home->values.capacity()) home->values.swap(values);
    }
};

}  // namespace detail

template <class T>
class Assets {
public:
    Assets() : drops_(std::make_shared<detail::DropQueue>()) {
        if constexpr (destroyed_off_thread<T>) spare_ = std::make_shared<detail::SpareBuffer<T>>();
        // The lists of dropped ids trade places at every maintenance: both
        // have room for the drops of a busy frame (a few bodies despawned),
        // so that the first ones of a store, in a fight, allocate nothing.
        drops_->dropped.reserve(kDropRoom);
        dropped_.reserve(kDropRoom);
    }

    Handle<T> add(T value) {
        const std::uint32_t index = take_slot();
        Slot& s = slots_[index];
        s.value.emplace(std::move(value));
        ++live_;
        pending_.push_back({AssetEvent<T>::Kind::Added, AssetId<T>{index, s.generation}});
        return handle_of(index);
    }

    // A handle whose value is made later, elsewhere, and given with `fill`:
    // it takes the place an `add` would have taken now, so the assets added
    // meanwhile keep theirs. It holds no asset (`get` finds nothing, `len`
    // does not count it) and is reported added once filled; dropped unfilled,
    // its place is freed without a report.
    Handle<T> reserve() {
        const std::uint32_t index = take_slot();
        slots_[index].reserved = true;
        return handle_of(index);
    }
    // Gives a reserved handle its value. A handle that already holds one has
    // it replaced, and reported modified.
    void fill(const Handle<T>& h, T value) {
        const AssetId<T> id = h.id();
        if (id.index >= slots_.size() || slots_[id.index].generation != id.generation) return;
        Slot& s = slots_[id.index];
        if (s.value) {
            *s.value = std::move(value);
            pending_.push_back({AssetEvent<T>::Kind::Modified, id});
            return;
        }
        if (!s.reserved) return;
        s.reserved = false;
        s.value.emplace(std::move(value));
        ++live_;
        pending_.push_back({AssetEvent<T>::Kind::Added, id});
    }

    const T* get(AssetId<T> id) const {
        const Slot* s = find(id);
        return s ? &*s->value : nullptr;
    }
    const T* get(const Handle<T>& h) const { return get(h.id()); }
    // Reports the asset modified.
    T* get_mut(AssetId<T> id) {
        Slot* s = const_cast<Slot*>(find(id));
        if (!s) return nullptr;
        pending_.push_back({AssetEvent<T>::Kind::Modified, id});
        return &*s->value;
    }
    T* get_mut(const Handle<T>& h) { return get_mut(h.id()); }
    bool contains(AssetId<T> id) const { return find(id) != nullptr; }
    std::size_t len() const { return live_; }

    // f(AssetId<T>, const T&) for every live asset, by index.
    template <class F>
    void each(F&& f) const {
        for (std::uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].value) f(AssetId<T>{i, slots_[i].generation}, *slots_[i].value);
        }
    }

    bool needs_maintenance() const {
        if (!pending_.empty()) return true;
        std::lock_guard lock(drops_->mutex);
        return !drops_->dropped.empty();
    }

    // Frees the assets whose last handle is gone and moves every pending event
    // (in the order they happened) to `out`.
    void maintain(std::vector<AssetEvent<T>>& out) {
        // The two lists trade places, each keeping its room.
        std::vector<std::pair<std::uint32_t, std::uint32_t>>& dropped = dropped_;
        dropped.clear();
        {
            std::lock_guard lock(drops_->mutex);
            dropped.swap(drops_->dropped);
        }
        std::vector<T> freed;
        if constexpr (destroyed_off_thread<T>) {
            if (!dropped.empty()) {
                std::lock_guard lock(spare_->mutex);
                freed.swap(spare_->values);
            }
            freed.reserve(dropped.size());
        }
        // Values destroyed here may hold handles of their own (a material its textures).
        const detail::DropBatch batch;
        for (auto [index, generation] : dropped) {
            Slot& s = slots_[index];
            if (s.generation != generation) continue;
            if (!s.value) {
                if (!s.reserved) continue;
                // Reserved and never filled: nobody was told of it.
                s.reserved = false;
                ++s.generation;
                free_.push_back(index);
                continue;
            }
            if constexpr (destroyed_off_thread<T>) freed.push_back(std::move(*s.value));
            s.value.reset();
            ++s.generation;
            free_.push_back(index);
            --live_;
            pending_.push_back({AssetEvent<T>::Kind::Removed, AssetId<T>{index, generation}});
        }
        if constexpr (destroyed_off_thread<T>) {
            if (!freed.empty()) {
                dispose_later(detail::FreedValues<T>(std::move(freed), spare_));
            } else if (freed.capacity() > 0) {
                std::lock_guard lock(spare_->mutex);
                if (freed.capacity() > spare_->values.capacity()) spare_->values.swap(freed);
            }
        }
        for (auto& e : pending_) out.push_back(e);
        pending_.clear();
    }

private:
    static constexpr std::size_t kDropRoom = 64;
    struct Slot {
        std::optional<T> value;
        std::uint32_t generation = 0;
        bool reserved = false;  // handed out by `reserve`, not yet filled
    };
    std::uint32_t take_slot() {
        if (!free_.empty()) {
            const std::uint32_t index = free_.back();
            free_.pop_back();
            return index;
        }
        slots_.emplace_back();
        // Every slot can be freed at once: freeing one allocates nothing.
        if (free_.capacity() < slots_.capacity()) free_.reserve(slots_.capacity());
        return std::uint32_t(slots_.size() - 1);
    }
    Handle<T> handle_of(std::uint32_t index) {
        return Handle<T>(std::allocate_shared<detail::StrongRef>(detail::RefAllocator<detail::StrongRef>(refs_.get()),
                                                                 index, slots_[index].generation, drops_));
    }
    const Slot* find(AssetId<T> id) const {
        if (id.index >= slots_.size()) return nullptr;
        const Slot& s = slots_[id.index];
        return s.value && s.generation == id.generation ? &s : nullptr;
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
    std::shared_ptr<detail::DropQueue> drops_;
    struct LetGo {
        void operator()(detail::RefPool* p) const noexcept { p->release(); }
    };
    std::unique_ptr<detail::RefPool, LetGo> refs_{new detail::RefPool};  // the handles' blocks
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dropped_;       // maintain's, kept
    std::shared_ptr<detail::SpareBuffer<T>> spare_;                      // types destroyed off the thread
    std::vector<AssetEvent<T>> pending_;
};

// Frees dropped assets of one type and publishes its events.
template <class T>
void asset_maintenance_system(World& world) {
    auto* assets = world.get_resource<Assets<T>>();
    if (!assets || !assets->needs_maintenance()) return;
    // Kept between frames: assets that change every frame cost no allocation here.
    thread_local std::vector<AssetEvent<T>> events;
    events.clear();
    world.resource_mut<Assets<T>>().maintain(events);
    if (events.empty()) return;
    MessageWriter<AssetEvent<T>> writer(world);
    for (auto& e : events) writer.write(e);
}

}  // namespace wux::engine
