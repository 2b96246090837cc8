// The level's items, built from its population when a level is loaded.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::items {

namespace {

using formats::ItemClass;
using formats::PlacementParams;

constexpr std::string_view kLevelPrefix = "level";
// The realm number realm_of gives for the letter L; shards and exits follow special rules there.
constexpr std::uint64_t kHubRealm = 13;
// Power-ups of this subtype are skipped by build, so they never become items.
constexpr std::int32_t kNeverBuilt = 12;
constexpr std::int32_t kShard = 15;
// A bit of the placement's own flags, not of the item's; build turns it into kOffScreen.
constexpr std::uint8_t kPlacementOffScreen = 0x01;
// A bit of the item's flags that keeps an item repeating although kOpened is set.
constexpr std::uint16_t kRepeatWhenOpened = 0x0004;
// Added to the height of the floor found, or to the placement's own height when no floor is found.
constexpr float kLift = 0.1f;

// Whether a hero's shard count says the shards are not to be shown.
bool shards_unshown(const party::Party& party) {
    // One hero is enough to hide the shards for the whole party. Empty slots do not count; counts
    // of 0 to 14 show them, while -1 or 15 hides them.
    for (const auto& slot : party.slots) {
        if (!slot) continue;
        const std::int16_t shards = slot->record.quest.crystals[1];
        if (shards < 0 || shards > 14) return true;
    }
    return false;
}

// Unpacks a wall word: the low 15 bits are the first triangle, the high 16 bits how many follow.
// 0x00030010 means 3 triangles from index 16, so 16, 17 and 18. A negative word, one with bit 15
// set, a count of 0 or a range past the end of the list gives no wall. The triangles are copied,
// so the wall does not depend on the collision data staying alive.
std::optional<Wall> wall_of(std::int32_t v, const formats::LevelCollision& ground, const Vec3& position,
                            const Rotation& rotation) {
    if (v < 0 || static_cast<std::int16_t>(v & 0xFFFF) < 0) return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(v & 0x7FFF);
    const std::size_t count = static_cast<std::size_t>(v >> 16);
    const auto& all = ground.triangles();
    if (count == 0 || start + count > all.size()) return std::nullopt;
    return Wall{
        std::make_shared<const std::vector<formats::CollisionTriangle>>(
            all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(start + count)),
        position, rotation};
}

std::string list_of(const std::vector<Ambient>& ambient) {
    std::string s = "[";
    for (std::size_t i = 0; i < ambient.size(); ++i) s += fmt::format("{}\"{}\"", i ? ", " : "", ambient[i].name);
    return s + "]";
}

// Only the hub's exits wait for progress: an exit whose name gives no
// destination is always open; one that does is open when one hero's own
// progress opens it. Elsewhere (a secret exit in an ordinary level too)
// every exit is open.
bool exit_opened(const Item& exit, std::uint64_t realm, const party::Party& party) {
    if (realm != kHubRealm) return true;
    const auto* e = std::get_if<PlacementParams::Exit>(&exit.params.value);
    // Any step that fails, from the parameters to the name to the destination, ends in no
    // destination, which counts as open.
    const auto to = e && e->level ? exit_destination(*e->level) : std::nullopt;
    if (!to) return true;
    return party.any([&](const player_state::PlayerState& hero) { return hero.exit_open(to->first, to->second); });
}

}  // namespace

// Only the first character after the prefix matters, in either case: A to K give 1 to 11, S gives
// 12 and L gives 13, so "levelb2" is realm 2. The prefix itself must be in lower case. Any other
// name gives 0.
std::uint64_t realm_of(std::string_view level_name) {
    if (!level_name.starts_with(kLevelPrefix) || level_name.size() == kLevelPrefix.size()) return 0;
    const char c = ascii_upper(level_name.substr(kLevelPrefix.size(), 1))[0];
    if (c >= 'A' && c <= 'K') return static_cast<std::uint64_t>(c - 'A' + 1);
    if (c == 'L') return kHubRealm;
    if (c == 'S') return 12;
    return 0;
}

// Turns each placement that is in play into an Item, in placement order, then fills in what
// concerns the level as a whole. The pointers may be null: without ground no floor or wall is
// found, without an order the level order and index keep their defaults, and without start poses
// the ground is probed as it stands.
LevelItems build(const population::LevelPopulation& level, const formats::LevelCollision* unposed,
                 const party::Party& party, const formats::LevelOrder* order,
                 const std::map<std::size_t, formats::NodePose>* start) {
    LevelItems out;
    const formats::Population& pop = level.population;
    // Floors on doors, lifts and turning parts are probed where the level
    // starts them, on a private copy of the ground.
    std::optional<formats::LevelCollision> posed;
    // The ground is copied only when there are poses to set; the caller's collision is const and
    // stays as it was.
    if (unposed && start && !start->empty()) {
        posed.emplace(*unposed);
        for (const auto& [node, pose] : *start) posed->set_pose(node, pose);
    }
    const formats::LevelCollision* ground = posed ? &*posed : unposed;
    const std::uint64_t realm = realm_of(level.name);
    for (std::size_t index = 0; index < pop.placements.size(); ++index) {
        const formats::Placement& placement = pop.placements[index];
        // Placements not meant for this number of heroes are left out, as are those whose type
        // can't be resolved. Positions in the item list therefore differ from placement indices,
        // which is why each item keeps its own index.
        if (!placement.active_for(level.heroes)) continue;
        const formats::ItemType* resolved = pop.resolved_type(placement);
        if (!resolved) continue;
        const formats::ItemType& type = *resolved;
        const ItemClass::Kind kind = type.item_class.kind;
        if (kind == ItemClass::Powerup && type.subtype == kNeverBuilt) continue;
        if (realm == kHubRealm && kind == ItemClass::Powerup && type.subtype == kShard && shards_unshown(party))
            continue;

        Item item;
        item.item_type = type;
        item.placement = index;
        item.rotation = rotation_of(placement.rotation);
        Vec3 p{placement.position.x, placement.position.y, placement.position.z};
        // The type's bit keeps the item at its placed height, except for the Random class, which
        // is set on the floor whatever the bit says.
        const bool keeps_height = kind != ItemClass::Random && (type.raw[record::kKeepsHeight] & 1);
        if (!keeps_height) {
            const auto hit =
                ground ? ground->floor_probe(formats::Vec3(p[0], p[1], p[2]), 4.0f, -10.0f, 1.0f, 0) : std::nullopt;
            // The node index is checked before use because it indexes the node list here and is
            // stored in the item.
            if (hit && hit->node < ground->nodes().size()) {
                p[1] = hit->point.y + kLift;
                item.floor = hit->node;
                // An item on a lift also stores its pose relative to the lift, worked out against
                // the pose the lift starts in. A node with no entry in the start map uses a
                // default NodePose.
                if (ground->nodes()[hit->node].kind & formats::CollisionNode::kLift) {
                    // The item's pose in the frame of the node's start pose.
                    formats::NodePose node_start;
                    if (start)
                        if (auto s = start->find(hit->node); s != start->end()) node_start = s->second;
                    formats::NodePose pose;
                    for (int k = 0; k < 3; ++k) {
                        // Each row of the item's rotation is one of its axes; it is turned into
                        // the node's frame and written as a column of pose.r, so row 0 fills r[0],
                        // r[3] and r[6].
                        const formats::Vec3 axis = node_start.inverse_apply_vector(
                            formats::Vec3(item.rotation[3 * k], item.rotation[3 * k + 1], item.rotation[3 * k + 2]));
                        pose.r[k] = axis.x;
                        pose.r[3 + k] = axis.y;
                        pose.r[6 + k] = axis.z;
                    }
                    // Uses p after it was raised, so the lift carries the item with the same gap
                    // above the floor.
                    pose.t = node_start.inverse_apply(formats::Vec3(p[0], p[1], p[2]));
                    item.ride = std::pair{hit->node, pose};
                }
            } else {
                // Finding no floor is accepted silently; only a hit on a node outside the level is
                // logged. In both cases the item has no floor node.
                if (hit)
                    engine::log::warn("items", "placement {}: floor node {} is not in the level", index, hit->node);
                p[1] += kLift;
            }
        }
        item.position = p;
        // How the placement's parameters are read depends on the class of the resolved type. The
        // container, obstacle, power-up and exit steps below all rely on this being set.
        item.params = placement.params(type.item_class.position());
        // An index beyond the type list leaves the container without contents.
        if (const auto* c = std::get_if<PlacementParams::Container>(&item.params.value);
            c && c->contents && *c->contents < pop.item_types.size())
            item.contents = pop.item_types[*c->contents];

        const std::int16_t hp = record::i16(type, record::kHitPoints);
        const auto blocking = static_cast<std::int8_t>(type.raw[record::kBlocking]);
        item.hit_points = hp;
        item.blocking = blocking;
        if (const auto* o = std::get_if<PlacementParams::Obstacle>(&item.params.value)) {
            item.stage = o->p2;
            // A safe rock has the type's hit points once per stage: stage 3 with 50 gives 150. The
            // product is made in 64 bits and clamped, so 300 times 200 gives 32767 instead of
            // wrapping. Stage 0 gives no hit points and a blocking of -1.
            if (item.effective_subtype() == kSafeRock) {
                const std::int64_t total = std::int64_t(std::max<std::int16_t>(o->p2, 0)) * hp;
                item.hit_points = static_cast<std::int16_t>(std::clamp<std::int64_t>(
                    total, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
                item.blocking = o->p2 == 0 ? std::int8_t(-1) : blocking;
            }
        }
        item.flags = record::u16(type, record::kFlags);
        if (placement.flags & kPlacementOffScreen) item.flags |= kOffScreen;
        item.amount = record::i16(type, record::kAmount);
        // The type's amount stands unless the placement has a say: a counted power-up takes the
        // placement's amount as it is, and a key takes it but counts as at least 1, so a key
        // placed with 0 still gives one.
        if (const auto* pw = std::get_if<PlacementParams::Powerup>(&item.params.value);
            pw && kind == ItemClass::Powerup) {
            if (type.subtype == kCountedPowerup) item.amount = pw->amount;
            if (type.subtype == kKey) item.amount = std::max<std::int32_t>(pw->amount, 1);
        }
        // Whatever the type and placement say, an exit starts with kOpened cleared and kOffScreen
        // set.
        if (kind == ItemClass::Exit) item.flags = std::uint16_t((item.flags & ~(kOpened | kOffScreen)) | kOffScreen);
        // Must follow the line above, which rewrites the flags, and needs the item's parameters to
        // find the destination.
        if (kind == ItemClass::Exit && !exit_opened(item, realm, party)) item.flags |= kShut | kOffScreen;
        // A named sound whose value at offset 4 is 0 is also listed as ambient, at its placed
        // position and not at the height raised above the floor. The item itself still joins the
        // list.
        if (kind == ItemClass::Sound && !placement.name.empty() && placement.i16_at(4) == 0)
            out.ambient.push_back({ascii_upper(placement.name),
                                   {placement.position.x, placement.position.y, placement.position.z},
                                   placement.f32_at(0),
                                   false});
        // Built from the final position, so it has to come after the floor probe.
        item.shape = Shape::of(type, p, item.rotation);
        // The triangles come from the ground as loaded, not from the posed copy; the position and
        // rotation stored with them are what wall_contact uses to bring a body into the wall's
        // frame.
        if (item.shape.kind == Shape::kWall && unposed)
            item.wall = wall_of(placement.wall_word(), *unposed, p, item.rotation);
        // False only when kOpened is set without kRepeatWhenOpened. Read after the flags are
        // final, so an exit, whose kOpened was cleared, comes out true.
        item.repeat = (item.flags & kOpened) == 0 || (item.flags & kRepeatWhenOpened) != 0;
        out.items.push_back(std::move(item));
    }

    for (const Item& i : out.items) {
        if (i.item_class() == ItemClass::Door) ++out.doors;
        if (i.item_class() == ItemClass::Powerup && i.item_type.subtype == kGold) ++out.gold_count;
    }
    const auto shut = std::count_if(out.items.begin(), out.items.end(), [](const Item& i) { return i.flags & kShut; });
    engine::log::info("items", "{}: {} items in play ({} doors, {} exits shut)", level.name, out.items.size(),
                      out.doors, shut);

    const std::string_view rest = level.name.starts_with(kLevelPrefix)
                                      ? std::string_view(level.name).substr(kLevelPrefix.size())
                                      : std::string_view{};
    // "levelb2" gives "SCROLLSB2"; a name without the prefix gives plain "SCROLLS".
    out.scrolls = "SCROLLS" + ascii_upper(rest);
    if (!out.ambient.empty())
        engine::log::info("items", "{} ambient sounds: {}", out.ambient.size(), list_of(out.ambient));
    out.loud_ambient = ascii_iequal(level.name, "levels1");
    // Searched from the back, so the last gold chest type of the level is taken; the keyring below
    // is the first match instead. If there is none, the field keeps its default.
    for (auto t = pop.item_types.rbegin(); t != pop.item_types.rend(); ++t) {
        if (t->item_class.kind == ItemClass::Container && t->subtype == kGoldChest) {
            out.gold_chest = *t;
            break;
        }
    }
    for (const formats::ItemType& t : pop.item_types) {
        if (t.name == "KEYRING" && t.item_class.kind == ItemClass::Powerup && t.subtype == kKey) {
            out.keyring = t;
            break;
        }
    }
    out.realm = realm;
    if (order) {
        out.level_order = *order;
        if (const auto id = order->id(level.name)) out.level_index = id->second;
    }
    return out;
}

// Gathers the resources for build and stores the result. Only the population is required: without
// it nothing is inserted, and any LevelItems already there stays. A missing party is replaced by
// an empty one.
void build_items(engine::World& world) {
    const auto* level = world.get_resource<population::LevelPopulation>();
    if (!level) return;
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto* party = world.get_resource<party::Party>();
    const party::Party none;
    const auto* ids = world.get_resource<exits::LevelIds>();
    std::map<std::size_t, formats::NodePose> start;
    if (const auto* nodes = world.get_resource<mechanics::LevelNodes>())
        start = mechanics::start_poses(level->population, *nodes);
    LevelItems built = build(*level, ground ? ground->collision.get() : nullptr, party ? *party : none,
                             ids ? &ids->order : nullptr, &start);
    // A level being returned to is changed to the state it was left in before it is inserted, so
    // the freshly built state never becomes the resource.
    if (const auto* back = world.get_resource<exits::SecretReturn>())
        if (const exits::KeptLevel* kept = back->restoring(level->name)) {
            const auto [gone, open] = built.as_left(*kept);
            engine::log::info("items", "{}: as it was left, {} items gone and {} doors open", level->name, gone, open);
        }
    world.insert_resource(std::move(built));
}

}  // namespace wux::items
