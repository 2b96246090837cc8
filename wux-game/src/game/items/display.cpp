// The items' models at frame rate.
#include "game/items/display.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/population/population.hpp"
#include "game/texanim/texanim.hpp"

namespace wux::items {

namespace {

using level_material::LevelMaterial;
using population::ContentModels;
using population::ItemRig;
using population::PlacementIndex;

// A closed container shows its contents at 0.2, and opening adds the other 0.8, so the two
// constants add up to full size.
constexpr float kClosedContents = 0.2f;
constexpr float kContentsGrowth = 0.8f;
constexpr std::uint64_t kOpeningAction = 1;

bool finite(float v) { return std::isfinite(v); }

// Converts three stored axes (m0x is axis x, and so on) without renormalising. Each branch
// computes t as four times the square of one quaternion component and gets the others by dividing
// through its root. The signs of m22 and the diagonal sums pick a branch where t is at least 1 for
// finite input, which keeps the division away from zero.
glm::quat quat_of(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22) {
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    for (float v : {m00, m01, m02, m10, m11, m12, m20, m21, m22})
        if (!finite(v)) return identity;
    float t, x, y, z, w;
    if (m22 <= 0.0f) {
        if (m11 - m00 <= 0.0f) {
            t = 1.0f - m22 - (m11 - m00);
            if (!(t > 0.0f)) return identity;
            const float k = 0.5f / std::sqrt(t);
            x = t * k, y = (m01 + m10) * k, z = (m02 + m20) * k, w = (m12 - m21) * k;
        } else {
            t = 1.0f - m22 + (m11 - m00);
            if (!(t > 0.0f)) return identity;
            const float k = 0.5f / std::sqrt(t);
            x = (m01 + m10) * k, y = t * k, z = (m12 + m21) * k, w = (m20 - m02) * k;
        }
    } else if (m00 + m11 <= 0.0f) {
        // A quarter turn about z has axes (0,1,0), (-1,0,0), (0,0,1): m22 is 1 and m00 + m11 is 0,
        // so t = 2, k is about 0.354, and z and w both come out at about 0.707.
        t = 1.0f + m22 - (m00 + m11);
        if (!(t > 0.0f)) return identity;
        const float k = 0.5f / std::sqrt(t);
        x = (m02 + m20) * k, y = (m12 + m21) * k, z = t * k, w = (m01 - m10) * k;
    } else {
        t = 1.0f + m22 + m00 + m11;
        if (!(t > 0.0f)) return identity;
        const float k = 0.5f / std::sqrt(t);
        x = (m12 - m21) * k, y = (m20 - m02) * k, z = (m01 - m10) * k, w = t * k;
    }
    // Finite but huge inputs can still overflow in the sums above, so the results are tested as
    // well as the arguments.
    if (!finite(t) || !finite(x) || !finite(y) || !finite(z) || !finite(w)) return identity;
    return glm::quat(w, x, y, z);
}

glm::vec3 vec(const Vec3& v) { return {v[0], v[1], v[2]}; }

// The transform an item record gives its model: its place and rotation, the
// model's own scale.
void place(engine::Transform& t, const Item& item) {
    t.translation = vec(item.position);
    t.rotation = rotation_quat(item.rotation);
}

const Item* first_with(const LevelItems& items, std::uint64_t placement) {
    for (const Item& i : items.items)
        if (i.placement == placement) return &i;
    return nullptr;
}

// Returns the list size when no item has the placement; callers must compare against that before
// indexing.
std::size_t index_of(const LevelItems& items, std::uint64_t placement) {
    for (std::size_t i = 0; i < items.items.size(); ++i)
        if (items.items[i].placement == placement) return i;
    return items.items.size();
}

// Texture flip-book: the image the item's action and frame pick, put on the
// rig's meshes of that texture slot (each through a private copy of its
// material, made once).
void action_texture(engine::World& world, const Item& item, const ItemRig& rig, ItemPose& pose) {
    if (!rig.tex_mods || !rig.skeleton) return;
    const formats::Atree& tree = *rig.skeleton;
    const std::uint64_t action = item.action;
    if (action >= rig.tex_mods->actions.size() || action >= tree.actions.size()) return;
    const formats::Action& a = tree.actions[std::size_t(action)];
    std::int32_t n = frame_number(item.frame);
    // Mirrors the frame for actions played backwards: with 10 frames, frame 3 becomes 6. Nothing
    // is clamped here; a frame with no image is dropped by the range test on h.
    if (texanim::backwards(a)) n = std::int32_t(a.frames) - 1 - n;
    std::optional<std::pair<std::uint16_t, engine::Handle<engine::Image>>> chosen;
    for (const auto& [mod, images] : rig.tex_mods->actions[std::size_t(action)]) {
        // Multiplied in 32 bits and left to wrap, as the stored numbers ask.
        const auto cycle = std::int32_t(std::uint32_t(std::int32_t(mod.count)) * mod.step);
        // The number is reduced in place and before the flip-book test, so mods further down the
        // list see the reduced value. With a cycle of 8, frame 19 becomes 3, while frame 8 itself
        // passes unchanged.
        if (n > cycle && cycle >= 2 && a.flags != 0) n %= cycle;
        if (!texanim::is_flipbook(mod)) continue;
        const std::int32_t h = mod.action_frame(n);
        if (h < 0 || std::size_t(h) >= images.size() || !images[std::size_t(h)]) continue;
        // A later mod overwrites an earlier choice, so the last one with a usable image wins and
        // one texture slot is changed per call.
        chosen = std::pair{mod.target, images[std::size_t(h)]};
    }
    if (!chosen) return;
    // Comparing with the last choice avoids touching materials on the many rendered frames where
    // the picture stays the same.
    if (pose.texture && pose.texture->first == chosen->first && pose.texture->second == chosen->second) return;
    pose.texture = chosen;
    auto* materials = world.get_resource_mut<engine::Assets<LevelMaterial>>();
    if (!materials) return;
    for (const population::RigBinding& b : rig.bindings) {
        if (b.texture != chosen->first) continue;
        auto it = pose.materials.find(b.mesh);
        if (it == pose.materials.end()) {
            const LevelMaterial* base = materials->get(b.material);
            if (!base) continue;
            // Copied by value before add, so that the base is not read through a pointer into the
            // collection while that collection is being changed. Writing to the base itself would
            // change every mesh that shares it.
            LevelMaterial copy = *base;
            it = pose.materials.emplace(b.mesh, materials->add(std::move(copy))).first;
        }
        if (auto* on = world.get_mut<engine::MeshMaterial<LevelMaterial>>(b.mesh)) on->material = it->second;
        if (LevelMaterial* m = materials->get_mut(it->second)) m->diffuse_texture = chosen->second;
    }
}

// Mesh flip-books: each part shows the meshes of the frame the item's action
// and frame pick; a part is rebuilt only when that frame changes.
void mesh_flipbooks(engine::World& world, const Item& item, const ItemRig& rig, ItemPose& pose) {
    if (!rig.skeleton) return;
    const formats::Atree& tree = *rig.skeleton;
    engine::Commands& commands = world.commands();
    for (std::size_t p = 0; p < rig.flipbooks.size() && p < pose.parts.size(); ++p) {
        const population::RigFlipbook& book = rig.flipbooks[p];
        if (!book.frames || item.action >= book.frames->size()) continue;
        const auto& frames = (*book.frames)[std::size_t(item.action)];
        const formats::FlipbookEntry* entry = tree.flipbook_entry(book.node, std::size_t(item.action));
        const std::uint16_t start = entry ? entry->start : 0;
        const std::optional<std::uint64_t> frame = flipbook_frame(tree, item.action, item.frame, frames.size(), start);
        // The action is part of the key because the same frame number in another action means
        // other meshes. A new Part starts at action 0, frame 0, so a freshly attached model in
        // that state is left as it was spawned.
        const ItemPose::Part now{item.action, frame};
        if (pose.parts[p] == now) continue;
        pose.parts[p] = now;
        const std::size_t meshes = frame ? frames[std::size_t(*frame)].size() : 0;
        const std::string node = book.node < tree.nodes.size() ? tree.nodes[book.node].name : std::string();
        engine::log::debug("items", "item {} flipbook {}: action {} frame {} ({} parts)", item.placement, node,
                           item.action, frame ? std::to_string(*frame) : std::string("none"), meshes);
        // The holder stays and only its children are replaced. When no frame applies, the loop
        // stops after this step and the holder is left empty.
        if (const auto* children = world.get<engine::Children>(book.holder)) {
            for (engine::Entity c : children->list) commands.despawn(c);
        }
        if (!frame) continue;
        for (const population::BuiltMesh& m : frames[std::size_t(*frame)]) {
            engine::Entity e;
            if (book.billboard) {
                e = engine::spawn_spatial(commands, engine::Transform{}, engine::Mesh3d{m.mesh},
                                          engine::MeshMaterial<LevelMaterial>{m.material}, *book.billboard);
            } else {
                e = engine::spawn_spatial(commands, engine::Transform{}, engine::Mesh3d{m.mesh},
                                          engine::MeshMaterial<LevelMaterial>{m.material});
            }
            commands.set_parent(e, book.holder);
        }
    }
}

// Node poses: every node with a keyframe track for the action takes the
// track's pose at the item's frame, on top of its rest place.
void node_poses(engine::World& world, const Item& item, const ItemRig& rig, ItemPose& pose) {
    if (!rig.skeleton) return;
    const formats::Atree& tree = *rig.skeleton;
    // Tracks are looked up once per action and kept in the pose, so rendered frames within one
    // action only sample them. Nodes without a bone or a readable track keep an empty slot, which
    // holds the indices in step with tree.nodes.
    if (!pose.tracks || pose.tracks_action != item.action) {
        std::vector<std::optional<formats::Track>> tracks(tree.nodes.size());
        for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
            const auto bone = tree.clip_bone(n);
            if (!bone) continue;
            auto track = tree.track(*bone, item.action);
            if (track.ok()) tracks[n] = std::move(track).value();
        }
        pose.tracks = std::move(tracks);
        pose.tracks_action = item.action;
    }
    for (std::size_t n = 0; n < rig.nodes.size() && n < pose.tracks->size(); ++n) {
        const auto& track = (*pose.tracks)[n];
        // A node without keys keeps the transform it has, which can be the one an earlier action
        // left there.
        if (!track || track->keys.empty()) continue;
        engine::Transform* t = world.get_mut<engine::Transform>(rig.nodes[n]);
        if (!t) continue;
        const formats::Pose key = track->sample(item.frame);
        const auto& rest = tree.nodes[n].offset;
        t->rotation = rotation_quat(formats::anim::rotation_matrix(key.rotation, track->flags));
        // Only the translation is relative to the rest place; the track's rotation and scale
        // replace the node's own. A rest x of 2 and a key x of 0.5 give 2.5.
        t->translation =
            glm::vec3(rest[0] + key.translation[0], rest[1] + key.translation[1], rest[2] + key.translation[2]);
        t->scale = glm::vec3(key.scale[0], key.scale[1], key.scale[2]);
    }
}

// Applies to all descendants of e but not to e itself. It recurses through children that have no
// Visibility too, so parts below them are still reached.
void set_visibility(engine::World& world, engine::Entity e, bool hidden) {
    const auto* children = world.get<engine::Children>(e);
    if (!children) return;
    // Walked in place: setting a visibility changes no entity's children.
    const engine::Visibility want = hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited;
    for (std::size_t i = 0; i < children->list.size(); ++i) {
        const engine::Entity c = children->list[i];
        // Reads first and writes only on a difference, because this runs over whole models at
        // frame rate and mostly finds nothing to change.
        if (const auto* v = world.get<engine::Visibility>(c); v && *v != want)
            *world.get_mut<engine::Visibility>(c) = want;
        set_visibility(world, c, hidden);
    }
}

}  // namespace

glm::quat rotation_quat(const Rotation& r) { return quat_of(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]); }

glm::quat rotation_quat(const formats::anim::Mat4& m) {
    return quat_of(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

// Truncation goes toward zero: 2.5 gives 3, and -0.7 gives 0.
std::int32_t frame_number(float frame) { return saturating_cast<std::int32_t>(frame + 0.5f); }

// Clamps the frame to the action, mirrors it if played backwards, then counts from the part's
// start. With 10 frames, start 4 and count 3, frame 5.2 gives 5 - 4 = 1; played backwards it gives
// 9 - 5 - 4 = 0. Frames before the start or past the count give none.
std::optional<std::uint64_t> flipbook_frame(const formats::Atree& tree, std::uint64_t action, float frame,
                                            std::size_t count, std::uint16_t start) {
    if (action >= tree.actions.size()) return std::nullopt;
    // A part with a single frame shows it throughout the action, whatever its start number.
    if (count == 1) return 0;
    const formats::Action& a = tree.actions[std::size_t(action)];
    const std::int64_t last = std::int64_t(a.frames) - 1;
    // The lower bound is applied last, so an action with zero frames (last is -1) still yields 0
    // here rather than a negative frame.
    std::int64_t f = std::max<std::int64_t>(std::min<std::int64_t>(frame_number(frame), last), 0);
    if (texanim::backwards(a)) f = last - f;
    const std::int64_t at = f - std::int64_t(start);
    if (at < 0 || at >= std::int64_t(count)) return std::nullopt;
    return std::uint64_t(at);
}

// Over 20 frames, frame 0 gives 0.24, frame 9 gives 10 * 0.8 / 20 + 0.2 = 0.6 and frame 19 reaches
// 1. An opening of one frame or none counts as fully open, which also avoids dividing by zero.
float contents_scale(std::uint64_t action, float frame, std::uint64_t frames) {
    if (action == 0) return kClosedContents;
    if (action != kOpeningAction || frames <= 1) return 1.0f;
    return std::min(1.0f, (frame + 1.0f) * kContentsGrowth / float(frames) + kClosedContents);
}

// An unknown placement is ignored. Once the model is cleared, the display passes skip the item
// until attach_models gives it another.
void take_model(LevelItems& items, std::uint64_t placement, engine::Commands& commands) {
    Item* item = items.find(placement);
    if (!item) return;
    item->anim.reset();
    if (item->model) commands.despawn(*item->model);
    item->model.reset();
}

void attach_models(engine::World& world) {
    auto* items = world.get_resource_mut<LevelItems>();
    if (!items) return;
    const ContentModels* models = world.get_resource<ContentModels>();
    engine::Commands& commands = world.commands();
    // Collected first and handled after the query, since the loop below despawns entities and
    // inserts components.
    std::vector<std::pair<engine::Entity, std::size_t>> fresh;
    world.query<const PlacementIndex>().added<PlacementIndex>().each(
        [&](engine::Entity e, const PlacementIndex& index) { fresh.emplace_back(e, index.index); });
    for (const auto& [e, placement] : fresh) {
        const std::size_t at = index_of(*items, placement);
        // Must come before the gone test, which would otherwise despawn every wreck, as its item
        // is gone by definition.
        if (world.has<WreckModel>(e)) continue;
        if (at == items->items.size() || items->items[at].gone) {
            commands.despawn(e);
            continue;
        }
        Item& item = items->items[at];
        if ((item.flags & kShut) && !world.has<ShutExitModel>(e)) {
            const engine::Transform* was = world.get<engine::Transform>(e);
            const engine::Transform t = was ? *was : engine::Transform{};
            commands.despawn(e);
            item.model.reset();
            if (models) {
                if (auto shut = models->spawn(kShutExitModel, t, placement, commands))
                    commands.insert(*shut, ShutExitModel{});
            }
            continue;
        }
        item.model = e;
        const ItemRig* rig = world.get<ItemRig>(e);
        if (rig && rig->skeleton) {
            item.anim = rig->skeleton;
            item.mount = rig->skeleton->node_index(kContentsNode).has_value();
        } else {
            item.anim.reset();
            item.mount = false;
        }
        if (engine::Transform* t = world.get_mut<engine::Transform>(e)) {
            // Contents hang from a container's node, so their transform is local: zero offset and
            // no rotation put them right at the node. The scale is left alone, as show_contents
            // sets it.
            if (item.inside) {
                t->translation = glm::vec3(0.0f);
                t->rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
            } else {
                place(*t, item);
            }
        }
        ItemPose pose;
        // One Part per flip-book; mesh_flipbooks stops at the shorter of the two lists, so a pose
        // that is not sized here would show no changes.
        if (rig) pose.parts.resize(rig->flipbooks.size());
        commands.insert(e, std::move(pose));
    }
}

// Brings each model with a rig and an ItemPose to its item's current action and frame. The three
// steps share the pose as their memory of what is already shown.
void pose_items(engine::World& world) {
    const auto* items = world.get_resource<LevelItems>();
    if (!items) return;
    for (const Item& item : items->items) {
        if (!item.model) continue;
        const ItemRig* rig = world.get<ItemRig>(*item.model);
        if (!rig || !world.has<ItemPose>(*item.model)) continue;
        // Taken out and put back: posing writes other components and assets
        // meanwhile.
        ItemPose pose = std::move(*world.get_mut<ItemPose>(*item.model));
        pose.action = item.action;
        pose.frame = item.frame;
        action_texture(world, item, *rig, pose);
        mesh_flipbooks(world, item, *rig, pose);
        node_poses(world, item, *rig, pose);
        *world.get_mut<ItemPose>(*item.model) = std::move(pose);
    }
}

void show_rocks(engine::World& world) {
    const auto* items = world.get_resource<LevelItems>();
    if (!items) return;
    for (const Item& item : items->items) {
        if (!item.model) continue;
        // A safe rock by its class and subtype, also once broken (stage below 0).
        const bool rock = item.item_class() == formats::ItemClass::Obstacle && item.effective_subtype() == kSafeRock;
        if (item.item_class() != formats::ItemClass::Powerup && !rock) continue;
        set_visibility(world, *item.model, item.held || (rock && item.stage < 0));
    }
}

// Copies position and rotation from the record for items in mid-fall; the motion itself is worked
// out in fall.
void place_falling(engine::World& world) {
    const auto* items = world.get_resource<LevelItems>();
    if (!items) return;
    for (const Item& item : items->items) {
        if (!item.falling || item.gone || !item.model) continue;
        if (engine::Transform* t = world.get_mut<engine::Transform>(*item.model)) place(*t, item);
    }
}

void show_contents(engine::World& world) {
    auto* items = world.get_resource_mut<LevelItems>();
    if (!items) return;
    const ContentModels* models = world.get_resource<ContentModels>();
    engine::Commands& commands = world.commands();

    const auto changes = std::move(items->swaps);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly. Requests are
    // used up by this call, including those whose model cannot be spawned.
    items->swaps.clear();
    if (models) {
        for (const auto& [placement, name] : changes) {
            const Item* item = items->find(placement);
            if (!item) continue;
            engine::Transform t = engine::Transform::from_translation(vec(item->position));
            t.rotation = rotation_quat(item->rotation);
            // The new model is spawned before the old one is taken, so a name without a model
            // leaves the item looking as it did. After a success the record holds no model until
            // attach_models picks up the new one.
            if (models->spawn(name, t, std::size_t(placement), commands)) {
                take_model(*items, placement, commands);
            } else {
                engine::log::debug("items", "no {} model in this level", name);
            }
        }
    }

    for (std::size_t i = 0; i < items->items.size(); ++i) {
        const Item& item = items->items[i];
        if (item.gone || !item.inside) continue;
        const Item* box = first_with(*items, *item.inside);
        if (!box) continue;
        // With no animation tree or an action outside it, the count is 0, and contents_scale then
        // shows an opening container's contents at full size.
        const std::uint64_t frames = box->anim && box->action < box->anim->actions.size()
                                         ? box->anim->actions[std::size_t(box->action)].frames
                                         : 0;
        const float scale = contents_scale(box->action, box->frame, frames);
        // Contents that already have a model only need their scale updated as the container opens.
        if (item.model) {
            if (engine::Transform* t = world.get_mut<engine::Transform>(*item.model)) {
                t->scale = glm::vec3(scale);
                continue;
            }
        }
        // Spawned contents get their model link later, in attach_models, so shown is what prevents
        // a second spawn in the meantime.
        if (item.shown || !box->model || !models) continue;
        const ItemRig* rig = world.get<ItemRig>(*box->model);
        if (!rig || !rig->skeleton || !rig->skeleton->node_index(kContentsNode)) continue;
        const auto bone = population::contents_bone(*rig);
        if (!bone) continue;
        engine::Transform t;
        // Only the scale is set: the model becomes a child of the container's bone, which supplies
        // place and rotation.
        t.scale = glm::vec3(scale);
        if (auto spawned = models->spawn(item.name(), t, std::size_t(item.placement), commands))
            commands.set_parent(*spawned, *bone);
        // Set even when the spawn gave nothing, so a missing model is not asked for again on every
        // frame.
        items->items[i].shown = true;
    }
}

}  // namespace wux::items
