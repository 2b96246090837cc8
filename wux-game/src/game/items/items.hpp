#pragma once
// The level's items: every object of a level that is neither a creature nor
// level geometry is one `Item` record in `LevelItems`. Items are named by
// their placement number, never by an entity; every walk over them goes in
// list order and the earlier item wins a tie, so every machine of an online
// game computes the same answers.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/bytes.hpp"
#include "formats/models/anim.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/collision_tables.hpp"
#include "formats/world/population.hpp"
#include "formats/world/world_data.hpp"
#include "game/audio/audio.hpp"
#include "game/exits/exits.hpp"
#include "game/hints/hints.hpp"
#include "game/message_box/message_box.hpp"
#include "game/pickup_notices/pickup_notices.hpp"

namespace wux::population {
struct LevelPopulation;
}
namespace wux::party {
struct Party;
}
namespace wux::player {
struct Player;
}
namespace wux::player_state {
struct PlayerState;
}
namespace wux::monsters {
struct View;
}

namespace wux::items {

using Vec3 = std::array<float, 3>;
// A 3x3 rotation, row after row; row k is the item's local axis k in world space.
using Rotation = std::array<float, 9>;

// Placement numbers of run-time items: the low 20 bits of their source's
// number with one of these marks. Built items stay below kRunTime.
inline constexpr std::uint64_t kNumberMask = 0xFFFFF;
inline constexpr std::uint64_t kRunTime = 0x100000;
inline constexpr std::uint64_t kLetOut = 0x100000;
inline constexpr std::uint64_t kBossLoot = 0x200000;
inline constexpr std::uint64_t kCritterDrop = 0x300000;

// Item flag bits.
inline constexpr std::uint16_t kOpened = 0x0001;
inline constexpr std::uint16_t kLocked = 0x0010;
inline constexpr std::uint16_t kOffScreen = 0x0040;
inline constexpr std::uint16_t kOutOfReach = 0x0100;
inline constexpr std::uint16_t kShut = 0x8000;

// Subtypes the item code tells apart. A Powerup's subtype is its pick-up
// category.
inline constexpr std::int32_t kGold = 1;
inline constexpr std::int32_t kKey = 2;
inline constexpr std::int32_t kFood = 3;
inline constexpr std::int32_t kPotion = 4;
inline constexpr std::int32_t kWeapon = 5;
inline constexpr std::int32_t kArmour = 6;
inline constexpr std::int32_t kSpecial = 9;
inline constexpr std::int32_t kRunestone = 10;
inline constexpr std::int32_t kLegendary = 13;
inline constexpr std::int32_t kCountedPowerup = 14;  // a scroll message
inline constexpr std::int32_t kGem = 15;
inline constexpr std::int32_t kGargoylePiece = 16;
inline constexpr std::int32_t kFallingRock = 40;
inline constexpr std::int32_t kSafeRock = 41;
inline constexpr std::int32_t kStaysWhenEmpty = 43;
inline constexpr std::int32_t kExplodingChest = 44;
inline constexpr std::int32_t kGoldChest = 47;
inline constexpr std::int32_t kSilverChest = 48;
inline constexpr std::int32_t kFallingLog = 49;
inline constexpr std::int32_t kSecretExit = 50;
inline constexpr std::int32_t kFallingQuiet = 52;
inline constexpr std::int32_t kFallingSlow = 53;

// Offsets into an item type's 80-byte record.
namespace record {
inline constexpr std::size_t kKeepsHeight = 0x0A;
inline constexpr std::size_t kShapeKind = 0x08;
inline constexpr std::size_t kRadius = 0x0C;
inline constexpr std::size_t kHalfHeight = 0x10;
inline constexpr std::size_t kHalfExtents = 0x14;
inline constexpr std::size_t kOffset = 0x1C;
inline constexpr std::size_t kAmount = 0x40;
inline constexpr std::size_t kBlocking = 0x42;
inline constexpr std::size_t kHitPoints = 0x44;
inline constexpr std::size_t kFlags = 0x46;
inline constexpr std::size_t kValue = 0x3C;
inline constexpr std::size_t kSeconds = 0x4A;

inline std::int16_t i16(const formats::ItemType& t, std::size_t at) { return le16s(t.raw.data() + at); }
inline std::uint16_t u16(const formats::ItemType& t, std::size_t at) { return le16(t.raw.data() + at); }
inline float f32(const formats::ItemType& t, std::size_t at) { return lef32(t.raw.data() + at); }
inline std::uint32_t u32(const formats::ItemType& t, std::size_t at) { return le32(t.raw.data() + at); }
// A pick-up's power bits or potion kind, and a power's duration.
inline std::uint32_t value(const formats::ItemType& t) { return u32(t, kValue); }
inline float seconds(const formats::ItemType& t) { return float(i16(t, kSeconds)); }
}  // namespace record

// The model swap a silver chest gets when it turns out to hold gold.
inline constexpr const char* kGoldChestModel = "CHESTSG";

// An item's touch shape in world space.
struct Shape {
    static constexpr std::uint16_t kNone = 0;
    static constexpr std::uint16_t kCylinder = 1;
    static constexpr std::uint16_t kSphere = 2;
    static constexpr std::uint16_t kBox = 3;
    static constexpr std::uint16_t kWall = 4;

    std::array<float, 2> half_extents{};
    std::array<Vec3, 2> axes{};  // local x and z axes
    float radius = 0.0f;
    float half_height = 0.0f;
    Vec3 centre{};
    std::uint16_t kind = kNone;

    static Shape of(const formats::ItemType& type, const Vec3& position, const Rotation& rotation);
    bool in_box(float x, float z, float margin) const;
    bool touches(const Vec3& point, float margin) const;
};

// The collision of a wall-shaped item, in the item's own frame.
struct Wall {
    std::shared_ptr<const std::vector<formats::CollisionTriangle>> triangles;
    Vec3 position{};
    Rotation rotation{};
};

struct Ambient {
    std::string name;
    Vec3 position{};
    float radius = 0.0f;
    bool playing = false;
};

struct Item {
    std::optional<std::uint64_t> floor;
    // The moving node the item stands on, with its place and rotation (a
    // pose from the item's frame into the node's frame) at the level's start.
    std::optional<std::pair<std::uint64_t, formats::NodePose>> ride;
    std::optional<std::uint64_t> inside;
    std::optional<std::uint64_t> holds;
    formats::PlacementParams params;
    formats::ItemType item_type;
    std::optional<formats::ItemType> contents;
    std::optional<Vec3> falling;
    std::uint64_t placement = 0;
    Shape shape;
    std::uint64_t state = 0;
    std::uint64_t action = 0;
    std::shared_ptr<const formats::Atree> anim;
    std::optional<engine::Entity> model;
    std::optional<Wall> wall;
    float frame = 0.0f;
    std::int32_t timer = 0;
    std::int32_t amount = 0;
    std::int32_t delay = 0;
    Vec3 position{};
    Rotation rotation{};
    std::uint16_t flags = 0;
    std::int16_t stage = 1;
    std::int16_t hit_points = 0;
    bool done = false;
    bool leaving = false;
    bool gone = false;
    bool held = false;
    bool statue = false;
    bool repeat = false;
    bool shown = false;
    bool mount = false;
    std::int8_t blocking = 0;

    formats::ItemClass::Kind item_class() const { return item_type.item_class.kind; }
    // The obstacle parameters' subtype when above 0, else the type's.
    std::int32_t effective_subtype() const;
    bool is_safe_rock() const;
    // Whether the item can touch or block at all.
    bool touchable() const;
    // Not inside a container, not held, not leaving, not gone.
    bool free() const { return !inside && !held && !leaving && !gone; }
    const std::string& name() const { return item_type.name; }
    std::uint64_t actions() const { return anim ? anim->actions.size() : 0; }

    // Plays action `k` from its start, once.
    void play(std::uint64_t k);
    // Whether the current clip loops.
    bool loops() const;
    // One tick of the current clip.
    void advance(float dt);
};

struct ItemView {
    std::optional<std::uint64_t> floor;
    const formats::ItemType* item_type = nullptr;
    const formats::PlacementParams* params = nullptr;
    std::uint64_t placement = 0;
    Shape shape;
    std::uint64_t state = 0;
    std::uint64_t action = 0;
    std::uint64_t actions = 0;
    const formats::ItemType* contents = nullptr;
    std::optional<engine::Entity> model;
    std::uint16_t flags = 0;
    bool done = false;
    bool free = false;
    bool safe_rock = false;
    bool statue = false;
    std::int8_t blocking = 0;
};

// How deep a body is in an item and where it may stand instead.
struct Contact {
    float depth = 0.0f;
    Vec3 position{};
};

// A body against an item's touch shape. `place` is where the body was (and
// may be corrected unless `test_only`), `body` where it wants to be.
std::optional<Contact> contact(const Shape& shape, bool test_only, Vec3& place, const Vec3& body, float radius,
                               float height);
// A body of `radius` moving from `from` to `to` against an item's wall; `to`
// may be pushed out of it.
std::optional<Contact> wall_contact(const Wall& wall, const Vec3& from, Vec3& to, float radius);

// A monster's memory of the item it last ran into.
struct MonsterItemMemory {
    bool remembered = false;
    std::uint64_t placement = 0;
    std::int32_t countdown = 0;  // ticks x 2 before the next scan of the items
    bool operator==(const MonsterItemMemory&) const = default;
};

// What an item does to a monster's step.
struct MonsterItem {
    struct Stop {
        Vec3 centre{};
        bool operator==(const Stop&) const = default;
    };
    struct Hurt {
        float amount = 0.0f;
        bool operator==(const Hurt&) const = default;
    };
    std::variant<Stop, Hurt> value;
    bool operator==(const MonsterItem&) const = default;
};

// A borrowed callable: calls whatever it was made from, allocates nothing.
template <class Sig>
class Call;
template <class R, class... A>
class Call<R(A...)> {
public:
    template <class F>
    Call(const F& f)
        : object_(&f), call_([](const void* o, A... a) -> R { return (*static_cast<const F*>(o))(a...); }) {}
    R operator()(A... a) const { return call_(object_, a...); }

private:
    const void* object_;
    R (*call_)(const void*, A...);
};

struct MonsterStep {
    std::int32_t enemy = 0;
    float width = 0.0f;
    float speed = 0.0f;
    Vec3 from{};
    Vec3 to{};
    bool moving = false;
};

// The places a container's contents and the changed items are kept for a return.
struct KeptItems {
    std::vector<std::uint64_t> changed;
    std::vector<std::uint64_t> open_doors;
};

// A hero as the item tick keeps it, per party slot.
struct HeroTrack {
    std::optional<Vec3> previous;  // where the hero ended its last tick here
    std::uint32_t transport = 0;   // 1 while a teleporter carries the hero
    Vec3 destination{};
    std::int32_t countdown = 0;  // teleport ticks left, 60 at the start, 4 a tick
    std::int32_t cooldown = 0;   // teleporters wait while above 0
    float exit_time = 0.0f;      // standing in an ordinary exit, 2 a tick
    bool operator==(const HeroTrack&) const = default;
};

// The level change under way.
struct PendingExit {
    std::string to;              // the level's folder name
    std::int32_t countdown = 0;  // ticks left in steps of 2
    bool quiet = false;          // no exit flame
    bool operator==(const PendingExit&) const = default;
};

// Sent by the secret realm's timer: lead the party back to that level.
struct GoOut {
    std::string level;
};

struct LevelItems {
    std::vector<Item> items;
    std::vector<Ambient> ambient;
    std::string scrolls;
    std::vector<std::uint64_t> near;
    std::vector<std::pair<std::uint64_t, std::string>> swaps;
    std::vector<std::pair<formats::ItemType, Vec3>> let_out;
    std::vector<std::uint64_t> struck_statues;   // placements, as blasts and missiles strike them
    std::vector<std::uint64_t> touched_statues;  // placements of statues heroes walked into this tick
    std::optional<PendingExit> pending_exit;
    std::optional<formats::ItemType> gold_chest;
    std::optional<formats::ItemType> keyring;
    std::array<HeroTrack, 4> heroes{};
    std::uint64_t realm = 0;
    std::uint64_t level_index = 0;
    std::uint64_t doors = 0;
    formats::LevelOrder level_order;
    std::uint64_t gold_count = 0;
    bool exit_fired = false;
    bool in_exit = false;
    bool flame_on = false;
    bool loud_ambient = false;

    Item* find(std::uint64_t placement);
    const Item* find(std::uint64_t placement) const;

    std::optional<ItemView> view(std::uint64_t placement) const;
    static ItemView view_of(const Item& item);
    // The views of the items not gone, in item order.
    std::vector<ItemView> views() const;
    // The placements of the items that stand in a walking hero's way, in
    // item order: the hero's own touch and blocking tests, without the hero.
    std::vector<std::uint64_t> in_way() const;
    // Whether the item of the placement still stops a hero's step.
    bool stops_step(std::uint64_t placement) const;
    // Where a transporter pad sends a hero: its partner pad's centre (the
    // first item not gone whose link id is the pad's partner id), or none.
    std::optional<Vec3> transporter_to(std::uint64_t placement) const;
    // Marks the item gone, despawns its model and frees what it holds.
    void free(std::uint64_t placement, engine::Commands& commands);
    std::optional<engine::Entity> place(std::uint64_t placement, const Vec3& position);
    std::optional<engine::Entity> drop_held(std::uint64_t placement, const Vec3& position, std::int32_t delay);
    std::optional<std::uint64_t> hold_nearest(const Vec3& point);
    std::pair<bool, std::uint64_t> release_as(std::uint64_t placement, const formats::ItemType& type,
                                              const Vec3& position, const Rotation& rotation, bool use_amount,
                                              std::int32_t amount, std::int32_t delay);
    // Lets out what the container at `index` of `items` holds; an index past
    // the end does nothing.
    void release_contents(std::size_t index);
    std::optional<std::pair<float, std::uint64_t>> rock_in_way(const Vec3& from, const Vec3& to, std::uint32_t flags,
                                                               float radius) const;
    std::optional<std::pair<float, std::uint64_t>> statue_in_way(const Vec3& from, const Vec3& to, bool skip,
                                                                 float radius) const;
    // What the items do to a monster's step; keeps the monster's memory.
    // `reachable` tests an item's centre, `generator` gives a live generator
    // item's enemy number.
    std::optional<MonsterItem> stops_monster(MonsterItemMemory& memory, const MonsterStep& step,
                                             Call<bool(const Vec3&)> reachable,
                                             Call<std::optional<std::int32_t>(std::uint64_t)> generator) const;
    // The item plays `action` from its start.
    void play(std::uint64_t placement, std::uint64_t action);
    void set_state(std::uint64_t placement, std::uint64_t state);
    // (placement, node) of every item not gone that rides a moving node, in item order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> riders() const;
    // Moves the riding item of the placement with its node's world pose: its
    // place and rotation on the node go through the pose, its touch shape and
    // wall follow. Its model entity, when it has one.
    std::optional<engine::Entity> ride(std::uint64_t placement, const formats::NodePose& pose);
    // The built items a return to this level restores: those gone or
    // leaving, `secret_exit`, and the opened containers; and the open doors.
    KeptItems kept(std::uint64_t secret_exit) const;
    // Back in a level kept at a secret exit: its kept items are gone and
    // its kept doors open again. The numbers of items and doors found.
    std::pair<std::size_t, std::size_t> as_left(const exits::KeptLevel& kept);
    // The online checksum of the items' synced state, and one readable line
    // per item (game/items/sync.hpp).
    std::uint64_t sync_hash() const;
    std::string sync_detail() const;
};

// ---------------------------------------------------------------- the item tick

// What one hero's part of the tick (or the level-wide part) has to say,
// turned into messages by `flush` in a fixed order.
struct Out {
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<std::string> lines;  // hero voice lines
    std::vector<float> blows;        // damage the items deal this hero
    std::vector<hints::Hint> hints;
    std::vector<message_box::ShowMessage> messages;
    std::vector<std::pair<std::string_view, Vec3>> effects;  // power-up effects
    std::vector<std::uint64_t> near;
    std::vector<pickup_notices::PickupNotice> notices;
    std::string scrolls;
    std::vector<std::pair<std::uint32_t, std::int32_t>> shared;  // (category, value) for the others
    std::optional<exits::SecretExitTaken> secret_exit;
    std::optional<std::string_view> sparkle_name;
    const hints::Hints* seen = nullptr;
    std::uint64_t slot = 0;
    std::uint64_t realm = 0;
    float now = 0.0f;
    std::uint32_t coins = 0;

    // Centred, not faded.
    void sound_as(std::string name, std::uint8_t volume);
    void sound(std::string name) { sound_as(std::move(name), 127); }
    // At a place, faded, volume 127; an empty name plays nothing.
    void sound_at(std::string_view name, const Vec3& at);
    void voice(std::string line) { lines.push_back(std::move(line)); }
    void hint(hints::Hint h) { hints.push_back(h); }
    void message(message_box::ShowMessage m) { messages.push_back(std::move(m)); }
    void notice(std::int32_t subtype, std::int32_t value) { notices.push_back({0, std::uint32_t(subtype), value}); }
    void sparkle(std::string_view name) { sparkle_name = name; }
    // The sparkle asked for, at the place (and forgotten).
    void sparkle_at(const Vec3& at);
    // Empty again for the next hero, every list keeping its room.
    void clear();
};

// Every message one tick sends, per kind in the order written.
struct TickOutput {
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<audio::LoopSoundAt> loops;
    std::vector<audio::QueueHeroLine> lines;
    std::vector<hints::ShowHint> hints;
    std::vector<message_box::ShowMessage> messages;
    std::vector<pickup_notices::PickupNotice> notices;
    std::vector<std::pair<std::string_view, Vec3>> effects;  // in the folder "POWERUPS"
    struct Hurt {
        std::size_t slot = 0;
        float damage = 0.0f;
        bool operator==(const Hurt&) const = default;
    };
    std::vector<Hurt> hurts;  // poison (0x800), silent
    std::vector<exits::ChangeLevelTo> changes;
    std::vector<exits::SecretExitTaken> secret_exits;
    std::uint32_t coins = 0;
    std::vector<engine::Entity> despawns;

    // Lists the tick fills and clears, kept with an output that is kept
    // between ticks so that a tick allocates nothing once they have grown.
    struct Scratch {
        std::vector<player::Player*> heroes;
        std::vector<Vec3> living;
        std::vector<std::vector<std::size_t>> exits;  // per hero that stood in the level
        std::vector<std::size_t> ready;
        Out out;
    };
    Scratch scratch;

    // Empty again, every list keeping its room.
    void clear();
};

// What the tick reads besides the items.
struct TickContext {
    float dt = 1.0f / 30.0f;
    double now = 0.0;  // fixed-clock seconds
    party::Party* party = nullptr;
    std::span<player::Player* const> heroes;  // any order
    const formats::LevelCollision* ground = nullptr;
    Call<bool(const Vec3&)> on_screen;
    const hints::Hints* hints = nullptr;
    bool time_stop = false;
    bool in_cut = false;
    std::span<const GoOut> go_outs{};
};

// One fixed tick of the level's items.
TickOutput tick_items(LevelItems& items, const TickContext& context);
// The same into an output kept by the caller (emptied first).
void tick_items(LevelItems& items, const TickContext& context, TickOutput& output);

// The item tick as a system: reads GoOut, writes every message.
struct ItemTick {
    engine::MessageReader<GoOut> go_outs;
    void operator()(engine::World& world);

private:
    // The tick's lists, kept between ticks.
    std::vector<player::Player*> heroes_;
    TickOutput out_;
};

// Steps a set-off container, door or obstacle through its opening clips.
void open_step(Item& item);
// Starts a chest opening: its clip, and its contents let out (the
// exploding chest ticks instead).
void open_chest(LevelItems& items, std::size_t index, Out& out);

// What a hero gains from a pick-up of `category`; false when it is refused
// and stays in the level. `amount` is the item's, and may change.
bool pick_up(player_state::PlayerState& hero, std::uint32_t category, std::uint32_t value, const std::string& name,
             std::int32_t& amount, float seconds, std::uint64_t doors, Out& out);
// A hero takes what the open chest at `index` holds.
void take_contents(LevelItems& items, std::size_t index, std::uint64_t held, player_state::PlayerState& hero, Out& out);
// Runestones, gems and gargoyle pieces go to every other living hero too.
void share_pickup(std::span<const std::pair<std::uint32_t, std::int32_t>> shared, party::Party& party, std::size_t slot,
                  float now);

// The fixed-sequence draw that picks an eating line: three times in four.
struct QuarterDraw {
    std::uint32_t state = 0x12345678;
    bool next() {
        state = state * 1103515245u + 12345u;
        return (state & 0x30000u) != 0;
    }
};
bool rand_quarter();

// Sounds by realm (empty: none).
std::string_view door_sound(std::uint64_t realm, std::int32_t subtype);
std::string_view rock_fall_sound(std::uint64_t realm, std::uint64_t level_index);
std::string_view leaf_fall_sound(std::uint64_t realm);
std::string_view teleport_sound(std::uint64_t realm);

// An exit's destination name as (area, level index): "c3" is (3, 2).
std::optional<std::pair<std::uint32_t, std::uint32_t>> exit_destination(std::string_view name);
// The folder an ordinary exit leads to.
std::optional<std::string> exit_goes_to(const Item& exit, const LevelItems& items);

// An ambient source's level at distance `d`, and its volume.
float ambient_near(float d, float radius);
std::uint8_t ambient_volume(float level, bool hushed, bool loud);

// Obstacles that fall once set off, and one tick of a fall.
bool falls(const Item& item);
void fall(Item& item, float dt);

// A missile's flags: combat::MAGIC passes every safe rock; this bit stops at
// all of them.
inline constexpr std::uint32_t kMissileHitsAllRocks = 0x400;

// The realm of a level name: "level" then a letter, A-K realms 1-11, L the
// hub (13), S 12; anything else 0.
std::uint64_t realm_of(std::string_view level_name);
// The level's items from its population; floors are found on `ground` when
// there is one, posed by `start` (node -> the pose the mechanisms give it at
// the level's start), and items on moving nodes ride relative to that pose.
LevelItems build(const population::LevelPopulation& level, const formats::LevelCollision* ground,
                 const party::Party& party, const formats::LevelOrder* order = nullptr,
                 const std::map<std::size_t, formats::NodePose>* start = nullptr);
// Replaces `LevelItems` with the items of the current `LevelPopulation`.
void build_items(engine::World& world);

// Gives every item its model entity and animation tree from the level's
// spawned population models.
void attach_models(engine::World& world);

// The set of the item tick in the fixed update, after the heroes' tick.
enum class ItemSets : std::uint8_t { ItemTick };
inline constexpr ItemSets ItemTickSet = ItemSets::ItemTick;

struct ItemsPlugin {
    void build(engine::App& app) const;
};

// The rotation of zero stored angles.
Rotation zero_rotation();
// A placement's stored angles as a rotation, row after row.
Rotation rotation_of(const formats::Vec3& stored);

// The rocks and statues in a missile's way among items picked out once a
// tick: a tick of many missiles tests the few items that can stop one
// instead of every item. The same tests as LevelItems::rock_in_way and
// statue_in_way, which they give the same answers as when the list holds,
// in item order, every item those would consider.
// `rocks`: the safe rocks not gone, `statues`: the statues not gone, each in
// item order.
std::optional<std::pair<float, std::uint64_t>> rock_in_way(std::span<const Item* const> rocks, const Vec3& from,
                                                           const Vec3& to, std::uint32_t flags, float radius);
std::optional<std::pair<float, std::uint64_t>> statue_in_way(std::span<const Item* const> statues, const Vec3& from,
                                                             const Vec3& to, bool skip, float radius);

}  // namespace wux::items
