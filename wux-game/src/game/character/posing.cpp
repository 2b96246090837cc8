// Posing: clip clocks, sampled tracks, cross-fades and flip-book frames.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>

#include "engine/render/camera.hpp"
#include "engine/render/material.hpp"
#include "engine/transform_walks.hpp"
#include "engine/window/window.hpp"
#include "engine/time.hpp"
#include "formats/detmath.hpp"
#include "game/character/character.hpp"
#include "game/online/online.hpp"
#include "game/player/player.hpp"
#include "game/texanim/texanim.hpp"
#include "game/tick/tick.hpp"

namespace wux::character {
namespace {

using engine::Entity;
using engine::Transform;
using engine::World;
using MeshMaterial = engine::MeshMaterial<level_material::LevelMaterial>;

// The flip-book frames of clip `clip` at clock `time`. What they show is a
// function of the clip and clock alone.
void show_flipbooks(World& world, Animator& a, std::size_t clip, float time) {
    if (a.flipbooks.empty() || !a.clips || clip >= a.clips->actions.size()) return;
    const formats::Action& action = a.clips->actions[clip];
    const std::int32_t frame = rounded_frame(time);
    for (auto& [node, book] : a.flipbooks) {
        if (!book.entries || clip >= book.entries->size()) continue;
        const FlipbookAction& entry = (*book.entries)[clip];
        const Flipbook::Shown now{clip, flipbook_frame(action, entry, frame)};
        if (book.shown == now) continue;
        book.shown = now;
        static const std::vector<MeshPair> none;
        const std::vector<MeshPair>& parts = now.frame ? entry.frames[*now.frame] : none;
        for (std::size_t k = 0; k < book.entities.size(); ++k) {
            const Entity e = book.entities[k];
            if (!world.has<engine::Mesh3d>(e) || !world.has<MeshMaterial>(e) || !world.has<engine::Visibility>(e))
                continue;
            if (k < parts.size()) {
                world.get_mut<engine::Mesh3d>(e)->mesh = parts[k].mesh;
                world.get_mut<MeshMaterial>(e)->material = parts[k].material;
                *world.get_mut<engine::Visibility>(e) = engine::Visibility::Inherited;
            } else {
                *world.get_mut<engine::Visibility>(e) = engine::Visibility::Hidden;
            }
        }
    }
}

void show_looks(World& world, Animator& a) {
    if (!a.mods || !a.mods->mods) return;
    InstanceMods& mods = *a.mods;
    mods.mods->run(*a.clips, a.clip, mods.looks, a.time);
    auto* store = world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>();
    if (!store) return;
    for (ModPart& part : mods.parts) {
        if (part.look >= mods.looks.size() || !world.has<engine::Mesh3d>(part.entity) ||
            !world.has<engine::Visibility>(part.entity)) {
            continue;
        }
        const MeshMaterial* current = world.get<MeshMaterial>(part.entity);
        if (!current) continue;
        // Written through a copy so that an unchanged part is not marked changed.
        MeshMaterial material = *current;
        show_look(part, mods.looks[part.look], *mods.mods, material, *store);
        if (!(material.material == current->material)) *world.get_mut<MeshMaterial>(part.entity) = std::move(material);
    }
}

// What one node's track gives at one clock: the key's move and scale and the
// turn of its angles. An untracked node rests.
struct NodeKey {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    bool tracked = false;
};

NodeKey sample_node(const formats::Track& track, float t, PosedTurn& turn) {
    const formats::Pose key = track.sample(t, turn.key);
    const auto angles = std::bit_cast<std::array<std::uint32_t, 3>>(key.rotation);
    if (!turn.known || turn.angles[0] != angles[0] || turn.angles[1] != angles[1] || turn.angles[2] != angles[2] ||
        turn.flags != track.flags) {
        turn.rotation = quat_of(formats::anim::rotation_matrix(key.rotation, track.flags));
        turn.angles = angles;
        turn.flags = track.flags;
        turn.known = true;
    }
    return {glm::vec3(key.translation[0], key.translation[1], key.translation[2]), turn.rotation,
            glm::vec3(key.scale[0], key.scale[1], key.scale[2]), true};
}

// The node keys of every (clip tracks, clock) pair sampled this frame. The
// keys are a function of the tracks and the clock alone, and copies of a
// model share their decoded clips, so a crowd that plays one clip in step
// (spawned together, walking together) is sampled once, not once a copy.
// Kept from frame to frame so that a steady frame allocates nothing.
class SharedKeys {
public:
    // Room for as many as the last frame asked for: a steady crowd then
    // samples without allocating even in the frame where each copy differs.
    void new_frame() {
        keys_.clear();
        keys_.reserve(asked_keys_);
        used_ = 0;
        if (++frame_ == 0) {
            for (Entry& e : table_) e.frame = 0;
            frame_ = 1;
        }
        while (table_.size() < 2 * (asked_ + 1)) grow();
        asked_ = asked_keys_ = 0;
    }

    // The keys of `tracks` (one per track) at clock `t`, sampled on the first
    // asking this frame with the turns of the asking animator. Valid until
    // the next call.
    const NodeKey* find_or_sample(const ClipTracks& tracks, float t, std::vector<PosedTurn>& turns) {
        const std::uint32_t clock = std::bit_cast<std::uint32_t>(t);
        ++asked_;
        asked_keys_ += tracks.size();
        if (2 * (used_ + 1) > table_.size()) grow();
        const std::size_t mask = table_.size() - 1;
        for (std::size_t k = hash(&tracks, clock) & mask;; k = (k + 1) & mask) {
            Entry& e = table_[k];
            if (e.frame != frame_) {
                e = Entry{&tracks, clock, std::uint32_t(keys_.size()), frame_};
                ++used_;
                if (turns.size() < tracks.size()) turns.resize(tracks.size());
                for (std::size_t i = 0; i < tracks.size(); ++i)
                    keys_.push_back(tracks[i] ? sample_node(*tracks[i], t, turns[i]) : NodeKey{});
                return keys_.data() + e.first;
            }
            if (e.tracks == &tracks && e.clock == clock) return keys_.data() + e.first;
        }
    }

private:
    struct Entry {
        const ClipTracks* tracks = nullptr;
        std::uint32_t clock = 0;  // the bits of the clock
        std::uint32_t first = 0;  // of its keys
        std::uint32_t frame = 0;  // sampled in; the entry is free in any other
    };

    static std::size_t hash(const ClipTracks* tracks, std::uint32_t clock) {
        const std::uint64_t h =
            (std::uint64_t(reinterpret_cast<std::uintptr_t>(tracks)) ^ (std::uint64_t(clock) << 29)) *
            0x9E3779B97F4A7C15ull;
        return std::size_t(h >> 32);
    }

    void grow() {
        std::vector<Entry> old(std::max<std::size_t>(64, table_.size() * 2));
        old.swap(table_);
        const std::size_t mask = table_.size() - 1;
        for (const Entry& e : old) {
            if (e.frame != frame_) continue;
            std::size_t k = hash(e.tracks, e.clock) & mask;
            while (table_[k].frame == frame_) k = (k + 1) & mask;
            table_[k] = e;
        }
    }

    std::vector<Entry> table_;
    std::vector<NodeKey> keys_;
    std::uint32_t frame_ = 0;
    std::size_t used_ = 0;
    std::size_t asked_ = 0, asked_keys_ = 0;  // this frame
};

// The keys shared this frame.
struct PosedTurns {
    SharedKeys shared;
};

// The node placements of every animator, looked up once per frame: posing
// writes them node by node. A node posed as it already stands (one at rest,
// a key held over frames) is neither written nor marked changed, so the
// propagation keeps its matrix; a written one is marked as get_mut would.
// With `listed`, what was written is listed for the propagation: the root of
// a body whose nodes all hang under it, or else each node written.
struct Placements {
    engine::detail::Storage<Transform>* storage;
    engine::Tick tick;
    engine::WrittenPlacements* listed = nullptr;

    // The slot of e's placement, or kNoSlot.
    std::uint32_t slot(const World& world, Entity e) const {
        if (!storage || !world.is_alive(e)) return engine::detail::kNoSlot;
        return storage->slot(e.index);
    }

    // Bit for bit, not by value: a zero's sign or a NaN is part of the placement.
    // True when it was written.
    bool set(std::uint32_t s, const Transform& pose) const {
        static_assert(sizeof(Transform) == 10 * sizeof(float), "a Transform is ten floats");
        using Bits = std::array<std::uint64_t, 5>;
        Transform& out = storage->data[s];
        const Bits was = std::bit_cast<Bits>(out), now = std::bit_cast<Bits>(pose);
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < was.size(); ++k) differ |= was[k] ^ now[k];
        if (differ == 0) return false;
        out = pose;
        storage->changed[s] = tick;
        return true;
    }
};

// Whether every node of the body hangs under its root: so for one that
// CharacterModel::spawn built (it counts the root's own children).
bool built_whole(const Animator& a) { return a.root_children != 0; }

// Every node of the body posed from `tracks` at clock `t` with `lift`,
// blended with `from` by `w` (none when `from` is empty).
void place_nodes(World& world, Entity root, const Animator& a, const ClipTracks* tracks, float t, float lift,
                 std::span<const Transform> from, float w, const Placements& placements, SharedKeys& shared,
                 std::vector<PosedTurn>& turns) {
    const bool whole = built_whole(a);
    bool wrote = false;
    const std::span<const Entity> nodes(a.nodes);
    const std::span<const glm::vec3> rests(a.rest);
    const std::span<const NodeKey> keys =
        tracks ? std::span(shared.find_or_sample(*tracks, t, turns), std::min(tracks->size(), nodes.size()))
               : std::span<const NodeKey>();
    const std::span<const NodeNames::value_type> named =
        a.names ? std::span(*a.names) : std::span<const NodeNames::value_type>();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::uint32_t out = placements.slot(world, nodes[i]);
        if (out == engine::detail::kNoSlot) continue;
        Transform pose;
        const glm::vec3 rest = i < rests.size() ? rests[i] : glm::vec3(0.0f);
        if (i < keys.size() && keys[i].tracked) {
            const NodeKey& key = keys[i];
            pose.rotation = key.rotation;
            pose.translation = rest + key.translation;
            pose.scale = key.scale;
        } else {
            pose.translation = rest;
        }
        if (i < named.size() && !named[i].second) pose.translation.y += lift;
        if (i < from.size()) {
            const Transform& was = from[i];
            pose.rotation = rotations::slerp(pose.rotation, was.rotation, w);
            pose.translation = pose.translation * (1.0f - w) + was.translation * w;
            pose.scale = pose.scale * (1.0f - w) + was.scale * w;
        }
        if (placements.set(out, pose) && placements.listed) {
            if (!whole) placements.listed->entities.push_back(nodes[i]);
            wrote = true;
        }
    }
    if (wrote && whole) placements.listed->entities.push_back(root);
}

// The nodes as the last frame that left the body unposed would have posed them.
void place_unposed(World& world, Entity root, Animator& a, const Placements& placements, SharedKeys& shared) {
    if (!a.unposed) return;
    place_nodes(world, root, a, a.unposed->tracks.get(), a.unposed->time, a.unposed->lift, {}, 0.0f, placements, shared,
                a.turns);
    a.posed_lift = a.unposed->lift;
    a.unposed.reset();
}

// The clock, the blend and the flip-books and looks moved on as every frame
// does; the nodes posed when `place`, otherwise what they would be posed
// from noted.
void pose(World& world, Entity root, Animator& a, float frame_dt, bool lockstep, const Placements& placements,
          SharedKeys& shared, bool place = true) {
    if (a.held || !a.action()) return;
    const formats::Action& action = *a.action();
    if (!lockstep) advance_clip(a, action, frame_dt);
    const float last = action.frames == 0 ? 0.0f : float(action.frames) - 1.0f;

    Blend& blend = a.blend;
    if (blend.state == Blend::State::Pending) {
        // A blend starts from the pose of the frame before, which a body no
        // view saw was not given.
        place_unposed(world, root, a, placements, shared);
        blend.from.assign(a.nodes.size(), Transform{});
        for (std::size_t i = 0; i < a.nodes.size(); ++i) {
            if (const Transform* t = world.get<Transform>(a.nodes[i])) blend.from[i] = *t;
        }
        blend.state = Blend::State::Active;
        blend.elapsed = 0.0f;
    }
    float w = 0.0f;
    const bool active = blend.state == Blend::State::Active;
    if (active) {
        if (!lockstep) blend.elapsed += frame_dt;
        w = std::max(1.0f - blend.elapsed / blend.duration, 0.0f);
    }

    const float t = std::min(a.time, last);
    const std::span<const Transform> from = w > 0.0f && active ? std::span(blend.from) : std::span<const Transform>();
    if (place) {
        a.unposed.reset();
        place_nodes(world, root, a, a.tracks.get(), t, a.lift, from, w, placements, shared, a.turns);
        a.posed_lift = a.lift;
    } else {
        // The note is kept from frame to frame: its tracks change with the clip only.
        if (!a.unposed) a.unposed = Animator::Unposed{};
        Animator::Unposed& note = *a.unposed;
        if (note.tracks != a.tracks) note.tracks = a.tracks;
        note.time = t;
        note.lift = a.lift;
        note.clip = a.clip;
        note.clock = a.time;
    }
    if (active && !(w > 0.0f)) {
        // Over; the room of its poses is kept for the next blend.
        blend.state = Blend::State::None;
        blend.duration = blend.elapsed = 0.0f;
        blend.from.clear();
    }

    // A body left unposed is not drawn, nor are its flip-book parts: they
    // are shown from the note when it is posed again (place_seen_bodies), or
    // by the frame that poses it.
    if (place) show_flipbooks(world, a, a.clip, a.time);
    // Looks carry what earlier frames set: they run every frame.
    show_looks(world, a);
}

}  // namespace

// Branching on the sign of the third diagonal element keeps the divisor large.
glm::quat quat_of(const formats::anim::Mat4& m) {
    const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    float x, y, z, w;
    if (m22 <= 0.0f) {
        const float dif10 = m11 - m00;
        const float omm22 = 1.0f - m22;
        if (dif10 <= 0.0f) {
            const float four_xsq = omm22 - dif10;
            const float inv = 0.5f / std::sqrt(four_xsq);
            x = four_xsq * inv, y = (m01 + m10) * inv, z = (m02 + m20) * inv, w = (m12 - m21) * inv;
        } else {
            const float four_ysq = omm22 + dif10;
            const float inv = 0.5f / std::sqrt(four_ysq);
            x = (m01 + m10) * inv, y = four_ysq * inv, z = (m12 + m21) * inv, w = (m20 - m02) * inv;
        }
    } else {
        const float sum10 = m11 + m00;
        const float opm22 = 1.0f + m22;
        if (sum10 <= 0.0f) {
            const float four_zsq = opm22 - sum10;
            const float inv = 0.5f / std::sqrt(four_zsq);
            x = (m02 + m20) * inv, y = (m12 + m21) * inv, z = four_zsq * inv, w = (m01 - m10) * inv;
        } else {
            const float four_wsq = opm22 + sum10;
            const float inv = 0.5f / std::sqrt(four_wsq);
            x = (m12 - m21) * inv, y = (m20 - m02) * inv, z = (m01 - m10) * inv, w = four_wsq * inv;
        }
    }
    return glm::quat(w, x, y, z);
}

std::int32_t rounded_frame(float time) { return saturating_cast<std::int32_t>(time + 0.5f); }

std::optional<std::size_t> flipbook_frame(const formats::Action& action, const FlipbookAction& entry,
                                          std::int32_t frame) {
    if (entry.frames.size() == 1) return 0;
    const std::int32_t last = std::int32_t(action.frames) - 1;
    std::int32_t f = std::max(std::min(frame, last), 0);
    if (texanim::backwards(action)) f = last - f;
    const std::int64_t idx = std::int64_t(f) - std::int64_t(entry.start);
    if (idx < 0 || idx >= std::int64_t(entry.frames.size())) return std::nullopt;
    return std::size_t(idx);
}

void advance_clips(World& world) {
    const float dt = world.resource<engine::FixedTime>().timestep_secs();
    world.query<Animator>().each([&](Animator& a) {
        if (a.held || !a.action()) return;
        advance_clip(a, *a.action(), dt);
        if (a.blend.state == Blend::State::Active) a.blend.elapsed += dt;
    });
}

std::optional<float> BodyReach::of_clips(const Animator& a) {
    if (of == a.clips && of) return reach;
    of = a.clips;
    reach.reset();
    const std::size_t n = a.nodes.size();
    if (!a.clips || !a.track_cache || !a.track_cache->serves(a.clips, a.clip_bones) || a.rest.size() != n || !a.names ||
        a.names->size() != n || parts.size() != n) {
        return reach;
    }
    // How far each node may stand from its parent and how much it may
    // scale what hangs on it, over every key of every clip: keys are
    // blended linearly and turns keep lengths.
    std::vector<float> move(n), grow(n, 1.0f);
    for (std::size_t i = 0; i < n; ++i) move[i] = glm::length(a.rest[i]);
    for (std::size_t clip = 0; clip < a.clips->actions.size(); ++clip) {
        const std::shared_ptr<const ClipTracks> tracks = a.track_cache->get(a.clips, a.clip_bones, clip);
        if (!tracks) return reach;
        for (std::size_t i = 0; i < std::min(n, tracks->size()); ++i) {
            if (!(*tracks)[i]) continue;
            for (const formats::Key& key : (*tracks)[i]->keys) {
                const auto& k = key.pose;
                move[i] = std::max(
                    move[i], glm::length(a.rest[i] + glm::vec3(k.translation[0], k.translation[1], k.translation[2])));
                for (const float c : k.scale) grow[i] = std::max(grow[i], std::fabs(c));
                if (!std::isfinite(move[i]) || !std::isfinite(grow[i])) return reach;
            }
        }
    }
    std::vector<float> from_root(n), scale(n);
    float r = shadow;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<std::size_t> up = (*a.names)[i].second;
        from_root[i] = up ? from_root[*up] + scale[*up] * move[i] : move[i];
        scale[i] = (up ? scale[*up] : 1.0f) * grow[i];
        r = std::max(r, from_root[i] + scale[i] * parts[i]);
    }
    if (std::isfinite(r)) reach = r;
    return reach;
}

namespace {

// The view volumes of the frame that may draw a body, as the renderer
// builds them from the cameras; `exact` false when one of them cannot be
// known before it is drawn (a custom projection other than the mirrored
// perspective, a sub-view, a camera under a parent, a window of unknown size
// or one changing size), and then every body is posed.
struct FrameViews {
    std::vector<std::array<glm::vec4, 6>> planes;  // unit normals pointing inside
    bool exact = false;
    // The window as the frame before drew it.
    std::optional<std::pair<glm::uvec2, engine::WindowMode>> window_before;

    // From the cameras' placements (`drawn`: their GlobalTransforms, as the
    // walk left them; otherwise their Transforms, as they stand now).
    void gather(World& world, bool drawn) {
        planes.clear();
        exact = false;
        const auto* window = world.get_resource<engine::Window>();
        if (!window || window->physical_size.x == 0 || window->physical_size.y == 0) return;
        if (window_before != std::pair(window->size, window->mode)) return;
        const auto* images = world.get_resource<engine::Assets<engine::Image>>();
        bool known = true;
        world.query<const engine::Camera, const engine::GlobalTransform>().each([&](Entity e, const engine::Camera& cam,
                                                                                    const engine::GlobalTransform& g) {
            if (!cam.active || world.has<engine::Camera2d>(e)) return;
            // Bodies carry no render layers: they are drawn on the first.
            if (const auto* layers = world.get<engine::RenderLayers>(e); layers && (layers->mask & 1u) == 0) return;
            // Before the walk a camera's placement is its Transform only when it hangs on nothing.
            const Transform* t = drawn ? nullptr : world.get<Transform>(e);
            // Of the game's own projections the mirrored view's volume is
            // known: its perspective's, with no far plane.
            const auto* custom = world.get<engine::CustomProjection>(e);
            const engine::MirroredPerspective* mirrored = custom ? custom->as<engine::MirroredPerspective>() : nullptr;
            if (cam.sub_view || (custom && !mirrored) || (!drawn && (!t || world.has<engine::Parent>(e)))) {
                known = false;
                return;
            }
            glm::uvec2 target = window->physical_size;
            if (!cam.target.is_window()) {
                const engine::Image* img = images ? images->get(cam.target.image.id()) : nullptr;
                if (!img) return;
                target = {img->width, img->height};
            }
            engine::Viewport vp = cam.viewport.value_or(engine::Viewport{{0, 0}, target});
            vp.position = glm::min(vp.position, target);
            vp.size = glm::min(vp.size, target - vp.position);
            if (vp.size.x == 0 || vp.size.y == 0) return;
            glm::mat4 clip_from_view;
            if (mirrored) {
                engine::PerspectiveProjection perspective = mirrored->perspective;
                perspective.update(float(vp.size.x), float(vp.size.y));
                clip_from_view = perspective.clip_from_view(false);
            } else {
                const engine::Projection* p = world.get<engine::Projection>(e);
                const engine::Projection proj = p ? *p : engine::Projection{};
                clip_from_view = proj.matrix(float(vp.size.x) / float(vp.size.y), false);
            }
            const glm::mat4 world_from_view = t ? t->matrix() : g.matrix;
            engine::Frustum f = engine::Frustum::from_clip(clip_from_view * glm::inverse(world_from_view), false);
            // A plane that leaves nothing out (the far one of a custom projection).
            if (custom) f.remove_far(false);
            std::array<glm::vec4, 6>& out = planes.emplace_back();
            for (std::size_t k = 0; k < out.size(); ++k) {
                if (f.planes[k] == glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) {
                    out[k] = f.planes[k];
                    continue;
                }
                const float len = glm::length(glm::vec3(f.planes[k]));
                if (!(len > 0.0f) || !std::isfinite(len)) {
                    known = false;
                    return;
                }
                out[k] = f.planes[k] / len;
            }
        });
        exact = known;
    }

    // Whether a view may see into the sphere. Room is left for the
    // rounding of the planes and of the renderer's boxes.
    bool sees(const BodySphere& s) const {
        const float r = s.radius * 1.01f + 0.25f;
        for (const auto& view : planes) {
            bool inside = true;
            for (const glm::vec4& p : view) inside = inside && glm::dot(glm::vec3(p), s.centre) + p.w >= -r;
            if (inside) return true;
        }
        return false;
    }
};

struct Seeing {
    FrameViews views;
    std::vector<Entity> placing;  // the room of the bodies posed after the walk
};

// The hold on a body's root, when it asks to be left unposed unseen.
engine::TransformWalkHold* hold_of(Entity root, engine::detail::Storage<engine::TransformWalkHold>* holds) {
    const std::uint32_t h =
        holds && root.index < holds->sparse.size() ? holds->sparse[root.index] : engine::detail::kNoSlot;
    return h == engine::detail::kNoSlot ? nullptr : &holds->data[h];
}

// Whether nothing but the body's own nodes and shadow hang on its root, and
// its root hangs on nothing.
bool alone(const World& world, Entity root, const Animator& a) {
    const engine::Children* children = world.get<engine::Children>(root);
    return children && children->list.size() == a.root_children && !world.has<engine::Parent>(root);
}

// Round a body placed at `root`, its nodes posed with `lift`.
BodySphere sphere_of(const glm::mat4& root, float reach, float lift) {
    const float scale =
        std::max({glm::length(glm::vec3(root[0])), glm::length(glm::vec3(root[1])), glm::length(glm::vec3(root[2]))});
    return {glm::vec3(root[3]), (reach + std::fabs(lift)) * scale};
}

}  // namespace

void animate(World& world) {
    const float dt = world.resource<engine::VirtualTime>().delta_secs();
    const bool lockstep = online::lockstep_running(world);
    // What it writes is listed for the propagation that follows, with room
    // for every body: how many are posed follows what the views see.
    engine::WrittenPlacements& listed = engine::written_placements(world);
    if (const auto* animators = world.find_storage<Animator>();
        animators && listed.entities.capacity() < animators->size())
        listed.entities.reserve(animators->size() + animators->size() / 2);
    const Placements placements{world.find_storage<Transform>(), world.change_tick(), &listed};
    PosedTurns& posed = world.init_resource<PosedTurns>();
    posed.shared.new_frame();
    auto* holds = world.find_storage<engine::TransformWalkHold>();
    Seeing& seeing = world.init_resource<Seeing>();
    seeing.views.gather(world, false);
    const bool sorting = holds && holds->size() > 0 && seeing.views.exact;
    world.query<Animator>().each([&](Entity root, Animator& a) {
        engine::TransformWalkHold* hold = hold_of(root, holds);
        // Left unposed only with no blend to start or run, and where it was
        // last placed known.
        if (sorting && hold && a.reach && a.placed && !a.held && a.action() && a.blend.state == Blend::State::None) {
            const std::optional<float> reach = a.reach->of_clips(a);
            const Transform* t = world.get<Transform>(root);
            // Whether it is alone is asked last: most bodies asked about are seen.
            if (reach && t && !seeing.views.sees(sphere_of(t->matrix(), *reach, a.lift)) &&
                !seeing.views.sees(*a.placed) && alone(world, root, a)) {
                // Unseen: the clock runs on, the pose it would have is noted.
                pose(world, root, a, dt, lockstep, placements, posed.shared, false);
                hold->held = true;
                return;
            }
        }
        if (hold && hold->held) {
            // Let go: its nodes first take the pose it was last left without
            // (posing may leave them as they are: a held animator).
            hold->held = false;
            place_unposed(world, root, a, placements, posed.shared);
        }
        pose(world, root, a, dt, lockstep, placements, posed.shared);
    });
}

void place_seen_bodies(World& world) {
    auto* holds = world.find_storage<engine::TransformWalkHold>();
    Seeing& seeing = world.init_resource<Seeing>();
    seeing.views.gather(world, true);
    if (const auto* window = world.get_resource<engine::Window>())
        seeing.views.window_before = std::pair(window->size, window->mode);
    if (!holds || holds->size() == 0) return;
    const Placements placements{world.find_storage<Transform>(), world.change_tick()};
    SharedKeys& shared = world.init_resource<PosedTurns>().shared;
    std::vector<Entity>& placing = seeing.placing;
    placing.clear();
    world.query<Animator, const engine::GlobalTransform>().each(
        [&](Entity root, Animator& a, const engine::GlobalTransform& g) {
            engine::TransformWalkHold* held = hold_of(root, holds);
            if (!held) return;
            engine::TransformWalkHold& hold = *held;
            const std::optional<float> reach = a.reach ? a.reach->of_clips(a) : std::nullopt;
            if (!hold.held) {
                // Placed by this frame's walk.
                if (reach) {
                    a.placed = sphere_of(g.matrix, *reach, a.posed_lift);
                } else {
                    a.placed.reset();
                }
                return;
            }
            if (reach && alone(world, root, a) && seeing.views.exact &&
                !seeing.views.sees(sphere_of(g.matrix, *reach, a.lift)) && !(a.placed && seeing.views.sees(*a.placed)))
                return;
            // Seen after all (a camera or the body moved after posing, or
            // something was hung on it): posed and placed now.
            const float lift = a.unposed ? a.unposed->lift : a.lift;
            if (a.unposed) show_flipbooks(world, a, a.unposed->clip, a.unposed->clock);
            place_unposed(world, root, a, placements, shared);
            hold.held = false;
            a.placed = reach ? std::optional(sphere_of(g.matrix, *reach, lift)) : std::nullopt;
            placing.push_back(root);
        });
    // Their trees alone are walked (in spawn order, as the query gave
    // them): nothing else changed since the frame's walk is placed before
    // its time.
    if (!placing.empty()) {
        auto& dirty = world.init_resource<engine::DirtyTransformTrees>();
        dirty.roots.insert(dirty.roots.end(), placing.begin(), placing.end());
        engine::propagate_parent_transforms(world);
    }
}

void CharacterPlugin::build(engine::App& app) {
    // Bodies come and go as a game runs (missiles, effects): the animators
    // of the ones despawned keep their room for the next.
    app.world().keep_removed<Animator>(kKeptAnimators, &Animator::empty_keeping_room);
    app.add_systems(engine::Update, engine::system<animate>().in_set(Animate));
    app.add_systems(engine::PostUpdate, engine::system<place_seen_bodies>()
                                            .after(engine::label_of<engine::sync_simple_transforms>())
                                            // Flip-book parts it shows are seen by the visibility step.
                                            .before(engine::label_of<engine::propagate_visibility>()));
    app.add_systems(engine::FixedUpdate, engine::system<advance_clips>().run_if(online::lockstep_on()));
    // The heroes' tick reads the clocks this tick advanced. Said of the hero
    // set, so that the viewer, which has no heroes, orders nothing in vain.
    app.configure_sets(engine::FixedUpdate, engine::sets(player::PlayerTick).after(engine::label_of<advance_clips>()));
}

}  // namespace wux::character
