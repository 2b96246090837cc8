// The level's item list: look-ups, edits and the walks other modules ask.
#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>

#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/combat/combat.hpp"
#include "game/items/items.hpp"

namespace wux::items {

namespace {

using formats::ItemClass;

bool is_powerup(const formats::ItemType& t, std::int32_t subtype) {
    return t.item_class.kind == ItemClass::Powerup && t.subtype == subtype;
}

// (a, b) with a before b in the IEEE total order.
bool before(float a, float b) { return std::strong_order(a, b) < 0; }

}  // namespace

Rotation zero_rotation() { return rotation_of(formats::Vec3(0.0f)); }

// Flattens the matrix so that entry 3 * k + j is component j of local axis k, the layout Shape::of
// and ride rely on.
Rotation rotation_of(const formats::Vec3& stored) {
    const auto m = formats::population::rotation_matrix(stored.x, stored.y, stored.z);
    Rotation r{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) r[3 * k + j] = m[k][j];
    return r;
}

// Reads the type's record and carries its offset from the item's frame into the world, with the
// offset's height raised by 1. With an unturned item at (10, 5, 10) and offset (0, 0, 2), the
// centre is (10, 6, 12). The shape is a snapshot: whoever changes position or rotation must build
// it again.
Shape Shape::of(const formats::ItemType& type, const Vec3& position, const Rotation& rotation) {
    Shape s;
    s.kind = record::u16(type, record::kShapeKind);
    s.radius = record::f32(type, record::kRadius);
    s.half_height = record::f32(type, record::kHalfHeight);
    s.half_extents = {record::f32(type, record::kHalfExtents), record::f32(type, record::kHalfExtents + 4)};
    // Rows 0 and 2 are the local x and z axes. The y axis is not kept, since heights are compared
    // straight along world y.
    s.axes[0] = {rotation[0], rotation[1], rotation[2]};
    s.axes[1] = {rotation[6], rotation[7], rotation[8]};
    const float o[3] = {record::f32(type, record::kOffset), record::f32(type, record::kOffset + 4) + 1.0f,
                        record::f32(type, record::kOffset + 8)};
    for (int j = 0; j < 3; ++j)
        s.centre[j] = position[j] + o[0] * rotation[j] + o[1] * rotation[3 + j] + o[2] * rotation[6 + j];
    return s;
}

// Projects the horizontal offset from the centre onto each local axis, so a turned box is tested
// in its own frame. Height is left to the caller.
bool Shape::in_box(float x, float z, float margin) const {
    const float dx = x - centre[0];
    const float dz = z - centre[2];
    return std::fabs(axes[0][0] * dx + axes[0][2] * dz) <= half_extents[0] + margin &&
           std::fabs(axes[1][0] * dx + axes[1][2] * dz) <= half_extents[1] + margin;
}

bool Shape::touches(const Vec3& p, float margin) const {
    const float dx = p[0] - centre[0];
    const float dy = p[1] - centre[1];
    const float dz = p[2] - centre[2];
    const float d = Det::dhypot(dx, dz);
    // The radius bounds boxes as well as round shapes. A box with half extents 2 and 2 but radius
    // 2 is not touched at (1.9, 1.9) from its centre with no margin, as that point is about 2.7
    // away.
    if (d > radius + margin) return false;
    switch (kind) {
        case kCylinder: return std::fabs(dy) <= half_height + margin;
        case kSphere: return Det::dhypot(d, dy) <= radius + margin;
        case kBox: return std::fabs(dy) <= half_height + margin && in_box(p[0], p[2], margin);
        // Wall shapes end up here along with kNone, so a point never touches them; they are tested
        // by wall_contact on their triangles.
        default: return false;
    }
}

std::int32_t Item::effective_subtype() const {
    if (const auto* o = std::get_if<formats::PlacementParams::Obstacle>(&params.value); o && o->subtype > 0)
        return o->subtype;
    return item_type.subtype;
}

// The placement's subtype counts here, not just the type's. Stage 0 is still a safe rock for
// missiles, while stands_in_way already lets a hero through at that stage.
bool Item::is_safe_rock() const {
    return item_class() == ItemClass::Obstacle && effective_subtype() == kSafeRock && stage >= 0;
}

bool Item::touchable() const {
    switch (item_class()) {
        case ItemClass::Container: return !(item_type.subtype == 43 && state == 2);
        case ItemClass::EnemyInfo: return statue;
        // A door still touches during the early part of state 1, until its timer passes 30.
        // stands_in_way holds the same test, and the two must agree.
        case ItemClass::Door: return state == 0 || (state == 1 && timer <= 30);
        // Subtypes 43 to 45 can be touched only until they are set off, that is while their state
        // is 0; other obstacles always can.
        case ItemClass::Obstacle: return !(item_type.subtype >= 43 && item_type.subtype <= 45) || state == 0;
        case ItemClass::Sound: return false;
        default: return true;
    }
}

// Searches in list order and also finds items that are gone, so callers who care must test `gone`.
// The pointer lasts only until the list grows, as it does in release_as.
Item* LevelItems::find(std::uint64_t placement) {
    for (Item& i : items)
        if (i.placement == placement) return &i;
    return nullptr;
}

const Item* LevelItems::find(std::uint64_t placement) const {
    for (const Item& i : items)
        if (i.placement == placement) return &i;
    return nullptr;
}

// The view borrows item_type, params and contents from the item and copies the rest. It must not
// outlive the item or be kept across a call that adds to the list.
ItemView LevelItems::view_of(const Item& item) {
    ItemView v;
    v.floor = item.floor;
    v.item_type = &item.item_type;
    v.params = &item.params;
    v.placement = item.placement;
    v.shape = item.shape;
    v.state = item.state;
    v.action = item.action;
    v.actions = item.anim ? item.anim->actions.size() : 0;
    v.contents = item.contents ? &*item.contents : nullptr;
    v.model = item.model;
    v.flags = item.flags;
    v.done = item.done;
    v.free = item.free();
    v.safe_rock = item.is_safe_rock();
    v.statue = item.statue;
    v.blocking = item.blocking;
    return v;
}

std::optional<ItemView> LevelItems::view(std::uint64_t placement) const {
    if (const Item* i = find(placement)) return view_of(*i);
    return std::nullopt;
}

std::vector<ItemView> LevelItems::views() const {
    std::vector<ItemView> out;
    out.reserve(items.size());
    for (const Item& i : items)
        if (!i.gone) out.push_back(view_of(i));
    return out;
}

namespace {

// The hero's blocking test of one item, standing still against it: what
// `run_hero` would hold the hero back on.
bool stands_in_way(const Item& i) {
    if (i.gone || i.leaving || i.held || i.inside) return false;
    const std::int32_t sub = i.item_type.subtype;
    switch (i.item_class()) {
        // In state 2 a container gives way if it still holds something or is of subtype 43; any
        // other one in state 2 goes on blocking.
        case ItemClass::Container: return !(i.state == 2 && (sub == kStaysWhenEmpty || i.holds));
        case ItemClass::Generator: return true;
        case ItemClass::EnemyInfo: return i.statue;
        case ItemClass::Door: return i.state == 0 || (i.state == 1 && i.timer <= 30);
        case ItemClass::Obstacle:
            if (sub >= kStaysWhenEmpty && sub <= 45 && i.state != 0) return false;
            // These are the same five subtypes as kPassableObstacles, which monsters walk through;
            // a change to one list belongs in the other.
            if (sub == kFallingRock || sub == kFallingLog || sub == 51 || sub == kFallingQuiet || sub == kFallingSlow)
                return false;
            if (sub == kSafeRock && i.stage <= 0) return false;
            return true;
        default: return false;
    }
}

}  // namespace

std::vector<std::uint64_t> LevelItems::in_way() const {
    std::vector<std::uint64_t> out;
    for (const Item& i : items)
        if (stands_in_way(i)) out.push_back(i.placement);
    return out;
}

bool LevelItems::stops_step(std::uint64_t placement) const {
    const Item* i = find(placement);
    return i && stands_in_way(*i);
}

// The match runs from this pad's p4 to another's p0, so links are one-way unless the partner's
// numbers point back. When several pads share a p0, the first in the list is taken.
std::optional<Vec3> LevelItems::transporter_to(std::uint64_t placement) const {
    const Item* pad = find(placement);
    if (!pad) return std::nullopt;
    const auto* own = std::get_if<formats::PlacementParams::Transporter>(&pad->params.value);
    if (!own) return std::nullopt;
    for (const Item& i : items) {
        const auto* tp = std::get_if<formats::PlacementParams::Transporter>(&i.params.value);
        if (!i.gone && tp && tp->p0 == own->p4) return i.shape.centre;
    }
    return std::nullopt;
}

// The record stays in the list with `gone` set, so indexes into the list remain valid and its
// placement number stays taken.
void LevelItems::free(std::uint64_t placement, engine::Commands& commands) {
    // A container's held item goes with it; the walk is bounded so that a
    // ring of holds cannot keep it going.
    std::optional<std::uint64_t> next = placement;
    for (std::size_t n = 0; next && n <= items.size(); ++n) {
        Item* i = find(*next);
        if (!i) return;
        i->gone = true;
        if (i->model) {
            commands.despawn(*i->model);
            i->model.reset();
        }
        // The link is read before it is cleared, and clearing it means a second visit to the same
        // item ends the walk.
        next = i->holds;
        i->holds.reset();
    }
}

// Moves the record and its touch shape only. The model entity is handed back because nothing here
// moves it; none means no such item or no model.
std::optional<engine::Entity> LevelItems::place(std::uint64_t placement, const Vec3& position) {
    Item* i = find(placement);
    if (!i) return std::nullopt;
    i->position = position;
    i->shape = Shape::of(i->item_type, position, zero_rotation());
    return i->model;
}

std::optional<engine::Entity> LevelItems::drop_held(std::uint64_t placement, const Vec3& position, std::int32_t delay) {
    Item* i = find(placement);
    if (!i) return std::nullopt;
    // With `held` cleared the item can count as free again, and hold_nearest can pick it once
    // more.
    i->held = false;
    i->delay = delay;
    return place(placement, position);
}

// Takes the closest pick-up less than 2 away on the ground and less than 3 in height, and marks it
// held so that the next call passes over it.
std::optional<std::uint64_t> LevelItems::hold_nearest(const Vec3& point) {
    Item* best = nullptr;
    float best_d = 0.0f;
    for (Item& i : items) {
        if (i.item_class() != ItemClass::Powerup || i.gone || i.held || (i.flags & (kOutOfReach | kShut))) continue;
        const float dx = i.shape.centre[0] - point[0];
        const float dz = i.shape.centre[2] - point[2];
        const float d = std::sqrt(dx * dx + dz * dz);
        // Written as negated comparisons so that a NaN distance is refused too.
        if (!(d < 2.0f) || !(std::fabs(i.shape.centre[1] - point[1]) < 3.0f)) continue;
        // Only a strictly smaller distance replaces the best, so the earlier item keeps a tie.
        if (!best || before(d, best_d)) {
            best = &i;
            best_d = d;
        }
    }
    if (!best) return std::nullopt;
    best->held = true;
    return best->placement;
}

// Adds a run-time item built from a type record instead of a placement. On success the new item is
// the last of the list, which release_contents relies on; growing the list invalidates pointers
// and references into it.
std::pair<bool, std::uint64_t> LevelItems::release_as(std::uint64_t placement, const formats::ItemType& type,
                                                      const Vec3& position, const Rotation& rotation, bool use_amount,
                                                      std::int32_t amount, std::int32_t delay) {
    // An item that is gone still occupies its number, so the same source cannot let out a second
    // item under it.
    if (find(placement)) return {false, placement};
    Item i;
    if (type.item_class.kind == ItemClass::Powerup)
        i.params.value = formats::PlacementParams::Powerup{static_cast<std::int16_t>(amount)};
    i.item_type = type;
    i.placement = placement;
    i.shape = Shape::of(type, position, rotation);
    // Without use_amount the type's own record decides, and the `amount` passed in reaches only a
    // pick-up's parameters.
    i.amount = use_amount ? amount : record::i16(type, record::kAmount);
    i.delay = delay;
    i.position = position;
    i.rotation = rotation;
    i.flags = record::u16(type, record::kFlags);
    i.stage = 1;
    i.hit_points = static_cast<std::int16_t>(record::u16(type, record::kHitPoints));
    i.repeat = true;
    // The byte is read as signed: first_rock lets missiles pass a rock with a negative value
    // unless they carry kMissileHitsAllRocks.
    i.blocking = static_cast<std::int8_t>(type.raw[record::kBlocking]);
    items.push_back(std::move(i));
    return {true, placement};
}

// The cases are tried in order: gold in a silver chest, a gold chest, a creature, then an ordinary
// item. Only the last adds to `items`. `contents` stays set, but a repeated release of an ordinary
// item finds its number taken and adds nothing.
void LevelItems::release_contents(std::size_t index) {
    if (index >= items.size() || !items[index].contents) return;
    // A copy, because a key may be exchanged for the keyring below without touching what the
    // container records.
    formats::ItemType c = *items[index].contents;
    const bool was_powerup = c.item_class.kind == ItemClass::Powerup;
    const std::uint64_t p = items[index].placement;
    const std::int32_t u = items[index].item_type.subtype;
    std::int32_t a = 0;
    if (const auto* cp = std::get_if<formats::PlacementParams::Container>(&items[index].params.value)) a = cp->p4;

    // The chest turns into the gold chest type when there is one, and carries the gold as its own
    // amount. The model change is queued in `swaps`, and no separate item appears.
    if (is_powerup(c, kGold) && u == kSilverChest) {
        if (gold_chest) items[index].item_type = *gold_chest;
        items[index].amount = record::i16(c, record::kAmount);
        swaps.emplace_back(p, kGoldChestModel);
        return;
    }
    if (u == kGoldChest) {
        items[index].amount = record::i16(c, record::kAmount);
        return;
    }
    // Creatures are not items, so the type and place are only queued in `let_out`.
    if (c.item_class.kind == ItemClass::EnemyInfo) {
        let_out.emplace_back(c, items[index].shape.centre);
        return;
    }
    // The container's p4 is the number of keys. With 3 and a keyring type at hand the keyring
    // comes out; without one a single key item carries amount 3. A p4 of 0 still gives one key,
    // through the max below.
    if (keyring && is_powerup(c, kKey) && a > 1) c = *keyring;
    bool use_amount = false;
    std::int32_t amount = 0;
    if (c.subtype == kCountedPowerup) {
        // was_powerup was taken before the keyring exchange and keeps the container's count from
        // being used for something of the same subtype that is no pick-up.
        use_amount = was_powerup;
        amount = a;
    } else if (is_powerup(c, kKey)) {
        use_amount = true;
        amount = std::max(a, 1);
    }
    const bool powerup = c.item_class.kind == ItemClass::Powerup;
    const std::int32_t delay = powerup ? 30 : 0;
    // Derived from the container's number, so every machine arrives at the same one: container
    // 0x2A lets out item 0x10002A.
    const std::uint64_t n = (p & kNumberMask) | kLetOut;
    // On a mount the pick-up sits at the centre of the container's shape and the two are linked
    // both ways: `inside` keeps it from being free, and `holds` lets free() remove it with the
    // container. The links are made only on success, when back() is the new item. The container is
    // indexed afresh because the list may have moved.
    if (powerup && items[index].mount) {
        const Vec3 centre = items[index].shape.centre;
        if (release_as(n, c, centre, zero_rotation(), use_amount, amount, delay).first) {
            items.back().inside = p;
            items[index].holds = n;
        }
        return;
    }
    const Vec3 position = items[index].position;
    const Rotation rotation = items[index].rotation;
    release_as(n, c, position, rotation, use_amount, amount, delay);
}

namespace {

// These overloads let one search walk both the level's own list and a list of pointers picked out
// beforehand.
const Item& item_of(const Item& i) { return i; }
const Item& item_of(const Item* i) { return *i; }

// The first item of `list` (items or pointers to them) that `candidate`
// takes and the path touches, stepping along the path.
template <class List, class Candidate>
std::optional<std::pair<float, std::uint64_t>> first_in_way(const List& list, const Vec3& from, const Vec3& to,
                                                            float radius, Candidate candidate) {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float dz = to[2] - from[2];
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Samples lie at most half a radius apart, with radii below 0.25 counted as 0.25. A path of 10
    // with radius 0.5 takes 40 steps. The cap of 64 spreads samples wider on long paths: 40 units
    // at radius 0.25 would need 320 steps and get 64, 0.625 apart. The minimum of 1 keeps the
    // division by n valid for a path of no length.
    const float steps = std::clamp(std::ceil(len / (std::max(radius, 0.25f) * 0.5f)), 1.0f, 64.0f);
    const int n = saturating_cast<int>(steps);
    std::optional<std::pair<float, std::uint64_t>> best;
    for (const auto& entry : list) {
        const Item& i = item_of(entry);
        if (!candidate(i)) continue;
        // Starts at 0, so an item already touching the start of the path is found with t = 0.
        for (int k = 0; k <= n; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(n);
            const Vec3 point{from[0] * (1.0f - t) + to[0] * t, from[1] * (1.0f - t) + to[1] * t,
                             from[2] * (1.0f - t) + to[2] * t};
            if (!i.shape.touches(point, radius)) continue;
            // t is the share of the path covered, from 0 to 1. Each item's first touch is its
            // nearest, hence the break, and an equal t leaves the earlier item in place.
            if (!best || before(t, best->first)) best = std::pair{t, i.placement};
            break;
        }
    }
    return best;
}

// Both the member function and the free function go through here, which keeps their candidate
// tests the same. The same holds for first_statue.
template <class List>
std::optional<std::pair<float, std::uint64_t>> first_rock(const List& list, const Vec3& from, const Vec3& to,
                                                          std::uint32_t flags, float radius) {
    if (flags & combat::MAGIC) return std::nullopt;
    return first_in_way(list, from, to, radius, [flags](const Item& i) {
        return i.is_safe_rock() && !i.gone && (i.blocking >= 0 || (flags & kMissileHitsAllRocks));
    });
}

template <class List>
std::optional<std::pair<float, std::uint64_t>> first_statue(const List& list, const Vec3& from, const Vec3& to,
                                                            bool skip, float radius) {
    if (skip) return std::nullopt;
    return first_in_way(list, from, to, radius, [](const Item& i) { return i.statue && !i.gone; });
}

}  // namespace

std::optional<std::pair<float, std::uint64_t>> LevelItems::rock_in_way(const Vec3& from, const Vec3& to,
                                                                       std::uint32_t flags, float radius) const {
    return first_rock(items, from, to, flags, radius);
}

std::optional<std::pair<float, std::uint64_t>> LevelItems::statue_in_way(const Vec3& from, const Vec3& to, bool skip,
                                                                         float radius) const {
    return first_statue(items, from, to, skip, radius);
}

std::optional<std::pair<float, std::uint64_t>> rock_in_way(std::span<const Item* const> rocks, const Vec3& from,
                                                           const Vec3& to, std::uint32_t flags, float radius) {
    return first_rock(rocks, from, to, flags, radius);
}

std::optional<std::pair<float, std::uint64_t>> statue_in_way(std::span<const Item* const> statues, const Vec3& from,
                                                             const Vec3& to, bool skip, float radius) {
    return first_statue(statues, from, to, skip, radius);
}

void LevelItems::play(std::uint64_t placement, std::uint64_t action) {
    if (Item* i = find(placement)) i->play(action);
}

void LevelItems::set_state(std::uint64_t placement, std::uint64_t state) {
    if (Item* i = find(placement)) i->state = state;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> LevelItems::riders() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const Item& i : items)
        if (i.ride && !i.gone) out.emplace_back(i.placement, i.ride->first);
    return out;
}

std::optional<engine::Entity> LevelItems::ride(std::uint64_t placement, const formats::NodePose& pose) {
    Item* i = find(placement);
    if (!i || !i->ride) return std::nullopt;
    // The item's frame in the world: first its pose on the node, then the node's.
    const formats::NodePose world = formats::NodePose::then(i->ride->second, pose);
    i->position = {world.t.x, world.t.y, world.t.z};
    // Row k of the rotation is the item's axis k: column k of the pose.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) i->rotation[3 * k + j] = world.r[3 * j + k];
    i->shape = Shape::of(i->item_type, i->position, i->rotation);
    // The wall keeps its own copy of place and rotation; without this step bodies would still
    // collide with it where it stood before.
    if (i->wall) {
        i->wall->position = i->position;
        i->wall->rotation = i->rotation;
    }
    return i->model;
}

// One item can be in both lists, such as an open door that is leaving; as_left then treats it as
// gone.
KeptItems LevelItems::kept(std::uint64_t secret_exit) const {
    KeptItems k;
    for (const Item& i : items) {
        // Run-time items are not built again with the level, so their numbers would name nothing
        // on a return.
        if (i.placement >= kRunTime) continue;
        const bool opened_container = i.item_class() == ItemClass::Container && (i.state != 0 || (i.flags & kOpened));
        if (i.gone || i.leaving || i.placement == secret_exit || opened_container) k.changed.push_back(i.placement);
        if (i.item_class() == ItemClass::Door && !i.gone && (i.flags & kOpened)) k.open_doors.push_back(i.placement);
    }
    return k;
}

std::pair<std::size_t, std::size_t> LevelItems::as_left(const exits::KeptLevel& kept) {
    const auto listed = [](const std::vector<std::uint64_t>& l, std::uint64_t p) {
        return std::find(l.begin(), l.end(), p) != l.end();
    };
    std::size_t gone_now = 0, open_now = 0;
    for (Item& i : items) {
        if (i.placement >= kRunTime) continue;
        // Being gone takes precedence over being open, and an item counts once at most. Numbers
        // that match no built item are ignored and do not show in the counts.
        if (listed(kept.gone, i.placement)) {
            i.gone = true;
            ++gone_now;
        } else if (i.item_class() == ItemClass::Door && listed(kept.open, i.placement)) {
            i.flags |= kOpened;
            ++open_now;
        }
    }
    return {gone_now, open_now};
}

}  // namespace wux::items

namespace wux::items {

namespace {

// Enemies that pass over chests and low generators, that a damage tile hurts
// rather than stops, and that walk over damage tiles.
constexpr std::array<std::int32_t, 2> kOverChests{29, 32};
constexpr std::array<std::int32_t, 2> kHurtByTiles{0, 3};
constexpr std::array<std::int32_t, 5> kOverTiles{0, 3, 29, 31, 32};
constexpr std::array<std::int32_t, 5> kPassableObstacles{40, 49, 51, 52, 53};

template <std::size_t N>
bool one_of(const std::array<std::int32_t, N>& set, std::int32_t v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}
constexpr std::int32_t kGeneratorNone = 17;
// With 2 taken off at each moving step, a monster goes at most 15 such steps before it scans
// again.
constexpr std::int32_t kMaxCountdown = 30;

bool passes_in_scan(const Item& i) {
    if (i.gone || i.leaving || i.held || (i.flags & (kOutOfReach | kShut)) || i.shape.kind == Shape::kNone || i.inside)
        return false;
    switch (i.item_class()) {
        case ItemClass::Random:
        case ItemClass::Sound: return false;
        // A damage tile matters only in state 2 or 4 with kOpened set; otherwise monsters do not
        // notice it.
        case ItemClass::DamageTile: return (i.state == 2 || i.state == 4) && (i.flags & kOpened);
        default: return true;
    }
}

}  // namespace

// Finds one item, the nearest in reach or the remembered one, and judges that one alone: it must
// be touchable, be in contact with the step, and be of a class that blocks this enemy. A moving
// monster scans when its countdown runs out; a standing one tests its remembered item again
// without a scan.
std::optional<MonsterItem> LevelItems::stops_monster(MonsterItemMemory& memory, const MonsterStep& step,
                                                     Call<bool(const Vec3&)> reachable,
                                                     Call<std::optional<std::int32_t>(std::uint64_t)> generator) const {
    // Forgets the item but leaves the countdown, so a step without a result does not bring the
    // next scan forward.
    auto none = [&memory]() -> std::optional<MonsterItem> {
        memory.remembered = false;
        return std::nullopt;
    };
    const float half = step.width * 0.5f;
    const Item* chosen = nullptr;
    bool scan = true;
    if (step.moving) {
        // A countdown of 7 goes 5, 3, 1, -1, so the fourth moving step scans.
        memory.countdown -= 2;
        if (memory.countdown > 0) return none();
    } else if (memory.remembered) {
        const Item* i = find(memory.placement);
        // The remembered item may have been taken or shut since, so the tests that can change are
        // repeated; reach is not asked again.
        if (!i || i->gone || i->leaving || i->held || (i->flags & (kOutOfReach | kShut))) return none();
        chosen = i;
        scan = false;
    } else if (memory.countdown > 0) {
        return none();
    }
    if (scan) {
        constexpr float kFar = std::numeric_limits<float>::max();
        // The items scanned, each with its longer side less its radius: the
        // hypotenuse is never below the longer side, so no item is nearer
        // than that. Kept per thread: sessions may tick on several.
        thread_local std::vector<std::pair<float, const Item*>> scanned;
        scanned.clear();
        const Item* likeliest = nullptr;
        float likeliest_side = kFar;
        for (const Item& i : items) {
            if (!passes_in_scan(i)) continue;
            const float dx = i.shape.centre[0] - step.to[0], dz = i.shape.centre[2] - step.to[2];
            const float side = std::max(std::fabs(dx), std::fabs(dz)) - record::f32(i.item_type, record::kRadius);
            scanned.emplace_back(side, &i);
            if (side < likeliest_side) {
                likeliest_side = side;
                likeliest = &i;
            }
        }
        // The chosen item is the first in the list of the reachable ones at
        // the least distance, and c the least distance of all (a NaN never
        // compares below): neither depends on the order the items are
        // measured in. The one whose side is shortest is measured first: its
        // distance leaves most others out unmeasured. An item is measured for
        // c only where its side is below c; for the choice, an item is asked
        // whether it is in reach before it is measured while the last one
        // asked was not (asking is the cheaper where few are in reach).
        float c = kFar;
        float best = kFar;
        bool ask_first = true;
        auto visit = [&](float side, const Item& i) {
            // Equality goes on, since an item at exactly the best distance may still win by its
            // place in the list.
            if (side > best) return;
            std::optional<float> measured;
            auto distance = [&] {
                if (!measured) {
                    const float dx = i.shape.centre[0] - step.to[0], dz = i.shape.centre[2] - step.to[2];
                    measured = Det::dhypot(dx, dz) - record::f32(i.item_type, record::kRadius);
                }
                return *measured;
            };
            if (!(side > c)) {
                const float d = distance();
                if (d < c) c = d;
            }
            // Both addresses lie in the same vector, so the lower one is the earlier item. The tie
            // needs this because the likeliest item is visited out of list order.
            auto nearer = [&](float d) { return d < best || (chosen && d == best && &i < chosen); };
            auto in_reach = [&] {
                // Items flagged kOffScreen count as in reach without asking.
                const bool in = (i.flags & kOffScreen) || reachable(i.shape.centre);
                ask_first = !in;
                return in;
            };
            if (measured || !ask_first) {
                const float d = distance();
                if (!nearer(d) || !in_reach()) return;
                best = d;
                chosen = &i;
            } else if (in_reach()) {
                const float d = distance();
                if (!nearer(d)) return;
                best = d;
                chosen = &i;
            }
        };
        if (likeliest) visit(likeliest_side, *likeliest);
        for (const auto& [side, i] : scanned)
            if (i != likeliest) visit(side, *i);
        // The wait comes from the free gap to the nearest item, in reach or not. With c = 12,
        // width 4 and speed 0.25 it is (12 - 2) * 0.5 / 0.25 = 20, ten moving steps. With nothing
        // scanned, c is huge and the cap of 30 applies. Without a gap or speed the countdown stays
        // spent, and the next moving step scans again.
        if (step.speed > 0.0f && c - half > 0.0f)
            memory.countdown = std::min(saturating_cast<std::int32_t>((c - half) * 0.5f / step.speed), kMaxCountdown);
        if (!chosen) return none();
    }
    const Item& i = *chosen;
    if (!i.touchable()) return none();
    // Working copies: the contact tests may push them out of the item, and that correction is
    // dropped, as only whether there was contact counts.
    Vec3 from = step.from;
    Vec3 to = step.to;
    from[1] -= 2.5f;
    to[1] -= 2.5f;
    const bool touched = i.wall ? wall_contact(*i.wall, from, to, half).has_value()
                                : contact(i.shape, false, from, to, half, half * 1.5f).has_value();
    if (!touched) return none();
    const bool over_chests = one_of(kOverChests, step.enemy);
    bool blocks = true;
    switch (i.item_class()) {
        case ItemClass::Powerup:
        case ItemClass::Trigger:
        case ItemClass::Exit:
        case ItemClass::Transporter:
        case ItemClass::Rotator: blocks = false; break;
        case ItemClass::Container: blocks = !over_chests; break;
        case ItemClass::Generator: {
            const auto g = generator(i.placement);
            // A generator without an enemy number, or with 17, lets monsters through. The enemies
            // that pass over chests also pass one whose half height is 3 or less.
            if (!g || *g == kGeneratorNone)
                blocks = false;
            else
                blocks = !(over_chests && record::f32(i.item_type, record::kHalfHeight) <= 3.0f);
            break;
        }
        case ItemClass::DamageTile:
            if (one_of(kHurtByTiles, step.enemy)) {
                // The tile hurts without stopping, so it must not be remembered as an obstacle. A
                // placement value of 5 deals 5; 0 falls back to the type's amount.
                memory.remembered = false;
                const auto* t = std::get_if<formats::PlacementParams::DamageTile>(&i.params.value);
                const std::int16_t amount = t && t->p0 != 0 ? t->p0 : record::i16(i.item_type, record::kAmount);
                return MonsterItem{MonsterItem::Hurt{static_cast<float>(amount)}};
            }
            blocks = !one_of(kOverTiles, step.enemy);
            break;
        case ItemClass::Obstacle: blocks = !one_of(kPassableObstacles, i.item_type.subtype); break;
        // Classes not named above block once touched, such as doors and statues.
        default: break;
    }
    if (!blocks) return none();
    // Lets the next call for a standing monster go straight to this item.
    memory.remembered = true;
    memory.placement = i.placement;
    return MonsterItem{MonsterItem::Stop{i.shape.centre}};
}

}  // namespace wux::items
