/*
 * Drives a world's schedules frame by frame. The constructor creates the built-in stages, clocks
 * and message queues, and puts the fixed loop in its own stage. Each update reads the clock once,
 * and that time flows from real to virtual to fixed time, where it is spent in whole ticks. A
 * runner calls update and turns any exit message into the process's result.
 */
#include "engine/app.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace wux::engine {

namespace {

// Round to nearest, all exceptions masked, flush-to-zero and
// denormals-are-zero off: the state the simulation's arithmetic assumes.
void reset_float_environment() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(0x1F80);
#endif
}

constexpr Stage kFrame[] = {First, PreUpdate, RunFixedMainLoop, Update, PostUpdate, Last};

}  // namespace

void run_fixed_main_loop(World& world) {
    auto* reg = world.get_resource<MessageRegistry>();
    // Leaving before accumulate means time that passes with the loop off is not saved up, so
    // turning it on brings no burst of ticks.
    if (!reg || !reg->fixed_loop) return;
    auto& fixed = world.resource_mut<FixedTime>();
    fixed.accumulate(world.resource<VirtualTime>().delta());
    while (world.resource_mut<FixedTime>().expend()) {
        // Looked up again on each pass, so no reference is held across schedules whose systems may
        // change the world.
        auto& f = world.resource_mut<FixedTime>();
        f.advance_by(f.timestep());
        // Repeated every tick because systems run since the last one may have changed this
        // thread's control register.
        reset_float_environment();
        world.run_schedule(FixedFirst);
        world.run_schedule(FixedPreUpdate);
        world.run_schedule(FixedUpdate);
        world.run_schedule(FixedPostUpdate);
        world.resource_mut<MessageRegistry>().ticked_since_swap = true;
    }
}

App::App()
    : clock_(std::make_unique<SteadyClock>()), runner_([](App& app) {
          app.update();
          return app.exit_requested().value_or(0);
      }) {
    auto& schedules = world_.schedules();
    for (Stage s : {Startup, First, PreUpdate, RunFixedMainLoop, FixedFirst, FixedPreUpdate, FixedUpdate,
                    FixedPostUpdate, Update, PostUpdate, Last}) {
        schedules.get_or_add(s);
    }
    world_.init_resource<MessageRegistry>();
    world_.init_resource<RealTime>();
    world_.init_resource<VirtualTime>();
    world_.init_resource<FixedTime>();
    add_message<AppExit>();
    add_systems(First, system<message_update_system>());
    using enum RunFixedMainLoopSystems;
    configure_sets(RunFixedMainLoop, sets(BeforeFixedMainLoop, FixedMainLoop, AfterFixedMainLoop).chain());
    add_systems(RunFixedMainLoop, system<run_fixed_main_loop>().in_set(FixedMainLoop));
}

App::~App() = default;

App& App::add_systems(const Label& schedule, Systems systems) {
    world_.schedules().get_or_add(schedule).add(std::move(systems));
    return *this;
}

App& App::configure_sets(const Label& schedule, Sets s) {
    world_.schedules().get_or_add(schedule).configure(std::move(s));
    return *this;
}

App& App::add_schedule(const Label& label) {
    world_.schedules().get_or_add(label);
    return *this;
}

App& App::set_fixed_loop(bool enabled) {
    world_.resource_mut<MessageRegistry>().fixed_loop = enabled;
    return *this;
}

void App::set_clock(std::unique_ptr<Clock> clock) { clock_ = std::move(clock); }

ManualClock& App::use_manual_clock() {
    auto clock = std::make_unique<ManualClock>();
    // The move below hands over the pointer, not the object, so this reference holds until the
    // clock is next replaced.
    ManualClock& ref = *clock;
    clock_ = std::move(clock);
    return ref;
}

void App::finish() {
    if (finished_) return;
    world_.schedules().build_all();
    // Set only after the build succeeds: if it throws, the next call builds again.
    finished_ = true;
}

void App::update() {
    finish();
    if (!started_) {
        // Set before the run, so a Startup that throws is not run a second time.
        started_ = true;
        world_.run_schedule(Startup);
    }
    auto& real = world_.resource_mut<RealTime>();
    real.update(clock_->now());
    world_.resource_mut<VirtualTime>().advance_capped(real.delta());
    for (Stage s : kFrame) world_.run_schedule(s);
}

int App::run() { return runner_(*this); }

std::optional<int> App::exit_requested() const {
    const auto* m = world_.get_resource<Messages<AppExit>>();
    // No message gives nullopt, which a runner can tell from a requested code of 0.
    if (!m || m->empty()) return std::nullopt;
    return m->at(m->count() - 1).code;
}

}  // namespace wux::engine
