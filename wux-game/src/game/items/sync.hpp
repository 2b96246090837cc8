#pragma once
// The level items in online play: the record of every item a sync point
// carries, the merge that keeps every machine's progress, applying a
// received record to the local items, the items' checksum and its readable
// detail, and the hook that makes this machine's items differ on purpose.
//
// Records come from other machines: a record no honest machine could have
// written is refused whole with a warning, never applied in part. What an
// item is (its class, hence how it is merged) is always read from the local
// item, never from the record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world.hpp"
#include "game/items/items.hpp"

namespace wux::items {

// How an item's record is merged and applied, by the item's class.
namespace sync_kind {
inline constexpr std::uint8_t kPlain = 0;     // plain state only
inline constexpr std::uint8_t kTreasure = 1;  // taken: gone or leaving spreads
inline constexpr std::uint8_t kDoor = 2;      // opened: the opened flag spreads
inline constexpr std::uint8_t kChest = 3;     // a locked chest: opens quietly
inline constexpr std::uint8_t kWhole = 4;     // flags taken over whole
inline constexpr std::uint8_t kFalling = 5;   // a falling obstacle: the opened flag spreads
inline constexpr std::uint8_t kLast = kFalling;
}  // namespace sync_kind

// The most records an items record may hold, and the most of them for
// run-time items. No level comes near either; a longer record is refused.
inline constexpr std::size_t kMostSyncedItems = 0x10000;
inline constexpr std::size_t kMostRunTimeItems = 0x1000;

// One item's synced state (RON, fields in this order).
struct ItemSave {
    std::uint64_t placement = 0;
    std::string name;
    std::uint8_t kind = sync_kind::kPlain;
    std::uint16_t flags = 0;
    std::uint64_t state = 0;
    std::uint64_t action = 0;
    float frame = 0.0f;
    bool done = false;
    std::int32_t timer = 0;
    std::int32_t amount = 0;
    std::int32_t delay = 0;
    std::int16_t stage = 0;
    std::int16_t hit_points = 0;
    bool leaving = false;
    bool gone = false;
    bool held = false;
    std::optional<std::uint64_t> inside;
    std::optional<std::uint64_t> holds;
    Vec3 position{};
    Rotation rotation{};
    std::optional<Vec3> falling;
    Vec3 centre{};
    std::array<Vec3, 2> axes{};

    bool operator==(const ItemSave&) const = default;

    static constexpr std::string_view ron_name = "ItemSave";
    static void fields(auto& s, auto& v) {
        v("placement", s.placement);
        v("name", s.name);
        v("kind", s.kind);
        v("flags", s.flags);
        v("state", s.state);
        v("action", s.action);
        v("frame", s.frame);
        v("done", s.done);
        v("timer", s.timer);
        v("amount", s.amount);
        v("delay", s.delay);
        v("stage", s.stage);
        v("hit_points", s.hit_points);
        v("leaving", s.leaving);
        v("gone", s.gone);
        v("held", s.held);
        v("inside", s.inside);
        v("holds", s.holds);
        v("position", s.position);
        v("rotation", s.rotation);
        v("falling", s.falling);
        v("centre", s.centre);
        v("axes", s.axes);
    }

    static ItemSave of(const Item& item);
    // The merge kind of an item, from its class, its type's own subtype and
    // its flags.
    static std::uint8_t kind_of(const Item& item);
    // Whether the record stands for that item: the same placement and name.
    bool same_item(const Item& item) const { return placement == item.placement && name == item.name(); }
    // The item takes the record's frame, done, timer, amount, delay, stage,
    // hit points, position, rotation, falling, shape centre and axes, inside
    // and holds.
    void onto(Item& item) const;
};

// Every item of the level, in list order, gone items included.
struct ItemsSave {
    std::vector<ItemSave> items;

    bool operator==(const ItemsSave&) const = default;

    static constexpr std::string_view ron_name = "ItemsSave";
    static void fields(auto& s, auto& v) { v("items", s.items); }

    // Why no honest machine could have written this record (too long, too
    // many run-time items, a kind past the last); none when it is sound.
    std::optional<std::string> refusal() const;
    // Folds another machine's progress into this record. False (this record
    // unchanged, a warning logged) when the other record is refused or the
    // merge would hold more items than a record may.
    bool keep_progress(const ItemsSave& other);
};

// This machine's items record; none without LevelItems.
std::optional<ItemsSave> save_synced(const engine::World& world);
// Makes the local items agree with a received record: run-time items the
// record lacks go, those only it has are let out here, and every item that
// lines up with its record by position takes the record's state by the
// item's kind. False (nothing changed, a warning logged) for a record that
// is refused whole.
bool load_synced(engine::World& world, const ItemsSave& save);
// Opens the chest at `index` of `items` without a sound: its opening clip,
// and its contents let out (an exploding chest ticks instead). An index past
// the end does nothing.
void open_quietly(LevelItems& items, std::size_t index);
// Changes one untouched item on this machine only: for "item" a treasure is
// freed, for "door" a door opened, for any other word a locked chest opened.
void test_diverge(engine::World& world, std::string_view part);
// The items' part of the online checksum: 0 without LevelItems.
std::uint64_t sync_hash(const engine::World& world);

// A peer's text as a log line shows it: without control characters.
std::string printable(std::string_view text);

}  // namespace wux::items
