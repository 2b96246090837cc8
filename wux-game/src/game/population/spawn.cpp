#include <array>
#include <cmath>

#include <fmt/format.h>

#include "game/population/population.hpp"

namespace wux::population {
namespace {

enum Category : std::size_t {
    Start, Boss, Generator, Monster, Key, Gold, Food, Potion, OtherPowerup, Container, Door, Trigger, Hazard, Exit,
    Transporter, Obstacle, Other, kCategories
};

Category category_of(const formats::ItemType& t) {
    using K = formats::ItemClass::Kind;
    switch (t.item_class.kind) {
        case K::Generator: return Generator;
        case K::EnemyInfo: return Monster;
        case K::Powerup: {
            const auto name = t.subtype_name();
            if (name == "KEY") return Key;
            if (name == "GOLD") return Gold;
            if (name == "FOOD") return Food;
            if (name == "POTION") return Potion;
            return OtherPowerup;
        }
        case K::Container: return Container;
        case K::Door: return Door;
        case K::Trigger:
        case K::Rotator: return Trigger;
        case K::Trap:
        case K::DamageTile: return Hazard;
        case K::Exit: return Exit;
        case K::Transporter: return Transporter;
        case K::Obstacle: return Obstacle;
        default: return Other;
    }
}

}  // namespace

glm::quat game_rotation(float a, float b, float c) {
    const formats::population::Mat3 r = formats::population::rotation_matrix(a, b, c);
    const float m[9] = {r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]};
    const float m00 = m[0], m11 = m[4], m22 = m[8];
    float x, y, z, w;
    if (m22 <= 0.0f) {
        if (m11 - m00 <= 0.0f) {
            const float t = 1.0f - m22 - (m11 - m00), s = 0.5f / std::sqrt(t);
            x = t * s, y = (m[1] + m[3]) * s, z = (m[2] + m[6]) * s, w = (m[5] - m[7]) * s;
        } else {
            const float t = 1.0f - m22 + (m11 - m00), s = 0.5f / std::sqrt(t);
            x = (m[1] + m[3]) * s, y = t * s, z = (m[5] + m[7]) * s, w = (m[6] - m[2]) * s;
        }
    } else if (m11 + m00 <= 0.0f) {
        const float t = 1.0f + m22 - (m11 + m00), s = 0.5f / std::sqrt(t);
        x = (m[2] + m[6]) * s, y = (m[5] + m[7]) * s, z = t * s, w = (m[1] - m[3]) * s;
    } else {
        const float t = 1.0f + m22 + (m11 + m00), s = 0.5f / std::sqrt(t);
        x = (m[5] - m[7]) * s, y = (m[6] - m[2]) * s, z = (m[1] - m[3]) * s, w = t * s;
    }
    return glm::quat(w, x, y, z);
}

Spawned spawn(const formats::Population& population, std::uint8_t players) {
    std::array<std::size_t, kCategories> n{};
    for (const formats::Placement& p : population.placements) {
        if (!p.active_for(players)) continue;
        const formats::ItemType* t = population.resolved_type(p);
        ++n[t ? category_of(*t) : Other];
    }
    for (const formats::Locator& l : population.locators) {
        if (l.code == 7) ++n[Start];
        if (l.code == 6) ++n[Boss];
    }
    Spawned out;
    out.summary = fmt::format(
        "{} starts, {} generators, {} monsters, {} keys, {} gold, {} food, {} potions, {} other powerups, "
        "{} containers, {} doors, {} exits, {} transporters, {} triggers, {} hazards; {} models",
        n[Start], n[Generator], n[Monster], n[Key], n[Gold], n[Food], n[Potion], n[OtherPowerup], n[Container],
        n[Door], n[Exit], n[Transporter], n[Trigger], n[Hazard], 0);
    return out;
}

}  // namespace wux::population
