// First-person gear: copies of a hero's forearms, hands and what they hold,
// posed every frame in its gear camera's space so that the hands sit low in
// front of the eye, clear of the aiming mark, joined to fixed shoulders.
#include <algorithm>
#include <cmath>
#include <set>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/character/character.hpp"
#include "game/first_person/first_person.hpp"
#include "game/level_material/level_material.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/tick/tick.hpp"

namespace wux::first_person {

namespace {

using engine::Entity;

constexpr float HEAD = 4.4f;    // heroes of every size are drawn as one of this head height
constexpr float kScale = 0.7f;  // ... at this scale
constexpr float kSide = 0.95f;  // the first wrist on +x (screen right through the mirror)

// Splits a matrix into translation, rotation and scale by measuring and normalising its three
// columns. A column of zero length is left undivided, which avoids dividing by zero.
engine::Transform decompose(const glm::mat4& m) {
    engine::Transform t;
    t.translation = glm::vec3(m[3]);
    glm::vec3 cols[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
    for (int i = 0; i < 3; ++i) {
        t.scale[i] = glm::length(cols[i]);
        if (t.scale[i] > 0.0f) cols[i] /= t.scale[i];
    }
    // A negative determinant means the matrix mirrors, which no quaternion can express, so the
    // flip moves into the x scale and the remaining columns form a proper rotation.
    if (glm::dot(glm::cross(cols[0], cols[1]), cols[2]) < 0.0f) {
        t.scale.x = -t.scale.x;
        cols[0] = -cols[0];
    }
    t.rotation = glm::quat_cast(glm::mat3(cols[0], cols[1], cols[2]));
    return t;
}

// Appends root and everything below it, breadth first. The vector is its own queue: it grows while
// it is walked, so it is indexed rather than iterated, and the walk starts at the root just added,
// not at earlier contents.
void descendants(engine::World& world, Entity root, std::vector<Entity>& out) {
    out.push_back(root);
    for (std::size_t i = out.size() - 1; i < out.size(); ++i)
        if (const auto* c = world.get<engine::Children>(out[i])) out.insert(out.end(), c->list.begin(), c->list.end());
}

struct Copy {
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<level_material::LevelMaterial> material;
    glm::mat4 matrix{1.0f};
    bool visible = true;
    std::uint32_t tag = 0;
};

// Updates the copy kept for this slot and source mesh, or spawns one when there is none. The
// global matrix is written directly as well as the transform, since the stretched forearm can hold
// shear that the split into translation, rotation and scale loses.
void put_copy(engine::World& world, Views& views, std::size_t slot, Entity source, Copy c) {
    const engine::Transform t = decompose(c.matrix);
    const auto visibility = c.visible ? engine::Visibility::Inherited : engine::Visibility::Hidden;
    auto it = views.parts.find({slot, source});
    if (it != views.parts.end() && world.get<engine::Mesh3d>(it->second) &&
        world.get<engine::GlobalTransform>(it->second)) {
        const Entity e = it->second;
        world.get_mut<engine::Mesh3d>(e)->mesh = std::move(c.mesh);
        world.get_mut<engine::MeshMaterial<level_material::LevelMaterial>>(e)->material = std::move(c.material);
        *world.get_mut<engine::Transform>(e) = t;
        world.get_mut<engine::GlobalTransform>(e)->matrix = c.matrix;
        if (*world.get<engine::Visibility>(e) != visibility) *world.get_mut<engine::Visibility>(e) = visibility;
        if (world.get<engine::MeshTag>(e)->value != c.tag) world.get_mut<engine::MeshTag>(e)->value = c.tag;
        return;
    }
    // The map still names a copy that has lost its mesh or global transform; it is despawned
    // before its entry is overwritten.
    if (it != views.parts.end()) world.despawn(it->second);
    const Entity e = world.spawn(
        engine::Mesh3d{std::move(c.mesh)}, engine::MeshMaterial<level_material::LevelMaterial>{std::move(c.material)},
        t, engine::GlobalTransform{c.matrix}, visibility, engine::RenderLayers::layer(layers::kGear + unsigned(slot)),
        ViewPart{}, engine::MeshTag{c.tag});
    views.parts[{slot, source}] = e;
}

}  // namespace

glm::vec3 keep_clear(glm::vec3 p) {
    const float z = std::max(p.z, 1.1f);
    // The height limit grows with the distance from the middle. At z = 2 a hand at x = 0 may rise
    // to -0.6, and one at x = 0.9 or beyond to 0.12, where the ratio is capped at 0.45.
    const float limit = (std::min(std::fabs(p.x / z), 0.45f) * 0.8f - 0.3f) * z;
    const float y = std::isnan(limit) ? p.y : std::min(p.y, limit);
    return {p.x, y, z};
}

// Moves the elbow to the origin, turns and stretches there, then moves it to the shoulder. The
// vector f becomes g, so the wrist lands on s + g, which is w again.
glm::mat4 connect_arm(glm::vec3 e, glm::vec3 w, glm::vec3 s) {
    const glm::vec3 f = w - e, g = w - s;
    const float ff = glm::dot(f, f), gg = glm::dot(g, g);
    // Below a length of 0.01 there is no dependable direction to turn from or to, so the arm is
    // left as it is.
    if (ff < 0.0001f || gg < 0.0001f) return glm::mat4(1.0f);
    const float lf = std::sqrt(ff), lg = std::sqrt(gg);
    const glm::vec3 fh = f / lf, gh = g / lg;
    const float k = lg / lf;
    // A stretch by k along g-hat after the turn of f-hat onto g-hat.
    const glm::mat3 stretch = glm::mat3(1.0f) + (k - 1.0f) * glm::outerProduct(gh, gh);
    const glm::mat3 m = stretch * glm::mat3_cast(rotations::arc(fh, gh));
    return glm::translate(glm::mat4(1.0f), s) * glm::mat4(m) * glm::translate(glm::mat4(1.0f), -e);
}

float gear_aspect(glm::uvec2 size, std::size_t n) {
    // Follows the layout of rect: a 1920 by 1080 window gives about 1.78 for one pane, 0.89 for
    // two and 1.78 again for three or four.
    const float w = float(size.x) * (n >= 2 ? 0.5f : 1.0f);
    const float h = float(size.y) * (n >= 3 ? 0.5f : 1.0f);
    return w / std::max(h, 1.0f);
}

glm::mat4 gear_matrix(float head, float lift, float aspect) {
    // The head height is a divisor below, so it must not reach zero.
    head = std::max(head, 1.0f);
    // Narrower panes put the arms further from the camera.
    const float reach = std::max(1.3f - aspect, 0.0f) * 1.6f + 1.35f;
    // A head height of 4.4 gives 0.7 and one of 8.8 gives 0.35, so both heroes come out equally
    // tall.
    const float factor = kScale * HEAD / head;
    // The point at 0.86 of the head height, raised by the lift, lands at y = 0. The depth is
    // multiplied by head and then by the factor, so head cancels out and the arms sit 0.7 times
    // reach ahead for every hero.
    return glm::scale(glm::mat4(1.0f), glm::vec3(factor)) *
           glm::translate(glm::mat4(1.0f), {0.0f, 0.14f * head - head - lift, reach * head / HEAD});
}

// Gathers the heroes, then places a copy of each forearm's meshes for those with a gear pane, and
// finally despawns the copies that this pass did not touch.
void pose_gear(engine::World& world) {
    Views* views = world.get_resource_mut<Views>();
    if (!views) return;
    const auto* party = world.get_resource<party::Party>();
    std::set<std::pair<std::size_t, Entity>> seen;

    struct HeroAt {
        std::size_t slot;
        glm::mat4 global;
        const character::Animator* animator;
    };
    // Kept from frame to frame: once grown, the pose allocates nothing for them.
    thread_local std::vector<HeroAt> heroes;
    thread_local std::vector<Entity> arm_parts, hand_parts;
    heroes.clear();
    world.query<const player::Player, const engine::GlobalTransform, const character::Animator>().each(
        [&](const player::Player& p, const engine::GlobalTransform& g, const character::Animator& a) {
            heroes.push_back({p.slot, g.matrix, &a});
        });

    for (const HeroAt& h : heroes) {
        // A hero skipped here marks nothing as seen, so any copies it still has are despawned at
        // the end.
        const party::Member* m = party ? party->get(h.slot) : nullptr;
        if (!m ||
            std::none_of(views->gear.begin(), views->gear.end(), [&](const GearPane& g) { return g.slot == h.slot; }))
            continue;
        const glm::mat4 gear =
            gear_matrix(m->record.head_height, h.animator->lift, gear_aspect(views->gear_size, views->gear.size()));
        // From world space to the hero's own space, then to gear space.
        const glm::mat4 view = gear * glm::inverse(h.global);
        const auto arms = h.animator->first_person_arms(m->class_);
        for (std::size_t i = 0; i < arms.size(); ++i) {
            const auto [forearm, wrist] = arms[i];
            const float side = i == 0 ? kSide : -kSide;
            hand_parts.clear();
            // What hangs below the wrist, held items included, takes the hand's plain shift and
            // not the forearm's stretch.
            descendants(world, wrist, hand_parts);
            glm::mat4 hand(1.0f), arm(1.0f);
            const auto* fg = world.get<engine::GlobalTransform>(forearm);
            const auto* wg = world.get<engine::GlobalTransform>(wrist);
            if (fg && wg) {
                const glm::vec3 e = glm::vec3(view * glm::vec4(fg->translation(), 1.0f));
                const glm::vec3 w = glm::vec3(view * glm::vec4(wg->translation(), 1.0f));
                const glm::vec3 anchor{0.6f * side, -0.65f, 1.6f};
                // The wrist keeps 65 percent of its offset from the anchor, which damps the
                // animation's swing: one unit above the anchor becomes 0.65 above, before
                // keep_clear.
                const glm::vec3 to = keep_clear(anchor + 0.65f * (w - anchor));
                const glm::vec3 d = to - w;
                hand = glm::translate(glm::mat4(1.0f), d);
                // The shift is applied first, so connect_arm is given the elbow and wrist as
                // already moved; the wrist then stays joined to the hand.
                arm = connect_arm(e + d, to, {side, -1.5f, 0.55f}) * hand;
            }
            arm_parts.clear();
            descendants(world, forearm, arm_parts);
            for (const Entity part : arm_parts) {
                // Copies are themselves meshes and must not be copied again.
                if (world.has<ViewPart>(part)) continue;
                const auto* mesh = world.get<engine::Mesh3d>(part);
                const auto* mat = world.get<engine::MeshMaterial<level_material::LevelMaterial>>(part);
                const auto* g = world.get<engine::GlobalTransform>(part);
                const auto* iv = world.get<engine::InheritedVisibility>(part);
                if (!mesh || !mat || !g || !iv) continue;
                seen.insert({h.slot, part});
                const bool in_hand = std::find(hand_parts.begin(), hand_parts.end(), part) != hand_parts.end();
                const auto* tag = world.get<engine::MeshTag>(part);
                put_copy(world, *views, h.slot, part,
                         Copy{mesh->mesh, mat->material, (in_hand ? hand : arm) * view * g->matrix, iv->visible,
                              tag ? tag->value : 0u});
            }
        }
    }
    for (auto it = views->parts.begin(); it != views->parts.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        world.despawn(it->second);
        it = views->parts.erase(it);
    }
}

}  // namespace wux::first_person
