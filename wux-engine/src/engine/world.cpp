#include "engine/world.hpp"

#include <algorithm>
#include <atomic>

#include "engine/schedule.hpp"

namespace wux::engine {

namespace detail {

std::uint32_t next_type_id() {
    static std::atomic<std::uint32_t> next{0};
    return next++;
}

void throw_missing_resource(std::string_view type) {
    throw MissingResource(fmt::format("resource missing: {}", type));
}

bool StorageBase::same_layout(StorageBase& other) {
    if (other.ents.size() != ents.size()) return false;
    for (LayoutMatch& m : matches_) {
        if (m.other == &other && m.mine == layout_version && m.theirs == other.layout_version) return m.same;
    }
    bool same = std::equal(ents.begin(), ents.end(), other.ents.begin());
    matches_[next_match_] = {&other, layout_version, other.layout_version, same};
    next_match_ = (next_match_ + 1) % 4;
    return same;
}

std::uint32_t StorageBase::push_slot(std::uint32_t index, std::uint64_t serial, Tick tick) {
    ++layout_version;
    if (index >= sparse.size()) sparse.resize(index + 1, npos);
    auto s = std::uint32_t(ents.size());
    sparse[index] = s;
    ents.push_back(index);
    serials.push_back(serial);
    added.push_back(tick);
    changed.push_back(tick);
    // New entities always carry the largest serial, so spawning appends in order;
    // only a component given to an older entity lands out of place.
    bool in_order = serial > max_ordered_serial;
    displaced.push_back(in_order ? 0 : 1);
    if (in_order) {
        max_ordered_serial = serial;
    } else {
        ++displaced_count;
    }
    return s;
}

bool StorageBase::remove(std::uint32_t index) {
    std::uint32_t s = slot(index);
    if (s == npos) return false;
    assert(iterating == 0 && "removal from a storage while a query iterates it: use commands");
    ++layout_version;
    auto last = std::uint32_t(ents.size() - 1);
    if (displaced[s]) --displaced_count;
    if (s != last) {
        // The last slot fills the hole and is now out of place.
        ents[s] = ents[last];
        serials[s] = serials[last];
        added[s] = added[last];
        changed[s] = changed[last];
        if (!displaced[last]) ++displaced_count;
        displaced[s] = 1;
        sparse[ents[s]] = s;
        move_value(s, last);
    }
    ents.pop_back();
    serials.pop_back();
    added.pop_back();
    changed.pop_back();
    displaced.pop_back();
    pop_value();
    sparse[index] = npos;
    return true;
}

void StorageBase::reorder() {
    // The slots never displaced are still in serial order among themselves:
    // sort the displaced few and merge, linear in the storage size.
    std::vector<std::uint32_t> kept, moved;
    kept.reserve(ents.size());
    moved.reserve(displaced_count);
    for (std::uint32_t i = 0; i < ents.size(); ++i) (displaced[i] ? moved : kept).push_back(i);
    auto by_serial = [this](std::uint32_t a, std::uint32_t b) { return serials[a] < serials[b]; };
    std::sort(moved.begin(), moved.end(), by_serial);
    std::vector<std::uint32_t> order(ents.size());
    std::merge(kept.begin(), kept.end(), moved.begin(), moved.end(), order.begin(), by_serial);

    auto permute = [&order](auto& v) {
        std::remove_reference_t<decltype(v)> next;
        next.reserve(v.size());
        for (std::uint32_t from : order) next.push_back(v[from]);
        v.swap(next);
    };
    permute(ents);
    permute(serials);
    permute(added);
    permute(changed);
    permute_values(order);
    ++layout_version;
    std::fill(displaced.begin(), displaced.end(), 0);
    displaced_count = 0;
    for (std::uint32_t i = 0; i < ents.size(); ++i) sparse[ents[i]] = i;
    max_ordered_serial = serials.empty() ? max_ordered_serial : serials.back();
}

}  // namespace detail

World::World() : schedules_(std::make_unique<Schedules>()) {}
World::~World() = default;

Entity World::spawn_empty() {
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

bool World::despawn(Entity e) {
    if (!is_alive(e)) return false;
    remove_parent(e);
    // Depth first, parents before their children; each is removed in turn.
    std::vector<Entity> todo{e};
    std::vector<Entity> doomed;
    while (!todo.empty()) {
        Entity cur = todo.back();
        todo.pop_back();
        doomed.push_back(cur);
        if (const Children* c = get<Children>(cur)) {
            for (auto it = c->list.rbegin(); it != c->list.rend(); ++it) {
                if (is_alive(*it)) todo.push_back(*it);
            }
        }
    }
    for (Entity d : doomed) despawn_one(d);
    return true;
}

void World::despawn_one(Entity e) {
    for (auto& s : storages_) {
        if (s) s->remove(e.index);
    }
    detail::EntityMeta& m = entities_[e.index];
    m.alive = false;
    m.serial = 0;
    m.parent_changed = 0;
    ++m.generation;
    if (m.generation == UINT32_MAX) m.generation = 0;
    free_.push_back(e.index);
    --live_count_;
}

bool World::set_parent(Entity child, Entity parent) {
    if (!is_alive(child) || !is_alive(parent) || child == parent) return false;
    for (Entity up = parent; up != Entity::PLACEHOLDER; up = parent_of(up)) {
        if (up == child) return false;  // would close a loop
    }
    if (parent_of(child) == parent) return true;
    remove_parent(child);
    insert(child, Parent{parent});
    entities_[child.index].parent_changed = tick_;
    if (Children* c = get_mut<Children>(parent)) {
        c->list.push_back(child);
    } else {
        insert(parent, Children{{child}});
    }
    return true;
}

bool World::remove_parent(Entity child) {
    Entity parent = parent_of(child);
    if (parent == Entity::PLACEHOLDER) return false;
    remove<Parent>(child);
    entities_[child.index].parent_changed = tick_;
    if (Children* c = get_mut<Children>(parent)) {
        std::erase(c->list, child);
        if (c->list.empty()) remove<Children>(parent);
    }
    return true;
}

void World::apply_commands() {
    // Commands queued while applying are applied in the same pass, in order.
    std::size_t next = 0;
    while (next < commands_.ops_.size()) {
        auto op = std::move(commands_.ops_[next++]);
        op->apply(*this);
    }
    commands_.ops_.clear();
}

void Commands::despawn(Entity e) {
    add([e](World& w) { w.despawn(e); });
}

void Commands::set_parent(Entity child, Entity parent) {
    add([child, parent](World& w) { w.set_parent(child, parent); });
}

}  // namespace wux::engine
