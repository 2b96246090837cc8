#pragma once
// The world: entities, their components, resources, deferred commands and the
// parent/children hierarchy.
//
// Iteration order is the order entities were spawned, whatever happened since:
// every entity carries a 64-bit spawn serial and every component storage keeps
// its dense arrays ordered by that serial, re-sorting lazily (in linear time)
// before the next query when an insert or a removal disturbed the order.
#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace wux::engine {

using Tick = std::uint64_t;

class World;
class Schedules;
struct Label;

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
    Mut(T* value, Tick* changed, Tick tick) : value_(value), changed_(changed), tick_(tick) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    // Marks the component changed and hands it out for writing.
    T& write() {
        *changed_ = tick_;
        return *value_;
    }
    void set_changed() { *changed_ = tick_; }
    bool is_changed_now() const { return *changed_ == tick_; }
    // Writes (and marks) only when the value differs; true when it did.
    bool set_if_neq(T value)
        requires std::equality_comparable<T>
    {
        if (*value_ == value) return false;
        write() = std::move(value);
        return true;
    }

private:
    T* value_;
    Tick* changed_;
    Tick tick_;
};

namespace detail {

// Everything of a storage but the component values, so that queries can test
// filters without knowing the component type.
class StorageBase {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;

    virtual ~StorageBase() = default;

    std::uint32_t slot(std::uint32_t index) const { return index < sparse.size() ? sparse[index] : npos; }
    bool contains(std::uint32_t index) const { return slot(index) != npos; }
    std::size_t size() const { return ents.size(); }
    bool remove(std::uint32_t index);
    // Restores spawn order if inserts or removals disturbed it.
    void make_ordered() {
        if (displaced_count != 0) {
            assert(iterating == 0);
            reorder();
        }
    }

    std::vector<std::uint32_t> sparse;  // entity index -> slot
    std::vector<std::uint32_t> ents;    // slot -> entity index
    std::vector<std::uint64_t> serials;
    std::vector<Tick> added;
    std::vector<Tick> changed;
    std::vector<std::uint8_t> displaced;  // slot is out of spawn order
    std::uint32_t displaced_count = 0;
    std::uint64_t max_ordered_serial = 0;
    int iterating = 0;
    std::uint64_t layout_version = 0;  // bumped whenever slots change hands

    // True when the other storage holds the same entities in the same slots,
    // so a query can walk both by slot. Remembered per layout version.
    bool same_layout(StorageBase& other);

private:
    struct LayoutMatch {
        StorageBase* other = nullptr;
        std::uint64_t mine = 0, theirs = 0;
        bool same = false;
    };
    LayoutMatch matches_[4];
    std::uint32_t next_match_ = 0;

public:

protected:
    std::uint32_t push_slot(std::uint32_t index, std::uint64_t serial, Tick tick);
    virtual void move_value(std::uint32_t to, std::uint32_t from) = 0;
    virtual void pop_value() = 0;
    virtual void permute_values(const std::vector<std::uint32_t>& order) = 0;

private:
    void reorder();
};

template <class T>
class Storage final : public StorageBase {
public:
    std::vector<T> data;

    T& insert(std::uint32_t index, std::uint64_t serial, T&& value, Tick tick) {
        std::uint32_t s = slot(index);
        if (s != npos) {
            data[s] = std::move(value);
            changed[s] = tick;
            return data[s];
        }
        assert(iterating == 0 && "insert into a storage while a query iterates it: use commands");
        push_slot(index, serial, tick);
        data.push_back(std::move(value));
        return data.back();
    }

private:
    void move_value(std::uint32_t to, std::uint32_t from) override { data[to] = std::move(data[from]); }
    void pop_value() override { data.pop_back(); }
    void permute_values(const std::vector<std::uint32_t>& order) override {
        std::vector<T> next;
        next.reserve(data.size());
        for (std::uint32_t from : order) next.push_back(std::move(data[from]));
        data.swap(next);
    }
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

template <class T>
class Storage;

// How a query term reaches its component: `const C` reads, `C` writes and
// marks every visited entity, `Mut<C>` marks only what is written.
template <class C>
struct QueryTerm {
    using Component = std::remove_const_t<C>;
    static constexpr bool marks = !std::is_const_v<C>;
    static C& fetch(Storage<Component>* s, std::uint32_t slot, Tick) { return s->data[slot]; }
};
template <class T>
struct QueryTerm<Mut<T>> {
    static_assert(!std::is_const_v<T>, "Mut<const T>: use const T");
    using Component = T;
    static constexpr bool marks = false;
    static Mut<T> fetch(Storage<T>* s, std::uint32_t slot, Tick tick) {
        return Mut<T>(&s->data[slot], &s->changed[slot], tick);
    }
};

template <class C>
using component_of = typename QueryTerm<C>::Component;

[[noreturn]] void throw_missing_resource(std::string_view type);

}  // namespace detail

template <class... Cs>
class Query;

// Structural changes queued by a system, applied after it returns (and by
// World::apply_commands). Spawning hands out the entity at once; its components
// arrive when the queue is applied.
class Commands {
public:
    explicit Commands(World& world) : world_(world) {}

    template <class... Cs>
    Entity spawn(Cs&&... components);
    void despawn(Entity e);
    template <class T>
    void insert(Entity e, T component);
    template <class T>
    void remove(Entity e);
    void set_parent(Entity child, Entity parent);
    template <class T>
    void insert_resource(T value);
    // Any other deferred change.
    template <class F>
    void add(F&& f) {
        ops_.push_back(std::make_unique<Op<std::decay_t<F>>>(std::forward<F>(f)));
    }
    bool empty() const { return ops_.empty(); }

private:
    friend class World;
    struct OpBase {
        virtual ~OpBase() = default;
        virtual void apply(World& w) = 0;
    };
    template <class F>
    struct Op final : OpBase {
        explicit Op(F f) : f(std::move(f)) {}
        void apply(World& w) override { f(w); }
        F f;
    };
    World& world_;
    std::vector<std::unique_ptr<OpBase>> ops_;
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
        (insert(e, std::forward<Cs>(components)), ...);
        return e;
    }
    Entity spawn_empty();
    // Despawns the entity and all its descendants; false (and nothing done)
    // when the entity is already gone.
    bool despawn(Entity e);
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
    // plain `C` writes and marks changed, `Mut<C>` marks only what is written.
    template <class... Cs>
    Query<Cs...> query();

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
        std::uint32_t id = detail::type_id<T>();
        if (id >= storages_.size()) storages_.resize(id + 1);
        if (!storages_[id]) storages_[id] = std::make_unique<detail::Storage<T>>();
        return *static_cast<detail::Storage<T>*>(storages_[id].get());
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
    void despawn_one(Entity e);

    std::vector<detail::EntityMeta> entities_;
    std::vector<std::uint32_t> free_;
    std::size_t live_count_ = 0;
    std::uint64_t next_serial_ = 1;
    std::vector<std::unique_ptr<detail::StorageBase>> storages_;
    std::vector<detail::ResourceSlot> resources_;
    Commands commands_{*this};
    std::unique_ptr<Schedules> schedules_;
    Tick tick_ = 1;
    Tick last_run_ = 0;
};

// A query over the entities that have every component in Cs, with optional
// With / Without / Added / Changed filters. Visits in spawn order.
template <class... Cs>
class Query {
public:
    explicit Query(World& world)
        : world_(world), storages_{world.find_storage<detail::component_of<Cs>>()...} {}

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
        detail::StorageBase* storage;
        Kind kind;
    };

    template <class T>
    Query& filter(Kind kind) {
        filters_.push_back({world_.find_storage<T>(), kind});
        return *this;
    }

    bool pass(std::uint32_t index) const {
        Tick since = world_.last_run();
        for (const Filter& f : filters_) {
            std::uint32_t s = f.storage ? f.storage->slot(index) : detail::StorageBase::npos;
            switch (f.kind) {
                case Kind::With:
                    if (s == detail::StorageBase::npos) return false;
                    break;
                case Kind::Without:
                    if (s != detail::StorageBase::npos) return false;
                    break;
                case Kind::Added:
                    if (s == detail::StorageBase::npos || f.storage->added[s] <= since) return false;
                    break;
                case Kind::Changed:
                    if (s == detail::StorageBase::npos || f.storage->changed[s] <= since) return false;
                    break;
            }
        }
        return true;
    }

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
                if (!driver || s->size() < driver->size()) driver = s;
            }
            // All of them, so that a query nested inside this one never has to
            // re-sort a storage this one is walking.
            for (detail::StorageBase* s : all) s->make_ordered();
            bool aligned = true;
            for (detail::StorageBase* s : all) aligned = aligned && (s == driver || driver->same_layout(*s));
            struct Guard {
                detail::StorageBase* const* s;
                Guard(detail::StorageBase* const* s) : s(s) {
                    for (std::size_t k = 0; k < n; ++k) ++s[k]->iterating;
                }
                ~Guard() {
                    for (std::size_t k = 0; k < n; ++k) --s[k]->iterating;
                }
            } guard(all);
            const Tick tick = world_.change_tick();
            const std::size_t count = driver->size();
            const bool filtered = !filters_.empty();
            if (aligned && !filtered) {
                // Every slot matches: walk the arrays side by side.
                for (std::size_t i = 0; i < count; ++i) {
                    if constexpr (takes_entity<F>) {
                        const std::uint32_t index = driver->ents[i];
                        f(Entity{index, world_.meta(index).generation},
                          detail::QueryTerm<Cs>::fetch(std::get<I>(storages_), std::uint32_t(i), tick)...);
                    } else {
                        f(detail::QueryTerm<Cs>::fetch(std::get<I>(storages_), std::uint32_t(i), tick)...);
                    }
                }
                if constexpr (Mark) (mark_all<Cs>(std::get<I>(storages_), count, tick), ...);
                return;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t index = driver->ents[i];
                std::uint32_t slots[n] = {
                    (aligned || all[I] == driver ? std::uint32_t(i) : all[I]->slot(index))...};
                bool present = true;
                for (std::uint32_t s : slots) present &= s != detail::StorageBase::npos;
                if (!present || (filtered && !pass(index))) continue;
                if constexpr (Mark) (mark<Cs>(std::get<I>(storages_), slots[I], tick), ...);
                if constexpr (takes_entity<F>) {
                    f(Entity{index, world_.meta(index).generation},
                      detail::QueryTerm<Cs>::fetch(std::get<I>(storages_), slots[I], tick)...);
                } else {
                    f(detail::QueryTerm<Cs>::fetch(std::get<I>(storages_), slots[I], tick)...);
                }
            }
        }
    }

    template <class F>
    static constexpr bool takes_entity =
        std::is_invocable_v<F&, Entity, decltype(detail::QueryTerm<Cs>::fetch(nullptr, 0, 0))...>;

    template <class C, class S>
    static void mark_all(S* s, std::size_t count, Tick tick) {
        if constexpr (detail::QueryTerm<C>::marks) std::fill(s->changed.begin(), s->changed.begin() + count, tick);
    }

    template <class C, class S>
    static void mark(S* s, std::uint32_t slot, Tick tick) {
        if constexpr (detail::QueryTerm<C>::marks) s->changed[slot] = tick;
    }

    World& world_;
    std::tuple<detail::Storage<detail::component_of<Cs>>*...> storages_;
    std::vector<Filter> filters_;
};

template <class... Cs>
Query<Cs...> World::query() {
    return Query<Cs...>(*this);
}

template <class... Cs>
Entity Commands::spawn(Cs&&... components) {
    Entity e = world_.spawn_empty();
    if constexpr (sizeof...(Cs) > 0) {
        add([e, parts = std::make_tuple(std::decay_t<Cs>(std::forward<Cs>(components))...)](World& w) mutable {
            if (!w.is_alive(e)) return;
            std::apply([&](auto&... c) { (w.insert(e, std::move(c)), ...); }, parts);
        });
    }
    return e;
}

template <class T>
void Commands::insert(Entity e, T component) {
    add([e, c = std::move(component)](World& w) mutable {
        if (w.is_alive(e)) w.insert(e, std::move(c));
    });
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
