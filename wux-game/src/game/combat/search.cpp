/*
 * Finds the nearest target in front of a searcher and works out the strength and direction of a
 * blow. targets_of gathers a Candidate for each entity with a transform and a Targetable,
 * search_within reduces such a list to one Found, and blow reads that for its low kick. Candidates
 * point at the world's components, so a list serves only while those stay in place. The plugin
 * registers the Hit message in any case, but adds the dummy's systems only when DummySpec yields a
 * spec.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/combat/combat.hpp"
#include "game/player/player.hpp"

namespace wux::combat {

std::string_view name(TargetKind kind) {
    switch (kind) {
        case TargetKind::Monster: return "Monster";
        case TargetKind::Generator: return "Generator";
        case TargetKind::Breakable: return "Breakable";
        case TargetKind::Object: return "Object";
        case TargetKind::None: break;
    }
    return "None";
}

// Both limits are inclusive: a top of 3.0 is low on a generator or breakable, but not on a
// monster.
bool Found::is_low() const {
    switch (kind) {
        case TargetKind::Monster: return top <= 2.0f;
        case TargetKind::Generator:
        case TargetKind::Breakable: return top <= 3.5f;
        default: return false;
    }
}

namespace {

struct Scored {
    const Candidate* c;
    float d;
    Vec3 n;
};

}  // namespace

std::optional<Found> search_within(Vec3 from, float heading, float reach, std::span<const Candidate> targets) {
    const float fs = Det::dsin(heading);
    const float fc = Det::dcos(heading);
    const float k = 0.5f / reach;
    // The facing test's margin: positive when the target lies inside the cone
    // that narrows from 60 degrees at the searcher to nothing at the reach.
    auto margin = [&](const Vec3& n, float d) {
        // Only the ground part of the direction counts. For a target straight above or below it is
        // 0, so the margin is 0 and the target fails.
        const float nh = std::sqrt(n[0] * n[0] + n[2] * n[2]);
        return fs * n[0] + fc * n[2] - (0.5f + k * d) * nh;
    };

    std::optional<Scored> best;
    struct Sphere {
        engine::Entity critter;
        Scored s;
        float rank;
    };
    std::vector<Sphere> spheres;
    std::vector<Scored> bodies;

    for (const Candidate& c : targets) {
        if (!c.target) continue;
        const Targetable& t = *c.target;
        const Vec3 D{c.position[0] - from[0], c.position[1] - from[1], c.position[2] - from[2]};
        const float dist = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        // A target at the searcher's own point has no direction; the heading stands in, which
        // avoids dividing by zero and counts as dead ahead.
        const Vec3 n = dist > 0.0f ? Vec3{D[0] / dist, D[1] / dist, D[2] / dist} : Vec3{fs, 0.0f, fc};
        if (!t.aim) {
            float d;
            switch (t.kind) {
                case TargetKind::Generator:
                case TargetKind::Breakable:
                    if (std::fabs(D[1]) > 2.0f * t.height) continue;
                    // Breakables count a fifth farther away: at distance 10 with radius 2 a
                    // generator gets 8 and a breakable 10, so the generator wins.
                    d = dist * (t.kind == TargetKind::Breakable ? 1.2f : 1.0f) - std::min(t.radius, 5.0f);
                    break;
                case TargetKind::Monster:
                    if (std::fabs(D[1]) > 10.0f) continue;
                    d = dist - t.radius;
                    break;
                default:
                    if (dist > reach) continue;
                    d = dist - t.radius;
                    break;
            }
            if (d > reach) continue;
            // On a tie the earlier candidate stays.
            if (best && d >= best->d) continue;
            if (!(margin(n, d) > 0.0f)) continue;
            best = Scored{&c, d, n};
            continue;
        }
        if (dist > reach) continue;
        const float d = dist - t.radius;
        if (t.aim->part) {
            if (t.aim->reach > 0.0f && dist > t.aim->reach) continue;
            const float m = margin(n, d);
            if (!(m > 0.0f)) continue;
            // For a positive d, a heavier or better centred sphere ranks lower and wins: d 4 with
            // margin 0.5 gives 8, beating d 3 with margin 0.25, which gives 12 (both of weight 1).
            const float rank = d / (t.aim->weight * m);
            auto it = std::find_if(spheres.begin(), spheres.end(),
                                   [&](const Sphere& s) { return s.critter == t.aim->critter; });
            if (it == spheres.end()) {
                // Keeps out an infinite or NaN rank, such as a weight of 0 gives.
                if (rank < std::numeric_limits<float>::max()) spheres.push_back({t.aim->critter, {&c, d, n}, rank});
            } else if (rank < it->rank) {
                it->s = {&c, d, n};
                it->rank = rank;
            }
        } else {
            if (!(margin(n, d) > 0.0f)) continue;
            bodies.push_back({&c, d, n});
        }
    }
    auto offer = [&](const Scored& s) {
        if (s.d <= reach && (!best || s.d < best->d)) best = s;
    };
    for (const Sphere& s : spheres) offer(s.s);
    for (const Scored& b : bodies) {
        // A body gives way to its critter's sphere, even a farther one. This waits until the loop
        // is over because the sphere may come after the body in the list.
        const bool has_sphere =
            std::any_of(spheres.begin(), spheres.end(), [&](const Sphere& s) { return s.critter == b.c->entity; });
        if (!has_sphere) offer(b);
    }
    if (!best) return std::nullopt;
    const Targetable& t = *best->c->target;
    return Found{best->c->entity, best->d, best->n, best->c->position, t.height, t.top, t.kind, t.critter_mark};
}

std::vector<Candidate> targets_of(engine::World& world) {
    std::vector<Candidate> out;
    world.query<const engine::GlobalTransform, const Targetable>().each(
        [&](engine::Entity e, const engine::GlobalTransform& g, const Targetable& t) {
            const auto p = g.translation();
            out.push_back({e, {p.x, p.y, p.z}, &t});
        });
    return out;
}

std::pair<float, std::uint32_t> blow(std::uint32_t attack, float strength, const Found& found) {
    // The tests run from strongest to weakest, so an attack of 0x14 gets the triple strength, not
    // the double.
    if (attack & 0xf0) return {strength * 3.0f, 0x20};
    if (attack & 0x4) return {strength * 2.0f, 0x10};
    const bool low_kick = (attack & 0x8) && found.kind == TargetKind::Monster && found.top <= 2.0f;
    return {strength, low_kick ? 0x20u : 0u};
}

Vec3 push(float heading, float amount) {
    // The sideways part has length 1 whatever the amount; only the lift grows, from 1 at an amount
    // of 20 to its cap of 2 at 40.
    return {Det::dsin(heading), std::min(amount * 0.05f, 2.0f), Det::dcos(heading)};
}

void CombatPlugin::build(engine::App& app) {
    // The blows of a busy tick (heroes and their missiles striking a crowd),
    // so that one allocates nothing.
    constexpr std::size_t kHitsRoom = 64;
    app.add_message<Hit>(kHitsRoom);
    const auto spec = DummySpec::from_env();
    if (!spec) return;
    app.insert_resource(*spec);
    app.add_systems(engine::Update, engine::system<&spawn_dummy>().after(player::PlayerSpawn));
    app.add_systems(engine::Update, engine::system("combat::dummy_hits", DummyHits{}).reads<Hit>());
}

}  // namespace wux::combat
