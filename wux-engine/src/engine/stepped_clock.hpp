#pragma once
// A clock that moves on by one step each time it is read, whatever time has
// passed: a windowed run whose every frame is one fixed tick of play, as fast
// as the frames come (so a scripted run plays its ticks without waiting on
// the wall clock).
#include "engine/time.hpp"

namespace wux::engine {

class SteppedClock final : public Clock {
public:
    explicit SteppedClock(Duration step) : step_(step) {}
    Duration now() override { return now_ += step_; }

private:
    Duration step_;
    Duration now_{0};
};

}  // namespace wux::engine
