#pragma once
// The whole engine core in one include.
#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/diagnostics.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
