#pragma once
// The items' models at frame rate: attaching spawned models to their item
// records, shut exits shown by their own model, item clips shown as texture
// flip-books, mesh flip-books and node poses, held treasures and broken safe
// rocks hidden, falling items moved, model changes carried out and a
// container's contents hung inside it while it opens. Display only: nothing
// here changes what the tick reads, except an item's model bookkeeping.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/assets.hpp"
#include "engine/world.hpp"
#include "formats/models/anim.hpp"
#include "game/items/items.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::items {

// The display state of one animated item model (on its root, beside ItemRig).
struct ItemPose {
    struct Part {
        std::uint64_t action = 0;
        std::optional<std::uint64_t> frame = 0;  // none: no frame shown
        bool operator==(const Part&) const = default;
    };
    std::vector<Part> parts;  // one per flip-book of the rig
    std::uint64_t tracks_action = 0;
    std::optional<std::vector<std::optional<formats::Track>>> tracks;  // per node of the tree
    std::optional<std::pair<std::uint16_t, engine::Handle<engine::Image>>> texture;
    std::map<engine::Entity, engine::Handle<level_material::LevelMaterial>> materials;  // mesh: its own copy
    std::uint64_t action = 0;
    float frame = 0.0f;
};

// On the model that stands in for a shut exit.
struct ShutExitModel {};

// On a wreck or rubble model left where a broken item stood: it keeps the
// item's placement number, but the item is gone, and the model stays.
struct WreckModel {};

// The model a shut exit shows.
inline constexpr const char* kShutExitModel = "EXIT_OFF";
// The node a container hangs its contents from.
inline constexpr const char* kContentsNode = "NULL1";

// A stored rotation (its axes x, y, z, three floats each) as a quaternion,
// not renormalised. Anything that is not a rotation (a non-finite number, a
// degenerate matrix) gives the identity.
glm::quat rotation_quat(const Rotation& r);
// The same for a node pose's rotation matrix (column-major, m[axis][row]).
glm::quat rotation_quat(const formats::anim::Mat4& m);

// An item's frame as a whole frame number: frame + 0.5 truncated, beyond the
// 32-bit range saturated, NaN 0.
std::int32_t frame_number(float frame);

// The frame a flip-book part shows for `action` of `tree` at `frame`: `count`
// is how many frames the part has for the action, `start` its first-frame
// number. None: no frame.
std::optional<std::uint64_t> flipbook_frame(const formats::Atree& tree, std::uint64_t action, float frame,
                                            std::size_t count, std::uint16_t start);

// How big a container's contents show: closed 0.2, growing while it opens
// (action 1) over `frames` frames, then full size.
float contents_scale(std::uint64_t action, float frame, std::uint64_t frames);

// Clears the item's animation tree, takes its model and despawns it.
void take_model(LevelItems& items, std::uint64_t placement, engine::Commands& commands);

// The frame-rate systems, in the order they run (attach_models is declared
// with the items).
void pose_items(engine::World& world);
void show_rocks(engine::World& world);
void place_falling(engine::World& world);
void show_contents(engine::World& world);

}  // namespace wux::items
