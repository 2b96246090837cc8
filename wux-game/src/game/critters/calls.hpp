#pragma once
// What the blows hand on to the critters' effects, sounds and missiles.
#include "game/critters/blow_effects.hpp"
