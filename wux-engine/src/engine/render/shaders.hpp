#pragma once
// GLSL sources the renderer compiles, assembled without GL so that the
// variants (mesh layout, key defines, alpha phase) can be checked in tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/material.hpp"

namespace wux::engine::shaders {

// "NAME" or "NAME value" lines as #defines.
std::string defines(const std::vector<std::string>& names);
// The standard mesh vertex stage for a layout.
std::string mesh_vertex(std::uint8_t layout, const std::vector<std::string>& key_defines);
// The material's fragment function wrapped with the inputs, the view and the
// alpha handling of its phase.
std::string mesh_fragment(std::string_view material, std::uint8_t layout, const std::vector<std::string>& key_defines,
                          AlphaMode::Kind alpha, bool reversed_z);
// A full-screen triangle; v_uv runs 0..1 over the target.
std::string fullscreen_vertex();
std::string post_fragment(std::string_view body);
// Linear to sRGB, into the window or an image.
std::string final_fragment();
std::string ui_vertex();
std::string ui_fragment();

}  // namespace wux::engine::shaders
