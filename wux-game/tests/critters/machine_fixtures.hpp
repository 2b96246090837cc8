#pragma once
// Small critters built straight from decoded records: one type whose moves
// each play a clip of their own, with the timing the test gives.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/critters/critters.hpp"
#include "game/critters/machine.hpp"

namespace wux::critters::fixtures {

// A move of a kind with a name, rank and transition rule.
inline CritterMove move(std::int32_t kind, std::string name, std::int32_t rank = 0, std::uint16_t rule = 0) {
    CritterMove m;
    m.kind = kind;
    m.name = std::move(name);
    m.rank = rank;
    m.transition = rule;
    m.condition.cone = -1.0f;  // any direction
    m.blow_from = {-1, -1};    // no blow windows, no cues
    m.blow_to = {-1, -1};
    m.blows = {-1, -1};
    m.cues = {std::pair<std::int16_t, std::int16_t>{-1, 0}, std::pair<std::int16_t, std::int16_t>{-1, 0}};
    return m;
}

struct KindSpec {
    std::vector<CritterMove> moves;
    std::vector<ClipTiming> clips;  // per move; 10 frames at rate 0 when missing
    std::vector<CritterPattern> patterns;
    std::vector<CritterDamage> damages;
    std::int16_t class_ = 1;
    std::uint32_t flags = 0;
    std::vector<std::uint64_t> move_clips;  // per move; the move's own index when missing
};

inline std::shared_ptr<CritterKind> kind_of(const KindSpec& spec) {
    auto kind = std::make_shared<CritterKind>();
    CritterType type;
    type.name = "beast";
    type.moves = spec.moves;
    type.patterns = spec.patterns;
    type.class_ = spec.class_;
    type.flags = spec.flags;
    type.hit_points = 100.0f;
    type.body_radius = 1.0f;
    type.tracking.cone = -1.0f;
    kind->types.push_back(type);
    kind->damages = spec.damages;
    Body body;
    for (std::size_t i = 0; i < spec.moves.size(); ++i) {
        body.move_clips.push_back(i < spec.move_clips.size() ? spec.move_clips[i] : i);
        body.move_nodes.push_back(std::nullopt);
        body.actions.push_back(i < spec.clips.size() ? spec.clips[i] : ClipTiming{10, 0, false});
    }
    kind->bodies.push_back(body);
    return kind;
}

// An awake critter of the kind at the origin facing +z, with 100 hit points.
inline Critter critter_of(const std::shared_ptr<CritterKind>& kind) {
    Critter c;
    c.kind = kind;
    c.state = CritterState::Awake;
    c.hit_points = c.full_hit_points = c.hp_before = 100.0f;
    c.ends.assign(kind->types[0].moves.size(), kLongAgo);
    c.pattern_starts.assign(kind->types[0].patterns.size(), kLongAgo);
    return c;
}

// A tracked hero straight ahead at a distance (score and weight as track gives them).
inline Tracked ahead(engine::Entity hero, float distance) {
    Tracked t;
    t.hero = hero;
    t.direction = {0.0f, 1.0f};
    t.distance = distance;
    t.position = {0.0f, 0.0f, distance};
    t.score = distance;
    return t;
}

}  // namespace wux::critters::fixtures
