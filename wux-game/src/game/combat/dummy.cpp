// The practice dummy: a test aid for the combat code. Nothing here is game
// state beyond the dummies' own counters.
#include <cmath>
#include <cstdlib>

#include "engine/log.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/shapes.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/combat/combat.hpp"
#include "game/files/files.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"

namespace wux::combat {

namespace {

constexpr std::array<float, 3> kColour{0.9f, 0.8f, 0.2f};
constexpr std::array<float, 3> kFlashColour{1.0f, 0.1f, 0.1f};
// Added to the hero's height for the floor query, so the query point still lies above ground that
// rises by less than this between the hero and the dummy.
constexpr float kFloorSearchRise = 2.0f;

// A field as a number; NaN is no number.
std::optional<float> number(std::string_view field) {
    const auto v = files::parse_f32(files::trim(field));
    // A NaN that parses would otherwise end up in the dummy's position or size; dropping it here
    // lets the callers treat it like text that is no number.
    if (v && std::isnan(*v)) return std::nullopt;
    return v;
}

// The match is exact and case-sensitive, so an empty word or "Object" gives Monster.
TargetKind kind_of(std::string_view word) {
    if (word == "generator") return TargetKind::Generator;
    if (word == "breakable") return TargetKind::Breakable;
    if (word == "object") return TargetKind::Object;
    return TargetKind::Monster;
}

// Each nested precision takes its own argument, hence `digits` after every component: with 2
// digits, {1, 2.5, -3} becomes [1.00, 2.50, -3.00].
std::string vec(const Vec3& v, int digits) {
    return fmt::format("[{:.{}f}, {:.{}f}, {:.{}f}]", v[0], digits, v[1], digits, v[2], digits);
}

}  // namespace

// Splits at commas into at most four fields and ignores what follows the fourth. The loop pushes
// before it tests, so even empty text yields one field and fields[0] exists. "6,,2" gives 6 ahead,
// Monster from the empty word, radius 2 and height 4.
std::optional<DummySpec> DummySpec::parse(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos || fields.size() == 4) break;
        start = comma + 1;
    }
    const auto ahead = number(fields[0]);
    if (!ahead) return std::nullopt;
    DummySpec s;
    s.ahead = *ahead;
    if (fields.size() > 1) s.kind = kind_of(files::trim(fields[1]));
    // These fallbacks repeat the initialisers in DummySpec and must change together with them.
    if (fields.size() > 2) s.radius = number(fields[2]).value_or(1.0f);
    if (fields.size() > 3) s.height = number(fields[3]).value_or(4.0f);
    return s;
}

std::optional<DummySpec> DummySpec::from_env() {
    const char* v = std::getenv("WUX_DUMMY");
    return v ? parse(v) : std::nullopt;
}

void spawn_dummy(engine::World& world) {
    const auto* spec = world.get_resource<DummySpec>();
    auto* meshes = world.get_resource_mut<engine::Assets<engine::Mesh>>();
    auto* materials = world.get_resource_mut<engine::Assets<engine::StandardMaterial>>();
    if (!spec || !meshes || !materials) return;
    const auto* ground = world.get_resource<world::LevelGround>();
    std::vector<Vec3> places;
    world.query<const player::Player>().each([&](engine::Entity e, const player::Player& hero) {
        // The system runs every update; this test keeps it to one dummy per hero spawned.
        if (!world.is_added<player::Player>(e)) return;
        const float a = hero.mover.facing;
        Vec3 p = hero.mover.position;
        // Facing 0 points along +z: a hero at x 10, z 20 with 6 ahead gets a dummy at x 10, z 26.
        p[0] += Det::dsin(a) * spec->ahead;
        p[2] += Det::dcos(a) * spec->ahead;
        // With no collision or no floor found, the dummy keeps the hero's own height.
        if (ground && ground->collision) {
            if (const auto y = ground->collision->floor_height(formats::Vec3(p[0], p[1] + kFloorSearchRise, p[2])))
                p[1] = *y;
        }
        places.push_back(p);
    });
    for (const Vec3& p : places) {
        // Each dummy needs its own material, since DummyHits recolours it through the handle; a
        // shared one would flash them all.
        auto material = materials->add(engine::StandardMaterial::srgb(kColour[0], kColour[1], kColour[2]));
        auto mesh = meshes->add(engine::shapes::cylinder(spec->radius, spec->height));
        engine::Commands& commands = world.commands();
        const engine::Entity root =
            engine::spawn_spatial(commands, engine::Transform::from_translation({p[0], p[1], p[2]}),
                                  Targetable{std::nullopt, spec->radius, spec->height, spec->height, false, spec->kind},
                                  Dummy{material, 0, 0.0f, 0.0f}, world::LevelEntity{});
        // The visible cylinder is a child raised by half its height (2 for a height of 4), so the
        // root's origin stays at floor level. Targetable and Dummy sit on the root, which is
        // therefore the entity a Hit must name.
        const engine::Entity body =
            engine::spawn_spatial(commands, engine::Transform::from_translation({0.0f, spec->height / 2.0f, 0.0f}),
                                  engine::Mesh3d{mesh}, engine::MeshMaterial<engine::StandardMaterial>{material});
        commands.set_parent(body, root);
        engine::log::info("combat", "practice target ({}) at {}, {:.1f} units ahead", name(spec->kind), vec(p, 2),
                          spec->ahead);
    }
}

// Takes in the new hits first, then runs down every dummy's flash, so a hit's flash already loses
// this frame's time in the same run.
void DummyHits::operator()(engine::World& world) {
    for (const Hit& hit : hits.read(world)) {
        Dummy* d = world.get_mut<Dummy>(hit.target);
        if (!d) continue;
        d->count += 1;
        d->total += hit.amount;
        // Restarts the flash rather than adding to it, so quick blows don't pile up red time.
        d->flash = kDummyFlash;
        engine::log::info("combat",
                          "practice target hit #{} by {}:{} at {}: {:.1f} damage (kind {:#x}, push {}), {:.1f} total",
                          d->count, hit.by.index, hit.by.generation, vec(hit.at, 1), hit.amount, hit.flags,
                          vec(hit.push, 2), d->total);
    }
    const auto* time = world.get_resource<engine::VirtualTime>();
    // Without a clock no time passes and a flash stays as it is.
    const float dt = time ? time->delta_secs() : 0.0f;
    auto* materials = world.get_resource_mut<engine::Assets<engine::StandardMaterial>>();
    world.query<Dummy>().each([&](Dummy& d) {
        // The value before the countdown shows the one run in which the flash ends: 0.01 less
        // 0.016 falls below zero and restores the colour, while later runs start at or below zero
        // and leave the material's colour alone.
        const float was = d.flash;
        d.flash -= dt;
        engine::StandardMaterial* m = materials ? materials->get_mut(d.material) : nullptr;
        if (!m) return;
        if (d.flash > 0.0f) {
            m->base_color =
                engine::StandardMaterial::srgb(kFlashColour[0], kFlashColour[1], kFlashColour[2]).base_color;
        } else if (was > 0.0f) {
            m->base_color = engine::StandardMaterial::srgb(kColour[0], kColour[1], kColour[2]).base_color;
        }
    });
}

}  // namespace wux::combat
