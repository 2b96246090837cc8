#pragma once
// Three small props that show off the level look, for the sample copy and the
// rendering tests: a pane of tinted glass (a partly transparent texture, drawn
// blended), a sign that flips through four frames (a free-running flip-book
// modifier) and a strip of water whose texture scrolls (a free-running scroll
// modifier). Each is a model object placed by a world node.
//
// Into a level whose model, textures, ANIM.PS2 and world are being written:
//   add_look_props(model, textures, anim, world, {0, 0, -4});
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "testkit/anim_writer.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

// Names of the props' model objects (and of the world nodes placing them).
inline const std::string kGlassProp = "LOOKGLASS";
inline const std::string kSignProp = "LOOKSIGN";
inline const std::string kWaterProp = "LOOKWATER";

// Appends the props' objects, bindings and texture names to `model`, their
// texels to `textures` (which must already hold the level's own), their two
// modifiers to `anim`, and a node at `at` (world units, y up) to `world`
// whose children place them; that node joins the end of the world's top-level
// chain. The sign's frames are consecutive bindings; the glass stands in
// front of the sign's left half.
void add_look_props(ModelSpec& model, std::vector<std::uint8_t>& textures, AnimSpec& anim, WorldWriter& world,
                    glm::vec3 at);

}  // namespace wux::testkit
