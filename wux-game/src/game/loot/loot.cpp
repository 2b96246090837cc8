// Boss loot: the spray, the pieces' flight, and their record in online play.
#include "game/loot/loot.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "formats/siphash.hpp"
#include "game/effects/effects.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::loot {

namespace {

// Rotates about the vertical and leaves y alone: a quarter turn takes (1, 0, 0) to (0, 0, 1).
Vec3 turned(const Vec3& v, float angle) {
    const auto [s, c] = Det::dsin_cos(angle);
    return {v[0] * c - v[2] * s, v[1], v[0] * s + v[2] * c};
}

// Gives 0.75 to 0.85 from the low 15 bits. Each call advances the state, so the number and order
// of calls must be the same on every machine of a session.
float random_factor(std::uint32_t& state) {
    const std::uint32_t r = xorshift(state);
    return 0.75f + 0.1f * float(r & 0x7fffu) / 32767.0f;
}

bool finite(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Counts at least one, so a world without players still yields one hero's share.
std::uint32_t hero_count(engine::World& world) {
    std::uint32_t n = 0;
    world.query<const player::Player>().each([&](engine::Entity, const player::Player&) { ++n; });
    return std::max<std::uint32_t>(n, 1);
}

}  // namespace

// The product wraps at 32 bits. Bit 0 keeps the result from being zero, a state xorshift could
// never leave; seed 0 gives 12345.
std::uint32_t next_seed(std::uint32_t seed) { return (seed * 1103515245u + 12345u) | 1u; }

std::uint32_t xorshift(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The number goes in the masked bits and the boss-loot mark in the others, which is what
// LootSave::refusal checks.
std::uint64_t loot_placement(std::uint64_t k) { return (k & items::kNumberMask) | items::kBossLoot; }

std::vector<Toss> tosses(const BossLoot& loot, std::uint32_t heroes, std::uint32_t& state) {
    std::vector<Toss> out;
    if (loot.boss_enemy == kFinalBoss) {
        for (std::size_t i = 0; i < kArmour.size(); ++i) {
            // The four pieces lie half a spread apart and centred on the throw: with a spread of 1
            // the angles are -0.75, -0.25, 0.25 and 0.75.
            const float a = float(i) * (loot.spread / 2.0f) - 0.75f * loot.spread;
            out.push_back({std::nullopt, std::string(kArmour[i]), turned(loot.velocity, a)});
        }
        return out;
    }
    if (loot.realm >= kCoinsPerHero.size()) return out;
    const std::uint32_t h = std::max<std::uint32_t>(heroes, 1);
    for (std::size_t kind = 0; kind < kCoins.size(); ++kind) {
        const std::uint32_t n = kCoinsPerHero[loot.realm][kind] * h;
        if (n == 0) continue;
        // Coins of one kind share the whole arc of twice the spread, each in the middle of its
        // slot. In realm 1 two heroes get 4 bronze coins; with a spread of 1 the slots are 0.5
        // wide and the angles -0.75, -0.25, 0.25 and 0.75.
        const float s = 2.0f * loot.spread / float(n);
        const bool gold = kind == 2;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float a = float(i) * s + s / 2.0f - loot.spread;
            Vec3 v = loot.velocity;
            if (gold) {
                // Three draws per gold coin, one for each axis, make it slower and slightly off
                // its even angle. Bronze and silver draw nothing.
                for (float& c : v) c *= random_factor(state);
            }
            out.push_back({kCoins[kind].amount, std::string(kCoins[kind].name), turned(v, a)});
        }
    }
    return out;
}

void spray(const BossLoot& loot, items::LevelItems& items, const population::LevelPopulation& level,
           std::uint32_t heroes, Flung& flung, const population::ContentModels* models, engine::Commands& commands) {
    flung.seed = next_seed(flung.seed);
    // The draws work on a copy, so the stored seed depends on how many sprays there were and not
    // on how many coins were thrown.
    std::uint32_t state = flung.seed;
    const std::vector<Toss> list = tosses(loot, heroes, state);
    // Pieces still listed from earlier sprays count toward the limit, so a late spray may be cut
    // short.
    for (std::size_t k = 0; k < list.size() && flung.flung.size() < kMostFlung; ++k) {
        const Toss& toss = list[k];
        const auto& types = level.population.item_types;
        const auto type =
            std::find_if(types.begin(), types.end(), [&](const formats::ItemType& t) { return t.name == toss.name; });
        if (type == types.end()) {
            engine::log::warn("loot", "no item type {} for the boss's loot", toss.name);
            continue;
        }
        // The number comes from the place in the toss list, so a skipped toss leaves a gap and the
        // later pieces keep theirs.
        const std::uint64_t placement = loot_placement(k);
        const auto [added, number] = items.release_as(placement, *type, loot.at, items::zero_rotation(),
                                                      toss.amount.has_value(), toss.amount.value_or(0), kLootDelay);
        if (!added) continue;
        if (models) {
            models->spawn(toss.name, engine::Transform::from_translation({loot.at[0], loot.at[1], loot.at[2]}),
                          std::size_t(number), commands);
        }
        engine::log::debug("loot", "the boss throws {} at ({}, {}, {})", toss.name, toss.velocity[0], toss.velocity[1],
                           toss.velocity[2]);
        // The piece is tracked under the number release_as returned, since fly_loot looks the item
        // up by it.
        flung.flung.push_back({number, loot.at, toss.velocity, false});
    }
    engine::log::info("loot", "the boss throws its loot: {} items", flung.flung.size());
}

// Moves the piece with its old velocity first, then updates the velocity for the next step. The
// floor is asked for only when the piece is not rising, so a fresh bounce is not caught again on
// its way up.
void fly(Vec3& position, Vec3& velocity, items::Call<std::optional<float>(const Vec3&)> floor, float dt) {
    for (int c = 0; c < 3; ++c) position[c] += velocity[c] * dt;
    float d = kAirDrag * dt;
    bool landed = false;
    if (velocity[1] <= 0.0f) {
        if (const auto f = floor(position)) {
            const float rest = *f + kRestAbove;
            // This also holds for a piece that has sunk well below its rest height, which is
            // lifted back up to it.
            if (position[1] - rest < kLandBelow) {
                // A fall at 10 comes back up at 4; a fall at 0.2 would return at 0.08, which is
                // under kStillBounce and becomes 0. Gravity is skipped on a landing step, so a
                // still piece stays put.
                velocity[1] *= kBounce;
                if (velocity[1] < kStillBounce) velocity[1] = 0.0f;
                position[1] = rest;
                d = kFloorDrag * dt;
                landed = true;
            }
        }
    }
    if (!landed) velocity[1] -= kGravity * dt;
    // d serves both as the share of speed lost and as the speed at which the piece stops. On the
    // floor with dt 0.05 it is 0.2: a speed of 10 drops to 8, and 0.2 becomes exactly 0, which
    // fly_loot tests for.
    for (int c : {0, 2}) velocity[c] = std::abs(velocity[c]) <= d ? 0.0f : velocity[c] - velocity[c] * d;
}

void SprayLoot::operator()(engine::World& world) {
    Flung& flung = world.resource_mut<Flung>();
    if (!new_games.read(world).empty()) flung.seed = 0;
    auto* items = world.get_resource_mut<items::LevelItems>();
    const auto* level = world.get_resource<population::LevelPopulation>();
    if (!items || !level) {
        // Reading the requests uses them up, so they do not spray later once a level exists.
        for (const BossLoot& l : requests.read(world)) (void)l;
        return;
    }
    std::vector<BossLoot> asked;
    for (const BossLoot& l : requests.read(world)) asked.push_back(l);
    if (asked.empty()) return;
    const std::uint32_t heroes = hero_count(world);
    const auto* models = world.get_resource<population::ContentModels>();
    for (const BossLoot& l : asked) {
        engine::write_if_registered(world, effects::SweepItems{l.at, kSweepDamage, kSweepReach, kSweepSeconds});
        spray(l, *items, *level, heroes, flung, models, world.commands());
    }
}

void fly_loot(engine::World& world) {
    Flung& flung = world.resource_mut<Flung>();
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!items) {
        flung.flung.clear();
        return;
    }
    // Pieces that were taken or removed leave the list before anything moves, so the loop below
    // cannot pull a taken item back to its flight path.
    std::erase_if(flung.flung, [&](const FlungItem& f) {
        const items::Item* item = items->find(f.placement);
        return !item || !item->free();
    });
    if (flung.flung.empty()) return;
    const float dt = world.resource<engine::FixedTime>().timestep_secs();
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto floor = [&](const Vec3& p) -> std::optional<float> {
        // Without collision there is no floor to land on, and pieces simply keep falling.
        if (!ground || !ground->collision) return std::nullopt;
        return ground->collision->floor_height(formats::Vec3(p[0], p[1], p[2]));
    };
    for (FlungItem& f : flung.flung) {
        fly(f.position, f.velocity, floor, dt);
        // The flag makes the log line appear once; the piece stays listed and is still stepped
        // until it is taken.
        if (!f.landed && f.velocity[0] == 0.0f && f.velocity[2] == 0.0f) {
            f.landed = true;
            engine::log::debug("loot", "thrown item {} comes to rest at ({}, {}, {})", f.placement, f.position[0],
                               f.position[1], f.position[2]);
        }
        // The item's own position is updated even when it has no model to move.
        if (const auto model = items->place(f.placement, f.position)) {
            if (auto* t = world.get_mut<engine::Transform>(*model))
                t->translation = {f.position[0], f.position[1], f.position[2]};
        }
    }
}

// The seed is kept, so the sprays of the next level continue the same sequence.
void forget_flung(engine::World& world) {
    if (auto* f = world.get_resource_mut<Flung>()) f->flung.clear();
}

// ---------------------------------------------------------------- co-op sync

std::optional<std::string> LootSave::refusal() const {
    if (flung.size() > kMostFlung) return fmt::format("lists {} pieces", flung.size());
    std::set<std::uint64_t> seen;
    for (const auto& [placement, position, velocity, landed] : flung) {
        // The bits outside the number must equal the boss-loot mark exactly; one extra bit is
        // enough to refuse the record.
        if ((placement & ~items::kNumberMask) != items::kBossLoot)
            return fmt::format("lists {:#x}, not a piece of loot", placement);
        if (!seen.insert(placement).second) return fmt::format("lists {:#x} twice", placement);
        if (!finite(position) || !finite(velocity)) return fmt::format("moves {:#x} to no place", placement);
    }
    return std::nullopt;
}

// Entries are matched by placement alone, and for a shared one this record's flight data wins.
// With 30 pieces here and 4 new ones in the other record, the first 2 are added and the rest left
// out. The result is true even when nothing was new.
bool LootSave::keep_progress(const LootSave& other) {
    if (other.flung.size() > kMostFlung) {
        engine::log::warn("loot", "sync point: a machine reports {} pieces of loot in flight; left out of the merge",
                          other.flung.size());
        return false;
    }
    // Every machine would refuse a snapshot that took it in.
    if (const auto why = other.refusal()) {
        engine::log::warn("loot", "sync point: a machine's loot record {}; left out of the merge", *why);
        return false;
    }
    std::set<std::uint64_t> have;
    for (const auto& entry : flung) have.insert(std::get<0>(entry));
    bool added = false;
    for (const auto& entry : other.flung) {
        // Never more in flight than a record may hold: every machine would refuse it.
        if (flung.size() >= kMostFlung) break;
        if (!have.insert(std::get<0>(entry)).second) continue;
        flung.push_back(entry);
        added = true;
    }
    // The seed follows the pieces: a record that adds none leaves this one's seed alone.
    if (added) seed = other.seed;
    return true;
}

std::optional<LootSave> save_synced(engine::World& world) {
    const auto* f = world.get_resource<Flung>();
    if (!f) return std::nullopt;
    LootSave s;
    for (const FlungItem& i : f->flung) s.flung.emplace_back(i.placement, i.position, i.velocity, i.landed);
    s.seed = f->seed;
    return s;
}

bool load_synced(engine::World& world, const LootSave& save) {
    auto* f = world.get_resource_mut<Flung>();
    if (!f) return false;
    // The whole record is checked before the list is cleared, so a refused one leaves the pieces
    // in flight untouched.
    if (const auto why = save.refusal()) {
        engine::log::warn("loot", "sync point: the loot record {}; left as it is", *why);
        return false;
    }
    f->flung.clear();
    for (const auto& [placement, position, velocity, landed] : save.flung)
        f->flung.push_back({placement, position, velocity, landed});
    f->seed = save.seed;
    return true;
}

// The hash depends on the order of the pieces as well as their values, so machines must hold them
// in the same order to agree. A missing resource gives 0.
std::uint64_t sync_hash(engine::World& world) {
    const auto* f = world.get_resource<Flung>();
    if (!f) return 0;
    SyncHasher h;
    h.write_len(f->flung.size());
    for (const FlungItem& i : f->flung) {
        h.write_u64(i.placement);
        for (float v : i.position) h.write_f32(v);
        for (float v : i.velocity) h.write_f32(v);
        h.write_bool(i.landed);
    }
    h.write_u32(f->seed);
    return h.finish();
}

void LootPlugin::build(engine::App& app) const {
    using namespace engine;
    app.add_message<BossLoot>();
    app.add_message<online::NewGame>();
    app.world().init_resource<Flung>();
    // The chain sprays before it flies, so a piece makes its first step in the tick it is thrown.
    // Coming after MonsterTick, it can answer a request written there in the same tick.
    app.add_systems(
        FixedUpdate,
        chain(system("loot::spray_loot", SprayLoot{}).reads<BossLoot, online::NewGame>().writes<effects::SweepItems>(),
              system<&fly_loot>())
            .after(monsters::MonsterTick));
    app.add_systems(Update, system<&forget_flung>().run_if(resource_changed<population::LevelPopulation>()));
}

}  // namespace wux::loot
