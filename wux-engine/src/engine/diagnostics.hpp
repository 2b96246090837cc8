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
#include <vector>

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
    // Oldest first (a copy: the history itself is a ring that never allocates).
    std::deque<double> history() const;

private:
    std::size_t history_length_;
    double smoothing_;
    std::vector<double> ring_;  // history_length_ values once full; oldest at `oldest_`
    std::size_t oldest_ = 0;
    double sum_ = 0.0;
    std::optional<double> smoothed_;
};

struct FrameTimeDiagnostics {
    Diagnostic frame_time_ms{120, 2.0 / 21.0};
    Diagnostic fps{120, 2.0 / 21.0};
    std::uint64_t frame_count = 0;
};

// The main thread's allocations per frame, when a counter is at hand: the
// logger finds one when the allocation counter of the engine's benchmark
// tools is preloaded into the program (see the README), and otherwise counts
// nothing. Each line then adds
//   diagnostics: allocations 0.0 a frame (most 0) over 60 frames
struct FrameAllocations {
    std::uint64_t (*count)() = nullptr;  // this thread's allocations so far
    std::uint64_t at_frame_start = 0;
    std::uint64_t frames = 0, total = 0, most = 0;  // since the last line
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
