/*
 * Runs the same bytes through two separate readers, object animations and then the world file; a
 * failure in the first doesn't stop the second. A parsed world is turned into level collision, and
 * its queries are given points from the file's own bounds. Node changes are made before the
 * queries, so these run against a posed and partly disabled level.
 */
#include <cstddef>
#include <cstdint>

#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"

using namespace wux::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const wux::Bytes bytes(data, size);
    auto anims = world::object_animations(bytes);
    if (!anims) {
        (void)anims.error().text();
    } else {
        for (const auto& a : *anims)
            if (a.track) (void)a.track->sample(float(a.frames) * 0.5f);
    }

    auto file = WorldFile::parse(bytes);
    if (!file) {
        (void)file.error().text();
        return 0;
    }
    auto positions = file->world_positions();
    if (!positions) (void)positions.error().text();
    auto lc = LevelCollision::create(file.value());
    if (!lc) {
        (void)lc.error().text();
        return 0;
    }
    const Vec3 lo = file->bounds_min(), hi = file->bounds_max();
    const Vec3 mid = (lo + hi) * 0.5f;
    const std::size_t nodes = lc->nodes().size();
    // Without this check an empty node list would make `nodes - 1` wrap to the largest size.
    if (nodes > 0) {
        lc->set_pose(nodes - 1, NodePose::turn_about(mid, 0.75f));
        lc->set_disable(0, 2);
    }
    (void)lc->floor_height(mid);
    (void)lc->top_floor(mid.x, mid.z);
    (void)lc->wall(lo, hi, 1.0f);
    (void)lc->floor_probe(mid, hi.y, lo.y, 0.5f, 1);
    (void)lc->player_floor_height(mid, 1.0f);
    (void)lc->player_water(mid, PlayerCollision{1, 2, 4, 1});
    FloorMemory memory{1, 0, mid.y};
    (void)lc->move_player(mid, {3, -1, 2}, PlayerCollision{1, 2, 4, 1}, memory);
    (void)lc->move_actor(lo, hi - lo, MoveParams{1, 2, 2, 0.5f, 1});
    return 0;
}
