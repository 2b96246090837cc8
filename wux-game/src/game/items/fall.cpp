// Obstacles that tumble and drop out of the level once set off.
#include <array>
#include <limits>

#include <glm/mat3x3.hpp>

#include "engine/log.hpp"
#include "game/items/items.hpp"
#include "game/items/tick_steps.hpp"
#include "game/population/population.hpp"

namespace wux::items {

namespace {

using formats::ItemClass;

// Zero is left out so that every falling item turns. Index j ^ 7 is 7 - j, which makes the second
// factor the negative of the first: placement 10 gives j = 2, hence -2 and 2.
constexpr std::array<float, 8> kFactors{-4.0f, -3.0f, -2.0f, -1.0f, 1.0f, 2.0f, 3.0f, 4.0f};
constexpr float kBelowKill = 200.0f;

struct Rates {
    float turn = 0.0f;  // radians a second per unit of direction factor
    float drop = 0.0f;  // added to the downward speed every tick
};

Rates fall_rates(std::int32_t subtype) {
    if (subtype == kFallingSlow) return {0.017453292f, 2.0f};
    if (subtype == kFallingLog) return {0.17453292f, 1.0f};
    return {0.34906584f, 2.0f};
}

}  // namespace

bool falls(const Item& item) {
    if (item.item_class() != ItemClass::Obstacle) return false;
    const std::int32_t s = item.item_type.subtype;
    return s == kFallingRock || s == kFallingLog || s == kFallingQuiet || s == kFallingSlow;
}

// Advances one tick: turn, speed, position, then the collision data derived from them. Spin
// depends only on placement and subtype, so a given item tumbles the same way each time.
void fall(Item& item, float dt) {
    const Rates r = fall_rates(item.item_type.subtype);
    const std::size_t j = item.placement & 7;
    const float k1 = kFactors[j];
    const float k2 = kFactors[j ^ 7];
    // Row k of the item's rotation is its axis k: column k of the matrix.
    glm::mat3 m;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) m[k][i] = item.rotation[std::size_t(3 * k + i)];
    auto [a, b, c] = population::locator_euler(m);
    a += k1 * r.turn * dt;
    c += k2 * r.turn * dt;
    m = population::locator_matrix(a, b, c);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) item.rotation[std::size_t(3 * k + i)] = m[k][i];
    Vec3& v = item.falling ? *item.falling : item.falling.emplace(Vec3{0.0f, 0.0f, 0.0f});
    // The drop is added per tick and not scaled by dt, unlike the turn and the move. At a drop of
    // 2, the speed after three ticks is -6.
    v[1] -= r.drop;
    for (int i = 0; i < 3; ++i) item.position[std::size_t(i)] += v[std::size_t(i)] * dt;
    // Shape and wall hold their own copies of the place, so they must be refreshed after the move
    // or collisions would stay at the old spot.
    item.shape = Shape::of(item.item_type, item.position, item.rotation);
    if (item.wall) {
        item.wall->position = item.position;
        item.wall->rotation = item.rotation;
    }
}

void fall_items(LevelItems& items, const formats::LevelCollision* ground, const TickContext& c, TickOutput& output) {
    // Without level collision the limit is the lowest float, so no item is ever removed for its
    // height.
    const float limit = ground ? ground->kill_height() - kBelowKill : std::numeric_limits<float>::lowest();
    for (Item& it : items.items) {
        if (it.gone || !falls(it) || !(it.flags & kOpened)) continue;
        // Unless kOffScreen is set, the fall pauses whenever the item is out of view and resumes
        // with its speed kept.
        if (!(it.flags & kOffScreen) && !c.on_screen(it.position)) continue;
        fall(it, c.dt);
        if (!(it.position[1] < limit)) continue;
        engine::log::debug("items", "falling item {} gone below the level", it.placement);
        it.gone = true;
        // The entity is handed to the caller through the output before the record forgets it.
        if (it.model) output.despawns.push_back(*it.model);
        it.model.reset();
    }
}

}  // namespace wux::items
