// Loading the heroes' class models, spawning them at level start and keeping
// their class values in step with their records.
#include <cstdlib>

#include "engine/assets.hpp"
#include "engine/log.hpp"
#include "engine/render/mesh.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::player {

// Brings the model of each slot in line with the party's current choice. It can be called
// repeatedly: a slot whose model already matches is skipped, an empty slot is cleared, and a
// choice that failed is not tried again until the slot's choice changes or its member leaves.
void load_heroes(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!party) return;
    HeroModels& models = world.init_resource<HeroModels>();
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        const party::Member* m = party->get(slot);
        auto& entry = models.slots[slot];
        auto& failed = models.failed[slot];
        if (!m) {
            entry.reset();
            failed.reset();
            continue;
        }
        const player_state::PlayerChoice choice{m->class_, m->variant};
        if (entry && entry->choice == choice) continue;
        // Without a loaded game the slot is left as it was and not marked as failed, so a later
        // call can still load it.
        if (failed == choice || !game) continue;
        entry.reset();
        // The choice is marked as failed before any loading, so each early exit below leaves the
        // slot empty and marked. Reaching the end clears the mark.
        failed = choice;
        // Class and variant name folders of the game copy: only plain names get that far.
        if (!player_state::plain_name(m->class_) || !player_state::plain_name(m->variant)) {
            engine::log::error("player", "can't load player {}/{}: not a class and variant name", m->class_,
                               m->variant);
            continue;
        }
        auto model = character::load_player(game->install, m->class_, m->variant);
        if (!model) {
            engine::log::error("player", "can't load player {}/{}: {}", m->class_, m->variant, model.error());
            continue;
        }
        // Names of 16 characters or more are not looked up and get no class index.
        const auto index = m->class_.size() < 16 ? character::class_index(m->class_) : std::nullopt;
        HeroClass c = HeroClass::of(index, player_state::class_stats(&game->install, m->class_));
        engine::log::info("player",
                          "player {}: speed stat {} -> {:.2f} units/s, strength {:.1f}, armour {:.2f}, radius {}",
                          m->class_, c.speed_stat, c.speed, c.strength, c.armour, c.radius);
        entry = HeroModel{choice, std::move(c), std::move(*model)};
        failed.reset();
    }
}

void SpawnPlayer::operator()(engine::World& world) {
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto* pop = world.get_resource<population::LevelPopulation>();
    const auto* party = world.get_resource<party::Party>();
    const auto* models = world.get_resource<HeroModels>();
    // Nothing is spawned until the ground, population, party and models are all there. The checks
    // come before Resume is marked used, so an early return does not spend it.
    if (!ground || !ground->collision || !pop || !party || !models) return;
    const formats::LevelCollision& collision = *ground->collision;

    Resume& resume = world.init_resource<Resume>();
    const bool resumes = resume.holds(pop->name);
    // Marked as used before the heroes are placed; place_party() gets the resume data through the
    // local flag.
    if (resumes) resume.used = true;

    Spot start = level_start(pop->population, pop->start, collision);
    if (!warp_used_) {
        if (const char* v = std::getenv("WUX_WARP"); v && valid_utf8(v)) {
            // The flag is set even when warped_start() finds no spot, so a readable WUX_WARP is
            // tried at one spawn and later spawns use the level's own start.
            warp_used_ = true;
            if (auto warped = warped_start(parse_warp(v), collision, start)) start = *warped;
        }
    }
    const float angle = formation_angle(pop->population, pop->start);

    std::vector<ToPlace> heroes;
    // A member whose model failed to load is left out here, which is why the loop below can
    // dereference the slot's model unchecked.
    for (std::size_t slot = 0; slot < party::kSlots; ++slot)
        if (party->get(slot) && models->slots[slot]) heroes.push_back({slot, models->slots[slot]->hero_class.radius});
    const auto placed = place_party(heroes, start, angle, resumes ? &resume : nullptr, collision);

    auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
    auto& materials = world.resource_mut<engine::Assets<level_material::LevelMaterial>>();
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    for (const auto& [slot, spot] : placed) {
        const HeroModel& hm = *models->slots[slot];
        engine::Transform t;
        t.translation = {spot.position[0], spot.position[1], spot.position[2]};
        // A turn about the vertical axis takes half the angle in a quaternion, given as w, x, y,
        // z. Facing pi/2 gives w and y of about 0.707.
        const auto [s, c] = Det::dsin_cos(spot.facing * 0.5f);
        t.rotation = glm::quat(c, 0.0f, s, 0.0f);
        const auto spawned = character::spawn_character(hm.model, t, world.commands(), meshes, materials, images);
        Player::ClassValues values;
        values.class_index = hm.hero_class.class_index;
        values.hand_node = hm.model.skeleton.node_index(left_hand_node(hm.hero_class.class_index));
        values.strength = hm.hero_class.strength;
        values.armour = hm.hero_class.armour;
        values.speed = hm.hero_class.speed;
        values.radius = hm.hero_class.radius;
        // The hero starts with its plain class values; LevelStats then replaces strength, armour
        // and speed with those of its record.
        world.commands().insert(spawned.root, Player::spawned(slot, spot.position, spot.facing, values));
        world.commands().insert(spawned.root, world::LevelEntity{});
        engine::log::info("player", "player {} starts at [{}, {}, {}] facing {} deg", slot + 1, spot.position[0],
                          spot.position[1], spot.position[2], spot.facing * (180.0f / detmath::kPi));
    }
    if (auto* controls = world.get_resource_mut<Controls>()) controls->tick = 0;
}

// Recomputes the heroes' values when the level or the bought stats in their record change, or when
// a hero has just been spawned. applied_ remembers the last pair used for each slot, so an
// unchanged record costs no recalculation.
void LevelStats::operator()(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    const auto* models = world.get_resource<HeroModels>();
    if (!party || !models) return;
    std::array<bool, party::kSlots> spawned{};
    world.query<const Player>().each([&](engine::Entity e, const Player& p) {
        // A new Player carries class values even if its record is the same as before. Without this
        // flag, a hero entering the next level with an unchanged record would match applied_ and
        // keep them.
        if (p.slot < party::kSlots && world.is_added<Player>(e)) spawned[p.slot] = true;
    });
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        const party::Member* m = party->get(slot);
        // A slot without a model is passed over before applied_ is touched, so its values are
        // still due once the model is there.
        if (!m || !models->slots[slot]) continue;
        const std::pair now{m->record.level, m->record.bought};
        if (applied_[slot] == now && !spawned[slot]) continue;
        applied_[slot] = now;
        const LevelValues v = level_values(m->record, models->slots[slot]->hero_class.stats);
        world.query<Player>().each([&](Player& p) {
            if (p.slot != slot) return;
            p.strength = v.strength;
            p.armour = v.armour;
            p.base_speed = v.speed;
            // The mover holds its own copy of the speed, so both must be written for the change to
            // take effect at once.
            p.mover.speed = v.speed;
        });
        engine::log::info("player", "player {} level {}: strength {:.1f}, armour {:.2f}, speed {:.2f}", slot + 1,
                          m->record.level, v.strength, v.armour, v.speed);
    }
}

}  // namespace wux::player
