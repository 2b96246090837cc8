#pragma once
// Clocks. Real time follows the app's clock; virtual time follows real time
// with each frame's step capped at a maximum; fixed time advances by exactly
// one timestep per fixed tick. Durations are integer nanoseconds.
#include <chrono>
#include <cstdint>
#include <optional>

namespace wux::engine {

using Duration = std::chrono::nanoseconds;

// Whole seconds plus nanoseconds / 1e9, in single precision.
float secs_f32(Duration d);
double secs_f64(Duration d);
// Nearest whole nanosecond.
Duration from_secs(double seconds);

// Where the app reads the time. The windowed runner uses SteadyClock; tests
// and headless tools use ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Duration now() = 0;
};

class SteadyClock final : public Clock {
public:
    Duration now() override;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class ManualClock final : public Clock {
public:
    Duration now() override { return now_; }
    void advance(Duration d) { now_ += d; }

private:
    Duration now_{0};
};

class TimeBase {
public:
    Duration delta() const { return delta_; }
    Duration elapsed() const { return elapsed_; }
    float delta_secs() const { return secs_f32(delta_); }
    double elapsed_secs_f64() const { return secs_f64(elapsed_); }

    void advance_by(Duration d) {
        delta_ = d;
        elapsed_ += d;
    }

protected:
    Duration delta_{0};
    Duration elapsed_{0};
};

class RealTime : public TimeBase {
public:
    // The first update has a zero delta.
    void update(Duration now) {
        advance_by(last_ ? now - *last_ : Duration{0});
        last_ = now;
    }

private:
    std::optional<Duration> last_;
};

class VirtualTime : public TimeBase {
public:
    Duration max_delta() const { return max_delta_; }
    void set_max_delta(Duration d) { max_delta_ = d; }
    void advance_capped(Duration real_delta) { advance_by(real_delta < max_delta_ ? real_delta : max_delta_); }

private:
    Duration max_delta_ = std::chrono::milliseconds(250);
};

// The fixed clock. Each frame adds virtual time to the overstep; every whole
// timestep in it is one tick. Online play takes over which ticks run: while
// held, the clock runs no ticks of its own (its overstep stays below one
// timestep); run_ticks(n) asks for n ticks in the next loop, held or not. Every
// tick, driven or not, takes one timestep from the overstep (not below zero),
// so the overstep fraction tells how far the frame is past the last tick.
class FixedTime : public TimeBase {
public:
    Duration timestep() const { return timestep_; }
    float timestep_secs() const { return secs_f32(timestep_); }
    void set_timestep(Duration d) { timestep_ = d.count() > 0 ? d : Duration{1}; }
    // Rounded to the nearest nanosecond: float(1.0/30.0) gives 33'333'335 ns,
    // whose single-precision seconds are float(1.0/30.0) again.
    void set_timestep_seconds(double s) { set_timestep(from_secs(s)); }

    Duration overstep() const { return overstep_; }
    float overstep_fraction() const { return float(secs_f64(overstep_) / secs_f64(timestep_)); }

    bool held() const { return held_; }
    void set_held(bool held) { held_ = held; }
    void run_ticks(std::uint32_t n) { requested_ += n; }
    std::uint32_t requested_ticks() const { return requested_; }

    // Used by the fixed loop.
    void accumulate(Duration d) { overstep_ += d; }
    bool expend();

private:
    Duration timestep_ = std::chrono::microseconds(15625);  // 64 Hz until the game sets its rate
    Duration overstep_{0};
    bool held_ = false;
    std::uint32_t requested_ = 0;
};

}  // namespace wux::engine
