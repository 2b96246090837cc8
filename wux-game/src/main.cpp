// The program's entry: the command line, the game copy, every level checked,
// then the application with every module, run until its window closes.
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/cfg/env.h>

#include "engine/audio/audio.hpp"
#include "engine/diagnostics.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/camera/camera.hpp"
#include "game/files/files.hpp"
#include "game/frame_rate/frame_rate.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/party/party.hpp"
#include "game/viewer/viewer.hpp"
#include "install/install.hpp"

#if defined(__SANITIZE_ADDRESS__)
// In the sanitizer build the leak check at exit scans each thread's blocks of
// run-time loaded libraries' thread-locals (the GL driver's), whose bounds
// the runtime guesses from the bytes before each block; a block that malloc
// placed 16 bytes into a page makes it read the allocator's own chunk header
// as those bounds, and the check faults on the range it made up ("Tracer
// caught signal 11"), now and then, as the heap happens to lie. The tests
// start the game with the same setting (WUX_SANITIZER_ENV); the game carries
// it too, so that it holds however it is started. ASAN_OPTIONS still wins.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

int run(int argc, char** argv) {
    using namespace wux;
    using engine::App;
    // SPDLOG_LEVEL=debug shows the debug lines (such as each sound as it starts).
    spdlog::cfg::load_env_levels();

    auto args = bootstrap::Args::parse(std::vector<std::string>(argv, argv + argc));
    if (!args) {
        // Scripts rely on command-line errors ending with status 0.
        fmt::print("{}\n", args.error());
        return 0;
    }
    const bootstrap::Host host = bootstrap::system_host();
    auto found = bootstrap::find_game(*args, host);
    if (!found) {
        fmt::print(stderr, "{}\n", found.error());
        return 1;
    }
    install::GameInstall* game = &found->game;
    {
        const install::GameInstall& g = *game;
        fmt::print("Game: {} ({}) from {} {}\n", g.title.value_or(std::string(install::kGameName)),
                   g.id.value_or("id unknown"), g.source_kind(), install::display(g.path));
        std::fflush(stdout);
        if (g.warning) fmt::print(stderr, "warning: {}\n", *g.warning);
        if (g.truncated) fmt::print(stderr, "warning: {}\n", *g.truncated);
    }
    // Nothing is checked, and nothing remembered, for a window no one could
    // see; the copy is remembered once it has opened (its levels load, or the
    // viewer finds what it shows).
    auto no_window = [] {
        const auto none = engine::missing_display();
        if (none) fmt::print(stderr, "{}\n", *none);
        return none.has_value();
    };
    if (!args->viewer && no_window()) return 1;

    App app;
    engine::Window window;
    window.title = std::string(install::kGameName);
    app.add_plugin(engine::TransformPlugin{})
        .add_plugin(engine::WindowPlugin{window})
        .add_plugin(engine::RenderPlugin{})
        .add_plugin(engine::AudioPlugin{});
    app.insert_resource(engine::ClearColor{bootstrap::kClearColour});

    // Rendering modules, the diagnostics and the frame rate, the same in both modes:
    const bool fps = files::env_on("WUX_FPS");
    bootstrap::add_common_modules(app, fps);
    if (fps) app.add_systems(engine::Last, engine::system(bootstrap::LogSlowFrames{}));
    if (files::env_on("WUX_MEMSTATS")) {
        bootstrap::LogMemstats memstats;
        memstats.level_materials = [](const engine::World& w) {
            const auto* store = w.get_resource<engine::Assets<level_material::LevelMaterial>>();
            return store ? store->len() : std::size_t(0);
        };
        app.add_systems(engine::Last, engine::system(std::move(memstats)));
    }

    if (args->viewer) {
        auto viewer =
            viewer::Viewer::create(std::move(*game), args->character, args->monster, args->variant, args->action);
        if (!viewer) {
            fmt::print(stderr, "{}\n", viewer.error());
            return 1;
        }
        if (no_window()) return 1;
        found->remember(host.terminal);
        // The viewer in place of the game modules; its status text offers the
        // free camera's keys, so the free camera flies from the start.
        app.insert_resource(camera::FreeLook{true});
        app.insert_resource(std::move(*viewer));
        bootstrap::add_module(app, viewer::ViewerPlugin{});
        return app.run() == 0 ? 0 : 1;
    }

    const bootstrap::StartMode start = bootstrap::start_mode(*args);
    auto loaded = level::LoadedGame::load(std::move(*game), start.level);
    if (!loaded) {
        fmt::print(stderr, "{}\n", loaded.error());
        return 1;
    }
    fmt::print("{}; starting in {}\n", loaded->summary_line(), loaded->current_name());
    std::fflush(stdout);
    found->remember(host.terminal);
    // Of a truncated image, the levels whose files lie past its end are named
    // on one line: the image's own warning above says why.
    std::vector<std::string> past_end;
    for (const auto& [name, error] : loaded->failed) {
        if (loaded->install.truncated && error.find("unexpected end of file") != std::string::npos) {
            past_end.push_back(name);
            continue;
        }
        fmt::print(stderr, "warning: level {} failed to load: {}\n", name, error);
    }
    if (!past_end.empty())
        fmt::print(stderr, "warning: levels past the end of the truncated image are left out: {}\n",
                   fmt::join(past_end, ", "));

    party::Party party = bootstrap::first_party(loaded->install, *args, start.play_at_once);
    app.insert_resource(std::move(*loaded));
    app.insert_resource(std::move(party));

    bootstrap::add_game_modules(app, start.play_at_once);
    // A scripted run may play its ticks as fast as the frames come.
    bootstrap::use_step_clock(app, std::getenv("WUX_STEP_CLOCK"));

    // Only a window that could not open makes the loop fail; closing it ends the game normally.
    return app.run() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return wux::bootstrap::guarded([&] { return run(argc, argv); }, wux::bootstrap::system_host().terminal);
}
