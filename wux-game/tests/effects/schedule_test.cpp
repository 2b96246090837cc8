// Where the effects chain stands in the game's fixed tick, as the program
// entry assembles the plug-ins: after everything that asks for an effect, so
// that what is asked for in a tick happens in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "../whole_game.hpp"

using namespace wux;

using test::fixed_order;
using test::place;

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
