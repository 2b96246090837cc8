/*
 * Measures each frame's time and rate from real time and logs the smoothed and average figures at
 * an interval. The plugin registers the measuring system in First and the logger in Last, so a
 * line includes the frame it is written in. They share the FrameTimeDiagnostics resource and, if a
 * counter symbol is found while logging is on, FrameAllocations, which the measuring system fills
 * and the logger empties.
 */
#include "engine/diagnostics.hpp"

#include <algorithm>

#include <dlfcn.h>

#include "engine/app.hpp"
#include "engine/log.hpp"

namespace wux::engine {

Diagnostic::Diagnostic(std::size_t history_length, double smoothing)
    : history_length_(std::max<std::size_t>(history_length, 1)),
      smoothing_(smoothing > 0.0 && smoothing <= 1.0 ? smoothing : 1.0) {
    ring_.reserve(history_length_);
}

// Keeps a running sum so the average needs no pass over the ring. With length 3 holding 1, 2, 3,
// adding 4 makes the sum 6 + 4 - 1 = 9, overwrites slot 0 and moves oldest_ to 1.
void Diagnostic::add(double value) {
    sum_ += value;
    if (ring_.size() < history_length_) {
        ring_.push_back(value);
    } else {
        sum_ -= ring_[oldest_];
        ring_[oldest_] = value;
        oldest_ = (oldest_ + 1) % history_length_;
    }
    // The first value seeds the average, so it doesn't climb from zero.
    smoothed_ = smoothed_ ? *smoothed_ + (value - *smoothed_) * smoothing_ : value;
}

std::optional<double> Diagnostic::value() const {
    if (ring_.empty()) return std::nullopt;
    // The newest value sits just before oldest_, wrapping around; until the ring is full oldest_
    // is 0, which gives the last slot.
    return ring_[(oldest_ + ring_.size() - 1) % ring_.size()];
}

std::optional<double> Diagnostic::average() const {
    if (ring_.empty()) return std::nullopt;
    return sum_ / double(ring_.size());
}

std::deque<double> Diagnostic::history() const {
    std::deque<double> out;
    for (std::size_t i = 0; i < ring_.size(); ++i) out.push_back(ring_[(oldest_ + i) % ring_.size()]);
    return out;
}

void frame_time_diagnostics_system(World& world) {
    if (auto* a = world.get_resource_mut<FrameAllocations>(); a && a->count) {
        // From one frame's start to the next: the update, the drawing and the swap.
        const std::uint64_t now = a->count();
        // On the first run there is no earlier frame start to subtract, so only the baseline is
        // stored.
        if (world.resource<FrameTimeDiagnostics>().frame_count > 0) {
            const std::uint64_t made = now - a->at_frame_start;
            ++a->frames;
            a->total += made;
            a->most = std::max(a->most, made);
        }
        a->at_frame_start = a->count();
    }
    auto& d = world.resource_mut<FrameTimeDiagnostics>();
    ++d.frame_count;
    const Duration delta = world.resource<RealTime>().delta();
    // This also keeps 1.0 / secs from dividing by zero; the frame is still counted.
    if (delta.count() <= 0) return;  // the first frame has nothing to measure
    const double secs = secs_f64(delta);
    d.frame_time_ms.add(secs * 1000.0);
    d.fps.add(1.0 / secs);
}

namespace {

struct LogDiagnostics {
    Duration interval;
    Duration waited{0};
    void operator()(World& world) {
        waited += world.resource<RealTime>().delta();
        if (waited < interval) return;
        // Keeps the remainder so lines don't drift: 2.3 s waited at a 1 s interval writes one line
        // and leaves 0.3 s. A zero interval logs every measured frame and must skip the modulo.
        waited = interval.count() > 0 ? waited % interval : Duration{0};
        const auto& d = world.resource<FrameTimeDiagnostics>();
        // Both diagnostics are fed together, so this one check covers all four dereferences below.
        if (!d.frame_time_ms.smoothed()) return;
        log::info("diagnostics", "frame time {:.3f} ms (avg {:.3f}), fps {:.1f} (avg {:.1f}), frames {}",
                  *d.frame_time_ms.smoothed(), *d.frame_time_ms.average(), *d.fps.smoothed(), *d.fps.average(),
                  d.frame_count);
        if (auto* a = world.get_resource_mut<FrameAllocations>(); a && a->count && a->frames > 0) {
            log::info("diagnostics", "allocations {:.1f} a frame (most {}) over {} frames",
                      double(a->total) / double(a->frames), a->most, a->frames);
            a->frames = a->total = a->most = 0;
        }
    }
};

}  // namespace

void DiagnosticsPlugin::build(App& app) {
    app.insert_resource(
        FrameTimeDiagnostics{Diagnostic(history_length, smoothing), Diagnostic(history_length, smoothing), 0});
    app.add_systems(First, system<frame_time_diagnostics_system>());
    if (!log) return;
    app.add_systems(Last, system(LogDiagnostics{log_interval}));
    // The preloaded counter, when there is one.
    if (void* count = dlsym(RTLD_DEFAULT, "wux_allocation_count"))
        app.insert_resource(FrameAllocations{reinterpret_cast<std::uint64_t (*)()>(count)});
}

}  // namespace wux::engine
