#pragma once
// The application: a world, its schedules and the frame loop.
//
// App::update() runs one frame: time, then First, PreUpdate, RunFixedMainLoop
// (which runs FixedFirst, FixedPreUpdate, FixedUpdate, FixedPostUpdate once per
// fixed tick), Update, PostUpdate, Last. Startup runs once, before the first frame.
// A runner decides when frames happen: the default one runs a single frame;
// the windowed runner (added by the platform layer) loops until exit.
#include <functional>
#include <memory>
#include <optional>

#include "engine/assets.hpp"
#include "engine/messages.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"

namespace wux::engine {

// Asks the runner to stop after the current frame.
struct AppExit {
    int code = 0;
};

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    World& world() { return world_; }

    // A plug-in is any type with `void build(App&)`.
    template <class P>
    App& add_plugin(P&& plugin) {
        plugin.build(*this);
        return *this;
    }
    App& add_systems(const Label& schedule, Systems systems);
    App& configure_sets(const Label& schedule, Sets sets);
    // Registers a custom schedule (run on demand with World::run_schedule).
    App& add_schedule(const Label& label);

    // `room`: the messages each of the queue's two buffers holds before it
    // grows, so that the busiest tick a reader expects allocates nothing.
    template <class T>
    App& add_message(std::size_t room = 0) {
        register_message<T>(world_);
        if (room) world_.resource_mut<Messages<T>>().reserve(room);
        return *this;
    }
    template <class T>
    App& insert_resource(T value) {
        world_.insert_resource(std::move(value));
        return *this;
    }
    template <class T>
    App& init_resource() {
        world_.init_resource<T>();
        return *this;
    }
    // An asset store with its events and its maintenance system (in Last).
    template <class T>
    App& init_asset() {
        if (world_.has_resource<Assets<T>>()) return *this;
        world_.init_resource<Assets<T>>();
        add_message<AssetEvent<T>>();
        return add_systems(Last, system<&asset_maintenance_system<T>>().template writes<AssetEvent<T>>());
    }

    // Without a fixed loop, message buffers swap every frame and no fixed
    // stage runs.
    App& set_fixed_loop(bool enabled);

    void set_clock(std::unique_ptr<Clock> clock);
    // Switches to a manual clock (for tests and tools) and returns it.
    ManualClock& use_manual_clock();

    // Orders every schedule; throws ScheduleError naming the systems of an
    // ordering cycle. The first update calls it.
    void finish();
    void update();

    using Runner = std::function<int(App&)>;
    void set_runner(Runner runner) { runner_ = std::move(runner); }
    int run();
    // The exit code an AppExit message asked for, if any was written.
    std::optional<int> exit_requested() const;

private:
    World world_;
    std::unique_ptr<Clock> clock_;
    Runner runner_;
    bool finished_ = false;
    bool started_ = false;
};

// The fixed loop: runs the fixed stages once per tick the fixed clock allows.
void run_fixed_main_loop(World& world);

}  // namespace wux::engine
