// The missile records, the ways a missile is made, its model's pose and its
// smoothing between ticks, and the module's plug-in.
#include "game/projectiles/projectiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "engine/log.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/model.hpp"
#include "formats/siphash.hpp"
#include "game/audio/audio.hpp"
#include "game/breakables/breakables.hpp"
#include "game/effects/effects.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/tick/tick.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::projectiles {

namespace {

// A rotation by `angle` about a unit axis, from the half angle's portable
// sine and cosine.
glm::quat about(float angle, float x, float y, float z) {
    const auto [s, c] = Det::dsin_cos(angle * 0.5f);
    return glm::quat(c, x * s, y * s, z * s);
}

glm::quat rotation_of(const Projectile& p) {
    const std::array<float, 4> q = orientation(p);
    return glm::quat(q[0], q[1], q[2], q[3]);
}

// The orientation, worked out again only when what it depends on changed
// (compared bit for bit, so the answer is the same bits either way).
glm::quat drawn_rotation(const Projectile& p) {
    // Without spin the orientation depends on velocity alone. Yaw and age then go into the key as
    // 0, or the growing age would force new trigonometry on each call.
    const bool spins = !(p.spin[0] == 0.0f && p.spin[1] == 0.0f && p.spin[2] == 0.0f);
    const std::array<float, 8> from{p.velocity[0], p.velocity[1], p.velocity[2],        p.spin[0],
                                    p.spin[1],     p.spin[2],     spins ? p.yaw : 0.0f, spins ? p.age : 0.0f};
    // The cache is written through a const Projectile, which lets interpolate query missiles as
    // const. Whatever else orientation comes to read must also join the key above, or a stale
    // rotation is drawn.
    Projectile::Drawn& drawn = p.drawn;
    // Comparing bits, a NaN matches itself and does not cause endless recomputing, while 0.0 and
    // -0.0 count as different.
    if (!drawn.known || std::memcmp(drawn.from.data(), from.data(), sizeof(from)) != 0) {
        drawn.from = from;
        drawn.rotation = orientation(p);
        drawn.known = true;
    }
    const std::array<float, 4>& q = drawn.rotation;
    return glm::quat(q[0], q[1], q[2], q[3]);
}

// Folds only the ASCII letters, so the result does not depend on the locale.
bool equal_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Clip lengths count frames at 30 a second.
constexpr float kClipRate = 30.0f;
// The thrower AI codes.
constexpr std::array<std::int16_t, 4> kThrowers = {16, 17, 23, 26};

}  // namespace

// ---------------------------------------------------------------- throws

ThrowPause throw_pause(std::uint16_t frames, float product, float accumulator) {
    // Adds product to the accumulator and tells how long to pause: none while the sum is not above
    // 0, a pause of 0 up to and including 1, and beyond that the clip's length plus the whole
    // units. With 15 frames and a sum of 2.5, units is 2, the pause is 15 / 30 + 2 = 2.5 seconds
    // and 0.5 is carried over.
    accumulator += product;
    if (!(accumulator > 0.0f)) return {std::nullopt, accumulator};
    // Every whole unit above 1 is a second of pause. Counted in one step (the
    // same as taking 1 off at a time) so that no accumulator, however large,
    // holds the tick up.
    float units = 0.0f;
    if (accumulator > 1.0f) {
        // The ceiling less 1 leaves a remainder above 0 and at most 1: a sum of exactly 2 takes
        // off one unit and keeps 1, where floor would take both and leave 0.
        units = std::ceil(accumulator) - 1.0f;
        accumulator -= units;
    }
    const float pause = units >= 1.0f ? float(frames) / kClipRate + units : 0.0f;
    return {pause, accumulator};
}

// The codes in kThrowers are the ones missile_kind_of_ai maps to Arrow or Bomb, so a new thrower
// code has to be added in both places.
bool throws(std::int16_t ai) { return std::find(kThrowers.begin(), kThrowers.end(), ai) != kThrowers.end(); }

// ---------------------------------------------------------------- kinds

MissileKind missile_kind_of_ai(std::uint16_t ai) {
    if (ai == 16 || ai == 23) return MissileKind::Arrow;
    if (ai == 17 || ai == 26) return MissileKind::Bomb;
    // Every other code lands here, also one that throws() denies, so this result alone does not
    // show that a monster throws.
    return MissileKind::Fireball;
}

std::string_view missile_kind_name(MissileKind kind) {
    switch (kind) {
        case MissileKind::Arrow: return "ARROW";
        case MissileKind::Bomb: return "BOMB";
        case MissileKind::Fireball: break;
    }
    return "FBALL";
}

std::string_view debug_name(MissileKind kind) {
    switch (kind) {
        case MissileKind::Arrow: return "Arrow";
        case MissileKind::Bomb: return "Bomb";
        case MissileKind::Fireball: break;
    }
    return "Fireball";
}

// ---------------------------------------------------------------- guards

bool PlayerGuard::guarded(engine::Entity hero, double now) const {
    const auto it = until.find(hero);
    // The guard has ended at the very moment stored, and a NaN time never guards because the
    // comparison is false.
    return it != until.end() && now < it->second;
}

// Keeps the later end time for each hero of either map. emplace leaves an existing entry alone and
// hands it back, so the two times can be compared in place.
void PlayerGuard::merge(const std::map<engine::Entity, double>& other) {
    for (const auto& [hero, time] : other) {
        auto [it, fresh] = until.emplace(hero, time);
        if (fresh) continue;
        const double old = it->second;
        // NaN yields to a real time from either side. std::max alone would depend on the order of
        // its arguments, as it returns the first when the comparison with NaN is false.
        if (std::isnan(old))
            it->second = time;
        else if (!std::isnan(time))
            it->second = std::max(old, time);
    }
}

// ---------------------------------------------------------------- pose

std::array<float, 4> orientation(const Projectile& p) {
    // A missile without spin points along its velocity, with +z as its unrotated forward. One that
    // spins keeps its launch yaw and turns by spin times age about its own axes, whatever its
    // velocity does later.
    glm::quat q;
    if (p.spin[0] == 0.0f && p.spin[1] == 0.0f && p.spin[2] == 0.0f) {
        const Vec3& v = p.velocity;
        const float h = std::sqrt(v[0] * v[0] + v[2] * v[2]);
        const float yaw = Det::datan2(v[0], v[2]);
        const float pitch = Det::datan2(v[1], h);
        // The pitch is negated because a positive turn about x tips +z downwards. The yaw stands
        // on the left so that it is applied after the pitch.
        q = about(yaw, 0, 1, 0) * about(-pitch, 1, 0, 0);
    } else {
        q = about(p.yaw, 0, 1, 0) * about(-p.spin[0] * p.age, 1, 0, 0) * about(p.spin[1] * p.age, 0, 1, 0) *
            about(p.spin[2] * p.age, 0, 0, 1);
    }
    // Real part first, the order in which rotation_of and drawn_rotation pass the values to the
    // glm::quat constructor.
    return {q.w, q.x, q.y, q.z};
}

// Places each missile between its last two tick positions: from 10 to 14, a t of 0.25 draws it at
// 11. Without the Between resource t is 1, which draws the newest position.
void interpolate(engine::World& world) {
    const auto* between = world.get_resource<tick::Between>();
    const float t = between ? between->value : 1.0f;
    world.query<const Projectile, engine::Mut<engine::Transform>>().each(
        [&](engine::Entity, const Projectile& p, engine::Mut<engine::Transform> tr) {
            // A held missile hangs from a parent with a transform relative to it, set by
            // spawn_critter_missile. Writing the world position here would tear it off its holder.
            if (p.held) return;
            engine::Transform drawn;
            for (int i = 0; i < 3; ++i) drawn.translation[i] = p.previous[i] * (1.0f - t) + p.position[i] * t;
            drawn.rotation = drawn_rotation(p);
            drawn.scale = glm::vec3(p.scale);
            tick::place(tr, drawn);
        });
}

void clear(engine::World& world) {
    // The entities are listed first, so that no missile is despawned while the query is being
    // walked.
    const std::vector<engine::Entity> missiles = world.query<const Projectile>().entities();
    for (engine::Entity e : missiles) world.despawn(e);
}

std::uint64_t sync_hash(engine::World& world) {
    // One hasher runs through all missiles, so the result depends on the query's order, unlike the
    // sum in projectiles_hash.
    SyncHasher h;
    world.query<const Projectile>().each([&](engine::Entity, const Projectile& p) {
        for (float v : p.position) h.write_f32(v);
    });
    return h.finish();
}

// ---------------------------------------------------------------- making missiles

engine::Entity spawn_projectile(engine::Commands& commands, const SharedModel& model, Shooter shooter, Vec3 start,
                                Vec3 velocity, const MissileValues& values, std::uint32_t extra_flags, float radius,
                                float damage, float scale) {
    // The common path for every missile made in this module. Radius and damage come from the
    // arguments, not from values, so callers can alter them without touching the table row.
    // values.speed is not used here: the velocity must already contain it.
    Projectile p;
    p.shooter = shooter;
    // Both positions begin at the start, or the first frames would sweep the missile in from the
    // default previous position.
    p.position = p.previous = start;
    p.velocity = velocity;
    p.gravity = values.gravity;
    p.burst = values.burst;
    p.spin = values.spin;
    p.flags = values.flags | extra_flags;
    p.radius = radius;
    p.damage = damage;
    p.scale = scale;
    // Kept from launch for missiles that spin; the others get their yaw from the current velocity.
    p.yaw = Det::datan2(velocity[0], velocity[2]);
    p.enemy_made = shooter.is_enemy();

    engine::Transform t;
    t.translation = {start[0], start[1], start[2]};
    t.rotation = rotation_of(p);
    t.scale = glm::vec3(scale);
    // Without a model the missile still exists and flies; it only has nothing to show.
    const engine::Entity e =
        model ? character::CharacterModel::spawn(model, t, commands) : engine::spawn_spatial(commands, t);
    commands.insert(e, std::move(p));
    commands.insert(e, world::LevelEntity{});
    return e;
}

void spawn_potion(engine::Commands& commands, const SharedModel& model, engine::Entity thrower, Vec3 start,
                  Vec3 velocity, PotionBlast blast) {
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    // The spin of 31.415928 about x is ten times pi, five full turns for each unit of age. The
    // blast's kind goes in as the missile's flags.
    const MissileValues values{blast.kind, blast.damage, speed, 0.5f, 0.0f, {31.415928f, 0.0f, 0.0f}, 100.0f};
    const engine::Entity e =
        spawn_projectile(commands, model, Shooter::hero(thrower), start, velocity, values, 0, 0.5f, blast.damage, 1.0f);
    // Life and blast are no parameters of spawn_projectile, so they are set by a command queued
    // behind its inserts, when the Projectile is there to be found. The check covers an entity
    // that has gone by then.
    commands.add([e, blast](engine::World& w) {
        if (auto* p = w.get_mut<Projectile>(e)) {
            p->life = 0.667f;
            p->blast = blast;
        }
    });
}

// Makes a critter's missile through the common path, then corrects by a queued command what that
// path sets differently or leaves at its default.
engine::Entity spawn_critter_missile(engine::Commands& commands, const CritterMissile& b) {
    const Vec3& v = b.velocity;
    const MissileValues values{0,  b.damage, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), b.radius, 0.0f,
                               {}, b.gravity};
    const engine::Entity e = spawn_projectile(commands, b.body, Shooter::enemy(b.critter), b.start, b.velocity, values,
                                              b.flags, b.radius, b.damage, b.scale);
    commands.add([e, b](engine::World& w) {
        auto* p = w.get_mut<Projectile>(e);
        if (!p) return;
        // The shooter is an enemy, so spawn_projectile has set this to true; critter missiles must
        // undo it while keeping the critter as their shooter.
        p->enemy_made = false;
        p->hits_heroes = b.hits_heroes;
        p->hits_world = b.hits_world;
        p->stop = b.stop;
        p->held = b.held;
        // Without a life of its own the missile keeps the default of Projectile.
        if (b.life) p->life = *b.life;
    });
    // Replaces the transform made from the start position by the offset from the holder, with no
    // rotation. This must come after spawn_projectile, whose own transform would otherwise win.
    if (b.held) {
        engine::Transform t;
        t.translation = {b.held->second[0], b.held->second[1], b.held->second[2]};
        t.scale = glm::vec3(b.scale);
        commands.insert(e, t);
        commands.set_parent(e, b.held->first);
    }
    return e;
}

// Gathers one named tree of a folder with that folder's model and textures. The tree is sought
// first, ignoring case, so an unknown name costs no reading of the other two files. Any file that
// is missing or does not parse gives none, never partial data.
std::optional<character::CharacterData> load_atree(const install::GameInstall& install, std::string_view folder,
                                                   std::string_view name) {
    auto anim = install.read(fmt::format("{}/ANIM.PS2", folder));
    if (!anim) return std::nullopt;
    auto file = formats::AnimFile::parse(*anim);
    if (!file) return std::nullopt;
    auto tree = std::find_if(file->trees.begin(), file->trees.end(),
                             [&](const formats::Atree& t) { return equal_ci(t.name, name); });
    if (tree == file->trees.end()) return std::nullopt;
    auto objects = install.read(fmt::format("{}/objects.ngc", folder));
    if (!objects) return std::nullopt;
    auto model = formats::ModelFile::parse(*objects);
    if (!model) return std::nullopt;
    auto textures = install.read(fmt::format("{}/textures.ngc", folder));
    if (!textures) return std::nullopt;
    character::CharacterData data;
    data.name = fmt::format("{}/{}", folder, name);
    // The skeleton is copied before the next line moves the tree away; swapped, it would be copied
    // from an emptied tree.
    data.skeleton = *tree;
    data.clips = std::make_shared<const formats::Atree>(std::move(*tree));
    data.model = std::move(*model);
    data.textures = std::move(*textures);
    return data;
}

// ---------------------------------------------------------------- the plug-in

namespace {

// The online checksum's part: a sum, so that machines that made their
// missiles in another order agree.
std::uint64_t projectiles_hash(engine::World& world) {
    std::uint64_t sum = 0;
    world.query<const Projectile>().each([&](engine::Entity, const Projectile& p) {
        SyncHasher h;
        h.write_len(p.position.size());
        for (float v : p.position) h.write_f32(v);
        // Each missile is hashed by itself and the unsigned sum may wrap. With exclusive or, two
        // missiles at the same position would cancel out and go unnoticed.
        sum += h.finish();
    });
    return sum;
}

}  // namespace

// Registers the messages, resources and systems. In a tick both launchers run before Fly, and all
// three after MonsterTick, so shots sent during that step can be launched in the same tick.
void ProjectilesPlugin::build(engine::App& app) {
    using namespace engine;
    online::add_checksum(app, online::SyncPart::Projectiles, &projectiles_hash);
    app.add_message<HeroShot>(kShotsRoom);
    app.add_message<MonsterShot>(kShotsRoom);
    app.init_resource<MissileModels>();
    app.init_resource<PlayerGuard>();
    app.init_resource<MissileCounts>();
    app.add_systems(
        FixedUpdate,
        chain(system(LaunchHero{})
                  .reads<HeroShot>()
                  .writes<player_state::SpendPower, audio::PlaySoundAt, effects::StrikePotion, combat::Hit>(),
              system(LaunchMonster{}).reads<MonsterShot>(),
              system(Fly{})
                  .writes<player_state::HurtHero, combat::Hit, audio::PlaySoundAt, effects::CritterBlast,
                          effects::StrikePotion, breakables::BlastItem, effects::BlastAt>())
            .after(monsters::MonsterTick));
    // The level set-up runs only when the population changes, and after the monsters' own set-up;
    // interpolate follows it in every frame.
    app.add_systems(Update, chain(system<&setup_level>()
                                      .run_if(resource_changed<population::LevelPopulation>())
                                      .after(label_of<&monsters::setup_level>()),
                                  system<&interpolate>()));
    // The same interpolation runs once more ahead of the fixed update, wrapped in a lambda to
    // carry its own name. Unchanged rotations come from the cache, so the second pass stays cheap.
    app.add_systems(FixedPreUpdate, system("projectiles::interpolate_at_tick", [](World& w) {
                                        interpolate(w);
                                    }).in_set(tick::TickPlaces::Movers));
    // Without a readable WUX_THROWER neither the resource nor the system is added, so normal play
    // does not pay for the test thrower.
    if (auto spec = ThrowerSpec::from_env()) {
        engine::log::info("projectiles", "test thrower {:.1f} ahead, AI {:#x}, tier {}", spec->distance, spec->ai,
                          spec->tier);
        app.insert_resource(std::move(*spec));
        app.add_systems(FixedUpdate, system<&spawn_thrower>().before(monsters::MonsterTick));
    }
}

}  // namespace wux::projectiles
