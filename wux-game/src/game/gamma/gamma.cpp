/*
 * Builds a shader pass that decodes sRGB values to linear and puts it at the front of the post
 * passes of cameras that have no pass of that name. The plugin runs the check in PostUpdate, so a
 * camera made later gets its pass too, and the name test stops a second one.
 */
#include "game/gamma/gamma.hpp"

#include <algorithm>
#include <vector>

namespace wux::gamma {

namespace {

bool has_pass(const engine::Camera& camera) {
    return std::any_of(camera.post_passes.begin(), camera.post_passes.end(),
                       [](const engine::PostPass& p) { return p.name == kPassName; });
}

}  // namespace

engine::PostPass decode_pass() {
    engine::PostPass pass;
    pass.name = std::string(kPassName);
    // One texel per pixel: the pass must not filter the picture.
    pass.fragment = R"(void main() {
    vec4 c = texelFetch(u_source, ivec2(gl_FragCoord.xy), 0);
    vec3 x = clamp(c.rgb, 0.0, 1.0);
    vec3 low = x / 12.92;
    vec3 high = pow((x + 0.055) / 1.055, vec3(2.4));
    o_color = vec4(mix(high, low, lessThanEqual(x, vec3(0.04045))), c.a);
}
)";
    pass.pointwise = true;
    return pass;
}

void add_gamma_pass(engine::World& world) {
    std::vector<engine::Entity> missing;
    world.query<const engine::Camera>().each([&](engine::Entity e, const engine::Camera& c) {
        if (!has_pass(c)) missing.push_back(e);
    });
    // Cameras are changed after the query has ended, so none is altered while they are being
    // walked.
    for (engine::Entity e : missing) {
        auto& passes = world.get_mut<engine::Camera>(e)->post_passes;
        passes.insert(passes.begin(), decode_pass());
    }
}

void GammaBlendPlugin::build(engine::App& app) {
    app.add_systems(engine::PostUpdate, engine::system<&add_gamma_pass>());
}

}  // namespace wux::gamma
