#include "engine/diagnostics.hpp"

#include <algorithm>

#include "engine/app.hpp"
#include "engine/log.hpp"

namespace wux::engine {

Diagnostic::Diagnostic(std::size_t history_length, double smoothing)
    : history_length_(std::max<std::size_t>(history_length, 1)),
      smoothing_(smoothing > 0.0 && smoothing <= 1.0 ? smoothing : 1.0) {}

void Diagnostic::add(double value) {
    history_.push_back(value);
    sum_ += value;
    if (history_.size() > history_length_) {
        sum_ -= history_.front();
        history_.pop_front();
    }
    smoothed_ = smoothed_ ? *smoothed_ + (value - *smoothed_) * smoothing_ : value;
}

std::optional<double> Diagnostic::value() const {
    if (history_.empty()) return std::nullopt;
    return history_.back();
}

std::optional<double> Diagnostic::average() const {
    if (history_.empty()) return std::nullopt;
    return sum_ / double(history_.size());
}

void frame_time_diagnostics_system(World& world) {
    auto& d = world.resource_mut<FrameTimeDiagnostics>();
    ++d.frame_count;
    const Duration delta = world.resource<RealTime>().delta();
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
        waited = interval.count() > 0 ? waited % interval : Duration{0};
        const auto& d = world.resource<FrameTimeDiagnostics>();
        if (!d.frame_time_ms.smoothed()) return;
        log::info("diagnostics", "frame time {:.3f} ms (avg {:.3f}), fps {:.1f} (avg {:.1f}), frames {}",
                  *d.frame_time_ms.smoothed(), *d.frame_time_ms.average(), *d.fps.smoothed(), *d.fps.average(),
                  d.frame_count);
    }
};

}  // namespace

void DiagnosticsPlugin::build(App& app) {
    app.insert_resource(
        FrameTimeDiagnostics{Diagnostic(history_length, smoothing), Diagnostic(history_length, smoothing), 0});
    app.add_systems(First, system<frame_time_diagnostics_system>());
    if (log) app.add_systems(Last, system(LogDiagnostics{log_interval}));
}

}  // namespace wux::engine
