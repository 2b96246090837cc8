// The systems of the effects chain that turn messages into blasts and
// one-shot effects, and the one-shots' countdown.
#include <cmath>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/effects/loader.hpp"
#include "game/effects/rotation.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/power_looks/power_looks.hpp"
#include "game/world/world.hpp"

namespace wux::effects {

namespace detail {

// Looks the resources up once for the life of this loader. The pointers may come back null and
// install_ is set only when a game is loaded, which is why the lookups below ask ready() before
// they dereference models_ and install_.
Loader::Loader(engine::World& world)
    : models_(world.get_resource_mut<EffectModels>()),
      meshes_(world.get_resource_mut<engine::Assets<engine::Mesh>>()),
      materials_(world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>()),
      images_(world.get_resource_mut<engine::Assets<engine::Image>>()) {
    if (const auto* game = world.get_resource<level::LoadedGame>()) install_ = &game->install;
}

std::optional<EffectModel> Loader::effect(std::string_view name) {
    if (!ready()) return std::nullopt;
    return models_->effect(name, *install_, stores());
}

// Without a folder this is the same lookup as effect(), so callers can hand over an optional
// folder as it stands.
std::optional<EffectModel> Loader::effect_from(std::optional<std::string_view> folder, std::string_view name) {
    if (!ready()) return std::nullopt;
    if (!folder) return models_->effect(name, *install_, stores());
    return models_->effect_from(*folder, name, *install_, stores());
}

std::optional<EffectModel> Loader::effect_named(const std::string& name) {
    if (!ready()) return std::nullopt;
    return models_->effect_named(name, *install_, stores());
}

}  // namespace detail

namespace {

// Seconds a blast lasts when its effect can't be loaded and there is no model life to go by, so
// the damage doesn't depend on the model being there.
constexpr float kNoModelLife = 1.0f;
constexpr float kMagicNoModelLife = 1.5f;
// Added to the y of the hero's position for the breath's and the hammer's sounds.
constexpr float kSoundHeight = 4.4f;
// The Vimo's head and worn body.
constexpr std::string_view kVimoHead = "BODY1_HE#1";
constexpr std::string_view kVimo = "VIMO";

// Points into the caller's optional, so the result is good only while that optional lives. Null
// stands for a blast without a model.
const std::shared_ptr<const character::CharacterModel>* model_of(const std::optional<EffectModel>& m) {
    return m ? &m->model : nullptr;
}

// The entity of the Vimo's head node on the body the hero wears.
std::optional<engine::Entity> vimo_head(engine::World& world, engine::Entity hero) {
    // Each step can fail: nothing worn, no such body among what is worn, no animator on it, or no
    // head node. All of them end as nullopt, and the caller then keeps the point it already had.
    const auto* worn = world.get<power_looks::Worn>(hero);
    if (!worn) return std::nullopt;
    const auto body = worn->body_model(kVimo);
    if (!body) return std::nullopt;
    const auto* animator = world.get<character::Animator>(*body);
    if (!animator) return std::nullopt;
    const auto node = animator->node(kVimoHead);
    if (!node) return std::nullopt;
    // The animator gives a node id, while parts pairs such ids with the entities spawned for them,
    // so the id has to be searched for here.
    for (const auto& [n, e] : animator->parts)
        if (n == *node) return e;
    return std::nullopt;
}

glm::vec3 vec(Vec3 v) { return {v[0], v[1], v[2]}; }

// A turn about the y axis, with w first: (cos, 0, sin, 0) of half the angle. It carries +z to (sin
// yaw, 0, cos yaw), the same heading SpawnBreaths gives its cone. A yaw of a quarter turn gives
// about (0.707, 0, 0.707, 0) and faces +x.
glm::quat yaw_rotation(float yaw) {
    const auto [s, c] = Det::dsin_cos(yaw * 0.5f);
    return {c, 0.0f, s, 0.0f};
}

// A hidden blast entity with no model of its own (no reach sphere either).
void spawn_hidden(engine::Commands& commands, Vec3 at, Blast blast) {
    // The true in BlastColour marks the blast as modelled, which is what stops FollowBlasts from
    // hanging a sphere on it. The colour index 0 is therefore not used there.
    commands.spawn(engine::Transform::from_translation(vec(at)), engine::GlobalTransform{}, engine::Visibility::Hidden,
                   engine::InheritedVisibility{}, std::move(blast), BlastColour{0, true}, world::LevelEntity{});
}

}  // namespace

// The stages that follow the first poison cloud. The flag says whether a stage still hurts:
// SpawnExplosions gives a stage without it a reach of zero. Blasts carry a view of what remains of
// this array, so it must outlive them.
const std::array<BlastStage, 2> POISON_STAGES = {BlastStage{"POISONEXP2", true, std::nullopt},
                                                 BlastStage{"POISONEXP3", false, std::nullopt}};
// As above, but the striking stage has a fixed 4 seconds that wins over its model's life.
const std::array<BlastStage, 2> BARREL_POISON_STAGES = {BlastStage{"POISONEXP2", true, 4.0f},
                                                        BlastStage{"POISONEXP3", false, std::nullopt}};

// Name, kind bits, reach, scale, sink and later stages for each exploder. FollowBlasts subtracts
// the sink from the height, so a negative one lifts the blast: a chest at y 10 with sink -3 is
// shown at 13.
ExplosionRow explosion_row(bool poison, Exploder exploder) {
    switch (exploder) {
        // Chests return before poison is looked at, so a poison chest gets the same row as a plain
        // one.
        case Exploder::Chest: return {"EXPLOSION", 0x421, 12.0f, {2.5f, 1.0f, 2.5f}, -3.0f, {}};
        case Exploder::Bomber:
            if (poison) return {"POISONEXP1", 0x800, 7.5f, {2.5f, 1.0f, 2.5f}, 1.0f, POISON_STAGES};
            return {"EXPLOSION", 0x421, 6.0f, {1.0f, 1.0f, 1.0f}, 0.0f, {}};
        // Barrels leave the switch for the rows below it, which also gives the function a result
        // on every path.
        case Exploder::Barrel: break;
    }
    if (poison) return {"POISONEXP1", 0x800, 6.5f, {3.5f, 1.0f, 3.5f}, 0.0f, BARREL_POISON_STAGES};
    return {"EXPLOSION", 0x421, 12.0f, {1.75f, 1.0f, 1.75f}, -2.0f, {}};
}

void SpawnBlasts::operator()(engine::World& world) {
    detail::Loader loader(world);
    const auto* ground = world.get_resource<world::LevelGround>();
    engine::Commands& commands = world.commands();
    // Taken by value because the height is changed below; the blast, its place and the log must
    // all see the changed one.
    for (BlastAt m : reader.read(world)) {
        const std::uint8_t i = colour_index(m.kind);
        const auto model = loader.effect(kMagicModels[i]);
        // The blast is set down on the floor under it. Without a level, collision or a floor at
        // that point it stays at the height it was sent with.
        if (ground && ground->collision)
            if (auto y = ground->collision->floor_height({m.at[0], m.at[1], m.at[2]})) m.at[1] = *y;
        const float duration = model ? model->life : kMagicNoModelLife;
        engine::log::info("effects", "magic blast at [{}, {}, {}]: {:.1f} damage out to {:.1f} over {:.2f} s", m.at[0],
                          m.at[1], m.at[2], m.damage, m.reach, duration);
        // Only the size on screen is capped, not the reach. A reach of 16 shows the model at half
        // size and 32 at full size; 48 would give 1.5 and is held at 1, while the blast still
        // strikes out to 48.
        const float s = std::min(m.reach / 32.0f, 1.0f);
        Blast b;
        b.by = m.by;
        b.at = m.at;
        b.kind = m.kind;
        b.damage = m.damage;
        b.reach = m.reach;
        b.duration = duration;
        b.scale = {s, s, s};
        // The colour index that picked the model goes along too, so a blast whose model is missing
        // can still be shown in its element's colour.
        spawn_blast(commands, model_of(model), std::move(b), i);
    }
}

void SweepItemsSystem::operator()(engine::World& world) {
    engine::Commands& commands = world.commands();
    for (const SweepItems& m : reader.read(world)) {
        engine::log::info("effects", "the items' sweep at [{}, {}, {}]: {} out to {} over {:.1f} s", m.at[0], m.at[1],
                          m.at[2], m.damage, m.reach, m.duration);
        Blast b;
        b.at = m.at;
        b.damage = m.damage;
        b.reach = m.reach;
        b.duration = m.duration;
        // Monsters are left out explicitly, so the sweep differs from the other blasts here in
        // whom it may strike and not just in having no looks.
        b.monsters = false;
        spawn_hidden(commands, m.at, std::move(b));
    }
}

void CritterBlasts::operator()(engine::World& world) {
    engine::Commands& commands = world.commands();
    for (const CritterBlast& m : reader.read(world)) {
        engine::log::info("effects", "a critter's blast at [{}, {}, {}]: {} out to {} over {:.2f} s", m.at[0], m.at[1],
                          m.at[2], m.damage, m.reach, m.duration);
        // The four numbers go to glm with w first, as the identity on the next branch shows.
        // Without a cone the anchor below gets that identity, meaning no turn.
        const glm::quat rotation =
            m.cone ? glm::quat(m.cone->second[0], m.cone->second[1], m.cone->second[2], m.cone->second[3])
                   : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        Blast b;
        if (m.cone) b.cone = BlastCone{flat_heading(rotation), m.cone->first};
        // The full form is tried first because it takes the anchor as an optional and so works
        // without one. The plain form dereferences the anchor and needs the check. With neither,
        // no anchor is set and only the place in the message is used.
        if (m.full) {
            b.anchor = BlastAnchor::attached_full(m.anchor, m.offset, rotation);
        } else if (m.anchor) {
            b.anchor = BlastAnchor::attached(m.offset, *m.anchor, rotation);
        }
        b.by = m.by;
        b.at = m.at;
        b.kind = m.kind;
        b.damage = m.damage;
        b.reach = m.reach;
        b.duration = m.duration;
        b.heroes = m.heroes;
        b.items = m.items;
        b.monsters = m.monsters;
        spawn_hidden(commands, m.at, std::move(b));
    }
}

// Works through fresh explosions first and then the later stages of earlier ones. Both end in
// spawn_blast, but an explosion takes its numbers from explosion_row while a stage carries most of
// them over from its message.
void SpawnExplosions::operator()(engine::World& world) {
    detail::Loader loader(world);
    engine::Commands& commands = world.commands();
    for (const ExplosionAt& m : explosions.read(world)) {
        if (m.exploder == Exploder::Bomber)
            engine::write_if_registered(
                world, audio::PlaySoundAt{"S_SUICIDE_BOMB", std::array{m.at[0], m.at[1], m.at[2]}, true});
        const ExplosionRow row = explosion_row(m.poison, m.exploder);
        const auto model = loader.effect(row.name);
        const float d = model ? model->life : kNoModelLife;
        engine::log::info("effects", "{} at [{}, {}, {}]: {:.1f} damage out to {:.1f} over {:.2f} s", row.name, m.at[0],
                          m.at[1], m.at[2], m.damage, row.reach, d);
        Blast b;
        b.stages = row.stages;
        b.by = m.by;
        b.at = m.at;
        b.kind = row.kind;
        b.damage = m.damage;
        b.reach = row.reach;
        b.duration = d;
        b.scale = row.scale;
        b.sink = row.sink;
        b.heroes = kHurtHeroes;
        // False only for a bomber without poison. A poison bomber, a barrel and a chest all strike
        // items.
        b.items = !(m.exploder == Exploder::Bomber && !m.poison);
        spawn_blast(commands, model_of(model), std::move(b), 0);
        auto* meshes = loader.meshes();
        // The blast is already spawned at this point, so missing meshes cost only the extra
        // effects below and never the damage.
        if (!meshes) continue;
        if (m.exploder == Exploder::Bomber && !m.poison)
            if (auto ring = loader.effect("EXPRING"))
                play_effect(commands, *ring, vec(m.at), glm::vec3(1.2f), counter, *meshes, 0.0f);
        if (m.exploder == Exploder::Chest)
            if (auto chest = loader.effect("EXPCHEST"))
                play_effect(commands, *chest, vec(m.at), glm::vec3(1.0f), counter, *meshes, m.yaw);
        // A monster may bring an effect of its own from its folder, played on top of the shared
        // explosion. If it has none, nothing more is shown.
        if (m.monster)
            if (auto own = loader.effect_from(fmt::format("MONSTERS/{}", *m.monster), "SUICIDEEXP"))
                play_effect(commands, *own, vec(m.at), glm::vec3(1.0f), counter, *meshes, 0.0f);
    }
    for (const NextStage& m : stages.read(world)) {
        // Taking the front of an empty span is undefined, so a message with no stages left must
        // stop here.
        if (m.stages.empty()) continue;
        const BlastStage& stage = m.stages.front();
        const auto model = loader.effect(stage.name);
        Blast b;
        // The rest of the chain travels with the new blast. Starting from two stages, the
        // POISONEXP2 blast keeps one and the POISONEXP3 blast keeps none, which ends the chain.
        b.stages = m.stages.subspan(1);
        b.by = m.by;
        b.at = m.at;
        b.kind = m.kind;
        b.damage = m.damage;
        // A stage that doesn't strike keeps its damage number but gets no reach, so it is there
        // for its looks.
        b.reach = stage.strikes ? m.reach : 0.0f;
        // The stage's own duration comes first, then the model's life, then the fallback. The
        // barrel's POISONEXP2 lasts 4 seconds whatever its model says.
        b.duration = stage.duration ? *stage.duration : model ? model->life : kNoModelLife;
        b.scale = m.scale;
        b.sink = m.sink;
        b.heroes = m.heroes;
        b.items = m.items;
        spawn_blast(commands, model_of(model), std::move(b), colour_index(m.kind));
    }
}

void SpawnBreaths::operator()(engine::World& world) {
    detail::Loader loader(world);
    engine::Commands& commands = world.commands();
    for (const BreathAt& m : reader.read(world)) {
        const auto* hero = world.get<player::Player>(m.hero);
        if (!hero) continue;
        const Vec3 p = hero->mover.position;
        const float f = hero->mover.facing;
        // Starts as the point in the message; a Vimo breath replaces it with the head node when
        // one is found, and otherwise keeps it.
        std::optional<engine::Entity> point = m.point;
        if (m.vimo) {
            if (auto head = vimo_head(world, m.hero)) {
                point = head;
            } else {
                engine::log::warn("effects", "the Vimo has no {} node to breathe from", kVimoHead);
            }
            engine::write_if_registered(world, audio::PlaySoundAt::panned("S_VIMOTURBO", p));
        }
        const auto model = loader.effect(m.name);
        const float life = model ? model->life : kNoModelLife;
        // The point may have no world transform. Place and direction then come from the hero's
        // position and facing, though the effect is still parented to the point below.
        const engine::GlobalTransform* g = point ? world.get<engine::GlobalTransform>(*point) : nullptr;
        const glm::vec3 o = g ? g->translation() : vec(p);
        if (model && loader.meshes()) {
            const glm::quat r = g ? detail::world_rotation(g->matrix) : yaw_rotation(f);
            if (model->systems) {
                for (std::size_t i = 0; i < model->systems->size(); ++i) {
                    const ParticleSystem& s = (*model->systems)[i];
                    // The counter moves on before every system and wraps round as an unsigned
                    // number, so neither the systems of one breath nor two breaths in a row hand
                    // spawn_burst the same starting value.
                    counter += 0x9E3779B9u;
                    // The system's direction is turned by the point's world rotation, with scale
                    // taken out, so a scaled body doesn't stretch the stream.
                    particles::spawn_burst(s.params.within(life), s.material, o, r * s.direction,
                                           counter ^ std::uint32_t(i), commands, *loader.meshes());
                }
            }
            const engine::Entity e = character::CharacterModel::spawn(model->model, engine::Transform{}, commands);
            commands.insert(e, OneShot{life});
            // On a point, the model keeps its identity transform and moves with its parent.
            // Without one it needs a place and turn of its own, and stays where the hero stood
            // when the breath began.
            if (point) {
                commands.set_parent(e, *point);
            } else {
                commands.insert(e, engine::Transform{o, yaw_rotation(f), glm::vec3(1.0f)});
                commands.insert(e, world::LevelEntity{});
            }
        }
        if (m.sound)
            engine::write_if_registered(
                world, audio::PlaySoundAt::panned(std::string(*m.sound), {p[0], p[1] + kSoundHeight, p[2]}));
        engine::log::info("effects", "{} from the hero: {:.1f} damage out to {:.1f} over {:.2f} s", m.name, m.damage,
                          m.reach, life);
        Blast b;
        // The cone is flat and follows the hero's facing, not the point's rotation used for the
        // particles. A facing of 0 gives (0, 1) and a quarter turn gives (1, 0).
        b.cone = BlastCone{{Det::dsin(f), Det::dcos(f)}, kBreathCone};
        b.anchor = BlastAnchor::from_hero(point, m.hero, true);
        b.by = m.hero;
        b.at = {o.x, o.y, o.z};
        b.kind = m.kind;
        b.damage = m.damage;
        b.reach = m.reach;
        b.duration = life;
        // Spawned outside the model check, so the breath hurts even when its effect didn't load.
        // It counts as modelled either way, and no sphere is drawn for it.
        commands.spawn(engine::Transform::from_translation(o), engine::GlobalTransform{}, engine::Visibility::Inherited,
                       engine::InheritedVisibility{}, std::move(b), BlastColour{colour_index(m.kind), true},
                       world::LevelEntity{});
    }
}

void SpawnChops::operator()(engine::World& world) {
    detail::Loader loader(world);
    engine::Commands& commands = world.commands();
    for (const ChopAt& m : reader.read(world)) {
        const auto* hero = world.get<player::Player>(m.hero);
        if (!hero) continue;
        const Vec3 p = hero->mover.position;
        const auto ring = loader.effect("EXPRING");
        const float life = ring ? ring->life : kNoModelLife;
        if (ring) {
            const engine::Entity e = character::CharacterModel::spawn(ring->model, engine::Transform{}, commands);
            commands.insert(e, OneShot{life});
            // The ring has an identity transform, so as a child it sits at the hero's origin and
            // moves along until its OneShot runs out.
            commands.set_parent(e, m.hero);
        }
        engine::write_if_registered(world,
                                    audio::PlaySoundAt::panned("S_THUNDERHAMMER", {p[0], p[1] + kSoundHeight, p[2]}));
        engine::write_if_registered(world, play_camera::Shake{0.3f, 0, 0.0f, 30.0f, 200});
        engine::log::info("effects", "the hammer comes down: {} damage out to {} over {:.2f} s", kChopDamage,
                          kChopReach, life);
        Blast b;
        // No point is given, so the blast is tied to the hero alone and needs no cone.
        b.anchor = BlastAnchor::from_hero(std::nullopt, m.hero, false);
        b.by = m.hero;
        b.at = p;
        b.kind = kChopKind;
        b.damage = kChopDamage;
        b.reach = kChopReach;
        b.duration = life;
        commands.spawn(engine::Transform::from_translation(vec(p)), engine::GlobalTransform{},
                       engine::Visibility::Inherited, engine::InheritedVisibility{}, std::move(b), BlastColour{0, true},
                       world::LevelEntity{});
    }
}

void load_effects(engine::World& world) {
    auto* wanted = world.get_resource_mut<EffectsToLoad>();
    if (!wanted || (wanted->names.empty() && wanted->in_folders.empty())) return;
    // Both lists are taken out before any loading starts. A moved-from vector may hold anything
    // valid, so the clears are what guarantee that the same names aren't loaded again on the next
    // run.
    const std::vector<std::string> names = std::move(wanted->names);
    const std::vector<std::pair<std::string, std::string>> in_folders = std::move(wanted->in_folders);
    wanted->names.clear();
    wanted->in_folders.clear();
    detail::Loader loader(world);
    for (const std::string& name : names)
        if (auto effect = loader.effect(name); effect && effect->model) character::want_draws(world, *effect->model);
    for (const auto& [folder, name] : in_folders)
        if (auto effect = loader.effect_from(folder, name); effect && effect->model)
            character::want_draws(world, *effect->model);
}

// Serves four queues in turn, all drawing on the same counter for their particles. Only the world
// bursts also spawn a blast; the others are just looks.
void SpawnOneShots::operator()(engine::World& world) {
    detail::Loader loader(world);
    engine::Commands& commands = world.commands();
    auto* meshes = loader.meshes();
    for (const EffectAt& m : at.read(world)) {
        const auto model = loader.effect_from(m.folder, m.name);
        if (!model || !meshes) {
            engine::log::debug("effects", "effect {} has no model", m.name);
            continue;
        }
        play_effect(commands, *model, vec(m.at), glm::vec3(m.scale), counter, *meshes, m.yaw);
    }
    // The blast is spawned whether or not the effect is found. It stays hidden because the effect,
    // when there is one, is played as a separate entity.
    for (const WorldBurst& m : bursts.read(world)) {
        const auto model = loader.effect_from(m.bank, m.name);
        float d = kNoModelLife;
        if (model && meshes) {
            play_effect(commands, *model, vec(m.at), glm::vec3(m.scale), counter, *meshes, 0.0f);
            d = model->life;
        }
        engine::log::debug("effects", "a burst's blast at [{}, {}, {}]: {} out to {} over {:.2f} s", m.at[0], m.at[1],
                           m.at[2], m.strength, m.reach, d);
        Blast b;
        b.at = m.at;
        b.kind = m.flags;
        b.damage = m.strength;
        b.reach = m.reach;
        b.duration = d;
        b.heroes = kHurtHeroes;
        spawn_hidden(commands, m.at, std::move(b));
    }
    const double now = world.resource<engine::FixedTime>().elapsed_secs_f64();
    for (const EffectOn& m : on.read(world)) {
        const auto model = loader.effect_from(m.folder, m.name);
        const auto* g = world.get<engine::GlobalTransform>(m.target);
        // The target must already have a world transform, as the particles are sprayed at its
        // world position; without one the whole effect is skipped.
        if (!model || !g || !meshes) {
            engine::log::debug("effects", "effect {} has no model or nothing to ride", m.name);
            continue;
        }
        engine::log::debug("effects", "effect {} rides {} (tick {})", m.name, m.target.index, now * 30.0);
        if (model->systems) spray(commands, *model->systems, g->translation(), m.scale, counter, *meshes, model->life);
        engine::Transform t;
        t.scale = glm::vec3(m.scale);
        const engine::Entity e = character::CharacterModel::spawn(model->model, t, commands);
        commands.insert(e, OneShot{model->life});
        commands.set_parent(e, m.target);
    }
    for (const BankEffect& m : bank.read(world)) {
        const auto model = loader.effect_named(m.name);
        if (!model || !meshes) {
            engine::log::debug("effects", "critter effect {} isn't in the effect bank", m.name);
            continue;
        }
        const auto* g = m.attach ? world.get<engine::GlobalTransform>(*m.attach) : nullptr;
        engine::Transform t;
        t.scale = glm::vec3(m.scale);
        glm::vec3 place = vec(m.at);
        // An attached model takes the offset as its local place, while the particles need the same
        // point in the world. With a target moved by (10, 0, 0) and not turned, an offset of (0,
        // 2, 0) stays as it is for the model and puts the particles at (10, 2, 0). If the target
        // has no world transform, the message's own place and rotation are used.
        if (g) {
            t.translation = vec(m.offset);
            place = glm::vec3(g->matrix * glm::vec4(vec(m.offset), 1.0f));
        } else {
            t.translation = vec(m.at);
            t.rotation = m.rotation;
        }
        const engine::Entity e = character::CharacterModel::spawn(model->model, t, commands);
        if (g) commands.set_parent(e, *m.attach);
        if (model->systems) spray(commands, *model->systems, place, m.scale, counter, *meshes, m.life);
        // The life comes from the message here, for the model and the particles alike, not from
        // the model as in the queues above.
        commands.insert(e, OneShot{m.life});
        commands.insert(e, world::LevelEntity{});
    }
}

void tick_one_shots(engine::World& world) {
    const float dt = world.resource<engine::FixedTime>().timestep_secs();
    engine::Commands& commands = world.commands();
    world.query<OneShot>().each([&](engine::Entity e, OneShot& shot) {
        // Counts in fixed steps, so a life of 0.5 with steps of 0.25 ends on the second tick. A
        // life of zero ends on the first.
        shot.left -= dt;
        if (shot.left <= 0.0f) commands.despawn(e);
    });
}

}  // namespace wux::effects
