// Monsters' missiles: each MonsterShot becomes an arrow, a bomb or a
// fireball; and the test thrower that places a throwing monster before the
// single hero.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "formats/world/collision.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/models.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::projectiles {

namespace {

bool one_of(std::int32_t e, std::initializer_list<std::int32_t> list) {
    return std::find(list.begin(), list.end(), e) != list.end();
}

// Enemy 4 is in the archers list of monster_missile, so it has arrow and bomb values but no
// fireball. A shot of its whose AI code maps to Fireball is logged and dropped by LaunchMonster.
constexpr std::int32_t kThrowerEnemy = 4;
using detmath::kPi;

}  // namespace

// Looks a missile up by enemy and kind. The values stand in the order flags, damage, speed,
// radius, burst, spin, gravity, so an archer's arrow has damage 10, speed 25, radius 0.5 and
// gravity 30. A pair without a row, such as enemy 2 with Arrow, gives none, and the caller must
// then skip the shot.
std::optional<MissileValues> monster_missile(std::int32_t enemy, MissileKind kind) {
    const std::initializer_list<std::int32_t> archers = {1, 4, 7, 10, 13, 14, 16, 19, 23, 24};
    switch (kind) {
        case MissileKind::Arrow:
            if (one_of(enemy, archers)) return MissileValues{0, 10, 25, 0.5f, 0, {}, 30};
            if (enemy == 17) return MissileValues{0, 5, 15, 0.3f, 0, {}, 1.0f};
            break;
        case MissileKind::Bomb:
            if (one_of(enemy, archers)) return MissileValues{0x10, 10, 20, 0.2f, 3.0f, {0, 1, 0}, 35};
            if (enemy == 17) return MissileValues{0, 10, 20, 0.3f, 0, {}, 1.0f};
            break;
        case MissileKind::Fireball:
            if (one_of(enemy, {2, 20})) return MissileValues{1, 15, 25, 0.3f, 0, {}, 1.0f};
            if (one_of(enemy, {7, 24})) return MissileValues{3, 20, 20, 0.2f, 0, {}, 1.0f};
            if (one_of(enemy, {14, 17})) return MissileValues{0, 15, 25, 0.3f, 0, {}, 1.0f};
            if (enemy == 27) return MissileValues{2, 25, 80, 2.0f, 0, {}, 0.0f};
            break;
    }
    return std::nullopt;
}

// Where the missile leaves the monster: first the distance along the aim, then the height above
// the shot's origin. monster_launch scales the first by the aim's x and z and adds the second to y
// as it is.
std::pair<float, float> monster_release(std::int32_t enemy, MissileKind kind) {
    switch (kind) {
        case MissileKind::Arrow:
            if (enemy == 4 || enemy == 14) return {0.0f, 1.5f};
            if (enemy == 13) return {0.0f, 1.0f};
            if (enemy == 17) return {2.0f, 2.0f};
            if (enemy == 23) return {0.0f, 0.0f};
            return {0.0f, 2.5f};
        case MissileKind::Bomb:
            // The negative distance puts the release point behind the shot's origin, against the
            // aim.
            if (enemy == 23) return {-2.5f, 0.0f};
            if (enemy == 17) return {2.0f, 2.0f};
            return {0.0f, 2.5f};
        case MissileKind::Fireball: break;
    }
    if (enemy == 7 || enemy == 24) return {0.0f, 1.5f};
    if (enemy == 14) return {0.0f, 1.0f};
    if (enemy == 17) return {2.0f, 2.0f};
    return {0.0f, 0.0f};
}

// Works out the aim P, refuses it when the monster does not face it, then derives release point,
// start and velocity from it. P is not always of unit length: for arrows and bombs its horizontal
// part is, so S is their horizontal speed and the lift comes on top.
std::optional<MonsterLaunch> monster_launch(const MonsterShot& shot, MissileKind kind, const MissileValues& values,
                                            float S, float spread) {
    const Vec3 d{shot.to[0] - shot.from[0], shot.to[1] - shot.from[1], shot.to[2] - shot.from[2]};
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    // Scales the horizontal offset to unit length. A target straight above or below has h near 0,
    // and the 1 avoids dividing by it.
    const float i = h <= 0.001f ? 1.0f : 1.0f / h;
    Vec3 P;
    if (kind == MissileKind::Fireball) {
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        P = l > 0.0f && std::isfinite(l) ? Vec3{d[0] / l, d[1] / l, d[2] / l} : Vec3{};
        // A fireball never starts downwards. Clamping after the division shortens P: an offset of
        // (3, -4, 0) gives (0.6, -0.8, 0), then (0.6, 0, 0), so that fireball flies at 0.6 S.
        P[1] = std::max(P[1], 0.0f);
    } else {
        // A roll of 0 moves the aim height by -2.5, 0.5 leaves it and 1 moves it by +2.5, each
        // times spread.
        const float e = (shot.roll * 5.0f - 2.5f) * spread;
        const float drop = kind == MissileKind::Arrow ? -3.5f : -5.5f;
        const float ty = d[1] + drop + e;
        // Crossing h at speed S takes h / S, in which gravity g pulls down g * h * h / (2 * S *
        // S); divided by h, that is the extra slope added here. With g 30, S 25 and h 25 it is
        // 0.6. A level target with no spread adds -3.5 / 25 = -0.14 for an arrow, so P[1] is 0.46
        // and the upward speed 11.5.
        P = {d[0] * i, std::max(ty * i + values.gravity * h / (2.0f * S * S), 0.0f), d[2] * i};
    }
    const float l = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
    // Written as a negation so that NaN fails too. A fireball aimed straight down ends here, since
    // the clamp left it no length, and the divisions below need l above 0.
    if (!(l > 0.0f) || !std::isfinite(l)) return std::nullopt;
    const auto [fs, fc] = Det::dsin_cos(shot.facing);
    // Cosine of the angle between facing and aim, with 0.707 for about 45 degrees. The aim's
    // height counts as well, so a steep throw can be refused though the target is dead ahead.
    if (fs * (P[0] / l) + fc * (P[2] / l) < 0.707f) return std::nullopt;
    const auto [f, u] = monster_release(shot.enemy, kind);
    MonsterLaunch out;
    out.release = {shot.from[0] + P[0] * f, shot.from[1] + u, shot.from[2] + P[2] * f};
    out.start = {out.release[0] + 3.0f * P[0], out.release[1] + 3.0f * P[1], out.release[2] + 3.0f * P[2]};
    out.velocity = {S * P[0], S * P[1], S * P[2]};
    return out;
}

// Turns this tick's shots into missiles. They are copied into pending first, because the loop
// hands the mutable world to missile_model_for. Each refusal skips one shot and leaves the rest to
// go on.
void LaunchMonster::operator()(engine::World& world) {
    pending.clear();
    for (const MonsterShot& s : shots.read(world)) pending.push_back(s);
    if (pending.empty()) return;
    const auto* level = world.get_resource<monsters::MonsterLevel>();
    if (!level) return;
    const float speed_factor = level->tuning.missile_speed;
    const float spread = level->tuning.missile_spread;
    const auto* scale = world.get_resource<player_state::EnemyScale>();
    const bool shrunk = scale && scale->value < 1.0f;
    const auto* ground = world.get_resource<world::LevelGround>();
    const formats::LevelCollision* collision = ground && ground->collision ? ground->collision.get() : nullptr;
    for (const MonsterShot& shot : pending) {
        const MissileKind kind = missile_kind_of_ai(shot.ai);
        const auto values = monster_missile(shot.enemy, kind);
        if (!values) {
            engine::log::debug("projectiles", "enemy {} has no {}", shot.enemy, debug_name(kind));
            continue;
        }
        const float S = values->speed * speed_factor;
        // Also stops a NaN speed; monster_launch divides by S squared.
        if (!(S > 0.0f)) continue;
        const auto launch = monster_launch(shot, kind, *values, S, spread);
        if (!launch) continue;
        const float damage = shrunk ? values->damage * 0.5f : values->damage;
        // The start lies 3 P beyond the release point, so a monster close to a wall could
        // otherwise make its missile on the far side. Testing before the model lookup spares that
        // work for blocked shots.
        if (wall(collision, launch->release, launch->start, values->radius)) continue;
        const SharedModel model = missile_model_for(world, shot.enemy, kind);
        engine::log::debug("projectiles", "enemy {} throws a {}: {} damage from {}", shot.enemy, debug_name(kind),
                           damage, launch->start);
        // The damage goes in separately because spawn_projectile takes its argument and not
        // values.damage; the halving for a shrunk enemy scale, say 10 to 5, would be lost
        // otherwise.
        spawn_projectile(world.commands(), model, Shooter::enemy(shot.monster), launch->start, launch->velocity,
                         *values, 0, values->radius, damage, 1.0f);
    }
}

// ---------------------------------------------------------------- the test thrower

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// An integer field: leading "0x" prefixes removed, hexadecimal when there
// was one, an optional sign; none when it does not parse whole.
std::optional<std::int64_t> integer(std::string_view s) {
    bool hex = false;
    // The sign is looked for after the prefix, so "0x-10" reads as -16, while "-0x10" gives none:
    // decimal parsing stops at the x.
    while (s.starts_with("0x")) {
        s.remove_prefix(2);
        hex = true;
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, hex ? 16 : 10);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    // Negating while still unsigned wraps instead of overflowing, so the whole 64-bit range is
    // accepted.
    return negative ? std::int64_t(0 - v) : std::int64_t(v);
}

}  // namespace

// Reads "distance,ai,tier": "12, 0x11, 2" gives distance 12, AI 17 and tier 2. Only the distance
// is required; a missing or unreadable AI or tier keeps the spec's default. The third field takes
// all the remaining text, so a fourth value makes the tier unreadable.
std::optional<ThrowerSpec> ThrowerSpec::parse(std::string_view text) {
    std::array<std::optional<std::string_view>, 3> fields;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t comma = i < 2 ? text.find(',') : std::string_view::npos;
        fields[i] = trim(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    const std::string_view d = *fields[0];
    float distance = 0.0f;
    const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), distance);
    // from_chars accepts "inf" and "nan", hence the finite test; the end test refuses trailing
    // text such as "12m".
    if (d.empty() || ec != std::errc{} || end != d.data() + d.size() || !std::isfinite(distance)) return std::nullopt;
    ThrowerSpec spec;
    spec.distance = distance;
    // Too large a number is cut, not refused: the AI keeps its low 16 bits, so 0x10011 becomes 17,
    // and the tier its low 32.
    if (fields[1])
        if (auto ai = integer(*fields[1])) spec.ai = std::uint16_t(std::uint64_t(*ai));
    if (fields[2])
        if (auto tier = integer(*fields[2])) spec.tier = std::int32_t(std::uint32_t(std::uint64_t(*tier)));
    return spec;
}

std::optional<ThrowerSpec> ThrowerSpec::from_env() {
    const char* v = std::getenv("WUX_THROWER");
    if (!v) return std::nullopt;
    return parse(v);
}

// Runs every tick but acts once for each hero entity, and only while there is exactly one.
void spawn_thrower(engine::World& world) {
    const std::vector<engine::Entity> heroes = world.query<const player::Player>().entities();
    if (heroes.size() != 1) return;
    auto* spec = world.get_resource_mut<ThrowerSpec>();
    auto* level = world.get_resource_mut<monsters::MonsterLevel>();
    if (!spec || !level) return;
    const engine::Entity hero = heroes[0];
    if (spec->made_for == hero) return;
    // Set before the spawn is tried, so a failed spawn is not repeated every tick. A new hero
    // entity gets a new thrower.
    spec->made_for = hero;
    const player::Player& p = *world.get<player::Player>(hero);
    const float a = p.mover.facing;
    const auto [s, c] = Det::dsin_cos(a);
    monsters::Vec3 at{p.mover.position[0] + s * spec->distance, p.mover.position[1],
                      p.mover.position[2] + c * spec->distance};
    if (const auto* ground = world.get_resource<world::LevelGround>(); ground && ground->collision) {
        // The floor is sought from 2 above the hero's height; where none is found the thrower
        // stays at that height.
        if (auto y = ground->collision->floor_height({at[0], at[1] + 2.0f, at[2]})) at[1] = *y;
    }
    monsters::SpawnRequest r;
    r.enemy = kThrowerEnemy;
    r.tier = spec->tier;
    r.position = at;
    // Half a turn from the hero's facing, so the thrower looks back at the hero.
    r.yaw = locomotion::wrap(a + kPi);
    r.throw_value = 1.0f;
    r.ai = std::int16_t(spec->ai);
    r.placed = true;
    const auto made = monsters::spawn_monster(*level, r, world.commands());
    engine::log::info("projectiles", "thrower (AI {:#x}, tier {}) at {}: {}", spec->ai, spec->tier, at,
                      made ? fmt::format("{}:{}", made->index, made->generation) : std::string("none"));
}

}  // namespace wux::projectiles
