/*
 * Turns particle records and named level points into emitter entities, and starts single bursts on
 * request. Both paths build a mesh sized by Params::capacity, mix a seed and end in spawn_emitter.
 * The entities are then advanced by simulate, where Emitter::step tells a burst from a level
 * emitter by whether burst_age is set.
 */
#include <map>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "game/particles/particles.hpp"
#include "game/world/world.hpp"

namespace wux::particles {

namespace {

using level_material::LevelMaterial;

constexpr std::uint32_t kSeedMultiplier = 0x85EBCA6B;
constexpr std::uint32_t kSeedMix = 0x9E3779B9;

// A mesh with room for every particle the emitter can keep, so rebuilding it
// never allocates.
engine::Handle<engine::Mesh> particle_mesh(std::size_t capacity, engine::Assets<engine::Mesh>& meshes) {
    engine::Mesh m = empty_mesh();
    m.positions.reserve(4 * capacity);
    m.normals.reserve(4 * capacity);
    m.uv0.reserve(4 * capacity);
    m.colors.reserve(4 * capacity);
    m.indices.reserve(12 * capacity);
    return meshes.add(std::move(m));
}

// Culling is off: the mesh moves every frame and is built in world space.
engine::Entity spawn_emitter(engine::Commands& commands, Emitter emitter, engine::Handle<LevelMaterial> material) {
    // Copied before the emitter is moved from, since the component and Mesh3d must both name the
    // same mesh: simulate writes it through the one and it is drawn through the other.
    engine::Handle<engine::Mesh> mesh = emitter.mesh;
    return engine::spawn_spatial(commands, engine::Transform{}, std::move(emitter), engine::Mesh3d{std::move(mesh)},
                                 engine::MeshMaterial<LevelMaterial>{std::move(material)}, engine::NoFrustumCulling{},
                                 world::LevelEntity{});
}

}  // namespace

std::uint32_t point_seed(std::size_t index) { return (std::uint32_t(index) * kSeedMultiplier) ^ kSeedMix; }

// The low bit is cleared before the xor with an odd constant, so the result is odd and cannot be
// 0, a state that a xorshift never leaves.
std::uint32_t burst_seed(std::uint32_t value) { return ((value * kSeedMultiplier) & ~1u) ^ kSeedMix; }

std::optional<char> record_id(std::string_view name) {
    const auto at = name.find("PSYS");
    // The id needs a byte after the tag: "PSYSa" gives 'a', while a name that ends in "PSYS" gives
    // none.
    if (at == std::string_view::npos || at + 4 >= name.size()) return std::nullopt;
    return name[at + 4];
}

std::size_t spawn_emitters(std::span<const formats::ParticleRecord> records,
                           std::span<const std::pair<std::string, glm::vec3>> points, const TextureSource& textures,
                           engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                           engine::Assets<LevelMaterial>& materials) {
    // Points of one id share their parameters and material.
    std::map<char, std::optional<std::pair<Params, engine::Handle<LevelMaterial>>>> by_id;
    std::size_t spawned = 0;
    // The index also counts points that are skipped below, so a point's seed depends on its place
    // in the list and not on how many emitters came before it.
    for (std::size_t index = 0; index < points.size(); ++index) {
        const auto& [name, position] = points[index];
        const auto id = record_id(name);
        if (!id) continue;
        auto it = by_id.find(*id);
        if (it == by_id.end()) {
            // Stays empty when no record matches. The empty result is stored too, so later points
            // of that id don't search the records again.
            std::optional<std::pair<Params, engine::Handle<LevelMaterial>>> prepared;
            for (const formats::ParticleRecord& r : records) {
                if (r.id() != std::uint8_t(*id)) continue;
                const Params params = Params::of(r);
                // An empty texture source is allowed and must not be called, as an empty
                // std::function throws.
                prepared.emplace(params, params.material(textures ? textures(r.texture()) : std::nullopt, materials));
                break;
            }
            it = by_id.emplace(*id, std::move(prepared)).first;
        }
        if (!it->second) {
            engine::log::debug("particles", "no particle record for {}", name);
            continue;
        }
        engine::log::debug("particles", "particle system {} at [{}, {}, {}]", name, position.x, position.y, position.z);
        const Params& params = it->second->first;
        Emitter emitter(params, position, point_seed(index), particle_mesh(params.capacity(), meshes));
        spawn_emitter(commands, std::move(emitter), it->second->second);
        ++spawned;
    }
    return spawned;
}

engine::Entity spawn_burst(const Params& params, engine::Handle<LevelMaterial> material, glm::vec3 position,
                           glm::vec3 direction, std::uint32_t seed, engine::Commands& commands,
                           engine::Assets<engine::Mesh>& meshes) {
    Params p = params;
    if (auto d = unit(direction)) p.direction = *d;
    Emitter emitter(p, position, burst_seed(seed), particle_mesh(p.capacity(), meshes));
    // Without an age, step would ignore burst_emit and burst_life and the emitter would never end.
    emitter.burst_age = 0.0f;
    return spawn_emitter(commands, std::move(emitter), std::move(material));
}

}  // namespace wux::particles
