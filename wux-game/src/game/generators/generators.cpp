/*
 * Turns a level's placements into generators and placed monsters, then spawns monsters from both
 * while play runs. from_population filters the placements and fixes each one's enemy, tier, AI and
 * limits. The two ticks gather views, heroes and monsters into TickLists, check screen and hero
 * distance, claim a slot when the level is full, and pass a request to spawn_monster. The gathered
 * monster list is a snapshot, so each tick keeps its own running count and list of removed
 * monsters.
 */
#include "game/generators/generators.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/world/world.hpp"

namespace wux::generators {

namespace {

using detmath::kPi;
// Half the square root of two, which keeps the diagonal spawn directions at length 1.
constexpr float kDiagonal = 0.70710677f;
// A generator works while some hero is this near; a placed monster wakes at this.
constexpr float kGeneratorReach = 1000.0f;
constexpr float kPlacedReach = 50.0f;
// The generators' active ticks take this off their wait.
constexpr float kWaitPerTick = 2.0f;
constexpr float kPlacedFreeze = 30.0f;
constexpr float kDeathAwareness = 1000.0f;
// Used where an enemy family has no stats of its own, and by choose_ai for tiers without a special
// entry.
constexpr std::int16_t kDefaultAi = 7;

// Yaw offsets from the generator's heading. The order must match the cases of spawn_direction, as
// find_spot uses one index for both the place and the facing.
constexpr std::array<float, kSpawnDirections> kOffsets = {
    0.0f, kPi, -kPi / 2.0f, kPi / 2.0f, kPi / 4.0f, -kPi / 4.0f, 3.0f * kPi / 4.0f, -3.0f * kPi / 4.0f};

using monsters::Monster;

bool hero_within(std::span<const Vec3> heroes, Vec3 p, float reach) {
    return std::any_of(heroes.begin(), heroes.end(), [&](const Vec3& h) { return monsters::distance(h, p) <= reach; });
}

}  // namespace

// ---------------------------------------------------------------- tables

std::optional<Special> special_generators(std::uint32_t realm) {
    // The first number is the tier the monsters get; each pair is an enemy and its AI. Realm 5
    // thus makes enemies 16, 23, 14 and 13 at tier 2, all with AI 7.
    if (realm == 5) return Special{2, {{{16, 7}, {23, 7}, {14, 7}, {13, 7}}}};
    if (realm == 6) return Special{3, {{{2, 30}, {24, 30}, {20, 7}, {25, 7}}}};
    return std::nullopt;
}

float spawn_offset(std::size_t index) { return kOffsets[index % kSpawnDirections]; }

// Gives the x and z parts of a unit vector at heading h plus spawn_offset(index), written out from
// one sine and cosine. At heading 0, index 0 points along +z and index 3 (a quarter turn) along
// +x.
std::pair<float, float> spawn_direction(float h, std::size_t index) {
    const float s = Det::dsin(h), c = Det::dcos(h);
    switch (index % kSpawnDirections) {
        case 0: return {s, c};
        case 1: return {-s, -c};
        case 2: return {-c, s};
        case 3: return {c, -s};
        case 4: return {kDiagonal * (s + c), kDiagonal * (c - s)};
        case 5: return {kDiagonal * (s - c), kDiagonal * (c + s)};
        case 6: return {kDiagonal * (c - s), kDiagonal * (-s - c)};
        default: return {kDiagonal * (-s - c), kDiagonal * (s - c)};
    }
}

// Enemies listed here may leave a generator only straight ahead or 45 degrees to either side;
// find_spot skips the other five directions for them.
bool front_only(std::int32_t enemy) {
    static constexpr std::array<std::int32_t, 12> kFront = {1, 4, 5, 7, 8, 10, 11, 14, 15, 19, 24, 25};
    return std::find(kFront.begin(), kFront.end(), enemy) != kFront.end();
}

float item_radius(const formats::ItemType& type) {
    const float r = type.radius(), h = type.half_height();
    // A NaN on either side loses to the other value.
    const float larger = r != r ? h : (h != h ? r : std::max(r, h));
    // from_population multiplies this by 4 for the screen margin, so radius 3 and half height 5
    // give 2.5 here and a margin of 10.
    return larger * 0.5f;
}

// The angle whose sine and cosine are the x and z parts of the placement's forward axis, the same
// convention spawn_direction uses. An unrotated placement gives 0.
float forward_heading(const formats::Placement& placement) {
    const auto m =
        formats::population::rotation_matrix(placement.rotation.x, placement.rotation.y, placement.rotation.z);
    // The seventh and ninth of the nine values read row by row.
    return Det::datan2(m[0][2], m[2][2]);
}

// Picks the AI from the enemy number first. One group accepts only 2 or 4, two groups keep a
// nonzero AI and otherwise go by tier, a few enemies have a fixed AI, and the rest keep what they
// were given. The coin must be 0 or 1.
std::int16_t choose_ai(std::int32_t enemy, std::int32_t tier, std::int16_t ai, std::uint32_t coin) {
    auto by_tier = [&](bool tier3) -> std::int16_t {
        if (ai != 0) return ai;
        switch (tier) {
            // The two groups that go by tier differ only here: at tier 3 one gets 30, the other
            // the default 7.
            case 3: return tier3 ? 30 : kDefaultAi;
            case 4: return 23;
            case 5: return 17;
            case 6: return 18;
            default: return kDefaultAi;
        }
    };
    switch (enemy) {
        case 0:
        case 3:
        case 6:
        case 9:
        case 12:
        case 15:
        case 18:
        case 21:
        // Coin 0 gives AI 2 and coin 1 gives AI 4, unless the caller already asked for one of
        // these.
        case 22: return ai == 2 || ai == 4 ? ai : std::int16_t(2 + 2 * coin);
        case 2:
        case 7:
        case 14:
        case 17:
        case 24: return by_tier(true);
        case 1:
        case 4:
        case 5:
        case 8:
        case 10:
        case 11:
        case 13:
        case 16:
        case 19:
        case 20:
        case 25:
        case 32:
        case 33: return by_tier(false);
        case 27: return 31;
        case 29: return 19;
        case 30: return 3;
        case 31: return 27;
        default: return ai;
    }
}

std::vector<std::pair<std::int32_t, std::int32_t>> Generator::makes() const {
    // A blow sets the tier from the strength left, from 1 up to its highest
    // struck tier, so a struck generator goes on making monsters of a tier
    // the level has loaded.
    std::vector<std::int32_t> tiers{tier};
    // Both values must be above zero, which also rules out a division by zero. With tier 2, 10
    // points a tier and 25 left, the ceiling of 2.5 is 3, so tiers 2, 1 and 3 are listed if the
    // cap allows 3. The generator's own tier is not repeated.
    if (tier_hit_points > 0.0f && hit_points > 0.0f) {
        const auto top =
            saturating_cast<std::int32_t>(std::min(std::ceil(hit_points / tier_hit_points), float(kHighestStruckTier)));
        for (std::int32_t t = 1; t <= top; ++t)
            if (t != tier) tiers.push_back(t);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const std::int32_t t : tiers) {
        // A special generator can make each of its four enemies, so all of them are paired with
        // each tier.
        if (special) {
            for (const auto& [e, a] : *special) out.emplace_back(e, t);
        } else {
            out.emplace_back(enemy, t);
        }
    }
    return out;
}

// ---------------------------------------------------------------- from the population

FromPopulation from_population(const formats::Population& population, std::uint8_t players, std::uint32_t realm,
                               const formats::LevelCollision& collision, const formats::LevelEnemies& enemies,
                               const monsters::LevelTuning& tuning) {
    FromPopulation out;
    for (std::size_t index = 0; index < population.placements.size(); ++index) {
        const formats::Placement& placement = population.placements[index];
        const formats::ItemType* ty = population.resolved_type(placement);
        if (!ty) continue;
        const bool is_generator = ty->item_class.kind == formats::ItemClass::Generator;
        const auto special = is_generator ? special_generators(realm) : std::nullopt;
        const auto family = ty->enemy();
        // A special generator needs no enemy family of its own, since its enemies come from the
        // realm's table.
        if (!family && !special) continue;
        if (!placement.active_for(players)) continue;
        const formats::PlacementParams params = placement.params(ty->item_class.position());
        const auto* gen = std::get_if<formats::PlacementParams::Generator>(&params.value);
        const auto* info = std::get_if<formats::PlacementParams::EnemyInfo>(&params.value);

        std::int32_t enemy = 0;
        if (special) {
            // A negative number marks a special generator and is not a real enemy: realm 5 gives
            // -2, realm 6 gives -3. TickGenerators replaces it with an enemy from the pairs before
            // looking up stats.
            enemy = -special->tier;
        } else {
            // A negative tier asks for no higher variant, as 0 does.
            const std::uint32_t variant = info ? std::uint32_t(std::max<std::int32_t>(info->tier(), 0)) : 0;
            enemy = std::int32_t(enemies.substitute(*family, variant));
            // The number must be in range and its enemy present in this level, or the placement is
            // dropped. From 29 up, only kDeath gets past the next check.
            if (enemy < 0 || enemy >= 34 || !enemies.has(std::uint32_t(enemy))) continue;
            if (!formats::enemy::enemy_stats(enemy) || (enemy >= 29 && enemy != formats::enemy::kDeath)) continue;
        }

        Vec3 position{placement.position.x, placement.position.y, placement.position.z};
        if (!ty->keeps_height()) {
            // Lifted 0.1 above the floor. Where no floor is found the placement keeps its own
            // height.
            if (auto floor = collision.floor_height(placement.position)) position[1] = *floor + 0.1f;
        }
        const float heading = forward_heading(placement);
        const auto family_stats = family ? formats::enemy::enemy_stats(std::int32_t(*family)) : std::nullopt;
        const std::int16_t default_ai = family_stats ? family_stats->ai : kDefaultAi;
        const float margin = 4.0f * item_radius(*ty);

        if (gen) {
            const std::int32_t tier = gen->tier() < 2 ? 1 : gen->tier();
            const auto [count_default, wait_default] = formats::enemy::generator_defaults(std::uint16_t(tier));
            // A count or wait of 0 in the placement means the default for the tier.
            const std::int32_t hits = gen->count() != 0 ? gen->count() : std::int32_t(count_default);
            const std::int32_t waits = gen->wait() != 0 ? gen->wait() : std::int32_t(wait_default);
            Generator g;
            g.placement = index;
            g.enemy = enemy;
            g.ai = gen->ai() >= 0 ? gen->ai() : default_ai;
            // Saturates to a byte, so 200 scaled by 1.5 is stored as 255 rather than wrapping
            // round to 44.
            g.max = saturating_cast<std::uint8_t>(float(hits) * tuning.generator_max);
            g.rate = saturating_cast<std::uint8_t>(float(waits) * tuning.generator_rate);
            g.tier_hit_points = float(ty->hit_points()) * tuning.generator_hit_points;
            // Strength follows the placement's own tier even for a special generator, whose
            // monsters take the table's tier. With placement tier 3, 20 points and a tuning of 1
            // it starts at 60, though in realm 5 its tier is 2.
            g.hit_points = float(tier * ty->hit_points()) * tuning.generator_hit_points;
            g.tier = special ? special->tier : tier;
            if (special) g.special = special->pairs;
            g.radius = ty->radius();
            g.margin = margin;
            g.armour = ty->armour();
            // The lowest flag bit lets a generator go on working while it is off the screen.
            g.off_screen = (placement.flags & 1) != 0;
            g.position = position;
            g.heading = heading;
            out.generators.push_back(g);
        } else if (info) {
            PlacedMonster p;
            p.placement = index;
            p.enemy = enemy;
            // For kDeath the fourth parameter decides the tier: 0 gives 1, anything else 2.
            p.tier = enemy == formats::enemy::kDeath ? (info->fourth() == 0 ? 1 : 2) : std::int32_t(info->tier());
            p.awareness = info->awareness();
            p.position = position;
            p.heading = heading;
            p.margin = margin;
            const std::int16_t fourth = info->fourth();
            // 1 turns throwing to 0, zero or less means the full rate of 1, and larger values
            // count in tenths, so 5 gives 0.5.
            p.throw_rate = fourth == 1 ? 0.0f : (fourth <= 0 ? 1.0f : float(fourth) * 0.1f);
            p.ai = info->ai() >= 0 ? info->ai() : default_ai;
            out.placed.push_back(p);
        }
    }
    return out;
}

// ---------------------------------------------------------------- slots and spots

Claim claim_slot(std::uint64_t slots, std::span<const Slotted> list, std::int32_t allow) {
    // Below the limit nothing has to go. Otherwise the monster with the highest score is the
    // candidate, and allow decides whether it may be taken.
    if (list.size() < slots) return {Claim::Kind::Room, {}};
    const Slotted* best = nullptr;
    float best_score = 0.0f;
    for (const Slotted& s : list) {
        const Monster& m = *s.monster;
        if (m.dying) continue;
        // A high score means easy to give up. A monster with no target starts at 100000, one off
        // the screen gains 10000, and a placed one keeps a hundredth, so a placed monster 500 away
        // scores just 5. Dying monsters are passed over, and on a tie the earlier one stands.
        float score = m.target ? m.target_distance : 100000.0f;
        if (m.placed) {
            score *= 0.01f;
        } else if (!m.near_screen) {
            score += 10000.0f;
        }
        if (!best || score > best_score) {
            best = &s;
            best_score = score;
        }
    }
    if (!best) return {Claim::Kind::NoSlot, {}};
    // An allow of 1 may take any candidate, 0 only one that is not near the screen, and -1 none at
    // all. Only the top scorer is tested.
    if (allow < std::int32_t(best->monster->near_screen ? 1 : 0)) return {Claim::Kind::NoSlot, {}};
    return {Claim::Kind::Take, best->entity};
}

std::optional<Spot> find_spot(const Generator& generator, const formats::EnemyStats& stats,
                              monsters::MonsterLevel& level, const formats::LevelCollision& collision,
                              std::span<const Vec3> heroes, std::span<const monsters::Body> bodies) {
    // The tests start at the generator, raised to the height of the monster's centre. The spot
    // lies where the two radii just touch.
    const Vec3 base{generator.position[0], generator.position[1] + stats.centre, generator.position[2]};
    const float reach = generator.radius + stats.radius;
    const bool front = front_only(stats.number);
    auto allowed = [&](std::size_t i) { return !front || i == 0 || i == 4 || i == 5; };
    auto test = [&](std::size_t i) -> std::optional<Spot> {
        const auto [dx, dz] = spawn_direction(generator.heading, i);
        const glm::vec3 from{base[0], base[1], base[2]};
        const glm::vec3 to{base[0] + reach * dx, base[1], base[2] + reach * dz};
        // The whole way out from the generator must be clear of walls, not just the spot itself.
        if (collision.wall(from, to, stats.radius)) return std::nullopt;
        const auto hit = collision.floor_probe(to, 4.0f, -10.0f, 0.1f, 2);
        if (!hit) return std::nullopt;
        const float floor = hit->point.y;
        // Rejects floors more than 6 units above or below the monster's centre, such as the foot
        // of a ledge.
        if (std::fabs(floor - base[1]) > 6.0f) return std::nullopt;
        const Vec3 a{base[0], floor, base[2]};
        const Vec3 b{to.x, floor, to.z};
        // Heroes and monsters are tested against the line from the generator to the spot at floor
        // height, so nothing standing in between is passed through.
        const float hero_reach = stats.radius + 0.5f + 1.0f;
        for (const Vec3& h : heroes)
            if (monsters::bumps(a, b, h, hero_reach, stats.step() + 5.0f)) return std::nullopt;
        for (const monsters::Body& body : bodies)
            if (monsters::bumps(a, b, body.position, body.radius + 0.5f * stats.radius, body.size + stats.step()))
                return std::nullopt;
        return Spot{{to.x, floor, to.z}, spawn_offset(i)};
    };
    // Begins at a random direction and goes round once, so no side is favoured by order and a
    // blocked generator ends after eight steps. For a front-only enemy starting at 6, the
    // directions tested are 0, 4 and 5.
    const std::size_t start = level.random(kSpawnDirections);
    std::size_t i = start;
    do {
        if (allowed(i)) {
            if (auto spot = test(i)) return spot;
        }
        i = (i + 1) % kSpawnDirections;
    } while (i != start);
    return std::nullopt;
}

// ---------------------------------------------------------------- the ticks

void TickLists::gather(engine::World& world) {
    monsters::game_view(world.get_resource<play_camera::PlayCamera>(), camera_views, views);
    heroes.clear();
    world.query<const player::Player>().each(
        [&](engine::Entity, const player::Player& p) { heroes.push_back(p.mover.position); });
    // The list holds pointers to the monsters in the world, not copies, so it is gathered anew on
    // each run of a tick.
    monsters.clear();
    world.query<const Monster>().each([&](engine::Entity e, const Monster& m) { monsters.push_back({e, &m}); });
    removed.clear();
}

void TickGenerators::operator()(engine::World& world) {
    auto* pick = world.get_resource_mut<SpecialPick>();
    if (!pick) pick = &world.insert_resource(SpecialPick{});
    // Comes before the early returns, so a new game restarts the rotation of special enemies even
    // while no level is present.
    if (new_games.unread(world) > 0) {
        new_games.skip(world);
        pick->next = 0;
    }
    auto* level = world.get_resource_mut<monsters::MonsterLevel>();
    const auto* ground = world.get_resource<world::LevelGround>();
    if (!level || !ground || !ground->collision) return;
    // Returning here also holds the generators' waits, which count down only in the loop below.
    if (const auto* stop = world.get_resource<player_state::TimeStop>(); stop && stop->on) return;

    lists.gather(world);
    const auto& views = lists.views;
    const auto& heroes = lists.heroes;
    const auto& list = lists.monsters;
    auto& removed = lists.removed;
    // A working copy of the monsters' places that follows this tick's removals and spawns, so
    // later generators test against the current crowd.
    bodies.clear();
    for (const Slotted& s : list)
        bodies.push_back({s.entity, s.monster->position, s.monster->radius, s.monster->body_size});
    std::uint64_t count = bodies.size();
    lost.clear();
    auto& commands = world.commands();
    std::uint32_t& special_pick = pick->next;

    generators.clear();
    world.query<const Generator>().each([&](engine::Entity e, const Generator&) { generators.push_back(e); });
    for (engine::Entity ge : generators) {
        Generator& g = *world.get_mut<Generator>(ge);
        // A destroyed generator, or one with its full number of living monsters, does nothing, and
        // its wait stands still.
        if (g.hit_points <= 0.0f || g.live >= g.max) continue;
        const bool on = monsters::on_screen(views, g.position, g.margin);
        if (!on && !g.off_screen) continue;
        // The tick that brings the wait to zero or below does not spawn yet: a wait of 5 goes to
        // 3, 1 and -1, and the monster comes on the fourth tick.
        if (g.wait > 0.0f) {
            g.wait -= kWaitPerTick;
            continue;
        }
        if (!hero_within(heroes, g.position, kGeneratorReach)) continue;
        bool freed = false;
        if (count >= level->slots) {
            // An off-screen generator passes -1 and so never pushes out a monster; one on the
            // screen may take a monster that is not near it.
            const Claim claim = claim_slot(level->slots, list, on ? 0 : -1);
            // Room also ends the try. It comes back when the snapshot was below the limit and this
            // tick's spawns filled the rest, for example 19 gathered, one made and 20 slots.
            if (claim.kind != Claim::Kind::Take) continue;
            // The snapshot still holds monsters taken earlier in this tick, so claim_slot can name
            // the same one again.
            if (std::find(removed.begin(), removed.end(), claim.monster) != removed.end()) continue;
            // The owner's live count is lowered after the loop, so generators handled later in
            // this tick still see the old number.
            if (const Monster* m = world.get<Monster>(claim.monster); m && m->generator) lost.push_back(*m->generator);
            commands.despawn(claim.monster);
            removed.push_back(claim.monster);
            std::erase_if(bodies, [&](const monsters::Body& b) { return b.entity == claim.monster; });
            count -= 1;
            freed = true;
        }
        std::int32_t enemy = g.enemy;
        std::int16_t ai = g.ai;
        if (g.special) {
            // The counter is shared by all special generators and moves on even if the chosen
            // enemy is not in the level, so the next try gets the next pair. A counter of 5 picks
            // the second pair.
            const auto& chosen = (*g.special)[special_pick % 4];
            special_pick += 1;
            if (!level->enemies.has(std::uint32_t(chosen.first))) continue;
            enemy = chosen.first;
            ai = chosen.second;
        }
        auto no_spot = [&] {
            engine::log::debug("generators", "generator {} found no spot for enemy {}{}", g.placement, enemy,
                               freed ? " (its slot's monster went)" : "");
        };
        const auto stats = formats::enemy::enemy_stats(enemy);
        if (!stats) {
            no_spot();
            continue;
        }
        const auto spot = find_spot(g, *stats, *level, *ground->collision, heroes, bodies);
        if (!spot) {
            no_spot();
            continue;
        }
        // Drawn for every enemy, whether or not choose_ai uses it, so the number of random draws
        // here does not depend on the enemy.
        const std::uint32_t coin = level->random(2);
        monsters::SpawnRequest request;
        request.generator = ge;
        request.enemy = enemy;
        request.tier = g.tier;
        request.position = spot->position;
        // The monster faces the way it came out, away from the generator.
        request.yaw = locomotion::wrap(spot->offset + g.heading);
        request.freeze = 0.0f;
        request.throw_value = 1.0f;
        request.ai = choose_ai(enemy, g.tier, ai, coin);
        request.placed = false;
        const auto made = monsters::spawn_monster(*level, request, commands);
        // Without a monster the wait and live count stay as they are, so the generator tries again
        // on its next tick.
        if (!made) continue;
        engine::log::debug("generators", "generator {} made enemy {} tier {} at {}", g.placement, enemy, g.tier,
                           spot->position);
        bodies.push_back({*made, spot->position, stats->radius, stats->step()});
        count += 1;
        g.live += 1;
        g.wait = formats::enemy::generator_wait(g.rate) * (g.ramp + 1.0f);
        // Each monster lengthens the next wait until the ramp passes 1 and starts over. With a
        // step of 0.4 from ramp 0, the waits are 1, 1.4 and 1.8 times the base, then 1 again.
        g.ramp += formats::enemy::generator_ramp_step(g.max).second;
        if (g.ramp > 1.0f) g.ramp = 0.0f;
    }
    for (engine::Entity ge : lost) {
        // The owner may be gone by now, and its count must not fall below zero.
        if (auto* g = world.get_mut<Generator>(ge); g && g->live > 0) g->live -= 1;
    }
}

void TickPlaced::operator()(engine::World& world) {
    auto* level = world.get_resource_mut<monsters::MonsterLevel>();
    auto* placed = world.get_resource_mut<PlacedMonsters>();
    if (!level || !placed) return;
    lists.gather(world);
    const auto& views = lists.views;
    const auto& heroes = lists.heroes;
    const auto& list = lists.monsters;
    auto& removed = lists.removed;
    std::uint64_t count = list.size();
    auto& commands = world.commands();
    for (PlacedMonster& p : placed->list) {
        // Each placement that has appeared is skipped while its out mark stays set.
        if (p.out) continue;
        if (!monsters::on_screen(views, p.position, p.margin)) continue;
        if (!hero_within(heroes, p.position, kPlacedReach)) continue;
        if (count >= level->slots) {
            // With allow at 1 a placed monster may take the slot of one near the screen, which a
            // generator may not.
            const Claim claim = claim_slot(level->slots, list, 1);
            if (claim.kind != Claim::Kind::Take) continue;
            if (std::find(removed.begin(), removed.end(), claim.monster) != removed.end()) continue;
            monsters::despawn_monster(world, claim.monster);
            removed.push_back(claim.monster);
            count -= 1;
        }
        const std::uint32_t coin = level->random(2);
        monsters::SpawnRequest request;
        if (p.enemy == formats::enemy::kDeath) {
            // kDeath ignores the placement's awareness. For others a value of zero or less leaves
            // the request's default in place.
            request.awareness = kDeathAwareness;
        } else if (p.awareness > 0.0f) {
            request.awareness = p.awareness * level->tuning.monster_awareness;
        }
        request.enemy = p.enemy;
        // Tiers below 1 are raised for the spawn only. choose_ai gets the raw value, which makes
        // no difference as it treats all tiers below 3 alike.
        request.tier = p.tier < 1 ? 1 : p.tier;
        request.position = p.position;
        request.yaw = p.heading;
        // Placed monsters below tier 4 start with a freeze of 30; higher tiers and generator-made
        // monsters start with none.
        request.freeze = p.tier < 4 ? kPlacedFreeze : 0.0f;
        request.throw_value = p.throw_rate;
        request.ai = choose_ai(p.enemy, p.tier, p.ai, coin);
        request.placed = true;
        // Set before the spawn call, so the placement counts as used even if no monster is made.
        p.out = true;
        engine::log::debug("generators", "placed monster {} (enemy {} level {}) appears", p.placement, p.enemy, p.tier);
        if (monsters::spawn_monster(*level, request, commands)) count += 1;
    }
}

}  // namespace wux::generators
