// The rooms the testkit writes (every level of the sample copy and the hero
// course of the movement tests and the gate) are closed by walls whose solid
// side faces in, where the heroes and monsters are: a wall query from inside
// meets each side, and a hero walking straight at a side is stopped by its
// wall, not by the floor's edge behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/sample_game.hpp"

using namespace wux;
using namespace wux::formats;

namespace {

struct Room {
    std::string name;
    std::vector<std::uint8_t> world;
};

std::vector<Room> written_rooms() {
    std::vector<Room> out;
    const std::string suffix = "/WORLDS.PS2";
    for (const testkit::GameFile& f : testkit::sample_game().files) {
        if (f.path.size() > suffix.size() && f.path.ends_with(suffix)) out.push_back({f.path, f.bytes});
    }
    out.push_back({"hero course", testkit::hero_course().world});
    return out;
}

}  // namespace

TEST(RoomWalls, FaceIntoTheRoomOnEverySide) {
    const PlayerCollision body{1.0f, 2.0f, 4.0f, 1.0f};  // radius, leg, waist, max drop
    const std::vector<Room> rooms = written_rooms();
    ASSERT_GE(rooms.size(), 7u);  // six sample rooms and their damaged twin, and the course
    for (const Room& room : rooms) {
        auto file = WorldFile::parse(room.world);
        ASSERT_TRUE(file.ok()) << room.name;
        auto built = LevelCollision::create(file.value());
        ASSERT_TRUE(built.ok()) << room.name;
        const LevelCollision& lc = built.value();
        // The walls close the level's box on x and z.
        const Vec3 lo = lc.bounds_min(), hi = lc.bounds_max();
        const Vec3 mid = (lo + hi) * 0.5f;
        const float half = (hi.x - lo.x) * 0.5f;
        ASSERT_GT(half, 8.0f) << room.name;
        const Vec3 sides[] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
        for (const Vec3 out : sides) {
            SCOPED_TRACE(room.name + " toward " + std::to_string(int(out.x)) + "," + std::to_string(int(out.z)));
            // 4 in from the side and off its middle, clear of what stands in the rooms.
            const Vec3 across{-out.z, 0, out.x};
            Vec3 at = mid + out * (half - 4.0f) + across * (half * 0.4f);
            // The floor there (the course's ledge lies under its header's lowest point).
            const auto ground = lc.floor_probe(at, 20.0f, -20.0f, 0.0f, 0);
            ASSERT_TRUE(ground);
            at.y = ground->point.y;

            const Vec3 chest = at + Vec3(0, 1.5f, 0);
            const auto hit = lc.wall(chest, chest + out * 5.0f, 0.5f);
            ASSERT_TRUE(hit) << "a wall query from inside passes through the wall";
            EXPECT_NEAR(glm::dot(hit->normal, out), -1.0f, 1e-5f);
            // The side's wall, or a face a room puts just in front of it.
            const float to_hit = glm::dot(hit->point - at, out);
            EXPECT_LE(to_hit, 4.0f + 1e-3f);
            EXPECT_GE(to_hit, 3.0f);

            // The hero walks at the wall in steps of 0.5 until it stops.
            FloorMemory memory{1, ground->node, at.y};
            Vec3 p = at;
            bool met_wall = false;
            for (int step = 0; step < 16; ++step) {
                const PlayerMove m = lc.move_player(p, out * 0.5f, body, memory);
                met_wall = met_wall || m.wall.has_value();
                p = p + m.motion;
            }
            EXPECT_TRUE(met_wall) << "stopped by the floor's edge, not by the wall";
            const float gap = to_hit - glm::dot(p - at, out);
            EXPECT_GE(gap, body.radius - 1e-3f) << "the hero stands in the wall";
            EXPECT_LE(gap, body.radius + 0.5f) << "the hero stopped short of the wall";
        }
    }
}
