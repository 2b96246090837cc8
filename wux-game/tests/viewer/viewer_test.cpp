/*
 * Checks the character viewer inside the test process, without a window. Viewer::create is first
 * given bare file listings, to see which class or monster it picks or which error text it returns.
 * The other tests put a viewer over the sample characters into an app with a manual clock and go
 * on frame by frame: start, press keys, run a frame, then read the status, the figure, the text or
 * the camera. Keys must be pressed before the frame that is to see them, and start has already run
 * one frame when it returns.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <memory>

#include "engine/engine.hpp"
#include "engine/input/input.hpp"
#include "engine/render/material.hpp"
#include "engine/ui/ui.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/level_material/level_material.hpp"
#include "game/viewer/viewer.hpp"
#include "../character/sample_characters.hpp"

using namespace wux;
using namespace wux::engine;
using viewer::Viewer;

namespace {

// An install that has nothing but file names, which is all that create needs to choose a character
// or to word its error.
install::GameInstall listing(std::vector<std::string> files) {
    install::GameInstall g;
    g.files = std::move(files);
    return g;
}

}  // namespace

TEST(ViewerCreate, NamesAndTexts) {
    // Deliberately out of order and in mixed case. The expected results have the names sorted, so
    // KNI is 0 and WAR is 1, and golem keeps its folder's spelling in the list of choices although
    // GOLEM finds it.
    const std::vector<std::string> files = {"PLAYERS/WAR/ANIM/ANIM.PS2", "PLAYERS/KNI/ANIM/ANIM.PS2",
                                            "MONSTERS/golem/ANIM.PS2", "MONSTERS/BAT/ANIM.PS2"};
    using O = std::optional<std::string>;
    struct Case {
        const char* what;
        std::vector<std::string> files;
        O character, monster, variant;
        std::string want;  // "ok {current} {variant} {monster}" or the error
    };
    const Case cases[] = {
        {"first class by default", files, {}, {}, {}, "ok 0 BLU class"},
        {"class in any case", files, "war", {}, "red", "ok 1 RED class"},
        {"a monster wins over a class", files, "WAR", "GOLEM", {}, "ok 1 BLU monster"},
        {"unknown class", files, "XYZ", {}, {}, "No class 'XYZ'. Choices: KNI, WAR"},
        {"unknown monster", files, {}, "ogre", {}, "No monster 'ogre'. Choices: BAT, golem"},
        {"no classes", {"MONSTERS/BAT/ANIM.PS2"}, {}, {}, {}, "No classes found on the disc."},
        {"no monsters", {"PLAYERS/WAR/ANIM/ANIM.PS2"}, {}, "x", {}, "No monsters found on the disc."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No listing has a SWING action. Create keeps the name without checking it, and leaves the
        // status empty until a character is loaded.
        auto v = Viewer::create(listing(c.files), c.character, c.monster, c.variant, O("SWING"));
        const std::string got =
            v ? fmt::format("ok {} {} {}", v->current, v->variant, v->monster ? "monster" : "class") : v.error();
        EXPECT_EQ(got, c.want);
        if (v) {
            EXPECT_EQ(v->action, O("SWING"));
            EXPECT_TRUE(v->status.empty());
        }
    }
}

namespace {

// A viewer over the sample characters in a headless app.
class ViewerWorld : public ::testing::Test {
protected:
    // Builds the app around the chosen character and runs its first update, so a test that counts
    // frames must count this one too.
    void start(std::optional<std::string> character, std::optional<std::string> monster,
               std::optional<std::string> action) {
        auto v = Viewer::create(character_testing::open_sample_characters(), character, monster, {}, action);
        ASSERT_TRUE(v.ok()) << v.error();
        app.add_plugin(TransformPlugin{}).add_plugin(InputPlugin{});
        app.init_asset<Mesh>().init_asset<Image>().init_asset<level_material::LevelMaterial>();
        app.add_plugin(camera::CameraPlugin{}).add_plugin(character::CharacterPlugin{});
        app.insert_resource(std::move(v).value());
        app.add_plugin(viewer::ViewerPlugin{});
        // The app owns the clock; the pointer is kept for frame() to move time on.
        clock = &app.use_manual_clock();
        app.update();
    }
    // One frame of 16 ms. Time moves before the update, so the systems see the new time and the
    // keys pressed since the last call.
    void frame() {
        clock->advance(std::chrono::milliseconds(16));
        app.update();
        // Without a window nothing starts the next input frame: the test does.
        auto& keys = app.world().resource_mut<ButtonInput<KeyCode>>();
        // Makes a press last for one frame only. A test that wants a key in the next frame, a held
        // Shift included, has to press it again.
        keys.release_all();
        keys.clear();
    }
    void press(KeyCode k) { app.world().resource_mut<ButtonInput<KeyCode>>().press(k); }
    const Viewer& v() { return app.world().resource<Viewer>(); }
    // Looks the figure up afresh at each call, because Tab changes the character shown. It may
    // only be called while one is shown: after a failed load there is none.
    const character::Animator& animator() {
        auto shown = app.world().query<const viewer::ViewerCharacter, const character::Animator>().entities();
        EXPECT_EQ(shown.size(), 1u);
        return *app.world().get<character::Animator>(shown.front());
    }
    // Gives an empty string unless there is exactly one viewer text, so a missing or doubled one
    // fails the checks on how the text starts.
    std::string text() {
        auto t = app.world().query<const viewer::ViewerText, const DebugText>().entities();
        return t.size() == 1 ? app.world().get<DebugText>(t[0])->text : "";
    }

    App app;
    ManualClock* clock = nullptr;
};

}  // namespace

// The class is given in small letters and comes back in the status under its folder's name, with
// the default variant behind it.
TEST_F(ViewerWorld, StartActionStatusAndClipKeys) {
    start("dwf", {}, "VICTORY");
    frame();
    EXPECT_EQ(v().status, "DWF/BLU");
    const character::Animator& a = animator();
    ASSERT_NE(a.action(), nullptr);
    EXPECT_EQ(a.action()->name, "VICTORY");
    // The start action waits in this component until it has been applied; none may be left, or it
    // could be applied again over a clip chosen by key.
    EXPECT_EQ(app.world().query<const viewer::PendingAction>().count(), 0u);
    const std::size_t n = a.clips->actions.size();
    // Clips count from 0 inside and from 1 on the screen: clip 0 of 5 reads (1/5). The check stops
    // before the frame number, which depends on the time played.
    EXPECT_TRUE(text().starts_with(fmt::format("Character viewer: DWF/BLU\nVICTORY ({}/{})  frame ", a.clip + 1, n)))
        << text();
    EXPECT_TRUE(text().ends_with("  loop\n\n[ ] action   Tab / Shift+Tab character   WASD / right-drag camera"))
        << text();

    // [ on the first clip goes to the last; ] on the last to the first; both in one frame cancel out.
    app.world().query<character::Animator>().each([](character::Animator& an) { an.play(0); });
    // The brackets are given as SDL key codes cast to KeyCode.
    press(KeyCode(SDLK_LEFTBRACKET));
    frame();
    EXPECT_EQ(animator().clip, n - 1);
    press(KeyCode(SDLK_RIGHTBRACKET));
    frame();
    EXPECT_EQ(animator().clip, 0u);
    press(KeyCode(SDLK_RIGHTBRACKET));
    press(KeyCode(SDLK_LEFTBRACKET));
    frame();
    EXPECT_EQ(animator().clip, 0u);
}

// The sample copy has three monsters, with BAT at 0 and GOLEM at 2. Forward from 2 comes to 0, and
// back from 0 comes to 2.
TEST_F(ViewerWorld, TabWrapsAndForgetsTheStartAction) {
    start({}, "GOLEM", "DEATH");
    frame();
    EXPECT_EQ(v().status, "GOLEM (GOLEM1)");
    EXPECT_EQ(animator().action()->name, "DEATH");

    press(KeyCode::Tab);  // GOLEM is last: wraps to BAT
    frame();
    frame();
    EXPECT_EQ(v().current, 0u);
    EXPECT_EQ(v().status, "BAT (BAT)");
    // The start action was meant for the first character alone. With it dropped, the next one
    // begins on its clip 0.
    EXPECT_FALSE(v().action);
    EXPECT_EQ(animator().clip, 0u);  // no start action any more
    // The old figure must be gone when the new one stands there.
    EXPECT_EQ(app.world().query<const viewer::ViewerCharacter>().count(), 1u);

    press(KeyCode::LShift);
    press(KeyCode::Tab);  // back from the first: the last
    frame();
    EXPECT_EQ(v().current, 2u);
    EXPECT_EQ(v().status, "GOLEM (GOLEM1)");
}

// The start is frame one and the loop runs frames two and three, in which the camera must stay put
// while FrameAfter is still there. Frame four moves the camera and removes the resource, so the
// framing happens once.
TEST_F(ViewerWorld, FramesTheCameraOnTheFourthFrame) {
    start("WAR", {}, {});  // the first frame: placed on the joints, count down to 2
    World& w = app.world();
    const Entity cam = w.query<const camera::FlyCamera>().entities().front();
    // A copy, not a reference: the component changes later, and the comparison needs the old
    // place.
    const glm::vec3 at_spawn = w.get<Transform>(cam)->translation;
    for (int f = 0; f < 2; ++f) {
        frame();
        EXPECT_EQ(w.get<Transform>(cam)->translation, at_spawn) << f;
        EXPECT_TRUE(w.has_resource<viewer::FrameAfter>());
    }
    frame();
    EXPECT_FALSE(w.has_resource<viewer::FrameAfter>());
    const glm::vec3 framed = w.get<Transform>(cam)->translation;
    EXPECT_NE(framed, at_spawn);
    // Framed from the front and a little above, on the figure (about 3 units tall).
    EXPECT_GT(framed.z, 2.0f);
    // The bounds are wide on purpose: they hold the camera in front of the figure and at a
    // sensible distance, without fixing the exact framing.
    EXPECT_LT(framed.z, 15.0f);
    EXPECT_GT(framed.y, 1.0f);
}

// WAR loads with the default variant first, so that there is a figure to lose. The variant is then
// changed in the resource itself, and Tab makes the viewer load WIZ with it.
TEST_F(ViewerWorld, FailedLoadShowsTheError) {
    start("WAR", {}, {});
    frame();
    World& w = app.world();
    // A variant with no folder: the character goes, the error shows, Tab moves on.
    w.resource_mut<Viewer>().variant = "PUR";
    press(KeyCode::Tab);
    frame();
    // The status names the character and the file that failed. The reason after it is left open,
    // as its wording belongs to the loader.
    EXPECT_TRUE(v().status.starts_with("WIZ: PLAYERS/WIZ/PUR/objects.ngc: ")) << v().status;
    // The figure shown before is removed even though nothing replaces it, so WAR doesn't stand
    // under an error about WIZ.
    EXPECT_EQ(w.query<const viewer::ViewerCharacter>().count(), 0u);
    EXPECT_TRUE(text().starts_with("Character viewer: WIZ: PLAYERS/WIZ/PUR/objects.ngc: ")) << text();
}
