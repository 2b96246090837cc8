/*
 * Gathers the game's state into the records that a sync point exchanges, and turns these into RON
 * text and back. The host takes a full GameState and the other machines a smaller Report; both go
 * through take_common, so the members it fills must bear the same names in both types. Failures
 * come back as plain strings, for the caller to log.
 */
#include <fmt/format.h>

#include "engine/time.hpp"
#include "game/critters/sync.hpp"
#include "formats/ron/ron.hpp"
#include "game/effects/magic.hpp"
#include "game/resync/resync.hpp"
#include "game/shop/shop.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::resync {

namespace {

// Bounds on text read, at 16 MiB (16 << 20 bytes) and 128 levels of nesting, as it comes from
// other machines. Writing isn't bounded by them, so a larger snapshot fails only when it is read.
constexpr ron::Limits kLimits{.max_bytes = std::size_t(16) << 20, .max_depth = 128};

template <class T>
Result<std::string, std::string> write_any(const T& v) {
    auto text = ron::to_text(v);
    if (!text) return Err(text.error().text());
    return std::move(*text);
}

template <class T>
Result<T, std::string> read_any(std::string_view text) {
    auto v = ron::from_text<T>(text, kLimits);
    if (!v) return Err(v.error().text());
    return std::move(*v);
}

}  // namespace

Result<std::string, std::string> write_text(const Report& report) { return write_any(report); }
Result<std::string, std::string> write_text(const GameState& state) { return write_any(state); }
Result<Report, std::string> read_report(std::string_view text) { return read_any<Report>(text); }
Result<GameState, std::string> read_state(std::string_view text) { return read_any<GameState>(text); }

namespace {

// What every machine saves alike, in the sync point's order.
template <class R>
void take_common(engine::World& world, R& r) {
    r.items = items::save_synced(world);
    r.camera = play_camera::save_synced(world);
    // Without level items the part stays unset, and merge and apply pass over it.
    if (world.has_resource<items::LevelItems>()) r.breakables = breakables::save_synced(world);
    r.critters = critters::save_synced(world);
    // Loot isn't optional in the records, so an empty save stands in when there is none.
    r.loot = loot::save_synced(world).value_or(loot::LootSave{});
    if (const auto* box = world.get_resource<message_box::MessageBox>()) r.boxes = message_box::save_synced(*box);
    if (const auto* screen = world.get_resource<shop::ShopScreen>()) r.shop = screen->is_open();
    if (const auto* voices = world.get_resource<audio::VoiceQueues>()) r.voices = voices->save_synced();
    // Blasts and scenes go in as keys only; host_point compares them to see whether the machines
    // differ.
    r.blasts = effects::blasts_key(world);
    r.scene = tower_scenes::sync_key(world);
    r.heroes = player::save_synced(world);
}

}  // namespace

GameState take_state(engine::World& world, std::string level) {
    GameState s;
    s.level = std::move(level);
    s.monsters = monsters::save_synced(world);
    take_common(world, s);
    if (const auto* m = world.get_resource<mechanics::Mechanics>()) s.mechanics = m->save_synced();
    s.switches = mechanics::collision_switches(world);
    if (const auto* h = world.get_resource<hazards::Hazards>()) s.hazards = h->save_synced();
    if (const auto* fixed = world.get_resource<engine::FixedTime>())
        s.clock = std::uint64_t(std::max<std::int64_t>(0, fixed->elapsed().count()));
    return s;
}

// Leaves out mechanisms, hazards and the clock, for which the host's state stands, and carries of
// the monsters only what seen() gives for the merge.
Report take_report(engine::World& world, std::string level, std::uint32_t entered) {
    Report r;
    r.level = std::move(level);
    r.entered = entered;
    if (auto m = monsters::save_synced(world)) r.monsters = m->seen();
    take_common(world, r);
    return r;
}

}  // namespace wux::resync
