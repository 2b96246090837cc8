/*
 * Keeps one text node up to date with a report on the game and the level now built. The node is
 * spawned at start-up; after that three update systems each look it up by its HudText marker and
 * each write a different part of it: its visibility, its text, its position. Since no system reads
 * what another of them writes, their order within a frame does not matter. A missing node makes
 * each of them return without doing anything.
 */
#include "game/hud/hud.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "game/audio/audio.hpp"
#include "game/files/files.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/population/population.hpp"
#include "game/status_hud/status_hud.hpp"
#include "game/world/world.hpp"

namespace wux::hud {
using namespace engine;

namespace {

// Starts with two line breaks because hud_text appends it straight to the last line of the report;
// they leave one blank line between the two.
constexpr std::string_view kKeys =
    "\n\nWASD/stick move  Shift walk  J attack  L power  H turbo/defend  O strafe  C free camera  [ ] level  I "
    "population  K collision  M mute music  N next sound\nfree camera: WASD fly  Space/Ctrl up/down  Shift fast  "
    "right-drag look  wheel speed";

// Both the place where the node is spawned and the least position make_room_for_status gives it.
constexpr glm::vec2 kCorner{12.0f, 12.0f};
constexpr float kGap = 12.0f;

bool env_on() { return files::env_on("WUX_DEBUG_HUD"); }

std::optional<Entity> the_node(World& world) { return world.query<const HudText>().single(); }

}  // namespace

// Only the variable decides the first visibility; the option is taken into account when toggle_hud
// runs. The text starts empty and is filled by update_hud.
void spawn_hud(World& world) {
    DebugText text;
    text.size = 15.0f;
    text.shadow_offset = {4.0f, 4.0f};
    text.shadow_color = {0.0f, 0.0f, 0.0f, 0.75f};
    text.position = kCorner;
    world.spawn(std::move(text), env_on() ? Visibility::Inherited : Visibility::Hidden, HudText{});
}

void toggle_hud(World& world) {
    const auto node = the_node(world);
    if (!node) return;
    // The options may be missing; then the variable alone decides.
    const auto* options = world.get_resource<options::GameOptions>();
    // The variable is read again each frame while the option is off.
    const bool show = (options && options->debug_overlay) || env_on();
    const Visibility want = show ? Visibility::Inherited : Visibility::Hidden;
    const Visibility* now = world.get<Visibility>(*node);
    // A node that has no Visibility yet gets the component inserted, as there is nothing to
    // compare or overwrite.
    if (!now) {
        world.insert(*node, want);
    } else if (*now != want) {
        *world.get_mut<Visibility>(*node) = want;
    }
}

// Builds the report from top to bottom by appending. The current index must lie inside the list of
// levels, because it is used without a check.
std::string hud_text(const World& world) {
    const auto& game = world.resource<level::LoadedGame>();
    const auto& stats = world.resource<world::CurrentLevelStats>();
    // The sound and the population modules may be missing: their parts read as empty.
    const audio::AudioStatus no_audio;
    const auto* audio_status = world.get_resource<audio::AudioStatus>();
    const audio::AudioStatus& audio = audio_status ? *audio_status : no_audio;
    const auto* shown = world.get_resource<population::PopulationView>();
    const population::PopulationView view = shown ? *shown : population::PopulationView::All;
    const install::GameInstall& install = game.install;
    const level::LevelSummary& summary = game.levels[game.current];

    // The index counts from 0 and is shown from 1: index 0 of 20 levels reads (1/20).
    std::string t =
        fmt::format("{} [{}] - {}\n{}\n\n{} ({}/{}): ", install.title.value_or(std::string(install::kGameName)),
                    install.id.value_or("?"), install.source_kind(), game.summary_line(), stats.name, game.current + 1,
                    game.levels.size());
    // For a level that failed to load the error takes the place of the counts, and the placements,
    // player start and population lines further down are left out too.
    if (stats.error) {
        t += fmt::format("failed to load: {}", *stats.error);
    } else {
        t += fmt::format("{} objects, {} triangles in {} meshes, {} collision triangles", summary.objects,
                         stats.triangles, stats.meshes, stats.collision_triangles);
    }
    if (summary.unsupported_textures > 0) {
        t += fmt::format(" ({} textures in unsupported formats)", summary.unsupported_textures);
    }
    t += fmt::format("\nmusic: {}{}", audio.music, audio.music_muted ? " (muted)" : "");
    if (!audio.last_sound.empty()) t += fmt::format("  sound: {}", audio.last_sound);
    if (!stats.error) {
        t += fmt::format("\n{} placements: {}", summary.placements, stats.population_summary);
        const auto* pop = world.get_resource<population::LevelPopulation>();
        // The population and the stats are separate resources, so the start is printed only when
        // both name the same level; otherwise it could belong to another one.
        if (pop && pop->name == stats.name) {
            if (auto start = pop->player_start()) {
                // The facing is held in radians; the factor is 180 over pi, so 1.5708 reads as 90
                // deg.
                t += fmt::format("\nplayer start: {:.1f} {:.1f} {:.1f}, yaw {:.0f} deg", start->position.x,
                                 start->position.y, start->position.z, start->facing * 57.29578f);
            }
        }
        t += fmt::format("\npopulation shown: {}", view.label());
    }
    for (const auto& [name, error] : game.failed) t += fmt::format("\nlevel {} failed: {}", name, error);
    t += kKeys;
    return t;
}

void update_hud(World& world) {
    // hud_text fetches both resources without a check, so this test has to stay ahead of the call.
    if (!world.has_resource<world::CurrentLevelStats>() || !world.has_resource<level::LoadedGame>()) return;
    // Visibility plays no part here: a hidden report is rebuilt as well, so it is current when it
    // is switched on.
    if (!world.resource_changed<level::LoadedGame>() && !world.resource_changed<world::CurrentLevelStats>() &&
        !world.resource_changed<audio::AudioStatus>() && !world.resource_changed<population::PopulationView>()) {
        return;
    }
    const auto node = the_node(world);
    if (!node) return;
    std::string text = hud_text(world);
    if (DebugText* t = world.get_mut<DebugText>(*node)) t->text = std::move(text);
}

void make_room_for_status(World& world) {
    const auto node = the_node(world);
    if (!node) return;
    // Stays 0 when no status block shows, and the max below then puts the report back in its
    // corner.
    float below = 0.0f;
    world.query<const status_hud::StatusText, const DebugText>().each(
        [&](Entity e, const status_hud::StatusText&, const DebugText& status) {
            // A status node without a Visibility counts as shown; a hidden or empty one takes no
            // room. With several, the lowest edge counts: a block at y 12 that is 60 high puts the
            // report at 12 + 60 + 12 = 84.
            const Visibility* v = world.get<Visibility>(e);
            if ((v && *v == Visibility::Hidden) || status.text.empty()) return;
            below = std::max(below, status.position.y + debug_text_height(status) + kGap);
        });
    const glm::vec2 want{kCorner.x, std::max(kCorner.y, below)};
    const DebugText* now = world.get<DebugText>(*node);
    if (now && now->position != want) world.get_mut<DebugText>(*node)->position = want;
}

void HudPlugin::build(App& app) {
    app.add_systems(Startup, system<&spawn_hud>());
    app.add_systems(Update, system<&toggle_hud>());
    app.add_systems(Update, system<&update_hud>());
    app.add_systems(Update, system<&make_room_for_status>());
}

}  // namespace wux::hud
