#include "engine/time.hpp"

#include <cmath>

namespace wux::engine {

float secs_f32(Duration d) {
    std::int64_t ns = d.count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t nanos = ns % 1'000'000'000;
    return float(secs) + float(nanos) / 1e9f;
}

double secs_f64(Duration d) {
    std::int64_t ns = d.count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t nanos = ns % 1'000'000'000;
    return double(secs) + double(nanos) / 1e9;
}

Duration from_secs(double seconds) { return Duration(std::llround(seconds * 1e9)); }

Duration SteadyClock::now() { return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_); }

bool FixedTime::expend() {
    if (requested_ > 0) {
        // A driven tick uses up a timestep of the frames' time like any other,
        // so the fraction between the last two ticks keeps moving.
        --requested_;
        overstep_ = overstep_ > timestep_ ? overstep_ - timestep_ : Duration{0};
        return true;
    }
    if (!held_ && overstep_ >= timestep_) {
        overstep_ -= timestep_;
        return true;
    }
    if (held_ && overstep_ >= timestep_) overstep_ = timestep_ - Duration{1};
    return false;
}

}  // namespace wux::engine
