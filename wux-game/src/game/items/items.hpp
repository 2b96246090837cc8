#pragma once
// The level's items: every object of a level that is neither a creature nor
// level geometry is one `Item` record in `LevelItems`. Items are named by
// their placement number, never by an entity; every walk over them goes in
// list order and the earlier item wins a tie, so every machine of an online
// game computes the same answers.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "formats/bytes.hpp"
#include "formats/models/anim.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/collision_tables.hpp"
#include "formats/world/population.hpp"

namespace wux::population {
struct LevelPopulation;
}
namespace wux::party {
struct Party;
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

// Subtypes the item code tells apart.
inline constexpr std::int32_t kGold = 1;
inline constexpr std::int32_t kKey = 2;
inline constexpr std::int32_t kCountedPowerup = 14;
inline constexpr std::int32_t kSafeRock = 41;
inline constexpr std::int32_t kGoldChest = 47;
inline constexpr std::int32_t kSilverChest = 48;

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

inline std::int16_t i16(const formats::ItemType& t, std::size_t at) { return le16s(t.raw.data() + at); }
inline std::uint16_t u16(const formats::ItemType& t, std::size_t at) { return le16(t.raw.data() + at); }
inline float f32(const formats::ItemType& t, std::size_t at) { return lef32(t.raw.data() + at); }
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
    Call(const F& f) : object_(&f), call_([](const void* o, A... a) -> R { return (*static_cast<const F*>(o))(a...); }) {}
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

struct LevelItems {
    std::vector<Item> items;
    std::vector<Ambient> ambient;
    std::string scrolls;
    std::vector<std::uint64_t> near;
    std::vector<std::pair<std::uint64_t, std::string>> swaps;
    std::vector<std::pair<formats::ItemType, Vec3>> let_out;
    std::optional<formats::ItemType> gold_chest;
    std::optional<formats::ItemType> keyring;
    std::uint64_t realm = 0;
    std::uint64_t level_index = 0;
    std::uint64_t doors = 0;
    std::uint64_t gold_count = 0;
    bool exit_fired = false;
    bool in_exit = false;
    bool flame_on = false;
    bool loud_ambient = false;

    Item* find(std::uint64_t placement);
    const Item* find(std::uint64_t placement) const;

    std::optional<ItemView> view(std::uint64_t placement) const;
    static ItemView view_of(const Item& item);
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
    std::optional<std::pair<float, std::uint64_t>> rock_in_way(const Vec3& from, const Vec3& to,
                                                               std::uint32_t flags, float radius) const;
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
};

// A missile's flags: passes every safe rock / passes none of them.
inline constexpr std::uint32_t kMissilePassesRocks = 0x200;
inline constexpr std::uint32_t kMissileHitsAllRocks = 0x400;

// The realm of a level name: "level" then a letter, A-K realms 1-11, L the
// hub (13), S 12; anything else 0.
std::uint64_t realm_of(std::string_view level_name);
// The level's items from its population; floors are found on `ground` when
// there is one.
LevelItems build(const population::LevelPopulation& level, const formats::LevelCollision* ground,
                 const party::Party& party);
// Replaces `LevelItems` with the items of the current `LevelPopulation`.
void build_items(engine::World& world);

struct ItemsPlugin {
    void build(engine::App& app) const;
};

// The rotation of zero stored angles.
Rotation zero_rotation();
// A placement's stored angles as a rotation, row after row.
Rotation rotation_of(const formats::Vec3& stored);

}  // namespace wux::items
