/*
 * Supplies the GLSL that draws a level material, as one string whose uniform names must match
 * those set in LevelMaterial::uniforms. A fragment takes its texel, or a colour packed in the mesh
 * tag, multiplies it by the light, applies a lightmap or an overlay, and then goes through the
 * cutoff, fade and blend steps in that order.
 */
#include "game/level_material/level_material.hpp"

namespace wux::level_material {

// The console's two combiner stages, in gamma space: texture times the
// prelit or run-time light, doubled; then the lightmap's alpha, or a death
// texture or hit-flash colour laid over the object. The engine's standard
// vertex stage supplies the inputs; the HAS_* definitions say which the mesh
// carries.
std::string_view LevelMaterial::fragment_shader() {
    // u_params.x picks the mode: 0 plain, 1 lightmap, 2 death texture, above 2.5 environment
    // coordinates; the tests sit halfway between because the value is a float. y is the cutoff, z
    // the doubling factor, and w turns on run-time light. A texel of 0.4 under light 0.5 with z at
    // 2 gives 0.4. A tag of 0x1FF8000 sets TAG_OVER with red 255, green 128 and blue 0, and that
    // overlay shows only in mode 0. An additive result returns alpha 0, so its colour must already
    // be scaled by the faded alpha.
    return R"(
uniform sampler2D u_diffuse;
uniform sampler2D u_lightmap;
uniform vec4 u_params;
uniform vec4 u_light_dir;
uniform vec4 u_light_color;
uniform vec4 u_uv_offset;
uniform vec4 u_depth_offset;

const uint TAG_OVER = 0x1000000u;
const uint TAG_REPLACE = 0x2000000u;
const uint TAG_NO_LIGHTMAP = 0x4000000u;

bool tagged(uint bit) { return (u_mesh_tag & bit) != 0u; }

vec4 tag_colour() {
    return vec4(float((u_mesh_tag >> 16) & 255u), float((u_mesh_tag >> 8) & 255u), float(u_mesh_tag & 255u),
                255.0) / 255.0;
}

vec4 material_color() {
#ifdef DEPTH_BIAS
    // Without reversed depth nearer is smaller, so the bias turns round.
    gl_FragDepth = clamp(gl_FragCoord.z + u_depth_offset.x * u_depth_sign, 0.0, 1.0);
#endif
    vec4 colour = vec4(1.0);
#ifdef HAS_UV0
    vec2 uv = v_uv0 + u_uv_offset.xy;
    if (u_params.x > 2.5 || u_depth_offset.y > 0.5) {
        // Chrome and environment maps: coordinates from the normal as the
        // camera sees it; the camera mirrors the picture, hence the minus.
        vec3 n = normalize(v_world_normal);
        uv = vec2(-dot(n, u_world_from_view[0].xyz), dot(n, u_world_from_view[1].xyz));
    }
    colour = texture(u_diffuse, uv);
#endif
    if (tagged(TAG_REPLACE)) colour = tag_colour();

    vec4 ras = vec4(1.0);
#ifdef HAS_COLOR
    if (u_params.w > 0.5) {
        // The console's software light: object colour times (ambient plus
        // N.L times light colour), saturated. Geometry without normals gets
        // ambient only.
        float len = length(v_world_normal);
        float d = len > 1e-4 ? max(dot(v_world_normal / max(len, 1e-6), u_light_dir.xyz), 0.0) : 0.0;
        ras = vec4(clamp(u_light_color.a * (u_light_dir.w + d * u_light_color.rgb), 0.0, 1.0), v_color.a);
    } else {
        ras = v_color;
    }
#endif
    colour *= ras;
    colour.rgb = clamp(colour.rgb * u_params.z, 0.0, 1.0);

#ifdef HAS_UV1
    float light = texture(u_lightmap, v_uv1).a;
    if (u_params.x > 0.5 && u_params.x < 1.5 && !tagged(TAG_NO_LIGHTMAP)) colour.rgb *= light;
#endif

    bool overlay = false;
    vec4 over = vec4(0.0);
#ifdef HAS_UV0
    if (u_params.x > 1.5 && u_params.x < 2.5) {
        over = texture(u_lightmap, v_uv0);  // the death texture does not scroll
        overlay = true;
    }
#endif
    if (!overlay && u_params.x < 0.5 && tagged(TAG_OVER)) {
        over = tag_colour();
        overlay = true;
    }
    if (overlay) {
        // The object's own colour only decides where the overlay shows.
        float a = colour.a > 2.0 / 255.0 ? over.a : 0.0;
        colour = vec4(clamp(ras.rgb * over.rgb * 2.0, 0.0, 1.0), ras.a * a);
    }

    if (colour.a < u_params.y) discard;
    vec3 rgb = clamp(colour.rgb, 0.0, 1.0);
    float alpha = colour.a * (1.0 - u_uv_offset.w);  // fading never discards
    if (u_uv_offset.z > 0.5) return vec4(rgb * alpha, 0.0);  // added onto the whole destination
    return vec4(rgb, alpha);
}
)";
}

}  // namespace wux::level_material
