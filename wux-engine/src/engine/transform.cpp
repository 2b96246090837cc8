#include "engine/transform.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/app.hpp"
#include "engine/transform_walks.hpp"

namespace wux::engine {

glm::mat4 Transform::matrix() const {
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

namespace {

using detail::kNoSlot;

// Which entities this pass of mark_dirty_trees (or of propagate_visibility)
// has already climbed from: a climb stops at the first one seen, so each tree
// is walked up once however many of its nodes changed. Passes are numbered
// across worlds and threads never share one.
struct Climbed {
    std::vector<std::uint64_t> pass_of;  // by entity index
    std::uint64_t pass = 0;
    std::vector<std::pair<std::uint64_t, Entity>> roots;  // spawn serial, root
};
thread_local Climbed climbed;

// The last run of a mark step in this world: changes up to it are in the
// dirty list or propagated already.
struct TreesSeen {
    Tick up_to = 0;
};

// The same for the last run of a simple step: placements changed up to it
// are in their globals.
struct SimpleSeen {
    Tick up_to = 0;
};

// Which laid-out tree each entity was found in, by entity index: the walk
// writes it as it lays a tree out. While no link has changed anywhere since,
// and the entity is the one it was written for, it is in that tree still,
// so a changed node finds its root without climbing.
struct TreeMember {
    std::uint32_t root = kNoSlot;  // entity index
    std::uint32_t generation = 0;  // of the member
    Tick laid_at = 0;
};
struct TreeMembers {
    std::vector<TreeMember> by_index;

    // The root index of the tree entity `index` is known to be in, or kNoSlot.
    [[gnu::always_inline]] std::uint32_t root_of(const World& world, std::uint32_t index) const {
        if (index >= by_index.size()) return kNoSlot;
        const TreeMember& m = by_index[index];
        return m.laid_at > world.last_parent_change() && m.generation == world.meta(index).generation ? m.root
                                                                                                      : kNoSlot;
    }
};

// Marks e for this pass; false when it was marked already.
[[gnu::always_inline]] inline bool first_climb(std::uint32_t index) {
    if (index >= climbed.pass_of.size()) climbed.pass_of.resize(std::size_t(index) * 2 + 64, 0);
    if (climbed.pass_of[index] == climbed.pass) return false;
    climbed.pass_of[index] = climbed.pass;
    return true;
}

Entity parent_in(const World& world, const detail::Storage<Parent>* parents, Entity e) {
    const std::uint32_t p = parents && world.is_alive(e) ? parents->slot(e.index) : kNoSlot;
    return p == kNoSlot ? Entity::PLACEHOLDER : parents->data[p].entity;
}

// From e (whose parent is `up`, or none) to the first entity seen this pass,
// or to the root, which is then noted.
void climb(const World& world, const detail::Storage<Parent>* parents, Entity e, Entity up) {
    if (!first_climb(e.index)) return;
    for (Entity cur = e;;) {
        if (up == Entity::PLACEHOLDER) {
            climbed.roots.push_back({world.spawn_serial(cur), cur});
            return;
        }
        cur = up;
        // Most climbs end here, at a parent that climbed first.
        if (!first_climb(cur.index)) return;
        up = parent_in(world, parents, cur);
    }
}

// The first slot from s on whose tick is past `since`, or count; with
// kSkip, passing over those stamped `skip` (ticks a writer listed). Most
// placements of a tick are as they were, so the slots are passed eight at a
// time. While every tick is below 2^31 (`latest` bounds them: no slot is
// stamped past the world's tick) a tick's high half is zero and its low half
// compares as a signed 32-bit number, two ticks to a register; the eight
// answers are packed into one mask whose first bit names the slot (changed
// slots often alternate with unchanged ones: a bone's parts stay put).
template <bool kSkip>
std::size_t next_past(const Tick* ticks, std::size_t s, std::size_t count, Tick since, Tick latest, Tick skip) {
    constexpr std::size_t kBlock = 8;
    if (latest < (Tick(1) << 31)) {
        const __m128i low = _mm_set_epi32(0, int(since), 0, int(since));
        // A high half is zero, as is the skipped tick's: they are equal, and never past.
        const __m128i skipped = _mm_set_epi32(0, int(skip), 0, int(skip));
        auto past = [&](const __m128i* at) {
            const __m128i v = _mm_loadu_si128(at);
            if constexpr (kSkip) {
                return _mm_andnot_si128(_mm_cmpeq_epi32(v, skipped), _mm_cmpgt_epi32(v, low));
            } else {
                return _mm_cmpgt_epi32(v, low);
            }
        };
        for (; s + kBlock <= count; s += kBlock) {
            const auto* at = reinterpret_cast<const __m128i*>(ticks + s);
            // Bytes 2k and 2k+1 answer for slot s+k (the second, a high half, never is past).
            const int mask = _mm_movemask_epi8(
                _mm_packs_epi16(_mm_packs_epi32(past(at), past(at + 1)), _mm_packs_epi32(past(at + 2), past(at + 3))));
            if (mask != 0) return s + std::size_t(std::countr_zero(unsigned(mask))) / 2;
        }
    }
    while (s < count && !(ticks[s] > since && (!kSkip || ticks[s] != skip))) ++s;
    return s;
}

std::size_t next_past(const Tick* ticks, std::size_t s, std::size_t count, Tick since, Tick latest) {
    return next_past<false>(ticks, s, count, since, latest, 0);
}

// f(slot, entity index) for every live slot of the storage whose component
// changed since `since` (but for those stamped `skip`, when that is past
// `since`) or whose entity got or lost a parent since then, slot by slot.
// Most ticks link or unlink nothing, and then no entity's link needs asking
// about.
template <class F>
void changed_or_relinked(const World& world, const detail::StorageBase& storage, Tick since, Tick skip, F&& f) {
    const bool relinked = world.last_parent_change() > since;
    const std::size_t count = storage.size();
    const std::uint32_t* ents = storage.ents.data();
    const Tick* changed = storage.changed.data();
    if (!relinked) {
        auto each = [&](auto skipping) {
            constexpr bool kSkip = decltype(skipping)::value;
            for (std::size_t s = 0; (s = next_past<kSkip>(changed, s, count, since, world.change_tick(), skip)) < count;
                 ++s)
                if (const std::uint32_t index = ents[s]; index != kNoSlot) f(s, index);
        };
        if (skip > since) {
            each(std::true_type{});
        } else {
            each(std::false_type{});
        }
        return;
    }
    const Tick passed = skip > since ? skip : 0;
    for (std::size_t s = 0; s < count; ++s) {
        const std::uint32_t index = ents[s];
        if (index == kNoSlot) continue;
        if ((changed[s] > since && changed[s] != passed) || world.meta(index).parent_changed > since) f(s, index);
    }
}

// The tick a writer listed its placements for, when it is past `since`
// (the steps have not seen them yet), with its list; otherwise none.
const WrittenPlacements* listed_since(const World& world, Tick since) {
    const auto* written = world.get_resource<WrittenPlacements>();
    return written && written->stamp > since ? written : nullptr;
}

}  // namespace

void mark_dirty_trees(World& world) {
    ++climbed.pass;
    climbed.roots.clear();
    // A schedule runs these steps more than once a tick: a change an earlier
    // run saw has been propagated, and is not walked again.
    auto& seen = world.init_resource<TreesSeen>();
    const Tick since = std::max(world.last_run(), seen.up_to);
    seen.up_to = world.change_tick();
    auto* transforms = world.find_storage<Transform>();
    const auto* parents = world.find_storage<Parent>();
    const auto* children = world.find_storage<Children>();
    const auto* globals = world.find_storage<GlobalTransform>();
    if (transforms && (parents || children)) {
        // Only trees need this step (children, and roots with children); an
        // entity with neither parent nor children is left to sync_simple_transforms.
        const TreeMembers* members = world.get_resource<TreeMembers>();
        auto from = [&](std::uint32_t index) __attribute__((always_inline)) {
            if (const std::uint32_t root = members ? members->root_of(world, index) : kNoSlot; root != kNoSlot) {
                if (first_climb(root)) {
                    const Entity r{root, world.meta(root).generation};
                    climbed.roots.push_back({world.spawn_serial(r), r});
                }
                return;
            }
            const Entity e{index, world.meta(index).generation};
            if (const std::uint32_t p = parents ? parents->slot(index) : kNoSlot; p != kNoSlot) {
                climb(world, parents, e, parents->data[p].entity);
            } else if (children && children->contains(index)) {
                climb(world, parents, e, Entity::PLACEHOLDER);
            }
        };
        // What a writer listed stands for every placement it stamped.
        const WrittenPlacements* written = listed_since(world, since);
        if (written)
            for (const Entity e : written->entities)
                if (world.is_alive(e)) from(e.index);
        // Slot by slot of the storages themselves: the order of the climbs
        // does not matter, the roots are sorted below.
        changed_or_relinked(world, *transforms, since, written ? written->stamp : 0,
                            [&](std::size_t, std::uint32_t index) { from(index); });
        if (globals && globals->latest_added > since) {
            // A new entity's placement is new too: it climbed just above.
            const Tick* added = globals->added.data();
            const Tick* placed = transforms->changed.data();
            const std::size_t count = globals->size();
            for (std::size_t g = 0; (g = next_past(added, g, count, since, world.change_tick())) < count; ++g) {
                const std::uint32_t index = globals->ents[g];
                if (index == kNoSlot) continue;
                if (const std::uint32_t t = transforms->slot(index); t != kNoSlot && !(placed[t] > since)) from(index);
            }
        }
    }
    // Found in slot order, the roots mostly come in spawn order already.
    if (!std::is_sorted(climbed.roots.begin(), climbed.roots.end()))
        std::sort(climbed.roots.begin(), climbed.roots.end());
    auto& dirty = world.init_resource<DirtyTransformTrees>();
    for (const auto& [serial, root] : climbed.roots) dirty.roots.push_back(root);
}

namespace {

// What the walks last made of an entity's placement: the matrix of its
// Transform as it was at `local_at`, and the tick they wrote its
// GlobalTransform at. A tree moves as a whole far more often than its nodes
// change (a monster walks, its bones keep their pose until the next frame),
// so most nodes of a walked tree reuse their matrix, and a node whose
// parent, placement and link all stayed is not written at all.
struct Placed {
    glm::mat4 local{1.0f};
    Tick local_at = 0;
    Tick global_at = 0;
    std::uint32_t unit_columns = 0;  // of `local`, as unit_columns_of gives them
};

// Bit j set when column j of m is the j-th unit vector, bit for bit (ones
// and positive zeros): most nodes under a bone are placed where the bone is.
std::uint32_t unit_columns_of(const glm::mat4& m) {
    static const glm::mat4 identity(1.0f);
    std::uint32_t bits = 0;
    for (int j = 0; j < 4; ++j)
        if (std::memcmp(&m[j], &identity[j], sizeof m[j]) == 0) bits |= 1u << j;
    return bits;
}

// out = a * b, the same products and sums in the same order as glm's
// product (each column the sum, left to right, of a's columns times b's
// column's entries), so the same bits, four lanes at a time. Where b's first
// three columns are unit vectors (`unit`, as unit_columns_of gives it: a
// part placed where its bone is, or only moved from it) they are summed from
// a's columns times one and zero, the products by zero shared, with no
// entries to broadcast. out may not be a or b.
[[gnu::always_inline]] inline void multiply(const glm::mat4& a, const glm::mat4& b, std::uint32_t unit,
                                            glm::mat4& out) {
    const __m128 a0 = _mm_loadu_ps(&a[0][0]);
    const __m128 a1 = _mm_loadu_ps(&a[1][0]);
    const __m128 a2 = _mm_loadu_ps(&a[2][0]);
    const __m128 a3 = _mm_loadu_ps(&a[3][0]);
    // Entries broadcast by the integer shuffle, which names its own output.
    auto entry = [](__m128i column, auto lane) {
        return _mm_castsi128_ps(_mm_shuffle_epi32(column, decltype(lane)::value * 0x55));
    };
    auto full = [&](int j) {
        const __m128i bj = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b[j][0]));
        _mm_storeu_ps(&out[j][0],
                      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, entry(bj, std::integral_constant<int, 0>{})),
                                                       _mm_mul_ps(a1, entry(bj, std::integral_constant<int, 1>{}))),
                                            _mm_mul_ps(a2, entry(bj, std::integral_constant<int, 2>{}))),
                                 _mm_mul_ps(a3, entry(bj, std::integral_constant<int, 3>{}))));
    };
    constexpr std::uint32_t kTurnless = 0b0111;  // the columns of rotation and scale
    constexpr std::uint32_t kIdentity = 0b1111;
    if ((unit & kTurnless) != kTurnless) {
        for (int j = 0; j < 4; ++j) full(j);
        return;
    }
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 z0 = _mm_mul_ps(a0, zero), z1 = _mm_mul_ps(a1, zero), z2 = _mm_mul_ps(a2, zero),
                 z3 = _mm_mul_ps(a3, zero);
    _mm_storeu_ps(&out[0][0], _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, one), z1), z2), z3));
    _mm_storeu_ps(&out[1][0], _mm_add_ps(_mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(a1, one)), z2), z3));
    _mm_storeu_ps(&out[2][0], _mm_add_ps(_mm_add_ps(_mm_add_ps(z0, z1), _mm_mul_ps(a2, one)), z3));
    if (unit == kIdentity) {
        _mm_storeu_ps(&out[3][0], _mm_add_ps(_mm_add_ps(_mm_add_ps(z0, z1), z2), _mm_mul_ps(a3, one)));
    } else {
        full(3);
    }
}

// A tree laid out root first and every node after its parent, as its links
// were when it was laid out: walked in one loop, with no child list to read.
// Links change far less often than placements; any change lays every tree
// out again when it is next walked.
struct FlatTree {
    struct Node {
        std::uint32_t index;   // entity
        std::uint32_t parent;  // position in the list; kNoSlot for the root
        std::uint32_t end;     // position past its last descendant
    };
    std::uint32_t generation = UINT32_MAX;  // of the root it was laid out from
    Tick laid_at = 0;
    std::vector<Node> nodes;
};

// By entity index, one per world; the last three are the room of one walk.
struct PlacedCache {
    std::vector<Placed> by_index;
    std::vector<FlatTree> trees;  // by root index
    // The node lists of trees whose roots went away, lent to trees laid out
    // later that outgrow their own: a body spawned in a warm game lands on
    // an index whose last tree was often smaller, and takes the list of one
    // like it that was despawned. Each list came from one of `trees` or was
    // made ahead, so there are never more of them than trees and those.
    std::vector<std::vector<FlatTree::Node>> spare;
    std::vector<FlatTree::Node> laying;  // the tree being laid out
    // The most nodes of a tree laid out (or made room for) so far: a list
    // that grows gets room for that many, so that a spare one serves any
    // body seen before.
    std::size_t largest = 0;
    // Spare lists made ahead (reserve_laid_out_trees), beyond one a tree.
    std::size_t made_spare = 0;
    std::uint64_t swept_in = UINT64_MAX;  // the walk that last looked for gone trees
    std::uint64_t walks = 0;
    std::vector<glm::mat4> computed;
    std::vector<const glm::mat4*> global;
    std::vector<Tick> written;
};

// The trees a limited walk left nodes of unplaced (below a TransformWalkStop),
// in the order they were walked: the next full walk places them whether or
// not anything in them changed since. `listed` holds, by entity index, one
// more than the generation of the root listed, or zero.
struct CutTrees {
    std::vector<Entity> roots;
    std::vector<std::uint32_t> listed;
    std::vector<Entity> held;  // the room of a full walk's list of held trees

    void add(Entity root) {
        if (listed.size() <= root.index) listed.resize(std::max<std::size_t>(root.index + 1, listed.size() * 2), 0);
        if (listed[root.index] == root.generation + 1) return;
        listed[root.index] = root.generation + 1;
        roots.push_back(root);
    }
};

void lay_out(const World& world, const detail::Storage<Children>& children, Entity e, std::uint32_t parent,
             std::vector<FlatTree::Node>& out) {
    const std::uint32_t at = std::uint32_t(out.size());
    out.push_back({e.index, parent, at + 1});
    const std::uint32_t c = children.slot(e.index);
    if (c == kNoSlot) return;
    for (const Entity child : children.data[c].list) {
        if (world.is_alive(child)) lay_out(world, children, child, at, out);
    }
    out[at].end = std::uint32_t(out.size());
}

// The spare list with the least room of at least `need` nodes, or none.
std::size_t best_spare(const PlacedCache& cache, std::size_t need) {
    std::size_t best = SIZE_MAX;
    for (std::size_t j = 0; j < cache.spare.size(); ++j) {
        const std::size_t room = cache.spare[j].capacity();
        if (room >= need && (best == SIZE_MAX || room < cache.spare[best].capacity())) best = j;
    }
    return best;
}

// Takes the lists of trees whose roots are gone into the spare ones.
void sweep_gone_trees(const World& world, PlacedCache& cache) {
    for (std::size_t i = 0; i < cache.trees.size(); ++i) {
        FlatTree& tree = cache.trees[i];
        if (tree.nodes.capacity() == 0 || world.is_alive(Entity{std::uint32_t(i), tree.generation})) continue;
        cache.spare.emplace_back().swap(tree.nodes);
        tree.generation = UINT32_MAX;
    }
}

// Room for `need` nodes in `nodes`, the list of a live tree that has less:
// a spare list that has it (the tree's own goes spare in its place), looked
// for among the gone trees at most once a walk. A list grows only where no
// tree that large went away yet; a tree with no list of its own then takes
// the largest spare, so that lists are made only while none are spare.
void make_room(const World& world, PlacedCache& cache, std::vector<FlatTree::Node>& nodes, std::size_t need) {
    std::size_t j = best_spare(cache, need);
    if (j == SIZE_MAX && cache.swept_in != cache.walks) {
        cache.swept_in = cache.walks;
        sweep_gone_trees(world, cache);
        j = best_spare(cache, need);
    }
    if (j == SIZE_MAX && nodes.capacity() == 0 && !cache.spare.empty()) {
        j = 0;
        for (std::size_t k = 1; k < cache.spare.size(); ++k)
            if (cache.spare[k].capacity() > cache.spare[j].capacity()) j = k;
    }
    if (j == SIZE_MAX) return;
    nodes.swap(cache.spare[j]);
    if (cache.spare[j].capacity() == 0) {
        cache.spare[j].swap(cache.spare.back());
        cache.spare.pop_back();
    }
}

// Lays the tree of `root` out into `tree`, whose list keeps its room from
// one layout to the next.
void lay_out_tree(const World& world, const detail::Storage<Children>& children, Entity root, FlatTree& tree,
                  PlacedCache& cache) {
    std::vector<FlatTree::Node>& laying = cache.laying;
    laying.clear();
    lay_out(world, children, root, kNoSlot, laying);
    cache.largest = std::max(cache.largest, laying.size());
    if (tree.nodes.capacity() < laying.size()) make_room(world, cache, tree.nodes, laying.size());
    if (tree.nodes.capacity() < laying.size()) tree.nodes.reserve(cache.largest);
    tree.nodes.assign(laying.begin(), laying.end());
}

// Notes every node of a tree just laid out from a root (one without a parent:
// a node walked as a root that has gained one is left to the climbs).
void note_members(const World& world, const FlatTree& tree, TreeMembers& members) {
    const std::uint32_t root = tree.nodes.front().index;
    std::uint32_t top = 0;
    for (const FlatTree::Node& node : tree.nodes) top = std::max(top, node.index);
    if (members.by_index.size() <= top)
        members.by_index.resize(std::max<std::size_t>(top + 1, members.by_index.size() * 2));
    for (const FlatTree::Node& node : tree.nodes)
        members.by_index[node.index] = {root, world.meta(node.index).generation, tree.laid_at};
}

// Down laid-out trees with the storages at hand: nothing changes shape on the
// way, so their arrays are read through plain pointers the loop keeps.
struct TreeWalk {
    const World& world;
    detail::Storage<Transform>& transforms;
    detail::Storage<GlobalTransform>* globals;
    PlacedCache& cache;
    Tick tick;
    // Every Transform's GlobalTransform in the slot of the same number (they
    // are spawned together): a node's one slot serves both.
    bool aligned;
    // For a limited walk, the nodes below which it places nothing; none for a full one.
    const detail::Storage<TransformWalkStop>* stops;
    // The held roots, below which no walk places anything; none when no root is held.
    const detail::Storage<TransformWalkHold>* holds;

    // True when the walk left nodes of the tree unplaced.
    bool run(const FlatTree& tree) {
        const bool hold = holds && !tree.nodes.empty() && held(tree.nodes.front().index);
        if (stops || hold) return aligned ? run_as<true, true>(tree, hold) : run_as<false, true>(tree, hold);
        return aligned ? run_as<true, false>(tree, false) : run_as<false, false>(tree, false);
    }

    bool held(std::uint32_t index) const {
        const std::uint32_t h = holds && index < holds->sparse.size() ? holds->sparse[index] : kNoSlot;
        return h != kNoSlot && holds->data[h].held;
    }

    template <bool kAligned, bool kLimited>
    bool run_as(const FlatTree& tree, bool hold) {
        static const glm::mat4 identity(1.0f);
        const std::size_t n = tree.nodes.size();
        if (cache.computed.size() < n) {
            cache.computed.resize(n);
            cache.global.resize(n);
            cache.written.resize(n);
        }
        Placed* const placed = cache.by_index.data();
        glm::mat4* const computed = cache.computed.data();
        const glm::mat4** const global = cache.global.data();
        Tick* const written = cache.written.data();
        const FlatTree::Node* const nodes = tree.nodes.data();
        const std::uint32_t* const t_sparse = transforms.sparse.data();
        const std::size_t t_count = transforms.sparse.size();
        const Tick* const t_changed = transforms.changed.data();
        const Transform* const t_data = transforms.data.data();
        const std::uint32_t* const g_sparse = globals ? globals->sparse.data() : nullptr;
        const std::size_t g_count = globals ? globals->sparse.size() : 0;
        Tick* const g_changed = globals ? globals->changed.data() : nullptr;
        GlobalTransform* const g_data = globals ? globals->data.data() : nullptr;
        const std::uint32_t* const s_sparse = kLimited && stops ? stops->sparse.data() : nullptr;
        const std::size_t s_count = kLimited && stops ? stops->sparse.size() : 0;
        const Tick at = tick;
        const Tick links_at = world.last_parent_change();
        // Node k's placement from its parent's, which is `parent`, written at
        // `parent_at` (`moved`: just now); gives the tick node k's
        // placement was written at, `at` when it is written now.
        auto place = [&](std::size_t k, const glm::mat4& parent, Tick parent_at, bool moved)
            __attribute__((always_inline)) {
            const std::uint32_t index = nodes[k].index;
            global[k] = &parent;
            const std::uint32_t t = index < t_count ? t_sparse[index] : kNoSlot;
            if (t == kNoSlot) return parent_at;
            Placed& p = placed[index];
            const std::uint32_t g = kAligned ? t : index < g_count ? g_sparse[index] : kNoSlot;
            const bool same_local = p.local_at >= t_changed[t];
            // Nothing it depends on changed, and nobody else wrote it
            // since: the same product would give the same bits. The
            // parent may have been placed after it without it (a
            // limited walk stopped there). No link changed anywhere
            // since it was written is the common case of its own.
            if (!moved && same_local && g != kNoSlot && p.global_at != 0 && g_changed[g] == p.global_at &&
                parent_at <= p.global_at &&
                (links_at <= p.global_at || world.meta(index).parent_changed <= p.global_at)) {
                global[k] = &g_data[g].matrix;
                return p.global_at;
            }
            if (!same_local) {
                p.local = t_data[t].matrix();
                p.local_at = at;
                p.unit_columns = unit_columns_of(p.local);
            }
            glm::mat4& out = g != kNoSlot ? g_data[g].matrix : computed[k];
            multiply(parent, p.local, p.unit_columns, out);
            global[k] = &out;
            if (g != kNoSlot) {
                g_changed[g] = at;
                p.global_at = at;
            }
            return at;
        };
        // Whether a limited walk stops at node k with nodes below it.
        auto stops_at = [&](std::size_t k) __attribute__((always_inline)) {
            if constexpr (!kLimited) {
                return false;
            } else {
                const std::uint32_t index = nodes[k].index;
                return nodes[k].end > k + 1 && index < s_count && s_sparse[index] != kNoSlot;
            }
        };
        // The records of a node a few places on, asked for early: a walk
        // of a tree waits on memory more than on its products.
        constexpr std::size_t kAhead = 4;
        auto ahead = [&](std::uint32_t index) __attribute__((always_inline)) {
            __builtin_prefetch(&placed[index]);
            __builtin_prefetch(reinterpret_cast<const char*>(&placed[index]) + 64);
            if (index < t_count) {
                const std::uint32_t t = t_sparse[index];
                if (t != kNoSlot) {
                    __builtin_prefetch(&t_changed[t]);
                    __builtin_prefetch(&t_data[t]);
                    if (kAligned) __builtin_prefetch(&g_data[t], 1);
                }
            }
        };
        if (n == 0) return false;
        // A tree placed at its root alone (held, or a limited walk's stop)
        // asks for nothing below it.
        const bool root_only = hold || stops_at(0);
        for (std::size_t k = 0; k < (root_only ? 1 : std::min(n, kAhead)); ++k) ahead(nodes[k].index);
        written[0] = place(0, identity, 0, false);
        if (root_only) return true;
        bool cut = false;
        // Every node lies under the root: when the root moved (a monster
        // walks), so did all of them, and none needs asking.
        if (written[0] == at) {
            for (std::size_t k = 1; k < n; ++k) {
                if (k + kAhead < n) ahead(nodes[k + kAhead].index);
                place(k, *global[nodes[k].parent], at, true);
                if (stops_at(k)) {
                    cut = true;
                    k = nodes[k].end - 1;
                }
            }
            return cut;
        }
        // A node whose parent was placed just now is placed without asking.
        for (std::size_t k = 1; k < n; ++k) {
            if (k + kAhead < n) ahead(nodes[k + kAhead].index);
            const std::uint32_t up = nodes[k].parent;
            written[k] = place(k, *global[up], written[up], written[up] == at);
            if (stops_at(k)) {
                cut = true;
                k = nodes[k].end - 1;
            }
        }
        return cut;
    }
};

// Walks the dirty trees; a limited walk (with `stops`) lists the trees it
// left nodes of unplaced, and a full one walks those too.
void propagate(World& world, const detail::Storage<TransformWalkStop>* stops) {
    auto* dirty = world.get_resource_mut<DirtyTransformTrees>();
    CutTrees* cut = world.get_resource_mut<CutTrees>();
    const bool cut_pending = !stops && cut && !cut->roots.empty();
    if (!cut_pending && (!dirty || dirty->roots.empty())) return;
    std::vector<Entity> roots;
    if (dirty) roots.swap(dirty->roots);
    auto* transforms = world.find_storage<Transform>();
    auto* children = world.find_storage<Children>();
    if (transforms && children) {
        auto& cache = world.init_resource<PlacedCache>();
        auto& members = world.init_resource<TreeMembers>();
        cut = &world.init_resource<CutTrees>();
        const auto* parents = world.find_storage<Parent>();
        if (cache.by_index.size() < transforms->sparse.size()) {
            // The world's entities outgrew the walk's lists: each list by
            // entity index is given the same room, with the same headroom, so
            // that a tree rooted at a new highest index (a body spawned) finds
            // its entry there.
            const std::size_t n = transforms->sparse.size();
            cache.by_index.resize(std::max(n + n / 2 + 16, cache.by_index.size() * 2));
            if (cache.trees.size() < cache.by_index.size()) {
                cache.trees.resize(cache.by_index.size());
                cache.spare.reserve(cache.trees.capacity() + cache.made_spare);
            }
            if (members.by_index.size() < cache.by_index.size()) members.by_index.resize(cache.by_index.size());
        }
        const Tick tick = world.change_tick();
        ++cache.walks;
        auto* globals = world.find_storage<GlobalTransform>();
        const auto* holds = world.find_storage<TransformWalkHold>();
        if (holds && holds->size() == 0) holds = nullptr;
        TreeWalk walk{world, *transforms, globals, cache, tick, globals && transforms->covered_by(*globals),
                      stops, holds};
        auto walk_tree = [&](Entity root) {
            if (!world.is_alive(root) || !children->contains(root.index)) return;
            if (cache.trees.size() <= root.index) {
                cache.trees.resize(std::size_t(root.index) + 1);
                cache.spare.reserve(cache.trees.capacity() + cache.made_spare);
            }
            FlatTree& tree = cache.trees[root.index];
            if (tree.generation != root.generation || !(world.last_parent_change() < tree.laid_at)) {
                tree.generation = root.generation;
                tree.laid_at = tick;
                lay_out_tree(world, *children, root, tree, cache);
                if (!(parents && parents->contains(root.index))) note_members(world, tree, members);
            }
            // A held tree stays listed past a full walk, for the one after it is let go.
            if (walk.run(tree)) {
                if (stops)
                    cut->add(root);
                else
                    cut->held.push_back(root);
            }
        };
        // The records a tree's walk starts from, asked for a tree or two
        // early: most trees walked are small or stop at their root, and a
        // walk of them waits on memory at every tree's start. Two steps, as
        // each record is found through the one before.
        const std::size_t t_count = transforms->sparse.size();
        auto early = [&](const std::vector<Entity>& list, std::size_t j) __attribute__((always_inline)) {
            if (j + 2 < list.size()) {
                const std::uint32_t i = list[j + 2].index;
                if (i < cache.trees.size()) __builtin_prefetch(&cache.trees[i]);
                if (i < t_count) __builtin_prefetch(&transforms->sparse[i]);
                if (i < children->sparse.size()) __builtin_prefetch(&children->sparse[i]);
                __builtin_prefetch(&world.meta(i));
            }
            if (j + 1 < list.size()) {
                const std::uint32_t i = list[j + 1].index;
                if (i < cache.trees.size() && !cache.trees[i].nodes.empty())
                    __builtin_prefetch(cache.trees[i].nodes.data());
                if (i < cache.by_index.size()) {
                    __builtin_prefetch(&cache.by_index[i]);
                    __builtin_prefetch(reinterpret_cast<const char*>(&cache.by_index[i]) + 64);
                }
                if (const std::uint32_t t = i < t_count ? transforms->sparse[i] : kNoSlot; t != kNoSlot) {
                    __builtin_prefetch(&transforms->changed[t]);
                    __builtin_prefetch(&transforms->data[t]);
                    if (globals && t < globals->size()) __builtin_prefetch(&globals->data[t], 1);
                }
            }
        };
        if (cut_pending) {
            // Each tree once: the dirty ones (in spawn order), then the cut
            // ones not among them (in the order they were cut). A cut root
            // that has gained a parent since is in its new tree, which its
            // new link made dirty.
            ++climbed.pass;
            for (std::size_t j = 0; j < roots.size(); ++j) {
                early(roots, j);
                if (first_climb(roots[j].index)) walk_tree(roots[j]);
            }
            for (Entity root : cut->roots) {
                if (!first_climb(root.index) || (parents && parents->contains(root.index))) continue;
                // Still held and not dirty: nothing in it to place; it stays listed.
                if (walk.held(root.index) && world.is_alive(root)) {
                    cut->held.push_back(root);
                    continue;
                }
                walk_tree(root);
            }
        } else {
            for (std::size_t j = 0; j < roots.size(); ++j) {
                early(roots, j);
                walk_tree(roots[j]);
            }
        }
    }
    if (cut_pending || (cut && !cut->held.empty())) {
        cut = world.get_resource_mut<CutTrees>();
        if (cut_pending) {
            for (Entity root : cut->roots)
                if (root.index < cut->listed.size()) cut->listed[root.index] = 0;
            cut->roots.clear();
        }
        for (Entity root : cut->held) cut->add(root);
        cut->held.clear();
    }
    // The list's room is kept for the next tick.
    roots.clear();
    if (auto* d = world.get_resource_mut<DirtyTransformTrees>()) roots.swap(d->roots);
}

}  // namespace

void propagate_parent_transforms(World& world) { propagate(world, nullptr); }

LaidOutRoom laid_out_room(const World& world) {
    LaidOutRoom room;
    const auto* cache = world.get_resource<PlacedCache>();
    if (!cache) return room;
    auto add = [&room](const std::vector<FlatTree::Node>& list) {
        if (list.capacity() == 0) return;
        ++room.lists;
        room.nodes += list.capacity();
    };
    for (const FlatTree& tree : cache->trees) add(tree.nodes);
    for (const auto& list : cache->spare) add(list);
    room.roots = cache->trees.size();
    return room;
}

void reserve_laid_out_trees(World& world, std::size_t trees, std::size_t nodes) {
    auto& cache = world.init_resource<PlacedCache>();
    cache.largest = std::max(cache.largest, nodes);
    cache.laying.reserve(cache.largest);
    if (cache.computed.size() < cache.largest) {
        cache.computed.resize(cache.largest);
        cache.global.resize(cache.largest);
        cache.written.resize(cache.largest);
    }
    // The lists of trees gone meanwhile (the last level's bodies) count:
    // only what they lack is made, so that set-ups one after another do
    // not pile lists up.
    sweep_gone_trees(world, cache);
    std::size_t fit = 0;
    for (const auto& list : cache.spare) fit += list.capacity() >= cache.largest ? 1 : 0;
    const std::size_t make = trees > fit ? trees - fit : 0;
    cache.made_spare += make;
    cache.spare.reserve(cache.trees.capacity() + cache.made_spare);
    for (std::size_t k = 0; k < make; ++k) cache.spare.emplace_back().reserve(cache.largest);
    auto& cut = world.init_resource<CutTrees>();
    cut.roots.reserve(cut.roots.size() + trees);
    cut.held.reserve(cut.held.size() + trees);
}

WrittenPlacements& written_placements(World& world) {
    auto& written = world.init_resource<WrittenPlacements>();
    if (written.stamp != world.change_tick()) {
        written.stamp = world.change_tick();
        written.entities.clear();
    }
    return written;
}

void propagate_parent_transforms_to_stops(World& world) {
    const auto* stops = world.find_storage<TransformWalkStop>();
    if (!stops || stops->size() == 0) {
        // Nothing stops it: the same as a full walk, which has nothing to
        // leave for a later one.
        propagate(world, nullptr);
        return;
    }
    propagate(world, stops);
}

void sync_simple_transforms(World& world) {
    auto* transforms = world.find_storage<Transform>();
    auto* globals = world.find_storage<GlobalTransform>();
    if (!transforms || !globals) return;
    const auto* parents = world.find_storage<Parent>();
    const auto* children = world.find_storage<Children>();
    // As for the mark step: what an earlier run in this world synced is
    // not walked again, so a later run of the steps in the same tick costs
    // what changed since.
    auto& seen = world.init_resource<SimpleSeen>();
    const Tick since = std::max(world.last_run(), seen.up_to);
    seen.up_to = world.change_tick();
    const Tick tick = world.change_tick();
    // Only the globals actually rewritten are marked changed.
    auto write = [&](std::uint32_t t, std::uint32_t g) {
        globals->data[g].matrix = transforms->data[t].matrix();
        globals->changed[g] = tick;
    };
    auto simple = [&](std::uint32_t index) {
        return !(parents && parents->contains(index)) && !(children && children->contains(index));
    };
    // Slot by slot of the storages: the changed placements and lost
    // parents, then the new globals.
    // A listed writer's placements are passed over in the scan; of them only
    // the entities it listed can be simple ones.
    const WrittenPlacements* written = listed_since(world, since);
    changed_or_relinked(world, *transforms, since, written ? written->stamp : 0,
                        [&](std::size_t t, std::uint32_t index) {
                            if (!simple(index)) return;
                            if (const std::uint32_t g = globals->slot(index); g != kNoSlot) write(std::uint32_t(t), g);
                        });
    if (written) {
        for (const Entity e : written->entities) {
            if (!world.is_alive(e) || !simple(e.index)) continue;
            const std::uint32_t t = transforms->slot(e.index), g = globals->slot(e.index);
            if (t != kNoSlot && g != kNoSlot && transforms->changed[t] == written->stamp) write(t, g);
        }
    }
    // A new entity's placement is new too, and was written just above.
    if (!(globals->latest_added > since)) return;
    const Tick* added = globals->added.data();
    const Tick* placed = transforms->changed.data();
    const std::size_t count = globals->size();
    for (std::size_t g = 0; (g = next_past(added, g, count, since, world.change_tick())) < count; ++g) {
        const std::uint32_t index = globals->ents[g];
        if (index == kNoSlot) continue;
        if (const std::uint32_t t = transforms->slot(index); t != kNoSlot && !(placed[t] > since) && simple(index))
            write(t, std::uint32_t(g));
    }
}

Systems transform_propagation() {
    return chain(system<mark_dirty_trees>(), system<propagate_parent_transforms>(), system<sync_simple_transforms>());
}

Systems limited_transform_propagation() {
    return chain(system<mark_dirty_trees>(), system<propagate_parent_transforms_to_stops>(),
                 system<sync_simple_transforms>());
}

namespace {

// Down a tree through the entities that have a Visibility, with the storages
// at hand; the walk changes no storage's shape.
struct VisibilityWalk {
    const World& world;
    const detail::Storage<Visibility>& visibility;
    detail::Storage<InheritedVisibility>* inherited;
    const detail::Storage<Children>* children;
    Tick tick;

    void run(Entity e, bool parent_visible) {
        if (!world.is_alive(e)) return;
        const std::uint32_t v = visibility.slot(e.index);
        if (v == kNoSlot) return;
        const Visibility own = visibility.data[v];
        const bool visible = own == Visibility::Visible || (own == Visibility::Inherited && parent_visible);
        if (const std::uint32_t i = inherited ? inherited->slot(e.index) : kNoSlot;
            i != kNoSlot && inherited->data[i].visible != visible) {
            inherited->data[i].visible = visible;
            inherited->changed[i] = tick;
        }
        const std::uint32_t c = children ? children->slot(e.index) : kNoSlot;
        if (c == kNoSlot) return;
        const std::vector<Entity>& list = children->data[c].list;
        for (std::size_t k = 0; k < list.size(); ++k) run(list[k], visible);
    }
};

}  // namespace

void propagate_visibility(World& world) {
    auto* visibility = world.find_storage<Visibility>();
    if (!visibility) return;
    auto* inherited = world.find_storage<InheritedVisibility>();
    const auto* parents = world.find_storage<Parent>();
    // Only the trees where something that decides a node's visibility
    // changed since the last run are walked: its Visibility, its parent, or
    // its InheritedVisibility (new, or written by someone else). The others
    // hold what a walk would write.
    const Tick since = world.last_run();
    ++climbed.pass;
    climbed.roots.clear();
    auto note = [&](std::uint32_t index) {
        for (Entity cur{index, world.meta(index).generation}; first_climb(cur.index);) {
            const Entity up = parent_in(world, parents, cur);
            if (up == Entity::PLACEHOLDER) {
                climbed.roots.push_back({world.spawn_serial(cur), cur});
                return;
            }
            cur = up;
        }
    };
    changed_or_relinked(world, *visibility, since, 0, [&](std::size_t, std::uint32_t index) { note(index); });
    if (inherited) {
        const Tick* written = inherited->changed.data();
        const std::size_t count = inherited->size();
        for (std::size_t s = 0; (s = next_past(written, s, count, since, world.change_tick())) < count; ++s)
            if (const std::uint32_t index = inherited->ents[s]; index != kNoSlot) note(index);
    }
    VisibilityWalk walk{world, *visibility, inherited, world.find_storage<Children>(), world.change_tick()};
    for (const auto& [serial, root] : climbed.roots) walk.run(root, true);
}

void TransformPlugin::build(App& app) {
    app.add_systems(PostUpdate, transform_propagation());
    app.add_systems(PostUpdate, system<propagate_visibility>());
}

glm::quat rotation_of(const glm::mat4& m) {
    glm::mat3 r(m);
    for (int i = 0; i < 3; ++i) {
        const float len = glm::length(r[i]);
        if (!(len > 0.0f)) return glm::quat(1, 0, 0, 0);
        r[i] /= len;
    }
    return glm::normalize(glm::quat_cast(r));
}

}  // namespace wux::engine
