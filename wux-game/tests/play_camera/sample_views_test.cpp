// The game camera in every room of the sample copy, as a newcomer plays it:
// one hero walks toward the camera and then round the room along its walls,
// on the game's own schedule, and at every tick the hero's head and feet
// must lie inside the picture the window shows (the camera's projection with
// the window's field of view and shape).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/level/level.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/boss_arena.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

namespace wux {
namespace {

// The window's shape (the game opens 1280 x 720).
constexpr float kAspect = 1280.0f / 720.0f;
constexpr std::uint8_t kBossPlace = 6;  // the locator kind of a boss's place

struct Room {
    testkit::TempDir dir;
    engine::App app;
    float head = 4.4f;

    explicit Room(const std::string& level) {
        const auto root = testkit::write_extracted(dir.path() / "game", testkit::sample_game());
        auto install = install::GameInstall::locate(dir.path() / "game");
        if (!install) throw std::runtime_error(install.error().text());
        auto loaded = level::LoadedGame::load(std::move(*install), level);
        if (!loaded) throw std::runtime_error(loaded.error());
        party::Party party;
        party.join(0, player_state::new_member(loaded->install, {"WAR", "BLU"}, "OSKIM", nullptr,
                                               party::Controls{.pad = std::nullopt, .skip_input = true}));
        head = party.get(0)->record.head_height;
        // A party that has finished a realm: the tower's wizard gives no
        // welcome, whose cut would show him instead of the hero.
        party.get(0)->record.quest.finished[1] = 1;
        app.add_plugin(engine::TransformPlugin{})
            .add_plugin(engine::RenderPlugin{})
            .add_plugin(engine::AudioPlugin{.silent = true});
        bootstrap::add_view_modules(app);
        app.insert_resource(std::move(*loaded));
        app.insert_resource(std::move(party));
        app.insert_resource(online::Lockstep{.running = true});
        bootstrap::add_game_modules(app, true);
        app.use_manual_clock();
        app.world().resource_mut<engine::FixedTime>().set_held(true);
        for (int frame = 0; frame < 20; ++frame) {
            app.update();
            if (hero() && app.world().get_resource<play_camera::PlayCamera>()) return;
        }
        throw std::runtime_error("the hero never stood in " + level);
    }

    const player::Player* hero() {
        const player::Player* p = nullptr;
        app.world().query<const player::Player>().each([&](const player::Player& h) { p = &h; });
        return p;
    }
    glm::vec3 feet() {
        const auto& p = hero()->mover.position;
        return {p[0], p[1], p[2]};
    }
    const play_camera::PlayCamera& camera() { return app.world().resource<play_camera::PlayCamera>(); }

    void step(glm::vec2 stick) {
        engine::World& world = app.world();
        world.resource_mut<party::Inputs>().slots[0].move = stick;
        if (auto* lockstep = world.get_resource_mut<online::Lockstep>()) ++lockstep->tick;
        world.resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
    }
};

// Where a point lands in the picture: x and y from -1 to 1 when inside, and
// whether it lies in front of the eye.
struct OnScreen {
    glm::vec2 at{0.0f};
    bool in_front = false;
    bool inside() const { return in_front && std::abs(at.x) <= 1.0f && std::abs(at.y) <= 1.0f; }
};

OnScreen project(const play_camera::View& v, glm::vec3 point) {
    const glm::mat4 view = glm::lookAt(v.eye, v.target, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 proj = glm::perspective(play_camera::vertical_fov(), kAspect, 0.5f, 1000.0f);
    const glm::vec4 clip = proj * view * glm::vec4(point, 1.0f);
    OnScreen s;
    s.in_front = clip.w > 0.0f;
    if (s.in_front) s.at = glm::vec2(clip) / clip.w;
    return s;
}

// The stick that heads the hero for a point, seen through the camera's yaw.
glm::vec2 toward(glm::vec3 from, glm::vec3 to, float yaw) {
    const float heading = std::atan2(to.x - from.x, to.z - from.z);
    return {std::sin(heading - yaw), std::cos(heading - yaw)};
}

// The drawn boxes of the room (its props, placed by nodes that are drawn)
// as their corners, min and max.
std::vector<std::pair<glm::vec3, glm::vec3>> drawn_boxes(const level::LevelData& level) {
    constexpr std::uint32_t kHiddenNode = 0x800;
    std::vector<std::pair<glm::vec3, glm::vec3>> out;
    for (std::size_t i = 0; i < level.placements.size(); ++i) {
        const level::PlacedObject& p = level.placements[i];
        if (!level.objects.objects[p.object].name.starts_with("prop")) continue;
        if (level.nodes[level.placement_nodes[i]].kind & kHiddenNode) continue;
        const glm::vec3 at{p.position.x, p.position.y, p.position.z};
        const float w = testkit::kPropHalfWidth;
        out.emplace_back(at - glm::vec3(w, 0.0f, w), at + glm::vec3(w, 2.0f * w, w));
    }
    return out;
}

// Whether the segment from a to b passes through the box.
bool crosses(glm::vec3 a, glm::vec3 b, const std::pair<glm::vec3, glm::vec3>& box) {
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < 3; ++k) {
        const float d = b[k] - a[k];
        if (std::abs(d) < 1e-6f) {
            if (a[k] < box.first[k] || a[k] > box.second[k]) return false;
            continue;
        }
        float u = (box.first[k] - a[k]) / d, v = (box.second[k] - a[k]) / d;
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

// What hides the hero's head or feet from the view's eye: "" when nothing.
std::string hidden_by(const play_camera::View& v, glm::vec3 feet, float head,
                      const std::vector<std::pair<glm::vec3, glm::vec3>>& boxes) {
    for (const auto& box : boxes)
        for (const glm::vec3 point : {feet + glm::vec3(0.0f, 0.3f, 0.0f), feet + glm::vec3(0.0f, head, 0.0f)})
            if (crosses(v.eye, point, box))
                return fmt::format(
                    "the box at ({:.1f}, {:.1f}) hides ({:.1f}, {:.1f}, {:.1f}) from ({:.1f}, {:.1f}, {:.1f})",
                    (box.first.x + box.second.x) / 2, (box.first.z + box.second.z) / 2, point.x, point.y, point.z,
                    v.eye.x, v.eye.y, v.eye.z);
    return "";
}

// The top of the party's panels at the foot of the screen (y 304 of the
// 384 the HUD is laid out in), as a picture y from -1 to 1.
constexpr float kHudTop = 1.0f - 2.0f * 304.0f / 384.0f;

struct Walked {
    int ticks = 0;
    int outside = 0;
    int under_hud = 0;  // points the panels hide
    std::string first_under;
    std::string first, later;               // the first point outside, and the 100th
    std::string first_picture, first_play;  // what hides the hero in them
};

// From the start straight toward the camera to the near wall, then round
// the room along its walls, 2.5 units in, and back to the middle; each leg
// ends at its point or after 8 seconds.
Walked walk(Room& room) {
    const auto& collision = *room.app.world().resource<world::LevelGround>().collision;
    const auto lo = collision.bounds_min(), hi = collision.bounds_max();
    const float in = 2.5f;
    const glm::vec3 start = room.feet();
    Walked w;
    const level::LevelData level = *room.app.world().resource<level::LoadedGame>().load_current();
    const auto boxes = drawn_boxes(level);
    // The first picture (the opening flight's, or the play view without one)
    // shows the hero whole, and so does the first picture of play.
    w.first_picture = hidden_by(room.camera().screen_view(), start, room.head, boxes);
    // The opening flight shows the level first: the walk begins in play.
    for (int tick = 0; tick < 200 && (room.camera().opening || room.camera().in_cut()); ++tick) room.step({0.0f, 0.0f});
    w.first_play = hidden_by(room.camera().screen_view(), room.feet(), room.head, boxes);
    auto check = [&](const char* leg) {
        const play_camera::PlayCamera& c = room.camera();
        if (c.showing_shot()) return;  // a cut or the opening's own shot
        ++w.ticks;
        const play_camera::View v = c.screen_view();
        const glm::vec3 feet = room.feet();
        for (const auto& [what, point] :
             {std::pair{"feet", feet}, std::pair{"head", feet + glm::vec3(0, room.head, 0)}}) {
            const OnScreen s = project(v, point);
            if (s.inside() && s.at.y < kHudTop && w.under_hud++ == 0)
                w.first_under =
                    fmt::format("{} leg, tick {}: the {} at ({:.1f}, {:.1f}, {:.1f}) shows at ({:.2f}, {:.2f})", leg,
                                w.ticks, what, point.x, point.y, point.z, s.at.x, s.at.y);
            if (s.inside()) continue;
            if (w.outside++ == 0 || w.outside == 100)
                (w.outside == 1 ? w.first : w.later) =
                    fmt::format(
                        "{} leg, tick {}: the {} at ({:.1f}, {:.1f}, {:.1f}) shows at ({:.2f}, {:.2f}){}, eye "
                        "({:.1f}, {:.1f}, {:.1f}) target ({:.1f}, {:.1f}, {:.1f})",
                        leg, w.ticks, what, point.x, point.y, point.z, s.at.x, s.at.y,
                        s.in_front ? "" : " behind the eye", v.eye.x, v.eye.y, v.eye.z, v.target.x, v.target.y,
                        v.target.z) +
                    (c.boss && c.boss_active
                         ? fmt::format(" (boss framing: margin {:.2f}, moving {:#x}, limit {:.1f}, opening {})",
                                       c.boss->margin, c.boss->moving, c.boss->limit, c.boss->opening)
                         : "");
        }
    };
    // Toward the camera: the stick pulled back for 5 seconds.
    for (int tick = 0; tick < 150; ++tick) {
        room.step({0.0f, -1.0f});
        check("toward the camera");
    }
    std::vector<glm::vec3> legs = {{lo.x + in, 0, lo.z + in}, {lo.x + in, 0, hi.z - in}, {hi.x - in, 0, hi.z - in},
                                   {hi.x - in, 0, lo.z + in}, {lo.x + in, 0, lo.z + in}, {start.x, 0, start.z}};
    // In a boss arena the hero then goes up to the boss and once round it.
    for (const formats::Locator& l : level.population.locators) {
        if (l.code != kBossPlace) continue;
        for (int k = 0; k <= 8; ++k) {
            const float a = 3.14159265f * (1.0f + float(k) / 4.0f);
            legs.push_back({l.position.x + 10.0f * std::sin(a), 0.0f, l.position.z + 10.0f * std::cos(a)});
        }
    }
    for (const glm::vec3& to : legs) {
        for (int tick = 0; tick < 240; ++tick) {
            const glm::vec3 at = room.feet();
            if (std::hypot(to.x - at.x, to.z - at.z) < 1.0f) break;
            room.step(toward(at, to, room.camera().yaw()));
            check("round the walls");
        }
    }
    return w;
}

class SampleRoomViews : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleRoomViews, TheHeroStaysInThePictureWalkingTowardTheCameraAndRoundTheWalls) {
    Room room(GetParam());
    const Walked w = walk(room);
    EXPECT_EQ(w.first_picture, "");
    EXPECT_EQ(w.first_play, "");
    EXPECT_GT(w.ticks, 300);
    EXPECT_EQ(w.outside, 0) << w.outside << " of " << 2 * w.ticks << " points outside; first: " << w.first
                            << (w.later.empty() ? "" : "; 100th: " + w.later);
    // The boss framing holds the hero above the party's panels too, where
    // the level's own framing record can place the eye so.
    if (std::string_view(GetParam()) == testkit::kBossArenaLevel) {
        EXPECT_EQ(w.under_hud, 0) << w.under_hud << " of " << 2 * w.ticks
                                  << " points under the party's panels; first: " << w.first_under;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoom, SampleRoomViews,
                         ::testing::Values("levelL1", "levelA1", "levelA2", "levelB1", "levelD1", "levelE1", "levelE2",
                                           "levelI1", "levelC1"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace wux
