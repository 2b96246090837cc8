// Heroes' shots: each hero's throw prepared once per level, and every
// released shot turned into one to five missiles (or a strike at the hand).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>

#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/detmath.hpp"
#include "formats/world/collision.hpp"
#include "game/audio/audio.hpp"
#include "game/cheats/cheats.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/models.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::projectiles {

namespace {

// Two stages meet in the HeroMissiles resource. At level setup every party member's record becomes
// a table entry of damage, speed, models and hand offsets, and the missile models of the level's
// monsters are cached in MissileModels. The launch step then reads queued shots, picks kind, look,
// aim and velocity from the shooter's entry and power bits, and sweeps a short segment at the hand
// for walls and targets before it spawns anything. Setup has to run first, because a shot whose
// slot has no entry is skipped. Monster models are looked up by enemy and kind, and a failed
// lookup is cached like a found one.
constexpr float kSixPi = 18.849556f;
// The 0x2000000 bit lies inside the mask that selects the super arrow's look, so it takes part in
// that test for bombs.
constexpr std::uint32_t kBombBits = 0x2000010;
// The special powers that swap in their own missiles.
constexpr std::uint32_t kBossElec = 0x8000;
// Tested after kBossElec for model and sound, so a hero holding both bits throws the electric one.
constexpr std::uint32_t kBossAcid = 0x4000;
constexpr std::uint32_t PHOENIX = 0x400;
// The weapon power kind of SpendPower.
constexpr std::int32_t kWeaponPower = 5;
// Any one of these bits is enough for the super shot's sound, which goes ahead of an amulet's.
constexpr std::uint32_t kSuperSoundBits = 0x580000;

// Per class index 0..15: the thrown weapon's word and its level digit for
// levels 1-29, 30-59, 60-79 and 80 on.
struct WeaponRow {
    std::string_view word;
    // A digit of 0 also changes where the model is sought: in the hero's variant folder as THROW0,
    // not in an SFX folder.
    std::array<int, 4> digits;
};
// The row order must match character::class_index. Rows eight apart share throw figures through
// missile_class but may differ in word, as AXE and MIN do.
constexpr std::array<WeaponRow, 16> kWeaponRows = {{
    {"AXE", {0, 0, 0, 0}},
    {"SWD", {0, 0, 0, 0}},
    {"STF", {1, 2, 3, 3}},
    {"BOW", {1, 2, 3, 3}},
    {"HAM", {0, 0, 0, 0}},
    {"MAC", {0, 0, 0, 0}},
    {"WND", {1, 2, 3, 3}},
    {"BOM", {1, 1, 2, 3}},
    {"MIN", {1, 1, 1, 1}},
    {"FAL", {1, 1, 1, 1}},
    {"STF", {1, 2, 3, 3}},
    {"BOW", {1, 2, 3, 3}},
    {"OGR", {1, 1, 1, 1}},
    {"UNI", {1, 1, 1, 1}},
    {"WND", {1, 2, 3, 3}},
    {"BOM", {1, 1, 2, 3}},
}};

// Level 0 counts as level 1. The BOM row at level 59 gives digit 1, and at level 60 digit 2.
int level_digit(const WeaponRow& row, std::uint32_t level) {
    const std::uint32_t l = std::max(level, 1u);
    return row.digits[l < 30 ? 0 : l < 60 ? 1 : l < 80 ? 2 : 3];
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// When ok comes back false the vector is returned unscaled, so callers must test ok before using
// the result as a direction.
Vec3 normalised(Vec3 v, bool& ok) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The comparison rejects zero and NaN lengths, isfinite an infinite one.
    ok = l > 0.0f && std::isfinite(l);
    if (!ok) return v;
    return {v[0] / l, v[1] / l, v[2] / l};
}

// Builds a found model; none when the tree is missing.
SharedModel build(const std::optional<character::CharacterData>& data, engine::World& world) {
    if (!data) return nullptr;
    return std::make_shared<const character::CharacterModel>(
        character::CharacterModel::build(*data, world.resource_mut<engine::Assets<engine::Mesh>>(),
                                         world.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
                                         world.resource_mut<engine::Assets<engine::Image>>()));
}

}  // namespace

// The model of a monster's missile: the level's folders of the enemy, then
// its own name; a null entry when none has it.
SharedModel monster_missile_model(engine::World& world, const install::GameInstall& install,
                                  const formats::LevelEnemies* enemies, std::int32_t enemy, MissileKind kind) {
    const auto name = formats::enemy::enemy_name(enemy);
    if (!name) return nullptr;
    const std::string stem = upper(*name);
    const std::string model = fmt::format("{}_{}", stem, missile_kind_name(kind));
    std::vector<std::string> folders;
    if (enemies && enemy >= 0) folders = enemies->folders(std::uint32_t(enemy));
    folders.push_back(stem);
    for (const std::string& f : folders) {
        // The first folder whose tree loads wins, so the level's own folders override the one
        // named after the enemy.
        if (auto data = load_atree(install, fmt::format("MONSTERS/{}", f), model)) return build(data, world);
    }
    engine::log::warn("projectiles", "no model {} for enemy {}", model, enemy);
    return nullptr;
}

// Indexed by missile_class, in the same order as kBaseClasses.
const std::array<ThrowFigures, 8> THROW_FIGURES = {{
    {0, 1.0f, 0.0f, {kSixPi, 0, 0}, 12.0f},
    {0, 1.0f, 0.0f, {kSixPi, 0, 0}, 8.0f},
    {0, 1.2f, 0.0f, {}, 8.0f},
    {0, 0.7f, 0.0f, {}, 8.0f},
    {0, 1.0f, 0.0f, {kSixPi, 0, 0}, 20.0f},
    {0, 1.0f, 0.0f, {kSixPi, 0, 0}, 8.0f},
    {0, 1.2f, 0.0f, {}, 8.0f},
    {0, 0.7f, 2.0f, {}, 8.0f},
}};
const std::array<std::string_view, 8> kBaseClasses = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES"};

// Folds class indices 8 to 15 onto the eight base classes: 11 becomes 3, which shares ARC's
// figures, sound and fallback folder.
std::uint64_t missile_class(std::uint64_t class_index) { return class_index % 8; }

// Returns damage, then speed. A power of 400 gives 0.4 * 15 + 5 = 11 damage and 0.4 * 40 + 20 = 36
// speed. Only speed is clamped, and its floor of 1 keeps lob from dividing by zero.
std::pair<float, float> hero_missile_power(float p) {
    const float k = p * 0.001f;
    return {k * 15.0f + 5.0f, std::min(std::max(k * 40.0f + 20.0f, 1.0f), 100.0f)};
}

// Maps the excess hold time to a distance of 15 to 35: 0 gives 15, 0.06 gives 27, and 0.1 or more
// gives 35.
float reach(float v) { return 15.0f + 200.0f * std::min(std::max(v, 0.0f), 0.1f); }

// Covering the horizontal distance h at speed s takes h / s, in which gravity g drops the missile
// g * h * h / (2 * s * s). Divided by h, that drop is the extra slope added here. The result has
// horizontal length 1, so multiplying it by s gives the launch velocity.
Vec3 lob(Vec3 t, float g, float s) {
    const float h = std::sqrt(t[0] * t[0] + t[2] * t[2]);
    // A target almost straight above or below has no usable horizontal direction; its offset is
    // then kept unscaled instead of dividing by nearly zero.
    const float i = h <= 0.001f ? 1.0f : 1.0f / h;
    return {t[0] * i, t[1] * i + g * h / (2.0f * s * s), t[2] * i};
}

bool wall(const formats::LevelCollision* collision, Vec3 from, Vec3 to, float radius) {
    // A level without collision data blocks no throw.
    if (!collision) return false;
    const formats::Query q{-2.0f, 2.0f, radius, kMissileSurfaces, 0, 0};
    return collision->cast({from[0], from[1], from[2]}, {to[0], to[1], to[2]}, q).has_value();
}

// Turns the shot's aim vector into a unit direction, or none when no usable one results. A zero
// aim vector ends as none: it gives either a zero vector or one pointing straight up.
std::optional<Vec3> hero_aim(float yaw, Vec3 d, bool aimed, float lift) {
    const float s = Det::dsin(yaw);
    const float c = Det::dcos(yaw);
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    Vec3 v;
    // 0.866 is the cosine of 30 degrees: an aim further than that from the facing is ignored and
    // the throw goes straight ahead. Facing +z, an aim of (1, 0, 1) is 45 degrees off and dropped,
    // while (1, 0, 2) is about 27 degrees off and kept.
    if (h * 0.866f > s * d[0] + c * d[2]) {
        v = {s, lift, c};
    } else if (aimed) {
        float y = d[1] > 0.0f ? d[1] * 1.2f : d[1];
        // A nearly level aim is averaged with the lift: y = 0 with lift 0.2 becomes 0.1.
        if (lift > std::fabs(y)) y = (y + lift) * 0.5f;
        v = {d[0], y, d[2]};
    } else {
        // sqrt(1 - 0.2^2) is the hammer throwers' 0.9797959
        const float k = std::sqrt(std::max(1.0f - lift * lift, 0.0f));
        v = {d[0] * k, lift, d[2] * k};
    }
    // Downward aims are flattened to half their drop before normalising.
    if (v[1] < 0.0f) v[1] *= 0.5f;
    bool ok;
    const Vec3 u = normalised(v, ok);
    // Here 0.866 is the sine of 60 degrees, the steepest upward throw accepted. On none, the
    // launch falls back to a level throw along the facing.
    if (!ok || u[1] > 0.866f) return std::nullopt;
    return u;
}

// Keeps the heading of the view and limits its slope to between -1 and 1.2, that is 45 degrees
// down to about 50 degrees up, before the lift is added. With no horizontal part the heading is
// +z.
Vec3 gaze_aim(Vec3 aim, float lift) {
    const float h = std::sqrt(aim[0] * aim[0] + aim[2] * aim[2]);
    float ax = 0.0f, az = 1.0f;
    if (h > 0.0f && std::isfinite(h)) {
        ax = aim[0] / h;
        az = aim[2] / h;
    }
    // Keeps the slope finite for a vertical gaze: (0, 1, 0) gives 1000, which the clamp below
    // brings to 1.2.
    const float n = std::max(h, 0.001f);
    const float y = std::min(std::max(aim[1] / n, -1.0f), 1.2f) + lift;
    bool ok;
    const Vec3 d = normalised({ax, y, az}, ok);
    return ok ? d : Vec3{ax, 0.0f, az};
}

// The pairs are cosine and sine of 0, 15, -15, 30 and -30 degrees. Their order matters, since the
// smaller spreads are prefixes of the table. The table is static, so the returned span stays
// valid.
std::span<const std::pair<float, float>> spread_count(std::uint32_t w) {
    static constexpr std::array<std::pair<float, float>, 5> kSpread = {
        {{1.0f, 0.0f}, {0.966f, 0.259f}, {0.966f, -0.259f}, {0.866f, 0.5f}, {0.866f, -0.5f}}};
    // Tested first, so five missiles win when both spread bits are set.
    if (w & kSpread5) return {kSpread.data(), 5};
    if (w & kSpread3) return {kSpread.data(), 3};
    return {kSpread.data(), 1};
}

// ---------------------------------------------------------------- the level's throws

namespace {

// A throw's sound: a boss gargoyle's spit, the super shot, an amulet's, or
// the class's own.
constexpr std::string_view kBossElecThrow = "S_QUILLMAR1", kBossAcidThrow = "S_QUILLMAR2", kSuperThrow = "S_SUPERSHOT";
constexpr std::array<std::string_view, 4> kAmuletThrows = {"S_AMULETFIRE", "S_AMULETLIGHTNI", "S_AMULETLIGHT",
                                                           "S_AMULETACID"};
std::string class_throw(std::uint64_t mc) { return fmt::format("S_{}THROW", kBaseClasses[mc]); }

// Every sound a hero of this missile class can throw with, for the level's load.
void name_throw_sounds(std::uint64_t mc, std::vector<std::string>& names) {
    auto add = [&](std::string name) {
        // Heroes of one class and the shared sounds would otherwise be listed several times.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    // Named for every hero whatever they hold now, because the bits that choose among these sounds
    // are read only at the throw.
    for (const std::string_view name : {kBossElecThrow, kBossAcidThrow, kSuperThrow}) add(std::string(name));
    for (const std::string_view name : kAmuletThrows) add(std::string(name));
    add(class_throw(mc));
}

// Gives none only for a class code that is malformed or unknown. A missing model or missing stats
// still leaves a usable throw with fallback values.
std::optional<HeroMissile> hero_missile(engine::World& world, const install::GameInstall& install,
                                        const party::Member& m) {
    // The code becomes part of folder names below, so it is checked before any path is built.
    if (!player_state::plain_name(m.class_)) {
        engine::log::warn("projectiles", "class code {:?} is not a plain name: no throw", m.class_);
        return std::nullopt;
    }
    const auto index = character::class_index(m.class_);
    if (!index) return std::nullopt;
    const std::string code = upper(m.class_);
    HeroMissile h;
    h.class_ = *index;
    const std::uint64_t mc = missile_class(*index);
    const auto stats = player_state::class_stats(&install, code);
    const player_state::PlayerState& r = m.record;
    float power;
    if (r.olbrey) {
        power = 999.0f;
    } else if (!stats) {
        power = 400.0f;
    } else {
        // Base classes 2 and 6, WIZ and SOR, throw with magic; the others throw with strength.
        const bool magic = mc == 2 || mc == 6;
        const float start = magic ? stats->stats_b[2] : stats->stats_a[0];
        const float cap = magic ? stats->stats_b[3] : stats->stats_a[1];
        const float bonus = magic ? r.bought.magic : r.bought.strength;
        const float level = float(std::max(r.level, 1u) - 1);
        // The class cap applies before the bought bonus, so bought points can pass it, up to 999.
        // With start 300, level 10, cap 340 and bonus 50, 345 is cut to 340 and ends at 390: 10.85
        // damage and 35.6 speed.
        power = std::min(std::min(start + 5.0f * level, cap) + bonus, 999.0f);
    }
    std::tie(h.damage, h.speed) = hero_missile_power(power);

    if (*index < kWeaponRows.size()) {
        const WeaponRow& row = kWeaponRows[*index];
        const int d = level_digit(row, r.level);
        // A bad variant costs only the weapon model; damage, speed and the special missiles are
        // still set up.
        if (!player_state::plain_name(m.variant)) {
            engine::log::warn("projectiles", "variant {:?} is not a plain name: no thrown-weapon model", m.variant);
        } else {
            const std::string colour = upper(m.variant.substr(0, 3));
            const std::string a = fmt::format("PLAYERS/{}/{}", code, cheats::model_folder(m.variant));
            const std::string b = fmt::format("PLAYERS/{}/SFX{}", code, colour);
            const std::string c = fmt::format("PLAYERS/{}/SFX{}", kBaseClasses[mc], colour);
            std::optional<character::CharacterData> found;
            if (d == 0) {
                found = load_atree(install, a, fmt::format("{}_THROW0", row.word));
            } else {
                const std::string name = fmt::format("{}_THROW{}", row.word, d);
                found = load_atree(install, b, name);
                if (!found) found = load_atree(install, c, name);
            }
            // Last resort for both branches: the THROW1 model in the hero's variant folder.
            if (!found) found = load_atree(install, a, fmt::format("{}_THROW1", row.word));
            if (!found) engine::log::warn("projectiles", "no thrown-weapon model for {} ({}, {})", code, row.word, d);
            h.weapon = build(found, world);
        }
    }
    // Paired with the names below by position, so both arrays must keep the same order.
    SharedModel* specials[] = {&h.phoenix_fball, &h.superarrow, &h.bossg_elec, &h.bossg_acid};
    const std::string_view names[] = {"PHOENIX_FBALL", "SUPERARROW", "BOSSG_ELEC", "BOSSG_ACID"};
    // A copy without them says so once a run, not for every hero of every level.
    static std::atomic<bool> told[4] = {false, false, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        *specials[i] = build(load_atree(install, "WEAPONS", names[i]), world);
        if (!*specials[i] && !told[i].exchange(true)) engine::log::warn("projectiles", "no {} in WEAPONS", names[i]);
    }
    engine::log::info("projectiles", "{} throws: {:.1f} damage at {:.1f} units/s", code, h.damage, h.speed);
    h.figures = THROW_FIGURES[mc];
    if (stats) {
        h.weapon_offset = stats->extra;
        h.bomb_offset = stats->tail;
    }
    return h;
}

}  // namespace

void setup_level(engine::World& world) {
    // Cached models depend on the level's enemy folders, and null entries are cached too, so both
    // must go before a new level fills the table.
    world.init_resource<MissileModels>().models.clear();
    world.init_resource<PlayerGuard>().until.clear();
    const auto* game = world.get_resource<level::LoadedGame>();
    const auto* party = world.get_resource<party::Party>();
    HeroMissiles missiles;
    if (game && party) {
        for (std::size_t slot = 0; slot < missiles.slots.size(); ++slot) {
            if (const party::Member* m = party->get(slot))
                missiles.slots[slot] = hero_missile(world, game->install, *m);
        }
        // And every sound their throws can make.
        if (auto* load = world.get_resource_mut<audio::SoundsToLoad>())
            for (const auto& h : missiles.slots)
                if (h) name_throw_sounds(missile_class(h->class_), load->names);
        // The level's monsters' missiles now, so that no throw loads a model mid-tick.
        if (const auto* level = world.get_resource<monsters::MonsterLevel>()) {
            // Only adjacent repeats are dropped. A repeat further apart would just load the same
            // models into the same keys again.
            std::vector<std::int32_t> enemies;
            for (const auto& [pair, model] : level->models)
                if (model && (enemies.empty() || enemies.back() != pair.first)) enemies.push_back(pair.first);
            auto& models = world.resource_mut<MissileModels>().models;
            for (std::int32_t enemy : enemies)
                for (MissileKind kind : {MissileKind::Arrow, MissileKind::Bomb, MissileKind::Fireball})
                    if (monster_missile(enemy, kind))
                        models[{enemy, kind}] =
                            monster_missile_model(world, game->install, &level->enemies, enemy, kind);
        }
    }
    // Inserted even without a game or party, so the previous level's throws are replaced by empty
    // slots.
    world.commands().insert_resource(std::move(missiles));
}

SharedModel missile_model_for(engine::World& world, std::int32_t enemy, MissileKind kind) {
    auto& models = world.init_resource<MissileModels>().models;
    // A cached null is returned as it is, so a missing model is searched for and warned about
    // once, not at every throw.
    if (auto it = models.find({enemy, kind}); it != models.end()) return it->second;
    const auto* game = world.get_resource<level::LoadedGame>();
    const auto* level = world.get_resource<monsters::MonsterLevel>();
    SharedModel m =
        game ? monster_missile_model(world, game->install, level ? &level->enemies : nullptr, enemy, kind) : nullptr;
    // The resource is fetched anew because building a model works on the world in between.
    world.resource_mut<MissileModels>().models[{enemy, kind}] = m;
    return m;
}

// ---------------------------------------------------------------- launching

void LaunchHero::operator()(engine::World& world) {
    // The shots are copied out before the loop, which writes messages and changes resources in the
    // same world.
    pending.clear();
    for (const HeroShot& s : shots.read(world)) pending.push_back(s);
    if (pending.empty()) return;
    const auto* missiles = world.get_resource<HeroMissiles>();
    if (!missiles) return;
    const auto* party = world.get_resource<party::Party>();
    const auto* level = world.get_resource<monsters::MonsterLevel>();
    const auto* ground = world.get_resource<world::LevelGround>();
    const formats::LevelCollision* collision = ground && ground->collision ? ground->collision.get() : nullptr;
    const auto* items = world.get_resource<items::LevelItems>();
    // Filled once per run, so all shots of the run are tested against the same list.
    targets_into(world, targets);
    auto& commands = world.commands();
    for (const HeroShot& shot : pending) {
        const player::Player* hero = world.get<player::Player>(shot.hero);
        // The slot is checked before it indexes the table; a shooter that no longer exists is
        // skipped.
        if (!hero || hero->slot > 3 || !missiles->slots[hero->slot]) continue;
        const HeroMissile& M = *missiles->slots[hero->slot];
        const party::Member* member = party ? party->get(hero->slot) : nullptr;
        const bool top_level = member && member->record.level >= 99;
        const std::uint32_t w = hero->weapon_bits;
        const std::uint32_t s = hero->special_bits;
        const std::uint64_t mc = missile_class(M.class_);

        bool spent = false;
        // The power is charged ahead of the wall test, so a throw that a wall then stops has been
        // charged as well.
        if ((w & kPierce) && (shot.flags & 0x800)) {
            engine::write_if_registered(world, player_state::SpendPower{hero->slot, kWeaponPower, kPierce});
            spent = true;
        }
        enum class Throw { Fireball, Bomb, Weapon } kind;
        std::uint32_t extra = 0;
        float v = 0.0f, factor = 1.0f, size = 1.0f;
        // The flags are tested in order of priority: 0x6000 beats 0x1000, which beats 0x800. A
        // shot with none of them is a plain weapon throw.
        if (shot.flags & 0x6000) {
            kind = Throw::Fireball;
            v = 0.06f;
        } else if (shot.flags & 0x1000) {
            kind = Throw::Bomb;
            extra = kBombBits;
            v = 0.06f;
            factor = 2.0f;
            size = 1.8f;
        } else if ((shot.flags & 0x800) && spent) {
            kind = Throw::Fireball;
            extra = kPierce;
            // The piercing shot's damage factor is lower on a level with a boss enemy: 11 damage
            // becomes 16.5 there and 22 elsewhere.
            factor = level && level->tuning.boss_enemy >= 0 ? 1.5f : 2.0f;
        } else if (shot.flags & 0x800) {
            kind = Throw::Fireball;
        } else {
            kind = Throw::Weapon;
            // Holding for 0.27 or less gives the shortest reach of 15. At 0.33 it equals a bomb's
            // 27, and from 0.37 on it stays at 35.
            v = shot.hold_time - 0.27f;
        }
        // h describes this shot and goes with the hit and the missiles. w stays separate because
        // sound, bounce and spread follow the weapon's own bits.
        const std::uint32_t h = extra | w;

        // The look.
        SharedModel model;
        std::uint32_t k;
        float f;
        float burst = 0.0f, gravity = 0.0f;
        Vec3 spin{};
        if (s & kBossElec) {
            model = M.bossg_elec;
            k = 2;
            f = 2.0f;
        } else if (s & kBossAcid) {
            model = M.bossg_acid;
            k = 4;
            f = 2.0f;
        } else if ((h & 0x2100000) == kPierce) {
            model = M.superarrow;
            k = 0x20;
            f = 5.0f;
        } else {
            model = M.weapon;
            k = M.figures.kind_bits;
            f = M.figures.scale;
            burst = M.figures.burst;
            spin = M.figures.spin;
            gravity = M.figures.gravity;
        }
        Vec3 offset{};
        if (s & PHOENIX) {
            // The phoenix replaces the hand offset in every case, but its model gives way to a
            // boss power's. Scale, spin and gravity stay as chosen above.
            offset = {0.0f, -0.5f, -1.25f};
            if (!(s & (kBossElec | kBossAcid))) model = M.phoenix_fball;
        } else if (kind == Throw::Weapon) {
            offset = M.weapon_offset;
        } else if (kind == Throw::Bomb) {
            offset = M.bomb_offset;
        }

        // The throw sound, before anything can drop the shot.
        if (s & (kBossElec | kBossAcid)) {
            engine::write_if_registered(
                world, audio::PlaySoundAt{std::string((s & kBossElec) ? kBossElecThrow : kBossAcidThrow),
                                          Vec3{shot.from[0], shot.from[1] + 4.4f, shot.from[2]}, false, 224});
        } else {
            // The low four bits are read as a number from 1 to 4. Zero or a larger number falls
            // through to the class's own sound.
            const std::uint32_t amulet = w & 0xF;
            std::string sound;
            if (w & kSuperSoundBits)
                sound = kSuperThrow;
            else if (amulet >= 1 && amulet <= kAmuletThrows.size())
                sound = kAmuletThrows[amulet - 1];
            else
                sound = class_throw(mc);
            engine::write_if_registered(world, audio::PlaySoundAt{std::move(sound), shot.from, true, 127});
        }

        // The aim.
        const auto [fs, fc] = Det::dsin_cos(shot.facing);
        const float lift = mc == 4 ? 0.2f : 0.0f;
        Vec3 D;
        if (shot.first_person) {
            D = gaze_aim(shot.aim, lift);
        } else {
            std::optional<Vec3> aimed;
            // A piercing shot ignores the aim vector and follows the facing, unless the shot is in
            // first person.
            if (h & kPierce) {
                bool ok;
                const Vec3 u = normalised({fs, lift, fc}, ok);
                if (ok && u[1] <= 0.866f) aimed = u;
            } else {
                aimed = hero_aim(shot.facing, shot.aim, shot.locked, lift);
            }
            D = aimed ? *aimed : Vec3{fs, 0.0f, fc};
        }

        // Where it leaves the hand, and how fast.
        const Vec3 turned{offset[0] * fc + offset[2] * fs, offset[1], -offset[0] * fs + offset[2] * fc};
        const Vec3 base{shot.from[0] + turned[0], shot.from[1] + 2.5f + turned[1], shot.from[2] + turned[2]};
        Vec3 start{base[0] + 2.0f * D[0], base[1] + 2.0f * D[1], base[2] + 2.0f * D[2]};
        // The sweep runs from 3 behind the hand to 2 in front of it, which catches walls and
        // targets that a missile starting at the front point would already have passed.
        const Vec3 back{base[0] - 3.0f * D[0], base[1] - 3.0f * D[1], base[2] - 3.0f * D[2]};
        const float S = M.speed;
        Vec3 V;
        if (h & kPierce) {
            V = {S * D[0], S * D[1], S * D[2]};
        } else {
            const float r = reach(v);
            // The throw is aimed at a point r ahead of the hand and half a unit lower, with lob
            // making up for gravity on the way.
            const Vec3 l = lob({r * D[0], r * D[1] - 0.5f, r * D[2]}, gravity, S);
            V = {S * l[0], S * l[1], S * l[2]};
        }
        const float damage = M.damage * factor;
        // From here on size is the radius of the sweeps and of the missile: a super arrow gets 1.0
        // * 5.0 = 5.
        size *= f;

        if (wall(collision, back, start, size)) {
            if (w & kBounce) {
                // A bouncing missile starts behind the hand instead, so that it meets the wall in
                // flight.
                start = back;
            } else {
                engine::log::debug("projectiles", "throw blocked by a wall at release");
                continue;
            }
        }

        // What is right at the hand is struck at once.
        const auto target = item_hit(targets, back, start, size);
        const auto potion = items ? nearest_potion(*items, back, start, size) : std::nullopt;
        bool struck = false;
        // Whichever lies nearer along the sweep is struck, and a tie goes to the target.
        if (potion && (!target || std::get<0>(*target) > potion->first)) {
            engine::write_if_registered(world, effects::StrikePotion{potion->second, shot.hero});
            struck = true;
        } else if (target) {
            const auto [t, entity, tkind] = *target;
            // t runs from back to start, so t = 0.6 is exactly the hand position, 3 of the 5 units
            // along.
            const Vec3 at{back[0] * (1.0f - t) + start[0] * t, back[1] * (1.0f - t) + start[1] * t,
                          back[2] * (1.0f - t) + start[2] * t};
            engine::write_if_registered(world, combat::Hit{entity, shot.hero, damage, h, {}, at, tkind, true});
            world.resource_mut<MissileCounts>().hits += 1;
            struck = true;
        }
        // A strike at the hand uses up an ordinary shot; a piercing one still launches its
        // missiles.
        if (struck && !(h & kPierce)) continue;

        engine::log::info("projectiles", "hero throws: {:.1f} damage, {:.1f} units/s, from {} along {}", damage,
                          std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]), start, V);
        const MissileValues values{k | h, damage, S, size, burst, spin, gravity};
        // Drawn scale follows the damage factor but never shrinks below 1: a level 99 hero's bomb
        // gets 2.0 * 1.2 = 2.4.
        const float scale = std::max(factor, 1.0f) * (top_level ? 1.2f : 1.0f);
        const bool short_lived = (w & (kSpread3 | kSpread5)) != 0;
        for (const auto& [c, sn] : spread_count(w)) {
            // Rotates the velocity about the vertical axis and keeps its climb. (0, 0, 36) with
            // the 15 degree pair becomes about (9.3, 0, 34.8). Each missile carries the full
            // damage; it is not shared out.
            const Vec3 v2{c * V[0] + sn * V[2], V[1], c * V[2] - sn * V[0]};
            const engine::Entity e =
                spawn_projectile(commands, model, Shooter::hero(shot.hero), start, v2, values, 0, size, damage, scale);
            // Queued after the spawn command, so the missile exists by the time its life is
            // shortened.
            if (short_lived)
                commands.add([e](engine::World& w2) {
                    if (auto* p = w2.get_mut<Projectile>(e)) p->life = 2.0f;
                });
        }
    }
}

}  // namespace wux::projectiles
