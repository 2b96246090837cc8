#pragma once
// The OpenGL 3.3 core renderer. It needs a current context (the window's, or
// a hidden one in tests); everything before the draw calls is extract_frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "engine/world.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/png.hpp"

namespace wux::engine {

struct RendererOptions {
    // Off: conventional depth even where the driver has clip control (for
    // checking that path).
    bool use_clip_control = true;
    // Off: every quad of the screen layer is blended whole (for checking
    // that drawing their opaque insides unblended changes no pixel).
    bool unblended_opaque_quads = true;
};

struct RenderStats {
    std::uint32_t views = 0;
    std::uint32_t draws = 0;
    std::uint32_t program_switches = 0;
    std::uint32_t material_binds = 0;
    std::uint32_t uploads = 0;
    std::uint64_t view_target_bytes = 0;  // the views' colour, depth and post-pass textures held after the frame
};

class GlRenderer {
public:
    // Null with the reason in `error` when the context is not up to it.
    static std::unique_ptr<GlRenderer> create(std::string& error, RendererOptions options = {});
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Depth runs from 1 (near) to 0 (far) through clip control.
    bool reversed_z() const;
    // Extracts and draws one frame into the window (of that drawable size)
    // and image targets.
    void render(World& world, glm::uvec2 window_size);
    // Draws an extracted frame.
    void draw(World& world, const RenderFrame& frame);
    const RenderStats& stats() const;

    // The window's back buffer (call before swapping).
    Rgba8Image read_window(glm::uvec2 size) const;
    // A render target image as drawn (sRGB-encoded bytes); none when the
    // image was never drawn into.
    std::optional<Rgba8Image> read_image(AssetId<Image> id) const;

private:
    struct Impl;
    explicit GlRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Mirrors a compare written for reversed depth for conventional depth.
DepthCompare conventional_compare(DepthCompare c);

}  // namespace wux::engine
