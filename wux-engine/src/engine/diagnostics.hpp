#pragma once
// Frame-time diagnostics and their once-a-second log line.
//
// FrameTimeDiagnostics (a resource) measures every frame from RealTime: the
// frame time in milliseconds, the frames per second and the frame count. Each
// measurement keeps a history of the caller's length and an exponential
// moving average with the caller's smoothing factor. The logger writes
//   diagnostics: frame time 16.667 ms (avg 16.702), fps 60.0 (avg 59.9), frames 1234
// once per interval of real time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "engine/time.hpp"

namespace wux::engine {

class App;
class World;

class Diagnostic {
public:
    // `smoothing` in (0, 1]: the weight of each new value in the moving
    // average (1 keeps only the latest).
    Diagnostic(std::size_t history_length, double smoothing);

    void add(double value);
    std::optional<double> value() const;
    std::optional<double> smoothed() const { return smoothed_; }
    // The mean of the history.
    std::optional<double> average() const;
    const std::deque<double>& history() const { return history_; }

private:
    std::size_t history_length_;
    double smoothing_;
    std::deque<double> history_;
    double sum_ = 0.0;
    std::optional<double> smoothed_;
};

struct FrameTimeDiagnostics {
    Diagnostic frame_time_ms{120, 2.0 / 21.0};
    Diagnostic fps{120, 2.0 / 21.0};
    std::uint64_t frame_count = 0;
};

// Adds FrameTimeDiagnostics, measured in First, and the logger in Last.
struct DiagnosticsPlugin {
    std::size_t history_length = 120;
    double smoothing = 2.0 / 21.0;
    bool log = true;
    Duration log_interval = std::chrono::seconds(1);
    void build(App& app);
};

void frame_time_diagnostics_system(World& world);

}  // namespace wux::engine
