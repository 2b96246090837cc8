// The monster module's shared types, spawning and death, the screen and
// bump tests, the pose between ticks and the plug-in.
#include "game/monsters/monsters.hpp"

#include <cmath>

#include "engine/log.hpp"
#include "engine/schedule.hpp"
#include "engine/transform.hpp"
#include "engine/transform_walks.hpp"
#include "formats/detmath.hpp"
#include "formats/siphash.hpp"
#include "game/combat/combat.hpp"
#include "game/generators/generators.hpp"
#include "game/monsters/sync.hpp"
#include "game/monsters/tick.hpp"
#include "game/online/online.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/tick/tick.hpp"
#include "game/world/world.hpp"

namespace wux::monsters {

// Builds Monster components out of spawn requests, takes their damage and deaths, answers what the
// simulated cameras see and digests the state that machines compare. MonsterLevel carries the
// shared random state, the running count and the model map; spawning changes the first two, so the
// order of spawns is part of the synced result. A blow lowers the hit points and gathers in the
// pending blow, die marks the body as dying, and despawn_monster removes it and gives the
// generator its place back. Interpolation writes transforms from the last two tick poses and
// leaves the simulated position alone.
const std::array<std::string_view, kActionCodes> ACTION_CLIPS = {
    "READY",    "START",       "TAUNT",       "WALK",        "RUN",         "FLY",      "HOVER",
    "LANDING",  "WALKTOREADY", "READYTOWALK", "WALKTOREADY", "READYTOWALK", "ATTACK1",  "ATTACK1R",
    "ATTACK2",  "ATTACK2R",    "ATTACK3",     "ATTACK3R",    "ATTACK4",     "ATTACK4R", "ATTACK5",
    "ATTACK5R", "RUNATTACK1",  "RUNATTACK2",  "THROW1",      "THROW2",      "THROWF",   "ATTTOREADY",
    "HIT1",     "HIT2",        "HIT3",        "GETUP",       "DEATH",
};

MonsterModel MonsterModel::of(std::shared_ptr<const character::CharacterModel> character, const formats::Atree& tree) {
    MonsterModel m;
    m.character = std::move(character);
    // A code whose clip name is missing from the tree keeps an empty index and a false loop flag,
    // which has() reports as absent. Codes 8 and 10 share a name and so end up with the same
    // action.
    for (std::size_t code = 0; code < kActionCodes; ++code) {
        for (std::size_t a = 0; a < tree.actions.size(); ++a) {
            if (tree.actions[a].name == ACTION_CLIPS[code]) {
                m.clips[code] = a;
                m.loops[code] = tree.actions[a].loops();
                // Stopping at the first match matters when a tree repeats a name: a later action
                // would otherwise replace the earlier one.
                break;
            }
        }
    }
    return m;
}

// ---------------------------------------------------------------- the level

std::uint32_t MonsterLevel::random(std::uint32_t n) {
    // The state is stored back before the result is taken, so a call with n = 0 still uses up a
    // step. A new state of 27 with n = 10 gives 7. An extra or a skipped call on one machine
    // shifts the later draws there.
    XorShift32 x{rng};
    rng = x.next();
    return n == 0 ? 0 : rng % n;
}

std::uint64_t MonsterLevel::sync_hash() const {
    SyncHasher h;
    h.write_u32(tick);
    h.write_u32(rng);
    h.write_u32(created);
    h.write_bool(death_sucking);
    return h.finish();
}

const std::shared_ptr<const MonsterModel>* MonsterLevel::model(std::int32_t enemy, std::int32_t tier) const {
    // A pair stored with a null model counts as missing, so callers need not test the inner
    // pointer. The result points into the map itself and must not be kept past a change of the
    // level.
    auto it = models.find({enemy, tier});
    if (it == models.end() || !it->second) return nullptr;
    return &it->second;
}

char level_letter(std::string_view name) {
    // The prefix test is case-sensitive and the size test protects the read of the sixth
    // character. "levelc2" gives 'C', "level7" gives '7', and plain "level" gives '?'.
    if (!name.starts_with("level") || name.size() <= 5) return '?';
    const char c = name[5];
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// ---------------------------------------------------------------- monsters

std::int16_t grade_of(std::int32_t tier) {
    if (tier < 2) return 1;
    if (tier <= 3) return std::int16_t(tier);
    return 2;
}

Vec3 Monster::centre() const {
    const auto stats = formats::enemy::enemy_stats(enemy);
    return {position[0], position[1] + (stats ? stats->centre : 0.0f), position[2]};
}

void Monster::die(std::uint32_t flags, Vec3 point) {
    // A fresh Dying replaces one already there, so a second call would restart the death. The
    // Death enemy gets no look and is marked quiet. The entity itself stays in the world; removing
    // it is a separate step.
    Dying d;
    if (enemy != formats::enemy::kDeath) d.look = deaths::death_set(enemy, body_size, flags);
    d.flags = flags;
    d.point = point;
    d.quiet = enemy == formats::enemy::kDeath;
    dying = d;
}

void Monster::take_hit(float amount, std::uint32_t flags, Vec3 push) {
    // Hit points drop at once and may go below zero; nothing here starts the death. Blows add up
    // while their flags merge: 5 damage with flag 1 and then 3 with flag 4 leave a pending blow of
    // 8 with flags 5.
    hit_points -= amount;
    pending_blow.damage += amount;
    pending_blow.flags |= flags;
    for (std::size_t i = 0; i < 3; ++i) pending_blow.push[i] += push[i];
}

std::optional<engine::Entity> spawn_monster(MonsterLevel& level, const SpawnRequest& request,
                                            engine::Commands& commands) {
    // Both refusals come before the counter and the random state are touched, so a failed request
    // leaves the synced state as it was.
    const auto stats = formats::enemy::enemy_stats(request.enemy);
    if (!stats) return std::nullopt;
    const auto* model = level.model(request.enemy, request.tier);
    if (!model) return std::nullopt;
    const auto made = stats->instance(request.tier, request.ai, level.tuning);
    // An awareness in the request is taken as it stands, zero included; the fallback scales the
    // level's tuning, so a tuning of 1.5 gives 45.
    const float awareness = request.awareness ? *request.awareness : level.tuning.monster_awareness * 30.0f;

    engine::Transform t;
    t.translation = {request.position[0], request.position[1], request.position[2]};
    // A turn about the vertical axis needs the sine and cosine of half the angle, and glm's
    // constructor takes w first. A yaw of zero gives (1, 0, 0, 0), the identity.
    const auto [s, c] = Det::dsin_cos(request.yaw * 0.5f);
    t.rotation = glm::quat(c, 0.0f, s, 0.0f);
    const engine::Entity root = character::CharacterModel::spawn((*model)->character, t, commands);

    // Counting comes before numbering, so a new level's first monster is number 1. The number is
    // what monsters_hash uses to tell one monster from another.
    level.created += 1;
    Monster m;
    m.number = level.created;
    // One draw per spawn, giving a whole cooldown from 0 to 9. It is taken even when the throw
    // rate is zero; making it conditional would change the random sequence for whatever draws
    // next.
    m.throw_state.cooldown = float(level.random(10));
    m.throw_state.rate = request.throw_value;
    m.enemy = request.enemy;
    m.tier = request.tier;
    m.ai = request.ai;
    m.frame_ai = request.ai;
    m.grade = grade_of(request.tier);
    m.model = *model;
    m.hit_points = m.max_hit_points = made.hit_points;
    m.damage = made.damage;
    m.strength = made.strength;
    m.awareness = awareness;
    // The level's tuning scales the speed but not the turn rate: a table speed of 3 with a tuning
    // of 1.5 becomes 9.
    m.speed = 2.0f * stats->speed * level.tuning.monster_speed;
    m.turn_rate = 2.0f * stats->turn;
    m.radius = stats->radius;
    m.body_size = stats->step();
    // Previous and current pose start out equal, so the first interpolated frame shows the body at
    // its spawn point instead of sliding in from the origin.
    m.position = m.previous_position = request.position;
    m.facing = m.heading = m.last_heading = m.previous_facing = request.yaw;
    // The floor starts at the spawn height because monster_move judges the first step up or down
    // against it.
    m.floor = request.position[1];
    m.freeze = request.freeze;
    m.generator = request.generator;
    m.placed = request.placed;
    if (request.enemy == formats::enemy::kDeath) m.death.delay = request.placed ? 1 : 0;
    // The component is moved away here, so the inserts below read the statistics and the request,
    // not m.
    commands.insert(root, std::move(m));
    // The target's height is twice the centre height, so a centre of 2.5 makes it 5, while its top
    // is the same step value that became the body size.
    commands.insert(root, combat::Targetable{.aim = std::nullopt,
                                             .radius = stats->radius,
                                             .height = 2.0f * stats->centre,
                                             .top = stats->step(),
                                             .critter_mark = false,
                                             .kind = combat::TargetKind::Monster});
    commands.insert(root, world::LevelEntity{});
    // The tick reads a monster's root only (its place, the Targetable,
    // effects and shots at its position); its bones are for the frame.
    commands.insert(root, engine::TransformWalkStop{});
    // Nor does the frame read them but to draw them: a body no view sees is
    // left unposed (character::place_seen_bodies).
    commands.insert(root, engine::TransformWalkHold{});
    if (request.enemy == formats::enemy::kDeath) commands.insert(root, DeathMonster{request.tier == 2});
    return root;
}

void despawn_monster(engine::World& world, engine::Entity monster) {
    // The generator may be gone before its monster, hence the lookup, and the test of live keeps
    // the count from dropping below zero. Call this once per monster: a repeated call that still
    // finds the component would take off another.
    if (const Monster* m = world.get<Monster>(monster); m && m->generator) {
        if (auto* g = world.get_mut<generators::Generator>(*m->generator); g && g->live > 0) g->live -= 1;
    }
    world.commands().despawn(monster);
}

// ---------------------------------------------------------------- views and bumps

namespace {

float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

std::vector<View> game_view(const play_camera::PlayCamera* camera) {
    std::vector<play_camera::View> camera_views;
    std::vector<View> out;
    game_view(camera, camera_views, out);
    return out;
}

void game_view(const play_camera::PlayCamera* camera, std::vector<play_camera::View>& camera_views,
               std::vector<View>& out) {
    // The list is emptied before the camera test, so without a camera no views of an earlier call
    // remain.
    out.clear();
    if (!camera) return;
    camera->game_views(camera_views);
    for (const play_camera::View& v : camera_views) {
        const Vec3 d{v.target.x - v.eye.x, v.target.y - v.eye.y, v.target.z - v.eye.z};
        const float len2 = dot(d, d);
        // Eye and target closer than about 0.001 give no usable direction. The negated comparison
        // also skips a view whose length is not a number.
        if (!(len2 >= 1e-6f)) continue;
        const float len = std::sqrt(len2);
        View view;
        view.eye = {v.eye.x, v.eye.y, v.eye.z};
        view.forward = {d[0] / len, d[1] / len, d[2] / len};
        // Looking straight up or down leaves no horizontal direction to turn
        // into a right vector; any horizontal axis then serves.
        const float h2 = view.forward[0] * view.forward[0] + view.forward[2] * view.forward[2];
        if (h2 > 1e-12f) {
            const float h = std::sqrt(h2);
            // The forward direction is turned a quarter about the vertical and scaled to length 1.
            // Looking along (0, 0, -1) gives a right of (1, 0, 0).
            view.right = {-view.forward[2] / h, 0.0f, view.forward[0] / h};
        } else {
            view.right = {1.0f, 0.0f, 0.0f};
        }
        const Vec3& r = view.right;
        const Vec3& f = view.forward;
        // Right crossed with forward: both have length 1 and stand at right angles, so up needs no
        // scaling. The example above gives (0, 1, 0).
        view.up = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
        out.push_back(view);
    }
}

bool on_screen(std::span<const View> views, Vec3 p, float m) {
    for (const View& v : views) {
        const Vec3 d{p[0] - v.eye[0], p[1] - v.eye[1], p[2] - v.eye[2]};
        const float depth = dot(d, v.forward);
        const float x = dot(d, v.right);
        const float y = dot(d, v.up);
        // Depth must lie between 0.5 and 2000, widened by the margin at both ends. The negated
        // form makes a position that is not a number fail, so it counts as off screen.
        if (!(depth - 0.5f + m > 0.0f)) continue;
        if (!(2000.0f - depth + m > 0.0f)) continue;
        // The divisor is the length of the side plane's normal, which turns the value into a true
        // distance comparable with the margin. At depth 10 and x = -8 it is about -1.93: a margin
        // of 1 fails and a margin of 2 passes.
        if (!((0.5773503f * depth + x) / 1.1547005f + m > 0.0f)) continue;
        if (!((0.5773503f * depth - x) / 1.1547005f + m > 0.0f)) continue;
        // The same test for top and bottom, with a narrower slope: at depth 10 the view reaches
        // about 4.33 up and down against 5.77 to the sides.
        if (!((0.4330127f * depth + y) / 1.0897248f + m > 0.0f)) continue;
        if (!((0.4330127f * depth - y) / 1.0897248f + m > 0.0f)) continue;
        return true;
    }
    return false;
}

// Convenient for a single body; a caller testing many bodies against one path can build PathBumps
// once, as move does.
bool bumps(Vec3 a, Vec3 b, Vec3 q, float reach, float tolerance) { return PathBumps(a, b)(q, reach, tolerance); }

float distance(Vec3 a, Vec3 b) {
    const Vec3 d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot(d, d));
}

namespace {

// The sum of every monster's hash: `write_id` writes what names the
// monster first, then its place, facing and hit points.
template <class WriteId>
std::uint64_t bodies_sum(engine::World& world, WriteId write_id) {
    std::uint64_t sum = 0;
    world.query<const Monster>().each([&](engine::Entity, const Monster& m) {
        // A new hasher per monster makes its digest independent of its neighbours, so the wrapping
        // sum comes out the same in whatever order the query visits them.
        SyncHasher h;
        write_id(h, m);
        h.write_len(m.position.size());
        for (float v : m.position) h.write_f32(v);
        h.write_f32(m.facing);
        h.write_f32(m.hit_points);
        sum += h.finish();
    });
    return sum;
}

}  // namespace

std::uint64_t sync_hash(engine::World& world) {
    const auto* level = world.get_resource<MonsterLevel>();
    const std::uint64_t sum = level ? level->sync_hash() : 0;
    // Naming a monster by its enemy means that two of the same enemy exchanging place, facing and
    // hit points leave this sum unchanged. monsters_hash names them by number and does notice it.
    return sum + bodies_sum(world, [](SyncHasher& h, const Monster& m) { h.write_i32(m.enemy); }) +
           generators_hash(world);
}

std::uint64_t generators_hash(engine::World& world) {
    std::uint64_t sum = 0;
    world.query<const generators::Generator>().each([&](engine::Entity, const generators::Generator& g) {
        SyncHasher h;
        h.write_u64(g.placement);
        h.write_i32(g.tier);
        h.write_f32(g.hit_points);
        h.write_u8(g.live);
        h.write_f32(g.wait);
        h.write_f32(g.ramp);
        sum += h.finish();
    });
    return sum;
}

std::uint64_t monsters_hash(engine::World& world) {
    return bodies_sum(world, [](SyncHasher& h, const Monster& m) { h.write_u32(m.number); });
}

// ---------------------------------------------------------------- poses and logs

void interpolate(engine::World& world) {
    const auto* between = world.get_resource<tick::Between>();
    const auto* scale = world.get_resource<player_state::EnemyScale>();
    // Without the resources both the fraction and the scale fall back to 1.
    const float t = between ? between->value : 1.0f;
    const float s = scale ? scale->value : 1.0f;
    world.query<const Monster, engine::Mut<engine::Transform>>().each(
        [&](engine::Entity, const Monster& m, engine::Mut<engine::Transform> tr) {
            // The monster is const here, yet its mutable drawn yaw can still be passed on, being
            // drawing state that none of the hashes include.
            tick::place(
                tr, tick::drawn_between(m.previous_position, m.previous_facing, m.position, m.facing, t, s, m.drawn));
        });
}

void LogHits::operator()(engine::World& world) {
    for (const MonsterHit& hit : hits.read(world)) {
        const Monster* m = world.get<Monster>(hit.monster);
        // The attacker may have left the world since its blow, in which case the message is
        // dropped. The hit points printed are those at the time of logging, not at the time of the
        // blow.
        if (!m) continue;
        engine::log::debug("monsters", "enemy {} tier {} (AI {}, {:.1f} HP) hits player {}:{} for {:.1f}{}", m->enemy,
                           m->tier, m->ai, m->hit_points, hit.hero.index, hit.hero.generation, hit.amount,
                           hit.strong ? " (strong)" : "");
    }
}

void MonstersPlugin::build(engine::App& app) {
    using namespace engine;
    // The strikes of a busy tick (a crowd round the heroes), so that one
    // allocates nothing.
    constexpr std::size_t kHitsRoom = 64;
    app.add_message<MonsterHit>(kHitsRoom);
    app.init_resource<generators::SpecialPick>();
    // Monsters, generators and the level's own state are registered as separate parts, so a
    // mismatch can be placed in one of the three.
    online::add_checksum(app, online::SyncPart::Monsters, &monsters_hash);
    online::add_checksum(app, online::SyncPart::Generators, &generators_hash);
    online::add_checksum(app, online::SyncPart::MonsterLevel, [](World& world) {
        const auto* level = world.get_resource<MonsterLevel>();
        return level ? level->sync_hash() : 0;
    });
    for (std::string_view word : {online::kDivergeKill, online::kDivergeMonster, online::kDivergeGenerator})
        online::add_diverge(app, word, &test_diverge);
    app.add_systems(Startup, system<&load_level_tunings>());
    // The chain fixes the order: generators, then placed monsters, then the monsters' own tick,
    // after the player tick. Reordering would change the sequence of spawns and random draws.
    app.add_systems(FixedUpdate,
                    chain(system("generators::tick_generators", generators::TickGenerators{}).reads<online::NewGame>(),
                          system("generators::tick_placed", generators::TickPlaced{}),
                          system("monsters::tick_monsters", TickMonsters{})
                              .writes<MonsterHit, DeathDrain, projectiles::MonsterShot, combat::Hit, effects::EffectAt,
                                      effects::EffectOn, effects::ExplosionAt, audio::PlaySoundAt, audio::LoopSoundAt,
                                      hints::ShowHint>())
                        .in_set(MonsterTick)
                        .after(player::PlayerTick));
    // The level set-up runs just when the population resource has changed, and ahead of the pose
    // and the log in the same chain.
    app.add_systems(Update, chain(system<&setup_level>().run_if(resource_changed<population::LevelPopulation>()),
                                  system<&interpolate>(), system("monsters::log_hits", LogHits{}).reads<MonsterHit>()));
    app.add_systems(FixedPreUpdate, system("monsters::interpolate_at_tick", [](World& w) {
                                        interpolate(w);
                                    }).in_set(tick::TickPlaces::Movers));
}

}  // namespace wux::monsters
