#pragma once
// Small critter kinds and critters built in memory for the blow, damage and
// sync tests.
#include <memory>
#include <string>

#include "game/critters/records.hpp"

namespace wux::critters::test {

// A kind with one type per entry of `types` (each with `moves` moves of kind
// 130, 4 nodes, 2 patterns) and a body of 6 clips.
inline std::shared_ptr<CritterKind> kind_of(std::vector<CritterType> types) {
    auto k = std::make_shared<CritterKind>();
    for (CritterType& t : types) {
        Body b;
        b.actions.resize(6);
        k->bodies.push_back(b);
        k->types.push_back(std::move(t));
    }
    return k;
}

inline CritterType type_of(std::int16_t class_, float experience = 100.0f, std::size_t moves = 12) {
    CritterType t;
    t.class_ = class_;
    t.experience = experience;
    t.moves.resize(moves);
    for (CritterMove& m : t.moves) m.kind = 130;
    t.nodes.resize(4);
    for (CritterNode& n : t.nodes) n.damage_factor = 1.0f;
    t.patterns.resize(2);
    return t;
}

inline Critter critter_of(const std::shared_ptr<const CritterKind>& kind, std::uint64_t type, float hp) {
    Critter c;
    c.kind = kind;
    c.type_index = type;
    c.state = CritterState::Awake;
    c.hit_points = c.full_hit_points = c.hp_before = hp;
    const CritterType& t = kind->types[type];
    c.ends.assign(t.moves.size(), kLongAgo);
    c.pattern_starts.assign(t.patterns.size(), kLongAgo);
    c.sphere_damage.assign(t.nodes.size(), 0.0f);
    c.spent.assign(t.nodes.size(), false);
    return c;
}

// An SFXX record.
inline CritterSound sfx(std::string sound, std::int32_t next = -1, std::uint32_t flags = 0, std::string name = {},
                        float life = 0.0f, float scale = 1.0f) {
    CritterSound s;
    s.flags = flags;
    s.next = next;
    s.name = std::move(name);
    s.sound = std::move(sound);
    s.life = life;
    s.scale = scale;
    return s;
}

}  // namespace wux::critters::test
