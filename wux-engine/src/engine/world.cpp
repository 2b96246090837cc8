#include "engine/world.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/asset_drops.hpp"
#include "engine/schedule.hpp"

namespace wux::engine {

namespace detail {

std::uint32_t next_type_id() {
    static std::atomic<std::uint32_t> next{0};
    return next++;
}

void throw_missing_resource(std::string_view type) { throw MissingResource(fmt::format("resource missing: {}", type)); }

void StorageBase::grow(std::size_t n) {
    // Grown geometrically: batches of a few spawns each, one after
    // another, would otherwise copy the whole storage every time.
    if (n > ents.capacity()) {
        const std::size_t grown = std::max(n, ents.capacity() * 2);
        ents.reserve(grown);
        serials.reserve(grown);
        added.reserve(grown);
        changed.reserve(grown);
    }
    const std::size_t values = reserve_values(n);
    room_ = std::min({ents.capacity(), serials.capacity(), added.capacity(), changed.capacity(), values});
    // Room for every slot dead at once: a burst of removals bigger than any
    // before allocates nothing.
    dead_.reserve(ents.capacity());
}

void StorageBase::destroy_live_values() {
    for (std::uint32_t s = 0; s < ents.size(); ++s) {
        if (ents[s] != npos) destroy_value(s);
    }
}

std::uint32_t StorageBase::claim_slot(std::uint32_t index, std::uint64_t serial, Tick tick) {
    if (index >= sparse.size()) sparse.resize(std::max<std::size_t>(index + 1, sparse.size() * 3 / 2), npos);
    // At its room, a storage whose slots are a good share dead squeezes them
    // out rather than grow: bodies that die and are born as a fight goes on
    // leave dead slots behind in a storage no walk squeezes, and the room the
    // level made for its live ones would otherwise not hold them.
    if (ents.size() >= room_ && holes > 0 && holes >= ents.size() / kSqueezeShare) compact();
    const auto n = std::uint32_t(ents.size());
    const bool in_order = n == 0 || serial > serials[n - 1];
    if (!in_order && holes > 0) {
        // An older entity: a dead slot where its serial belongs takes it.
        // The slot it had itself comes first when a component comes back:
        // there it still lines up with the entity's other components.
        const auto begin = serials.begin();
        const auto p = std::uint32_t(std::lower_bound(begin, begin + sorted_end_, serial) - begin);
        std::uint32_t q = npos;
        if (p < sorted_end_ && ents[p] == npos && serials[p] == serial) {
            q = p;
        } else if (p > 0 && ents[p - 1] == npos) {
            q = p - 1;
        } else if (p < sorted_end_ && ents[p] == npos) {
            q = p;
        }
        if (q != npos) {
            ents[q] = index;
            serials[q] = serial;
            added[q] = tick;
            changed[q] = tick;
            latest_added = std::max(latest_added, tick);
            sparse[index] = q;
            --holes;
            dead_clean_ = false;
            log(OpKind::Fill, q, index);
            return q;
        }
    }
    if (n + 1 > room_) grow(n + 1);
    ents.push_back(index);
    serials.push_back(serial);
    added.push_back(tick);
    changed.push_back(tick);
    latest_added = std::max(latest_added, tick);
    sparse[index] = n;
    if (in_order && sorted_end_ == n) ++sorted_end_;
    log(OpKind::Append, n, index);
    return n;
}

void StorageBase::prepare_run(std::uint32_t count, std::uint32_t max_index) {
    assert(iterating == 0 && "insert into a storage while a query iterates it: use commands");
    if (max_index >= sparse.size()) sparse.resize(std::max<std::size_t>(max_index + 1, sparse.size() * 3 / 2), npos);
    reserve(ents.size() + count);
}

void StorageBase::append_run(const std::uint32_t* indices, const std::uint64_t* serial_list, std::uint32_t count,
                             Tick tick) {
    const auto n = std::uint32_t(ents.size());
    std::copy_n(indices, count, ents.data() + n);
    std::copy_n(serial_list, count, serials.data() + n);
    std::fill_n(added.data() + n, count, tick);
    if (count > 0) latest_added = std::max(latest_added, tick);
    std::fill_n(changed.data() + n, count, tick);
    std::uint32_t* const sp = sparse.data();
    for (std::uint32_t k = 0; k < count; ++k) sp[indices[k]] = n + k;
    set_slot_count(n + count);
    if (sorted_end_ == n) sorted_end_ = n + count;
    // As many appends one by one would log: only the last kLog are kept.
    const std::uint64_t version = version_;
    for (std::uint32_t k = count > kLog ? count - std::uint32_t(kLog) : 0; k < count; ++k) {
        log_[(version + k) % kLog] = {OpKind::Append, n + k, indices[k]};
    }
    version_ = version + count;
}

bool StorageBase::remove(std::uint32_t index) {
    const std::uint32_t s = slot(index);
    if (s == npos) return false;
    assert(iterating == 0 && "removal from a storage while a query iterates it: use commands");
    if (!plain_values_) destroy_value(s);
    ents[s] = npos;
    sparse[index] = npos;
    ++holes;
    note_dead(s, index);
    // A storage no query walks is squeezed here, before the dead outnumber the living.
    if (holes > live() + 64) compact();
    return true;
}

void StorageBase::note_dead(std::uint32_t s, std::uint32_t index) {
    // Slots filled again may still be listed: the list has room for every
    // slot once, so when it is full they are sorted out first (and this
    // slot, dead once before, may be listed already).
    if (dead_.size() == dead_.capacity() && !dead_clean_) {
        clean_dead();
        if (std::binary_search(dead_.begin(), dead_.end(), s)) {
            log(OpKind::Kill, s, index);
            return;
        }
    }
    // Kept in order while there are few; a burst of removals is sorted once.
    if (dead_clean_ && !dead_.empty() && s < dead_.back()) {
        if (dead_.size() < 4096) {
            dead_.insert(std::lower_bound(dead_.begin(), dead_.end(), s), s);
        } else {
            dead_.push_back(s);
            dead_clean_ = false;
        }
    } else {
        dead_.push_back(s);
    }
    log(OpKind::Kill, s, index);
}

void StorageBase::remove_slots(const std::uint32_t* slots, std::size_t n) {
    if (n == 0) return;
    assert(iterating == 0 && "removal from a storage while a query iterates it: use commands");
    if (!plain_values_) destroy_values(slots, n);
    std::uint32_t* const e = ents.data();
    std::uint32_t* const sp = sparse.data();
    holes += std::uint32_t(n);
    if (holes == ents.size()) {
        // Nothing left: the storage starts again from its first slot.
        for (std::size_t k = 0; k < n; ++k) sp[e[slots[k]]] = npos;
        set_slot_count(0);
        holes = 0;
        sorted_end_ = 0;
        dead_.clear();
        dead_clean_ = true;
        log(OpKind::Compact, 0, 0);
        return;
    }
    if (n >= kBurst && holes > live() / 32 + 16) {
        // The squeeze the next walk would make, made now in one pass.
        for (std::size_t k = 0; k < n; ++k) {
            sp[e[slots[k]]] = npos;
            e[slots[k]] = npos;
        }
        compact_all();
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t slot = slots[k], index = e[slot];
        sp[index] = npos;
        e[slot] = npos;
        note_dead(slot, index);
    }
    if (holes > live() + 64) compact();
}

void StorageBase::compact_all() {
    const auto n = std::uint32_t(ents.size());
    const std::uint32_t* const e = ents.data();
    std::uint32_t first = 0;
    while (first < n && e[first] != npos) ++first;
    std::uint32_t w = first, s = first, dead_sorted = 0;
    while (s < n) {
        std::uint32_t begin = s;
        while (begin < n && e[begin] == npos) ++begin;
        dead_sorted += std::min(begin, sorted_end_) - std::min(s, sorted_end_);
        std::uint32_t end = begin;
        while (end < n && e[end] != npos) ++end;
        move_run(w, begin, end - begin);
        w += end - begin;
        s = end;
    }
    set_slot_count(w);
    sorted_end_ -= dead_sorted;
    holes = 0;
    dead_.clear();
    dead_clean_ = true;
    log(OpKind::Compact, first, w);
}

void StorageBase::clean_dead() {
    if (dead_clean_) return;
    std::sort(dead_.begin(), dead_.end());
    dead_.erase(std::unique(dead_.begin(), dead_.end()), dead_.end());
    std::erase_if(dead_, [this](std::uint32_t s) { return s >= ents.size() || ents[s] != npos; });
    dead_clean_ = true;
}

void StorageBase::tidy() {
    assert(iterating == 0);
    clean_dead();
    if (sorted_end_ != ents.size()) merge_tail();
    if (holes > live() / 32 + 16) compact();
}

void StorageBase::merge_tail() {
    const std::uint32_t sorted = sorted_end_, n = std::uint32_t(ents.size());
    late_.clear();
    for (std::uint32_t s = sorted; s < n; ++s) {
        if (ents[s] != npos) late_.push_back(s);
    }
    std::sort(late_.begin(), late_.end(), [this](std::uint32_t a, std::uint32_t b) { return serials[a] < serials[b]; });
    const auto k = std::uint32_t(late_.size());
    const std::uint32_t dead_late = n - sorted - k;
    std::uint32_t start = sorted;
    if (k > 0) {
        // Only the slots from where the first late one belongs move.
        const auto begin = serials.begin();
        start = std::uint32_t(std::lower_bound(begin, begin + sorted, serials[late_.front()]) - begin);
        parked_ents_.clear();
        parked_serials_.clear();
        parked_added_.clear();
        parked_changed_.clear();
        for (std::uint32_t s : late_) {
            parked_ents_.push_back(ents[s]);
            parked_serials_.push_back(serials[s]);
            parked_added_.push_back(added[s]);
            parked_changed_.push_back(changed[s]);
        }
        park_values(late_);
        // Merge from the back into [start, sorted + k), a run of older slots
        // at a time: every slot written to is already empty (a late one
        // parked, a dead one, or moved on).
        std::uint32_t w = sorted + k, i = sorted, j = k;
        while (j > 0) {
            const auto stop =
                std::uint32_t(std::upper_bound(serials.begin() + start, serials.begin() + i, parked_serials_[j - 1]) -
                              serials.begin());
            if (stop < i) {
                const std::uint32_t run = i - stop;
                w -= run;
                i = stop;
                move_run(w, i, run);
            }
            {
                --w;
                --j;
                ents[w] = parked_ents_[j];
                serials[w] = parked_serials_[j];
                added[w] = parked_added_[j];
                changed[w] = parked_changed_[j];
                unpark_value(j, w);
                sparse[ents[w]] = w;
            }
        }
        clear_parked();
    }
    ents.resize(sorted + k);
    serials.resize(sorted + k);
    added.resize(sorted + k);
    changed.resize(sorted + k);
    holes -= dead_late;
    sorted_end_ = sorted + k;
    // The dead slots that moved are found again where they went.
    clean_dead();
    std::erase_if(dead_, [&](std::uint32_t s) { return s >= start; });
    for (std::uint32_t s = start; s < ents.size(); ++s) {
        if (ents[s] == npos) dead_.push_back(s);
    }
    log(OpKind::Merge, sorted, k);
}

void StorageBase::move_run(std::uint32_t to, std::uint32_t from, std::uint32_t count) {
    if (count == 0 || to == from) return;
    relocate_values(to, from, count);
    std::memmove(&ents[to], &ents[from], count * sizeof(ents[0]));
    std::memmove(&serials[to], &serials[from], count * sizeof(serials[0]));
    std::memmove(&added[to], &added[from], count * sizeof(added[0]));
    std::memmove(&changed[to], &changed[from], count * sizeof(changed[0]));
    for (std::uint32_t s = to; s < to + count; ++s) {
        if (ents[s] != npos) sparse[ents[s]] = s;
    }
}

void StorageBase::compact() {
    clean_dead();
    if (holes == 0) return;
    const auto n = std::uint32_t(ents.size());
    const std::uint32_t first = dead_.front();
    // The live runs between dead slots slide down, one block move each.
    std::uint32_t w = first;
    for (std::size_t k = 0; k < dead_.size(); ++k) {
        const std::uint32_t begin = dead_[k] + 1, end = k + 1 < dead_.size() ? dead_[k + 1] : n;
        move_run(w, begin, end - begin);
        w += end - begin;
    }
    const auto dead_before_sorted =
        std::uint32_t(std::lower_bound(dead_.begin(), dead_.end(), sorted_end_) - dead_.begin());
    const std::uint32_t sorted = sorted_end_ - dead_before_sorted;
    ents.resize(w);
    serials.resize(w);
    added.resize(w);
    changed.resize(w);
    sorted_end_ = sorted;
    holes = 0;
    dead_.clear();
    log(OpKind::Compact, first, w);
}

bool StorageBase::equal_slots(const StorageBase& other) const {
    if (holes != other.holes) return false;
    if (!std::equal(ents.begin(), ents.end(), other.ents.begin(), other.ents.end())) return false;
    // Dead slots keep the serial they had: it decides where late ones go.
    for (std::size_t s = 0; holes > 0 && s < ents.size(); ++s) {
        if (ents[s] == npos && serials[s] != other.serials[s]) return false;
    }
    return true;
}

bool StorageBase::slot_equal(const StorageBase& other, std::uint32_t s) const {
    if (s >= ents.size() || s >= other.ents.size()) return ents.size() == other.ents.size();
    return ents[s] == other.ents[s] && (ents[s] != npos || serials[s] == other.serials[s]);
}

std::uint32_t StorageBase::first_uncovered(const StorageBase& other) const {
    const std::size_t both = std::min(ents.size(), other.ents.size());
    for (std::size_t s = 0; s < both; ++s) {
        if (ents[s] != npos && ents[s] != other.ents[s]) return std::uint32_t(s);
    }
    for (std::size_t s = both; s < ents.size(); ++s) {
        if (ents[s] != npos) return std::uint32_t(s);
    }
    return npos;
}

bool StorageBase::moved_since(std::uint64_t from) const {
    if (version_ - from > kLog) return true;
    for (std::uint64_t v = from; v < version_; ++v) {
        const OpKind kind = log_[v % kLog].kind;
        if (kind == OpKind::Merge || kind == OpKind::Compact) return true;
    }
    return false;
}

bool StorageBase::covered_by(StorageBase& other) {
    if (&other == this) return true;
    if (live() > other.live()) return false;
    LayoutMatch* m = nullptr;
    for (LayoutMatch& x : matches_) {
        if (x.other == &other) m = &x;
    }
    if (m) {
        if (m->mine == version_ && m->theirs == other.version_) return m->covers;
        const std::uint64_t dm = version_ - m->mine, dt = other.version_ - m->theirs;
        // Equal before, and the very same changes since: equal now, merges
        // and squeezes included.
        bool same_ops = m->same && dm == dt && dm <= kLog;
        for (std::uint64_t t = 0; t < dm && same_ops; ++t) {
            same_ops = log_[(m->mine + t) % kLog] == other.log_[(m->theirs + t) % kLog];
        }
        if (same_ops) {
            m->mine = version_;
            m->theirs = other.version_;
            return true;
        }
        // Otherwise, when no slot moved, only the slots the changes name
        // can have changed: those are looked at again.
        if (!moved_since(m->mine) && !other.moved_since(m->theirs)) {
            bool same = m->same, covers = m->covers, bad_touched = false;
            std::uint32_t bad = m->bad;
            auto look = [&](std::uint32_t s) {
                same = same && slot_equal(other, s);
                bad_touched = bad_touched || s == m->bad;
                if (covers && !slot_covered(other, s)) {
                    covers = false;
                    bad = s;
                }
            };
            for (std::uint64_t v = m->mine; v < version_; ++v) look(log_[v % kLog].slot);
            for (std::uint64_t v = m->theirs; v < other.version_; ++v) look(other.log_[v % kLog].slot);
            // A live slot the other did not hold, untouched since, still is not held.
            if (m->covers || !bad_touched) {
                *m = {&other, version_, other.version_, same, covers, bad};
                return covers;
            }
        }
    } else {
        m = &matches_[next_match_];
        next_match_ = (next_match_ + 1) % std::uint32_t(matches_.size());
    }
    const std::uint32_t bad = first_uncovered(other);
    *m = {&other, version_, other.version_, bad == npos && equal_slots(other), bad == npos, bad};
    return m->covers;
}

}  // namespace detail

// ---- commands

Commands::~Commands() { discard_from(0, 0); }

void Commands::next_block(std::size_t size) {
    // The next kept block that fits, else a new one.
    std::size_t b = blocks_.empty() ? 0 : last_block_ + 1;
    while (b < blocks_.size() && (blocks_[b].used != 0 || blocks_[b].capacity < size)) ++b;
    if (b == blocks_.size()) {
        const std::size_t capacity = std::max(kBlock, size);
        blocks_.push_back({std::unique_ptr<std::byte[]>(new std::byte[capacity]), capacity, 0});
    } else if (b != last_block_ + 1 && !blocks_.empty()) {
        // Keep the blocks in use in order: bring the one found forward.
        std::swap(blocks_[b], blocks_[last_block_ + 1]);
        b = last_block_ + 1;
    }
    last_block_ = b;
}

void Commands::apply_all(World& world) {
    // Commands queued while applying land after the current one and are
    // applied in the same pass, in order.
    std::size_t b = 0, at = 0;
    while (b < blocks_.size()) {
        // Only the open record's size and its block's use can be behind, and
        // it starts before that use: it is sealed when it is reached.
        if (at >= blocks_[b].used) {
            if (b == last_block_) break;
            ++b;
            at = 0;
            continue;
        }
        std::byte* record = blocks_[b].bytes.get() + at;
        // Nothing may grow this record once it runs.
        if (last_ == reinterpret_cast<Header*>(record)) {
            seal();
            last_ = nullptr;
        }
        const Header h = *reinterpret_cast<Header*>(record);
        try {
            h.apply(world, record + kHeader);
        } catch (...) {
            discard_from(b, at + h.size);
            throw;
        }
        at += h.size;
    }
    for (Block& block : blocks_) block.used = 0;
    last_block_ = 0;
    last_ = nullptr;
}

void Commands::discard_from(std::size_t b, std::size_t at) {
    seal();
    for (; b < blocks_.size(); ++b, at = 0) {
        while (at < blocks_[b].used) {
            std::byte* record = blocks_[b].bytes.get() + at;
            const Header h = *reinterpret_cast<Header*>(record);
            if (h.destroy) h.destroy(record + kHeader);
            at += h.size;
        }
    }
    for (Block& block : blocks_) block.used = 0;
    last_block_ = 0;
    last_ = nullptr;
}

void Commands::despawn(Entity e) {
    // Consecutive despawns share one record (a level change despawns
    // hundreds in a row), applied as one batch.
    std::construct_at(reinterpret_cast<Entity*>(batch_slot(sizeof(Entity), &apply_despawns, nullptr)), e);
    ++last_->count;
}

void Commands::apply_despawns(World& w, std::byte* p) {
    const auto* h = reinterpret_cast<const Header*>(p - kHeader);
    w.despawn_all(reinterpret_cast<const Entity*>(p), h->count);
}

void Commands::set_parent(Entity child, Entity parent) {
    add([child, parent](World& w) { w.set_parent(child, parent); });
}

// ---- world

World::World() : schedules_(std::make_unique<Schedules>()) {}

World::~World() = default;

bool World::despawn(Entity e) { return despawn_all(&e, 1) == 1; }

std::size_t World::despawn_all(const Entity* es, std::size_t n) {
    std::vector<std::uint32_t>& doomed = despawn_doomed_;
    doomed.clear();
    std::size_t despawned = 0;
    const detail::Storage<Children>* const children = find_storage<Children>();
    for (std::size_t k = 0; k < n; ++k) {
        if (!is_alive(es[k])) continue;
        remove_parent(es[k]);
        if (children && children->contains(es[k].index)) {
            doom_subtree(es[k]);
        } else {
            doomed.push_back(es[k].index);
            mark_gone(es[k].index);
        }
        ++despawned;
    }
    if (doomed.empty()) return despawned;
    // Storage by storage, each left holding what despawning one entity
    // after another would leave. A storage smaller than the batch is
    // searched by its own slots against a mark per doomed entity.
    std::vector<std::uint64_t>& marks = despawn_marks_;
    constexpr std::uint32_t kBits = 64;  // marks a word
    const bool many = doomed.size() > kFewDoomed;
    if (many) {
        marks.resize(std::max<std::size_t>(marks.size(), (entities_.size() + kBits - 1) / kBits));
        for (std::uint32_t index : doomed) marks[index / kBits] |= std::uint64_t(1) << (index % kBits);
    }
    std::vector<std::uint32_t>& held = despawn_held_;
    // The components' handles go to their stores' queues once the batch is done.
    const detail::DropBatch drops;
    for (auto& s : storages_) {
        if (!s || s->live() == 0) continue;
        held.clear();
        if (many && s->live() < doomed.size()) {
            const std::uint32_t* const ents = s->ents.data();
            for (std::uint32_t slot = 0, count = std::uint32_t(s->size()); slot < count; ++slot) {
                const std::uint32_t index = ents[slot];
                if (index != detail::kNoSlot && (marks[index / kBits] >> (index % kBits) & 1)) held.push_back(slot);
            }
        } else {
            const std::uint32_t* const sparse = s->sparse.data();
            const std::size_t size = s->sparse.size();
            for (std::uint32_t index : doomed) {
                if (index < size && sparse[index] != detail::kNoSlot) held.push_back(sparse[index]);
            }
        }
        s->remove_slots(held.data(), held.size());
    }
    if (many) {
        for (std::uint32_t index : doomed) marks[index / kBits] = 0;
    }
    return despawned;
}

void World::doom_subtree(Entity e) {
    std::vector<Entity>& todo = despawn_todo_;
    std::vector<std::uint32_t>& doomed = despawn_doomed_;
    const std::size_t first = doomed.size();
    const detail::Storage<Children>* const children = find_storage<Children>();
    auto visit = [&](Entity cur) {
        doomed.push_back(cur.index);
        const std::uint32_t s = children ? children->slot(cur.index) : detail::kNoSlot;
        if (s != detail::kNoSlot) {
            const Children* c = &children->data[s];
            for (auto it = c->list.rbegin(); it != c->list.rend(); ++it) {
                if (is_alive(*it)) todo.push_back(*it);
            }
        }
    };
    todo.clear();
    visit(e);
    while (!todo.empty()) {
        const Entity cur = todo.back();
        todo.pop_back();
        visit(cur);
    }
    // Gone only now: the walk reads each one's children.
    for (std::size_t k = first; k < doomed.size(); ++k) mark_gone(doomed[k]);
}

void World::mark_gone(std::uint32_t index) {
    detail::EntityMeta& m = entities_[index];
    m.alive = false;
    m.serial = 0;
    m.parent_changed = 0;
    ++m.generation;
    if (m.generation == UINT32_MAX) m.generation = 0;
    free_.push_back(index);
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
    entities_[child.index].parent_changed = parent_changed_ = tick_;
    if (Children* c = get_mut<Children>(parent)) {
        if (c->list.size() == c->list.capacity()) {
            // A full list trades places with a roomier kept one when there
            // is one: a reused body's parents take their lists in another
            // order than their like gave them back, and a full one would
            // otherwise grow as every body is born.
            auto& store = storage<Children>();
            const std::size_t size = c->list.size();
            auto roomier = store.take_kept_if([size](const Children& k) { return k.list.capacity() > size; });
            if (!roomier && !roomy_children_.empty() && roomy_children_.back().list.capacity() > size) {
                roomier = std::move(roomy_children_.back());
                roomy_children_.pop_back();
            }
            if (roomier) {
                roomier->list.assign(c->list.begin(), c->list.end());
                std::swap(*c, *roomier);
                store.give_kept(std::move(*roomier));
            }
        }
        c->list.push_back(child);
    } else {
        // The room of a list given back by a parent that is gone, or room
        // for a few: a level's groups are given their meshes one by one.
        keep_children();
        Children first = reused<Children>();
        first.list.reserve(kChildrenRoom);
        first.list.push_back(child);
        insert(parent, std::move(first));
    }
    return true;
}

void World::keep_children() {
    if (children_kept_) return;
    keep_removed<Children>(kKeptChildren, [](Children& c) { c.list.clear(); });
    children_kept_ = true;
}

void World::keep_children_room(std::size_t lists, std::size_t room) {
    keep_children();
    roomy_children_.reserve(roomy_children_.size() + lists);
    for (std::size_t k = 0; k < lists; ++k) {
        Children c;
        c.list.reserve(room);
        roomy_children_.push_back(std::move(c));
    }
}

bool World::remove_parent(Entity child) {
    Entity parent = parent_of(child);
    if (parent == Entity::PLACEHOLDER) return false;
    remove<Parent>(child);
    entities_[child.index].parent_changed = parent_changed_ = tick_;
    if (Children* c = get_mut<Children>(parent)) {
        std::erase(c->list, child);
        if (c->list.empty()) remove<Children>(parent);
    }
    return true;
}

void World::apply_commands() { commands_.apply_all(*this); }

}  // namespace wux::engine
