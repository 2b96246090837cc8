// The announcements' words and debug forms, the reveals of newly opened
// exits, the online hooks and the plug-in.
#include <array>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "formats/siphash.hpp"
#include "game/fade/fade.hpp"
#include "game/items/items.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/tower_scenes/scene.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::tower_scenes {

namespace {

// Indexed by shard place, which starts at 1, so entry 0 is an empty filler that keeps place 1 at
// index 1.
constexpr std::array<std::string_view, 9> kShardVoices{
    "", "S_SHRD4TWN", "S_SHRD4MNT", "S_SHRD4CST", "S_SHRD4SKY", "S_SHRD4FOR", "S_SHRD4DES", "S_SHRD4ICE", "S_SHRD4DRM"};
// An exit item in this state is passed over by show_reveals, so a recorded fraction no longer
// touches its fade.
constexpr std::uint64_t kExitShownState = 2;

}  // namespace

std::optional<Announce::Words> Announce::words() const {
    switch (kind) {
        case Kind::Shard: return Words{value, "NEWSHARDS", kShardVoices[std::min<std::size_t>(value, 8)]};
        case Kind::MoreShards: return Words{std::nullopt, "MORESHARDS", "S_CONTINUEVOX"};
        case Kind::AllShards: return Words{std::nullopt, "ALLSHARDS", "S_4KEYVOX"};
        case Kind::Rune: return Words{0, "NEWRUNES", "S_FNDRUNEYOU"};
        case Kind::Rune13No: return Words{std::nullopt, "RUNE13NO", "S_RUNE13NO"};
        case Kind::Twelve:
            return open ? Words{std::nullopt, "ALL12RUNESYES", "S_12RUNEYES"}
                        : Words{std::nullopt, "ALL12RUNESNO", "S_12RUNENO"};
        case Kind::Rune13Yes: return Words{std::nullopt, "RUNE13YES", "S_RUNE13YES"};
        case Kind::Underworld: return std::nullopt;
    }
    return std::nullopt;
}

void Reveal::set(std::int32_t code, float v) {
    // The linear search keeps one entry per code: a known code is overwritten in place and a new
    // one goes to the end. A repeated pair would leave the second one unread by of().
    for (auto& [c, f] : fractions) {
        if (c == code) {
            f = v;
            return;
        }
    }
    fractions.emplace_back(code, v);
}

std::optional<float> Reveal::of(std::int32_t code) const {
    for (const auto& [c, f] : fractions)
        if (c == code) return f;
    return std::nullopt;
}

std::optional<std::int32_t> exit_code(std::string_view destination) {
    const auto d = items::exit_destination(destination);
    if (!d) return std::nullopt;
    // The first number goes in the high byte and the second in the low one, so the pair (8, 3)
    // becomes 8 * 256 + 3 = 2051, which is kExitRealm8.
    return std::int32_t(d->first * 256 + d->second);
}

void show_reveals(engine::World& world) {
    const Scene& scene = world.resource<Scene>();
    auto& commands = world.commands();
    // An entity that already has a Fade is written even when v is 0, so a reveal can run down to
    // fully shown. An entity without one gets the component only for a v above 0.
    auto give = [&](engine::Entity e, float v) {
        if (auto* f = world.get_mut<fade::Fade>(e)) {
            if (!(f->amount == v)) f->amount = v;
        } else if (v > 0.0f) {
            commands.insert(e, fade::Fade(v));
        }
    };
    if (const auto* items = world.get_resource<items::LevelItems>()) {
        for (const auto& [code, v] : scene.reveals.fractions) {
            // The fractions are keyed by exit code but the fades sit on entities, so the match
            // takes two passes: item placements whose destination has this code, then entities
            // whose PlacementIndex is among them.
            std::vector<std::size_t> placements;
            for (const items::Item& item : items->items) {
                const items::ItemView view = items::LevelItems::view_of(item);
                if (!view.item_type || view.item_type->item_class.kind != formats::ItemClass::Exit || !view.params)
                    continue;
                const auto* e = std::get_if<formats::PlacementParams::Exit>(&view.params->value);
                // exit_code yields an optional, and an empty one compares unequal to any code, so
                // a destination that gives no code drops out here without a test of its own.
                if (!e || !e->level || exit_code(*e->level) != code || view.state == kExitShownState) continue;
                placements.push_back(std::size_t(view.placement));
            }
            if (placements.empty()) continue;
            std::vector<engine::Entity> found;
            world.query<const population::PlacementIndex>().each(
                [&](engine::Entity e, const population::PlacementIndex& p) {
                    if (std::find(placements.begin(), placements.end(), p.index) != placements.end())
                        found.push_back(e);
                });
            for (const engine::Entity e : found) give(e, v);
        }
    }
    // The ray has its own fraction outside the exit codes and applies to each tower piece of the
    // Ray kind.
    if (scene.ray) {
        std::vector<engine::Entity> rays;
        world.query<const quest::TowerPiece>().each([&](engine::Entity e, const quest::TowerPiece& piece) {
            if (std::holds_alternative<quest::TowerPiece::Ray>(piece.piece)) rays.push_back(e);
        });
        for (const engine::Entity e : rays) give(e, *scene.ray);
    }
}

// Returns 0 for a missing or idle scene. The order and width of the writes are part of the key, so
// machines agree only if they hash the same fields in the same order.
std::uint64_t sync_key(engine::World& world) {
    const Scene* scene = world.get_resource<Scene>();
    if (!scene || scene->idle()) return 0;
    SyncHasher h;
    h.write_str(debug(scene->announce) + " " + debug(scene->rank));
    h.write_u32(detmath::sync_bits(scene->delay));
    h.write_u32(detmath::sync_bits(scene->clock));
    h.write_u32(detmath::sync_bits(scene->hold));
    h.write_u32(detmath::sync_bits(scene->fade));
    h.write_u8(scene->wizard ? 1 : 0);
    h.write_bool(scene->shown);
    h.write_u8(scene->step);
    // Whether a code is present is hashed before the code itself, so having none and having code 0
    // give different input.
    h.write_u64(scene->revealing ? 1 : 0);
    if (scene->revealing) h.write_i32(*scene->revealing);
    h.write_bool(scene->lit);
    h.write_bool(scene->gem);
    // The lowest bit is forced on so that a running scene can't produce 0, the value kept for no
    // scene. Two hashes that differ only in that bit therefore count as equal.
    return h.finish() | 1;
}

// Clears what idle() tests, so a second call returns at once. The reveal fractions and the ray are
// left as they stand, so exits already fading keep their last value.
void end(engine::World& world) {
    Scene* found = world.get_resource_mut<Scene>();
    if (!found || found->idle()) return;
    Scene& scene = *found;
    engine::log::info("tower_scenes", "sync point: the wizard's scene ends ({}, step {:#x})", debug(scene.announce),
                      scene.step);
    // The handle is taken out of the scene before the alive test, so it is gone from the scene
    // even when the wizard's entity has already been removed.
    if (const auto wizard = std::exchange(scene.wizard, std::nullopt); wizard && world.is_alive(*wizard))
        world.despawn(*wizard);
    scene.announce.reset();
    scene.rank.reset();
    scene.voice.reset();
    scene.revealing.reset();
    scene.step = 0;
    scene.fade = 0.0f;
    if (auto* captions = world.get_resource_mut<message_box::Captions>()) captions->clear();
    // A running cut is not removed here: its node is dropped and its remaining times are set to
    // zero, which leaves the cut object in the camera.
    if (auto* camera = world.get_resource_mut<play_camera::PlayCamera>(); camera && camera->cut) {
        camera->cut->node.reset();
        camera->cut->fields_left = 0.0f;
        camera->cut->extra = 0.0f;
    }
}

void test_diverge(engine::World& world) {
    Scene* scene = world.get_resource_mut<Scene>();
    if (!scene || !scene->apparition) {
        engine::log::warn("tower_scenes", "WUX_DESYNC_AT: no wizard's scene here (not the tower)");
        return;
    }
    // sync_key hashes the announcement, delay, clock, shown flag and hold, so writing them on one
    // machine alone changes its key against the others.
    scene->announce = Announce::of(Announce::Kind::MoreShards);
    scene->delay = 0.0f;
    scene->clock = 0.0f;
    scene->shown = false;
    scene->hold = 2.0f;
}

void TowerScenesPlugin::build(engine::App& app) const {
    using namespace engine;
    online::add_diverge(app, online::kDivergeScene, [](World& world, std::string_view) { test_diverge(world); });
    app.init_resource<Scene>();
    app.add_systems(FixedUpdate, system<&run_scene>()
                                     .writes<message_box::ShowCaption, play_camera::StartCut, audio::PlaySoundAt,
                                             effects::EffectAt, effects::EffectOn, audio::QueueVoice>()
                                     // Its cuts start on the tick that asks for them, and a
                                     // caption it waits for is seen as that tick left it.
                                     .after(player::PlayerTick)
                                     .after(message_box::CaptionTick::Tick)
                                     .before(label_of<play_camera::Tick>()));
    // The reveals are copied to the entities in Update, apart from the fixed step that advances
    // them, and the run condition skips the item and entity searches while the scene is unchanged.
    app.add_systems(Update, system<&show_reveals>().run_if(resource_changed<Scene>()));
}

}  // namespace wux::tower_scenes
