// The boss meters: their fill in the fixed tick, the 3D meter's fill node and
// the 2D bars on the 2D layer.
#include "game/critters/meter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/transform.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/tick.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"

namespace wux::critters::meter {

namespace {

// A critter without a meter, or with an index past the end of the list, is passed over. Each call
// moves the bar by one step, so it must run once per critter in a tick or the bar would chase
// faster.
void chase_meter(Meters& meters, const Critter& c) {
    if (c.meter && *c.meter < meters.list.size()) {
        Meter& m = meters.list[*c.meter];
        m.shown_hp = chase(m.shown_hp, c.hit_points);
    }
}

// Play shows, without a menu over it (no front end: always).

// The boss still reacts to its intro: the backgrounds are tinted.
bool boss_reacting(const engine::World& world, const CritterLevel& level) {
    // The boss entity may no longer carry a Critter, so the lookup is checked for null before its
    // frozen time is read.
    if (!level.boss) return false;
    const Critter* boss = world.get<Critter>(*level.boss);
    return boss && boss->times.frozen > 0.0f;
}

}  // namespace

float chase(float shown, float hit_points) {
    // NaN has to be caught first: std::max(NaN, 0) gives NaN, every comparison with it fails, and
    // the bar would then sink by a step on each call, past zero.
    const float target = std::isnan(hit_points) ? 0.0f : std::max(hit_points, 0.0f);
    // Both directions stop at the target instead of passing it. Shown 100 with 80 hit points left
    // gives 94; with 97 left it gives 97, not 94.
    if (target > shown) return std::min(shown + kChaseStep, target);
    return std::max(shown - kChaseStep, target);
}

std::vector<Fill> fills(const Meter& m) {
    const float ratio = m.full_hp > 0.0f ? m.shown_hp / m.full_hp : 0.0f;
    if (m.pictures == 2) {
        // Two pictures share the bar, each standing for half the health. With both margins 16, a
        // ratio of 0.75 gives r = 1.5: the first picture whole, the second trunc(0.5 * 240) = 120
        // wide. A ratio of 0.25 gives r = 0.5 and a first width of trunc(16 + 240 * 0.5) = 136.
        const float r = 2.0f * ratio;
        Fill first =
            r >= 1.0f ? Fill{true, 0.0f} : Fill{false, std::trunc(m.margin_left + (kPictureWidth - m.margin_left) * r)};
        Fill second{false, r > 1.0f ? std::trunc((r - 1.0f) * (kPictureWidth - m.margin_right)) : 0.0f};
        return {first, second};
    }
    // Any other picture count gets a single fill. The margins only shorten the range: with 8 on
    // each side, half health is trunc(0.5 * 240) = 120.
    const float inside = kPictureWidth - (m.margin_left + m.margin_right);
    return {Fill{false, ratio > 0.0f ? std::trunc(ratio * inside) : 0.0f}};
}

font::UiTextures* PictureCache::of(const std::string& folder, const install::GameInstall* install) {
    for (auto& [name, pictures] : folders)
        if (name == folder) return &pictures;
    // Without an install nothing can be loaded, so the newest set stands in, whichever folder it
    // came from.
    if (!install) return folders.empty() ? nullptr : &folders.back().second;
    // The set loaded longest ago goes first, however recently it was used. Erasing and appending
    // move the entries, so a pointer from an earlier call must not be kept across one that loads.
    if (folders.size() >= kCachedFolders) folders.erase(folders.begin());
    folders.emplace_back(folder, font::UiTextures::load(*install, {folder}));
    return &folders.back().second;
}

void fill(engine::World& world) {
    auto* level = world.get_resource_mut<CritterLevel>();
    if (!level) return;
    // Parts live inside their critter's record and are not met by the query on their own, so they
    // are walked here.
    world.query<const Critter>().each([&](engine::Entity, const Critter& c) {
        chase_meter(level->meters, c);
        for (const Critter& part : c.parts) chase_meter(level->meters, part);
    });
}

void fill_solid(engine::World& world) {
    // Despawns and scales are gathered first and applied after the loop, so the world is not
    // changed while the query walks it.
    std::vector<engine::Entity> gone;
    std::vector<std::pair<engine::Entity, float>> scaled;  // fill node, ratio
    world.query<const SolidMeter, const character::Animator>().each(
        [&](engine::Entity self, const SolidMeter& meter, const character::Animator& animator) {
            const Critter* c = world.get<Critter>(meter.critter);
            if (!c) return;
            if (c->hit_points <= 0.0f) {
                gone.push_back(self);
                return;
            }
            const float ratio = c->full_hit_points > 0.0f ? c->hit_points / c->full_hit_points : 0.0f;
            const auto node = animator.node(kSolidFillNode);
            if (node && *node < animator.nodes.size()) scaled.emplace_back(animator.nodes[*node], ratio);
        });
    engine::Commands& commands = world.commands();
    for (engine::Entity e : gone) commands.despawn(e);
    // Only x shrinks, so the fill shortens along its own axis and keeps its thickness.
    for (const auto& [node, ratio] : scaled)
        if (auto* t = world.get_mut<engine::Transform>(node)) t->scale = {ratio, 1.0f, 1.0f};
}

void Draw::operator()(engine::World& world) {
    const auto* level = world.get_resource<CritterLevel>();
    if (!level || level->meters.hidden || level->meters.list.empty()) return;
    if (!frontend::play_showing(world)) return;
    const auto* game = world.get_resource<level::LoadedGame>();
    font::UiTextures* pictures = cache.of(level->meters.folder, game ? &game->install : nullptr);
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    auto* draw = world.get_resource_mut<font::Draw2d>();
    if (!pictures || !images || !draw) return;

    const font::Colour back =
        boss_reacting(world, *level) ? font::Colour{{1.0f, kTint, kTint, kAlpha}} : font::Colour::white(kAlpha);
    const font::Colour front = font::Colour::white(kAlpha);
    // All backgrounds are drawn before the first fill, so no meter's background can cover another
    // meter's fill.
    for (const Meter& m : level->meters.list) {
        if (!m.own_background) continue;
        for (std::uint64_t k = 0; k < m.pictures; ++k) {
            const auto picture = pictures->get(fmt::format("{}METER_BG{}", m.label, k + 1), *images);
            if (!picture) continue;
            draw->image(*picture, back, float(k) * kPictureWidth + m.slot_x, kBarY, picture->size.x, picture->size.y);
        }
    }
    for (const Meter& m : level->meters.list) {
        const std::vector<Fill> widths = fills(m);
        for (std::size_t k = 0; k < widths.size(); ++k) {
            const Fill& w = widths[k];
            // An empty fill is skipped; the negated test also drops a NaN width.
            if (!w.whole && !(w.width > 0.0f)) continue;
            const auto picture = pictures->get(fmt::format("{}METER_FG{}", m.label, k + 1), *images);
            if (!picture) continue;
            const float x = float(k) * kPictureWidth + m.slot_x;
            if (w.whole) {
                draw->image(*picture, front, x, kBarY, picture->size.x, picture->size.y);
            } else {
                // The fill is cut, not squeezed: the source width is the screen width converted to
                // the picture's own pixels. A fill of 64 from a picture 512 wide takes 64 * 512 /
                // 256 = 128 pixels.
                draw->image_source(*picture, front, x, kBarY, w.width, picture->size.y, {0.0f, 0.0f},
                                   {w.width * picture->size.x / kPictureWidth, picture->size.y});
            }
        }
    }
}

void MeterPlugin::build(engine::App& app) {
    using namespace engine;
    // The chase belongs in the fixed step because its speed is counted per tick; after the critter
    // tick it sees this tick's damage.
    app.add_systems(FixedUpdate, system<&fill>().after(label_of<TickCritters>()));
    app.add_systems(Update, system<&fill_solid>().after(character::Animate));
    app.add_systems(Update, system("critters::meter::draw", Draw{}).after(label_of<&frontend::draw>()));
}

}  // namespace wux::critters::meter
