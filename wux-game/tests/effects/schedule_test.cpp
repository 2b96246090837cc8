// Where the effects chain stands in the game's fixed tick, as the program
// entry assembles the plug-ins: after everything that asks for an effect, so
// that what is asked for in a tick happens in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "../whole_game.hpp"

using namespace wux;

namespace {

std::vector<std::string> fixed_order() {
    const auto app = test::whole_game();
    engine::Schedule* fixed = app->world().schedules().find(engine::FixedUpdate);
    if (!fixed) return {};
    return fixed->order_names();
}

// The place of the one system whose name ends with `name`.
std::ptrdiff_t place(const std::vector<std::string>& order, const std::string& name) {
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string& s = order[i];
        if (s.size() >= name.size() && s.compare(s.size() - name.size(), name.size(), name) == 0) {
            EXPECT_EQ(found, -1) << name << " names more than one system";
            found = std::ptrdiff_t(i);
        }
    }
    return found;
}

}  // namespace

TEST(EffectsSchedule, ChainReadsWhatTheTickWroteBeforeIt) {
    const std::vector<std::string> order = fixed_order();
    const std::ptrdiff_t first = place(order, "effects::use_potions");
    ASSERT_GE(first, 0);
    // The writers and what they ask of the chain.
    const struct {
        const char* system;
        const char* asks;
    } writers[] = {
        {"player::tick", "UsePotion, BreathAt, ChopAt"},
        {"monsters::tick_monsters", "ExplosionAt"},
        {"projectiles::Fly", "BlastAt, CritterBlast, StrikePotion"},
        {"mechanics::tick", "WorldBurst"},
        {"critters::rock_blows", "CritterBlast, BankEffect"},
        {"breakables::hits", "ExplosionAt"},
        {"breakables::chest_explosions", "ExplosionAt"},
        {"breakables::blasted_items", "EffectAt"},
        {"loot::spray_loot", "SweepItems"},
    };
    for (const auto& w : writers) {
        const std::ptrdiff_t at = place(order, w.system);
        ASSERT_GE(at, 0) << w.system;
        EXPECT_LT(at, first) << w.system << " writes " << w.asks << " after the chain has read";
    }
    // The chain keeps its own order.
    const char* chain[] = {"effects::use_potions",     "effects::set_off_potions", "effects::spawn_blasts",
                           "effects::sweep_items",     "effects::critter_blasts",  "effects::spawn_explosions",
                           "effects::spawn_breaths",   "effects::spawn_chops",     "effects::tick_blasts",
                           "effects::spawn_one_shots", "effects::tick_one_shots"};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        EXPECT_GT(place(order, chain[i]), place(order, chain[i - 1])) << chain[i];
}
