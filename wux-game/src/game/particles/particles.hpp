#pragma once
// The level's particle systems.
//
// Only the least the level build needs exists yet: each named particle
// point that finds its record becomes an emitter entity of the level. The
// particles themselves (parameters, simulation, drawing) come with the
// effects.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/assets.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/models/psys.hpp"

namespace wux::particles {

// A texture of the level by name, with the alpha mode it needs.
struct Texture {
    engine::Handle<engine::Image> image;
    engine::AlphaMode alpha;
};
using TextureSource = std::function<std::optional<Texture>(std::string_view name)>;

// A level particle system: the record it plays and where it stands.
struct Emitter {
    std::size_t record = 0;
    glm::vec3 position{0.0f};
    std::optional<Texture> texture;
};

// A point's record id: the byte after the first "PSYS" in its name.
std::optional<char> record_id(std::string_view name);

// One emitter entity (with LevelEntity) for every (name, position) whose id
// matches a record's id byte (byte 6); returns how many were spawned.
std::size_t spawn_emitters(std::span<const formats::ParticleRecord> records,
                           std::span<const std::pair<std::string, glm::vec3>> points, const TextureSource& textures,
                           engine::Commands& commands);

}  // namespace wux::particles
