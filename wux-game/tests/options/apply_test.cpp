#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/audio/audio.hpp"
#include "engine/audio.hpp"
#include "engine/input/input.hpp"
#include "testkit/log_capture.hpp"
#include "game/options/options.hpp"
#include "engine/render/render.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"
#include "engine/window/window.hpp"

using namespace wux;
using namespace wux::engine;
using options::GameOptions;
using options::SoundKind;
using testkit::ScopedEnv;
namespace fs = std::filesystem;

namespace {

// The artifacts folder and the switches the plug-in reads, for one test.
struct Artifacts {
    testkit::TempDir dir;
    fs::path artifacts = dir.path() / "artifacts";
    fs::path file = artifacts / "options.txt";
    ScopedEnv at{"WUX_ARTIFACTS", artifacts.c_str()};
    ScopedEnv mute{"WUX_MUTE", nullptr};
    ScopedEnv dev_keys{"WUX_DEV_KEYS", nullptr};

    void write(const std::string& text) const {
        fs::create_directories(artifacts);
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string read() const { return files::read_text(file).value_or("(none)"); }
};

void press(World& w, SDL_Keycode key) {
    auto& keys = w.resource_mut<ButtonInput<KeyCode>>();
    keys.clear();
    keys.press(key_from_sdl(key));
}

}  // namespace

TEST(ApplyOptions, RunsOnlyWhenTheOptionsChanged) {
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted" : "not muted");
        Artifacts s;
        s.mute.set(muted ? "1" : nullptr);
        s.write("master_volume = 0.5\nmusic=255\nfullscreen=on\nvsync=0\ndev_keys=1\n");
        App app;
        app.add_plugin(InputPlugin{}).add_plugin(AudioPlugin{.silent = true}).insert_resource(Window{});
        app.add_plugin(options::OptionsPlugin{});
        int window_changes = 0;
        app.add_systems(Last, system("count", [&](World& w) { window_changes += w.resource_changed<Window>(); }));
        World& w = app.world();
        const float master = muted ? 0.0f : 0.5f;
        EXPECT_EQ(w.resource<GlobalVolume>().volume, master);  // from the build on

        AudioSink music, effect, voice, other;
        w.spawn(AudioSink(music), SoundKind::Music);
        w.spawn(AudioSink(effect), SoundKind::Effect);
        w.spawn(AudioSink(voice), SoundKind::Effect, audio::Voice{});
        w.spawn(AudioSink(other));

        app.update();  // the first frame applies and normalises the file
        EXPECT_TRUE(
            s.read().starts_with("master_volume=0.5\nmusic=255\nsfx=128\ncompass=0\nfullscreen=1\nvsync=0\n"
                                 "dev_keys=1\n"));
        EXPECT_EQ(w.resource<Window>().mode, WindowMode::BorderlessFullscreen);
        EXPECT_FALSE(w.resource<Window>().vsync);
        EXPECT_EQ(w.resource<GlobalVolume>().volume, master);
        // The output scales every sink by the global volume: a sink holds its kind's gain.
        const float on = muted ? 0.0f : 1.0f;
        EXPECT_EQ(music.volume(), on * audio::music_level(255));
        EXPECT_EQ(effect.volume(), on);
        EXPECT_EQ(voice.volume(), 1.0f);  // voice lines and sinks without a kind are left alone
        EXPECT_EQ(other.volume(), 1.0f);
        EXPECT_TRUE(options::DEV_KEYS.load());

        fs::remove(s.file);
        effect.set_volume(0.9f);
        app.update();  // nothing changed: nothing is written or set
        EXPECT_FALSE(fs::exists(s.file));
        EXPECT_EQ(effect.volume(), 0.9f);

        press(w, SDLK_EQUALS);
        app.update();
        EXPECT_TRUE(s.read().starts_with("master_volume=0.55\n"));  // the real volume, muted or not
        EXPECT_EQ(effect.volume(), on);
        EXPECT_EQ(w.resource<GlobalVolume>().volume, muted ? 0.0f : 0.55f);
        EXPECT_EQ(window_changes, 1);  // set once; an unchanged window is not marked changed

        w.resource_mut<GameOptions>().master_volume = 0.0f;
        app.update();
        fs::remove(s.file);
        press(w, SDLK_MINUS);
        app.update();  // already at the bottom, yet written again
        EXPECT_TRUE(s.read().starts_with("master_volume=0\n"));
        options::DEV_KEYS = false;
    }
}

TEST(ApplyOptions, CreatesAMissingFileAndWarnsWhenItCannotWrite) {
    Artifacts s;
    {
        App app;
        app.add_plugin(options::OptionsPlugin{});
        app.update();
        EXPECT_EQ(s.read(), GameOptions{}.text());
        EXPECT_EQ(app.world().resource<GlobalVolume>().volume, 0.25f);
    }
    const fs::path blocked = s.dir.path() / "plain-file";
    std::ofstream(blocked) << "x";
    s.at.set((blocked / "artifacts").c_str());
    testkit::LogCapture log("%l %v", spdlog::level::warn);
    App app;
    app.insert_resource(Window{}).add_plugin(options::OptionsPlugin{});
    app.world().resource_mut<GameOptions>().fullscreen = true;
    app.update();
    EXPECT_TRUE(log.text().starts_with("warning options: couldn't save options to " +
                                       (blocked / "artifacts" / "options.txt").string() + ": "))
        << log.text();
    EXPECT_EQ(app.world().resource<Window>().mode, WindowMode::BorderlessFullscreen);  // the rest still applies
}

// An options.txt that cannot be read is kept aside before the first save
// writes the defaults: never silently overwritten.
TEST(ApplyOptions, AnUnreadableFileIsKeptAsideWithAWarning) {
    Artifacts s;
    auto start = [&](GameOptions want = {}) {
        testkit::LogCapture log("%l %v", spdlog::level::warn);
        App app;
        app.add_plugin(options::OptionsPlugin{});
        app.update();
        EXPECT_EQ(app.world().resource<GameOptions>(), want);
        log.restore();
        return log.text();
    };
    const std::string unreadable = "vsync=0\nmusic=\xff\n";
    s.write(unreadable);
    fs::create_directories(s.artifacts);
    std::ofstream(s.artifacts / "options.txt.unreadable") << "older";
    const fs::path aside = s.artifacts / "options.txt.unreadable.1";
    EXPECT_EQ(start(), "warning options: " + s.file.string() +
                           " can't be read (it is not UTF-8 text), so every option starts at its default; it is kept "
                           "as " +
                           aside.string() + "\n");
    EXPECT_EQ(files::read_text(aside), unreadable);
    EXPECT_EQ(files::read_text(s.artifacts / "options.txt.unreadable"), "older");
    EXPECT_EQ(s.read(), GameOptions{}.text());

    // Larger than such a file may be (a sparse file: nothing is written).
    fs::resize_file(s.file, (std::uintmax_t(16) << 20) + 1);
    const fs::path aside2 = s.artifacts / "options.txt.unreadable.2";
    EXPECT_EQ(start(), "warning options: " + s.file.string() +
                           " can't be read (it is 16777217 bytes, more than the 16 MiB such a file may hold), so every "
                           "option starts at its default; it is kept as " +
                           aside2.string() + "\n");
    EXPECT_EQ(fs::file_size(aside2), (std::uintmax_t(16) << 20) + 1);
    EXPECT_EQ(s.read(), GameOptions{}.text());

    // A readable file is read and not moved.
    s.write("vsync=0\n");
    GameOptions no_vsync;
    no_vsync.vsync = false;
    EXPECT_EQ(start(no_vsync), "");
    EXPECT_FALSE(fs::exists(s.artifacts / "options.txt.unreadable.3"));
}

// The runner takes the options to the real window: SDL's full-screen flag and,
// where the driver has swap control, the swap interval follow them.
TEST(ApplyOptions, DrivesTheWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    Artifacts s;
    s.write("fullscreen=1\nvsync=0\n");
    App app;
    Window settings;
    settings.size = {160, 120};
    app.add_plugin(WindowPlugin{settings}).add_plugin(RenderPlugin{}).add_plugin(options::OptionsPlugin{});
    int frame = 0;
    bool swap_control = false;  // the window opened with vertical sync on
    app.add_systems(Last, system("script", [&](World& w) {
                        SDL_Window* sdl = SDL_GL_GetCurrentWindow();
                        const bool full = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                        switch (++frame) {
                            case 1:
                                swap_control = SDL_GL_GetSwapInterval() == 1;
                                EXPECT_FALSE(w.resource<Window>().vsync);
                                break;
                            case 2:
                                EXPECT_TRUE(full);
                                EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
                                w.resource_mut<GameOptions>().fullscreen = false;
                                w.resource_mut<GameOptions>().vsync = true;
                                break;
                            case 4:
                                EXPECT_FALSE(full);
                                EXPECT_TRUE(w.resource<Window>().vsync);
                                if (swap_control) {
                                    EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
                                }
                                MessageWriter<AppExit>(w).write({0});
                                break;
                        }
                    }));
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(frame, 4);
    EXPECT_TRUE(s.read().starts_with("master_volume=0.25\nmusic=128\nsfx=128\ncompass=0\nfullscreen=0\nvsync=1\n"));
}

// While a menu's slider is held, options.txt is written at most four times a
// second; when it is let go the last change is written.
TEST(ApplyOptions, AHeldSliderWritesTheFileAtMostFourTimesASecond) {
    Artifacts s;
    App app;
    app.add_plugin(options::OptionsPlugin{});
    auto& clock = app.use_manual_clock();
    World& w = app.world();
    app.update();  // the first write
    w.resource_mut<options::HeldSlider>().held = true;
    int writes = 0;
    for (int frame = 1; frame <= 30; ++frame) {  // half a second at 60 frames a second
        fs::remove(s.file);
        clock.advance(std::chrono::microseconds(16667));
        w.resource_mut<GameOptions>().master_volume = float(frame) / 100.0f;
        app.update();
        writes += fs::exists(s.file) ? 1 : 0;
    }
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 2);
    w.resource_mut<options::HeldSlider>().held = false;
    clock.advance(std::chrono::microseconds(16667));
    app.update();
    EXPECT_TRUE(s.read().starts_with("master_volume=0.3\n")) << s.read();
}
