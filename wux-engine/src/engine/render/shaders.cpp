/*
 * Assembles the GLSL text of the mesh, full-screen, final and UI stages as plain strings. Mesh
 * stages are variants: the version line comes first, then defines for the material key and the
 * mesh layout, then the shared view uniforms and a body whose #ifdefs follow those defines. Both
 * stages of a mesh program need the same layout, or their inputs and outputs would not match. The
 * remaining stages have no variants, though post_fragment wraps a body given by the caller.
 */
#include "engine/render/shaders.hpp"

#include <fmt/format.h>

namespace wux::engine::shaders {

namespace {

// GLSL allows only comments and white space before #version, so each source starts with this.
constexpr std::string_view kVersion = "#version 330 core\n";

constexpr std::string_view kViewUniforms = R"(uniform mat4 u_clip_from_world;
uniform mat4 u_view_from_world;
uniform mat4 u_world_from_view;
uniform mat4 u_clip_from_view;
uniform vec3 u_camera_position;
uniform vec2 u_viewport_size;
uniform float u_depth_sign;
uniform uint u_mesh_tag;
)";

// Linear to sRGB, in the shader: the default framebuffer need not be sRGB-capable.
constexpr std::string_view kEncodeSrgb = R"(vec3 encode_srgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
)";

// Layout 5, for example, is LayoutUv0 | LayoutColor and gives HAS_UV0 and HAS_COLOR.
std::string layout_defines(std::uint8_t layout) {
    std::string s;
    if (layout & LayoutUv0) s += "#define HAS_UV0\n";
    if (layout & LayoutUv1) s += "#define HAS_UV1\n";
    if (layout & LayoutColor) s += "#define HAS_COLOR\n";
    return s;
}

}  // namespace

std::string defines(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) {
        // An empty name is dropped, as a #define without a name would not compile.
        if (!n.empty()) s += fmt::format("#define {}\n", n);
    }
    return s;
}

// Attribute locations do not shift with the layout: colour stays at 4 even without texture
// coordinates, so one vertex array numbering serves every variant. Doubled braces are fmt's escape
// for single ones. v_view_depth is negated so that it grows along the view's -Z.
std::string mesh_vertex(std::uint8_t layout, const std::vector<std::string>& key_defines) {
    return fmt::format(R"({}{}{}{}
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
uniform mat4 u_world_from_local;
uniform mat3 u_normal_from_local;
out vec3 v_world_position;
out vec3 v_world_normal;
out float v_view_depth;
#ifdef HAS_UV0
layout(location = 2) in vec2 a_uv0;
out vec2 v_uv0;
#endif
#ifdef HAS_UV1
layout(location = 3) in vec2 a_uv1;
out vec2 v_uv1;
#endif
#ifdef HAS_COLOR
layout(location = 4) in vec4 a_color;
out vec4 v_color;
#endif
void main() {{
    vec4 world = u_world_from_local * vec4(a_position, 1.0);
    v_world_position = world.xyz;
    v_world_normal = u_normal_from_local * a_normal;
    v_view_depth = -(u_view_from_world * world).z;
#ifdef HAS_UV0
    v_uv0 = a_uv0;
#endif
#ifdef HAS_UV1
    v_uv1 = a_uv1;
#endif
#ifdef HAS_COLOR
    v_color = a_color;
#endif
    gl_Position = u_clip_from_world * world;
}}
)",
                       kVersion, defines(key_defines), layout_defines(layout), kViewUniforms);
}

std::string mesh_fragment(std::string_view material, std::uint8_t layout, const std::vector<std::string>& key_defines,
                          AlphaMode::Kind alpha, bool reversed_z) {
    std::string_view phase = alpha == AlphaMode::Kind::Opaque ? "ALPHA_OPAQUE"
                             : alpha == AlphaMode::Kind::Mask ? "ALPHA_MASK"
                                                              : "ALPHA_BLEND";
    return fmt::format(R"({}{}{}#define {}
{}{}
in vec3 v_world_position;
in vec3 v_world_normal;
in float v_view_depth;
#ifdef HAS_UV0
in vec2 v_uv0;
#endif
#ifdef HAS_UV1
in vec2 v_uv1;
#endif
#ifdef HAS_COLOR
in vec4 v_color;
#endif
uniform float u_alpha_cutoff;
layout(location = 0) out vec4 o_color;
#line 1
{}
void main() {{
    vec4 c = material_color();
#if defined(ALPHA_MASK)
    if (c.a < u_alpha_cutoff) discard;
    c.a = 1.0;
#elif defined(ALPHA_OPAQUE)
    c.a = 1.0;
#endif
    o_color = c;
}}
)",
                       kVersion, defines(key_defines), layout_defines(layout), phase,
                       reversed_z ? "#define REVERSED_Z\n" : "", kViewUniforms, material);
}

// Needs no vertex data, just a draw of three vertices. IDs 0, 1 and 2 give p = (0,0), (2,0) and
// (0,2), hence corners (-1,-1), (3,-1) and (-1,3), which cover the whole target without a diagonal
// seam.
std::string fullscreen_vertex() {
    return std::string(kVersion) + R"(out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
}

// Unlike a material, `body` brings its own main and must write o_color itself.
std::string post_fragment(std::string_view body) {
    return fmt::format(R"({}uniform sampler2D u_source;
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
#line 1
{}
)",
                       kVersion, body);
}

// Colour above 1 is clipped by the encoding; alpha is clamped but stays linear. A u_flip_y above
// 0.5 turns v 0.25 into 0.75.
std::string final_fragment() {
    return std::string(kVersion) + R"(uniform sampler2D u_source;
uniform float u_flip_y;
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
)" + std::string(kEncodeSrgb) +
           R"(void main() {
    vec2 uv = vec2(v_uv.x, u_flip_y > 0.5 ? 1.0 - v_uv.y : v_uv.y);
    vec4 c = texture(u_source, uv);
    o_color = vec4(encode_srgb(c.rgb), clamp(c.a, 0.0, 1.0));
}
)";
}

// With u_window at 1, position (0,0) lands at (-1,1), the top left of the window; at -1 the y is
// left unflipped. Adding 0.5 to a_mode before truncating rounds it, so a float slightly below 2
// still selects mode 2.
std::string ui_vertex() {
    return std::string(kVersion) + R"(layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_mode;
uniform vec2 u_target_size;
uniform float u_window;
out vec2 v_uv;
out vec4 v_color;
flat out int v_mode;
void main() {
    vec2 n = a_position / u_target_size * 2.0 - 1.0;
    // The window's rows run bottom up; image targets keep rows top first.
    n.y *= -u_window;
    v_uv = a_uv;
    v_color = a_color;
    v_mode = int(a_mode + 0.5);
    gl_Position = vec4(n, 0.0, 1.0);
}
)";
}

// Vertex colours are written as they come, so pictures sampled as linear are encoded before being
// tinted. The texture is read ahead of the branches because implicit derivatives are undefined
// under non-uniform control flow.
std::string ui_fragment() {
    return std::string(kVersion) + R"(uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_color;
flat in int v_mode;
layout(location = 0) out vec4 o_color;
)" + std::string(kEncodeSrgb) +
           R"(void main() {
    vec4 t = texture(u_texture, v_uv);
    if (v_mode == 0) {            // plain colour
        o_color = v_color;
    } else if (v_mode == 1) {     // sRGB picture, sampled as linear
        o_color = vec4(encode_srgb(t.rgb), t.a) * v_color;
    } else if (v_mode == 2) {     // picture of raw values
        o_color = t * v_color;
    } else {                      // glyph coverage
        o_color = vec4(v_color.rgb, v_color.a * t.r);
    }
}
)";
}

}  // namespace wux::engine::shaders
