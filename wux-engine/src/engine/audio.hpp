#pragma once
// The engine's audio (audio/audio.hpp) under a name no game module shadows:
// the game's own audio module is also "audio/audio.hpp" on its include path.
#include "engine/audio/audio.hpp"
