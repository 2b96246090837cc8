/*
 * Opens real windows through the engine's plugins and checks what SDL, the screenshot file and the
 * process exit code show afterwards. The first two tests run the app in this process and skip when
 * no display is set. The death tests run it in a child process, so the environment variables they
 * change and the exits they force never reach the parent. Update systems drive the looping runs
 * from inside, counting frames and ending the loop with an AppExit message or an SDL quit event.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>

#include "gl_scene.hpp"
#include "engine/input/input.hpp"

using namespace wux::engine;
using namespace wux::engine::testing;

namespace {

// Looks at DISPLAY alone, so a session that has only WAYLAND_DISPLAY skips the tests too.
bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// Counts frames; changes the window on frame 2, checks it on frame 3, asks
// for a screenshot on frame 3 and for the exit on frame 5.
struct Script {
    std::string shot;
    int frame = 0;
    void operator()(World& w) {
        ++frame;
        SDL_Window* sdl = SDL_GL_GetCurrentWindow();
        // Changed one frame before the check, so the rest of frame 2 is there to carry both
        // settings over to SDL.
        if (frame == 2) {
            w.resource_mut<Window>().title = "changed";
            w.resource_mut<Window>().vsync = false;
        }
        if (frame == 3) {
            EXPECT_STREQ(SDL_GetWindowTitle(sdl), "changed");
            EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
            MessageWriter<ScreenshotRequest>(w).write({shot});
            EXPECT_TRUE(set_clipboard_text("wux clipboard"));
            EXPECT_EQ(clipboard_text(), "wux clipboard");
        }
        // Two frames after the request, so the screenshot can be taken and written before the loop
        // ends.
        if (frame == 5) MessageWriter<AppExit>(w).write({0});
    }
};

}  // namespace

TEST(Window, RunsFramesWritesAScreenshotAndExits) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    // The process id keeps test runs going on at the same time from sharing a file.
    const auto shot = std::filesystem::temp_directory_path() / fmt::format("wux-shot-{}.png", ::getpid());
    App app;
    Window settings;
    settings.title = "smoke";
    settings.size = {160, 120};
    app.add_plugin(WindowPlugin{settings}).add_plugin(TransformPlugin{}).add_plugin(RenderPlugin{});
    app.add_systems(Update, system(Script{shot.string()}));
    World& w = app.world();
    Camera cam;
    cam.clear_color = glm::vec4{0, 1, 0, 1};
    w.spawn(std::move(cam), Projection{}, Transform::from_translation({0, 0, 5}), GlobalTransform{});
    EXPECT_EQ(app.run(), 0);

    const auto png = read_png(shot.string());
    ASSERT_TRUE(png) << shot;
    EXPECT_EQ(png->width, 160u);
    EXPECT_EQ(png->height, 120u);
    const auto& pixels = png->pixels;
    // Bytes 0 and 1 are the first pixel's red and green: a clear colour of (0, 1, 0) must read
    // back as 0 and 255.
    EXPECT_EQ(pixels[1], 255);  // the clear colour fills the window
    EXPECT_EQ(pixels[0], 0);
    EXPECT_FALSE(std::filesystem::exists(shot.string() + ".tmp"));
    std::filesystem::remove(shot);
}

TEST(Window, ClosingTheWindowEndsTheLoop) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    App app;
    app.add_plugin(WindowPlugin{}).add_plugin(RenderPlugin{});
    int frames = 0;
    app.add_systems(Update, system("close", [&frames](World&) {
                        if (++frames == 2) {
                            SDL_Event quit{};
                            quit.type = SDL_QUIT;
                            SDL_PushEvent(&quit);
                        }
                    }));
    EXPECT_EQ(app.run(), 0);
    // Exactly two: the quit pushed during frame 2 must end the loop before a third Update.
    EXPECT_EQ(frames, 2);
}

TEST(WindowDeathTest, FailureToOpenPrintsTheReasonAndExitsWithOne) {
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // bare fork, which matters once libraries have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            App app;
            app.add_plugin(WindowPlugin{});
            std::exit(app.run());
        },
        ::testing::ExitedWithCode(1), "window: cannot start the video system: .+");
}

TEST(WindowDeathTest, NoDisplayIsAFailureUnlessTheOffscreenDriverIsAskedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            App app;
            app.add_plugin(WindowPlugin{});
            std::exit(app.run());
        },
        ::testing::ExitedWithCode(1),
        "window: no display to open the window on \\(neither DISPLAY nor WAYLAND_DISPLAY is set\\)");
    // Exit code 7 stands for a run() that returned 0, so a process that ends early with 0 or 1
    // cannot pass for it.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            App app;
            app.add_plugin(WindowPlugin{}).add_plugin(RenderPlugin{});
            app.add_systems(Update, system("stop", [](World& w) { MessageWriter<AppExit>(w).write({0}); }));
            std::exit(app.run() == 0 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(WindowDeathTest, MessageBoxFallsBackToStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A true result becomes exit code 2 and fails: the call must return false, and still print
    // title and text to standard error, which is what EXPECT_EXIT matches.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("PATH", "", 1);  // no helper program (zenity) to show it either
            std::exit(show_message_box(MessageBoxKind::Error, "wux", "the disc cannot be read") ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "wux: the disc cannot be read");
}
