#pragma once
// Meshes and images: plain CPU-side assets. The renderer uploads them the
// first time they are drawn and again after each change.
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <glm/gtc/type_precision.hpp>

#include "engine/assets.hpp"

namespace wux::engine {

// Which optional vertex attributes a mesh carries; shader variants are
// compiled per layout.
enum MeshLayoutBits : std::uint8_t {
    LayoutUv0 = 1,
    LayoutUv1 = 2,
    LayoutColor = 4,
};

struct Aabb {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 half_extents() const { return (max - min) * 0.5f; }
};

// How a mesh's vertices (or indices) make primitives.
enum class Topology : std::uint8_t {
    Triangles,  // every three make a triangle
    Lines,      // every two make a line, one pixel wide
};

// Triangles (or lines). Optional attributes are either empty or one per
// position; normals default to +Z when absent. Without indices, every three
// positions make a triangle (two a line).
struct Mesh {
    Topology topology = Topology::Triangles;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uv0;
    std::vector<glm::vec2> uv1;
    std::vector<glm::vec4> colors;  // linear RGBA
    std::vector<std::uint32_t> indices;

    std::uint8_t layout() const;
    Aabb aabb() const;
    // Attribute arrays of the wrong length or indices out of range.
    bool valid() const;
    std::size_t vertex_count() const { return indices.empty() ? positions.size() : indices.size(); }
};

enum class ImageFormat : std::uint8_t {
    Rgba8Srgb,   // colour pictures: sampled as linear
    Rgba8Unorm,  // data
    R8Unorm,     // masks and glyphs
};

enum class Wrap : std::uint8_t { ClampToEdge, Repeat, MirroredRepeat };

struct Sampler {
    bool linear = true;
    bool repeat = true;  // Repeat, or ClampToEdge, where wrap_u / wrap_v say nothing
    // A full mip chain, made from the pixels at each upload and sampled
    // between levels (linear) or from the nearest level: tiled textures seen
    // far away or at grazing angles do not shimmer. Render targets have none.
    bool mipmaps = false;
    std::optional<Wrap> wrap_u{}, wrap_v{};

    Wrap u() const { return wrap_u.value_or(repeat ? Wrap::Repeat : Wrap::ClampToEdge); }
    Wrap v() const { return wrap_v.value_or(repeat ? Wrap::Repeat : Wrap::ClampToEdge); }
};

// Rows top first; texture coordinate (0, 0) is the top left corner. An image
// with no data is a render target (a camera may draw into it).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageFormat format = ImageFormat::Rgba8Srgb;
    std::vector<std::uint8_t> data;
    Sampler sampler;

    static Image render_target(std::uint32_t width, std::uint32_t height);
    static Image solid(std::uint32_t width, std::uint32_t height, glm::u8vec4 rgba);
    std::size_t bytes_per_pixel() const { return format == ImageFormat::R8Unorm ? 1 : 4; }
    // The data matches the size (or is empty).
    bool valid() const;
};

// Their buffers are large, and freeing them is all their destruction does.
template <>
inline constexpr bool destroyed_off_thread<Mesh> = true;
template <>
inline constexpr bool destroyed_off_thread<Image> = true;

// What an entity draws.
struct Mesh3d {
    Handle<Mesh> mesh;
};

// Read by shaders as `u_mesh_tag`; 0 when absent.
struct MeshTag {
    std::uint32_t value = 0;
};

// Drawn even when outside a camera's frustum.
struct NoFrustumCulling {};

}  // namespace wux::engine
