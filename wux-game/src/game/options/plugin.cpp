// The options in the running app: the volume keys, applying the options to the
// audio output and the window, and the plug-in that loads them.
#include <SDL_keycode.h>

#include "game/audio/audio.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "engine/audio.hpp"
#include "engine/log.hpp"
#include "engine/input/input.hpp"
#include "game/options/options.hpp"
#include "net/servers.hpp"
#include "engine/window/window.hpp"

namespace wux::options {
namespace fs = std::filesystem;
using namespace engine;

// Looks at the keys through read-only access and asks for the mutable GameOptions only once a
// press is certain, because that request marks the options as changed and so sets off
// apply_options and a write of the file.
void volume_keys(World& world) {
    const auto* keys = world.get_resource<ButtonInput<KeyCode>>();
    if (!keys || !world.has_resource<GameOptions>()) return;
    if (const auto* taken = world.get_resource<VolumeKeysTaken>(); taken && taken->taken) return;
    const bool minus = keys->just_pressed(key_from_sdl(SDLK_MINUS));
    const bool equals = keys->just_pressed(key_from_sdl(SDLK_EQUALS));
    if (minus || equals) volume_keys(world.resource_mut<GameOptions>(), minus, equals);
}

namespace {

// While a menu's slider is held the options change every frame: the file is
// then written at most this often, and once more when the slider is let go.
constexpr float kSaveInterval = 0.25f;

// Keeps its state between frames, so a change held back in one frame is still known in a later
// one.
struct SaveOptions {
    fs::path file;
    bool pending = false;
    // Far in the past, so the first write is never held back by the interval.
    float last = -1.0e9f;
    void operator()(World& world) {
        const auto* options = world.get_resource<GameOptions>();
        if (!options) return;
        // Remembers the change, because the frame in which the write is finally allowed may not be
        // one in which the options changed.
        if (world.resource_changed<GameOptions>()) pending = true;
        const float now = secs_f32(world.resource<RealTime>().elapsed());
        const auto* slider = world.get_resource<HeldSlider>();
        // With a slider held and a write at 1.00 s, changes at 1.10 and 1.20 wait and the write
        // comes in the first frame from 1.25 on. Once the slider is let go, a pending change is
        // written in the next run without waiting.
        if (!pending || (slider && slider->held && now - last < kSaveInterval)) return;
        pending = false;
        last = now;
        if (auto failure = options->save(file))
            log::warn("options", "couldn't save options to {}: {}", file.string(), failure->reason);
    }
};

}  // namespace

void apply_options(World& world, const fs::path& file) {
    const auto* options = world.get_resource<GameOptions>();
    if (!options) return;
    const GameOptions& o = *options;
    (void)file;

    const auto* mute = world.get_resource<Mute>();
    const bool muted = mute && mute->on;
    // Without a Mute resource the sound counts as not muted.
    world.insert_resource(GlobalVolume{Mute{muted}.master(o)});
    // The output scales every sink by the global volume as it plays, so a
    // sink carries only its kind's gain: the master volume is applied once.
    const float on = muted ? 0.0f : 1.0f;
    world.query<AudioSink, const SoundKind>().without<audio::Voice>().each(
        [&](AudioSink& sink, const SoundKind& kind) { sink.set_volume(on * o.volume(kind)); });

    update_dev_keys(o);

    // There may be no window resource, in which case the sound and the developer keys have still
    // been brought up to date above.
    if (const auto* window = world.get_resource<Window>()) {
        const WindowMode mode = o.fullscreen ? WindowMode::BorderlessFullscreen : WindowMode::Windowed;
        if (window->mode != mode) world.resource_mut<Window>().mode = mode;
        if (window->vsync != o.vsync) world.resource_mut<Window>().vsync = o.vsync;
    }
}

void install_net_servers(const GameOptions& o) {
    std::string problem;
    // A problem with the settings comes back as text in the last argument, and it is tested first
    // so that it is not reported as merely having no servers set.
    net::NetServers servers =
        net::servers_from_settings(o.net_servers, o.net_relay_user, o.net_relay_password, &problem);
    if (!problem.empty())
        log::warn("net", "{} ({} in options.txt or {}): no relay or address-lookup servers are used", problem,
                  net::kServersOption, net::kServersEnv);
    else if (servers.empty())
        log::info("net",
                  "no relay or address-lookup servers set ({} in options.txt or {}): online play reaches a host only "
                  "at its own addresses",
                  net::kServersOption, net::kServersEnv);
    else
        log::info("net", "relay and address-lookup servers: {}", servers.describe());
    // Done in all three cases, so an empty set is installed too. It comes last because the move
    // gives up the servers that the log line above describes.
    net::set_public_servers(std::move(servers));
}

void OptionsPlugin::build(App& app) {
    const fs::path file = GameOptions::file(bootstrap::artifacts_dir(bootstrap::system_host().env));
    GameOptions o = GameOptions::read(file);
    const Mute mute{files::env_on("WUX_MUTE")};
    // Sets the switch during the build, so systems find it right before apply_options has run for
    // the first time.
    update_dev_keys(o);
    install_net_servers(o);
    // Reads the master volume from o, so it has to come before o is moved into the app on the next
    // line.
    app.insert_resource(GlobalVolume{mute.master(o)});
    app.insert_resource(std::move(o));
    app.insert_resource(mute);
    app.init_resource<HeldSlider>();
    app.init_resource<VolumeKeysTaken>();
    // The chained order lets a volume key take effect within one frame: the key changes the
    // options, apply_options passes them on, and the save sees the same change. The save has no
    // run condition because it must also run in frames without a change, to finish a write that
    // was held back.
    app.add_systems(Update, chain(system("options::volume_keys", [](World& w) { volume_keys(w); }),
                                  system("options::apply_options", [file](World& w) { apply_options(w, file); })
                                      .run_if(resource_changed<GameOptions>()),
                                  system("options::save_options", SaveOptions{file})));
}

}  // namespace wux::options
