#pragma once
// Small in-memory models and texture banks for the builder, the texture cache
// and texture animation: textures.ngc bytes written by the testkit, model
// records built directly.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "formats/models/model.hpp"
#include "game/level_material/level_material.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::look_testing {

// RGB5A3 texels: opaque colours have bit 15 set; 0x0000 is fully transparent
// and 0x4FFF white at alpha 146 (partly transparent).
inline constexpr std::uint16_t kOpaqueWhite = 0xFFFF;
inline constexpr std::uint16_t kOpaqueRed = 0xFC00;
inline constexpr std::uint16_t kClear = 0x0000;
inline constexpr std::uint16_t kHalfWhite = 0x4FFF;

// textures.ngc and the bindings that point into it.
struct TextureBank {
    std::vector<std::uint8_t> bytes;
    std::vector<formats::MaterialBinding> bindings;
    std::vector<formats::TextureName> names;

    // A 4 x 4 RGB5A3 texture; returns its binding.
    std::uint16_t add(const std::vector<std::uint16_t>& texels, std::string name = {}) {
        formats::MaterialBinding b;
        b.selector = 0x00;
        b.offset = std::uint32_t(bytes.size());
        b.width = 4;
        b.height = 4;
        const auto tiles = testkit::tiles_rgb5a3(4, 4, texels);
        bytes.insert(bytes.end(), tiles.begin(), tiles.end());
        return push(b, std::move(name));
    }
    std::uint16_t solid(std::uint16_t texel, std::string name = {}) {
        return add(std::vector<std::uint16_t>(16, texel), std::move(name));
    }
    // A binding whose selector names no format: it never decodes.
    std::uint16_t broken(std::string name = {}) {
        formats::MaterialBinding b;
        b.selector = 0x50;
        b.width = 4;
        b.height = 4;
        return push(b, std::move(name));
    }

private:
    std::uint16_t push(const formats::MaterialBinding& b, std::string name) {
        const auto index = std::uint16_t(bindings.size());
        bindings.push_back(b);
        if (!name.empty()) names.push_back({std::move(name), index, 0});
        return index;
    }
};

struct VertexSpec {
    std::array<float, 3> position{};
    std::optional<std::array<std::uint8_t, 3>> color = std::array<std::uint8_t, 3>{255, 255, 255};
    std::array<float, 2> uv{};
    std::optional<std::array<float, 2>> uv2;
};

inline VertexSpec at(float x, float y, float z) {
    VertexSpec v;
    v.position = {x, y, z};
    return v;
}

inline formats::Submesh submesh(std::uint16_t binding, std::uint16_t second, const std::vector<VertexSpec>& vertices,
                                std::vector<formats::Triangle> triangles) {
    formats::Submesh s;
    s.descriptor.binding = binding;
    s.descriptor.second_binding = second;
    for (const VertexSpec& v : vertices) {
        formats::Vertex out;
        out.position = v.position;
        out.normal = {0.0f, 1.0f, 0.0f};
        out.uv = v.uv;
        out.uv2 = v.uv2;
        out.color = v.color;
        s.vertices.push_back(out);
    }
    s.triangles = std::move(triangles);
    return s;
}

// One triangle in the XZ plane at height y.
inline formats::Submesh triangle(std::uint16_t binding, std::uint16_t second = 0, float y = 0.0f,
                                 std::optional<std::array<std::uint8_t, 3>> color = std::array<std::uint8_t, 3>{
                                     255, 255, 255}) {
    return submesh(binding, second,
                   {{{0, y, 0}, color, {0, 0}, {{0, 0}}},
                    {{1, y, 0}, color, {1, 0}, {{1, 0}}},
                    {{0, y, 1}, color, {0, 1}, {{0, 1}}}},
                   {{0, 1, 2}});
}

inline formats::ModelFile model_with(const TextureBank& bank, std::vector<std::vector<formats::Submesh>> objects) {
    formats::ModelFile m;
    m.bindings = bank.bindings;
    m.texture_names = bank.names;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        formats::ModelObject o;
        o.name = "object" + std::to_string(i);
        o.submeshes = std::move(objects[i]);
        m.objects.push_back(std::move(o));
    }
    return m;
}

// The three stores the builder fills.
struct Stores {
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<level_material::LevelMaterial> materials;
    engine::Assets<engine::Image> images;
};

}  // namespace wux::look_testing
