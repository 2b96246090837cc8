// Posing: clip clocks, sampled tracks, cross-fades and flip-book frames.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/render/material.hpp"
#include "engine/time.hpp"
#include "formats/detmath.hpp"
#include "game/character/character.hpp"
#include "game/online/online.hpp"
#include "game/player/hero.hpp"
#include "game/texanim/texanim.hpp"
#include "game/tick/tick.hpp"

namespace wux::character {
namespace {

using engine::Entity;
using engine::Transform;
using engine::World;
using MeshMaterial = engine::MeshMaterial<level_material::LevelMaterial>;

void show_flipbooks(World& world, Animator& a) {
    const formats::Action& action = a.clips->actions[a.clip];
    const std::int32_t frame = rounded_frame(a.time);
    for (auto& [node, book] : a.flipbooks) {
        if (!book.entries || a.clip >= book.entries->size()) continue;
        const FlipbookAction& entry = (*book.entries)[a.clip];
        const Flipbook::Shown now{a.clip, flipbook_frame(action, entry, frame)};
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

// The turn a node was last posed with, kept by the bits of its key angles:
// most keys turn a node as the frame before did, and a turn costs up to three
// sines and three cosines. The turn is a function of the angles and flags
// alone, so a kept one is right whatever animator later has the slot.
struct PosedTurn {
    std::array<std::uint32_t, 3> angles{};
    std::uint16_t flags = 0;
    bool known = false;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// Per animator entity index, per node.
struct PosedTurns {
    std::vector<std::vector<PosedTurn>> by_index;
};

// The node placements of every animator, looked up once per frame: posing
// writes them node by node. A node posed as it already stands (one at rest,
// a key held over frames) is neither written nor marked changed, so the
// propagation keeps its matrix; a written one is marked as get_mut would.
struct Placements {
    engine::detail::Storage<Transform>* storage;
    engine::Tick tick;

    // The slot of e's placement, or kNoSlot.
    std::uint32_t slot(const World& world, Entity e) const {
        if (!storage || !world.is_alive(e)) return engine::detail::kNoSlot;
        return storage->slot(e.index);
    }

    // Bit for bit, not by value: a zero's sign or a NaN is part of the placement.
    void set(std::uint32_t s, const Transform& pose) const {
        static_assert(sizeof(Transform) == 10 * sizeof(float), "a Transform is ten floats");
        using Bits = std::array<std::uint64_t, 5>;
        Transform& out = storage->data[s];
        const Bits was = std::bit_cast<Bits>(out), now = std::bit_cast<Bits>(pose);
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < was.size(); ++k) differ |= was[k] ^ now[k];
        if (differ == 0) return;
        out = pose;
        storage->changed[s] = tick;
    }
};

void pose(World& world, Animator& a, float frame_dt, bool lockstep, const Placements& placements,
          std::vector<PosedTurn>& turns) {
    if (a.held || !a.action()) return;
    const formats::Action& action = *a.action();
    if (!lockstep) advance_clip(a, action, frame_dt);
    const float last = action.frames == 0 ? 0.0f : float(action.frames) - 1.0f;

    Blend& blend = a.blend;
    if (blend.state == Blend::State::Pending) {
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
    if (turns.size() < a.nodes.size()) turns.resize(a.nodes.size());
    const ClipTracks* tracks = a.tracks.get();
    const NodeNames* names = a.names.get();
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const std::uint32_t out = placements.slot(world, a.nodes[i]);
        if (out == engine::detail::kNoSlot) continue;
        Transform pose;
        const glm::vec3 rest = i < a.rest.size() ? a.rest[i] : glm::vec3(0.0f);
        const formats::Track* track = tracks && i < tracks->size() && (*tracks)[i] ? &*(*tracks)[i] : nullptr;
        if (track) {
            const formats::Pose key = track->sample(t);
            PosedTurn& turn = turns[i];
            const auto angles = std::bit_cast<std::array<std::uint32_t, 3>>(key.rotation);
            if (!turn.known || turn.angles != angles || turn.flags != track->flags) {
                turn.rotation = quat_of(formats::anim::rotation_matrix(key.rotation, track->flags));
                turn.angles = angles;
                turn.flags = track->flags;
                turn.known = true;
            }
            pose.rotation = turn.rotation;
            pose.translation = rest + glm::vec3(key.translation[0], key.translation[1], key.translation[2]);
            pose.scale = glm::vec3(key.scale[0], key.scale[1], key.scale[2]);
        } else {
            pose.translation = rest;
        }
        if (names && i < names->size() && !(*names)[i].second) pose.translation.y += a.lift;
        if (w > 0.0f && active && i < blend.from.size()) {
            const Transform& from = blend.from[i];
            pose.rotation = rotations::slerp(pose.rotation, from.rotation, w);
            pose.translation = pose.translation * (1.0f - w) + from.translation * w;
            pose.scale = pose.scale * (1.0f - w) + from.scale * w;
        }
        placements.set(out, pose);
    }
    if (active && !(w > 0.0f)) blend = Blend{};

    show_flipbooks(world, a);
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

void animate(World& world) {
    const float dt = world.resource<engine::VirtualTime>().delta_secs();
    const bool lockstep = online::lockstep_running(world);
    const Placements placements{world.find_storage<Transform>(), world.change_tick()};
    auto& turns = world.init_resource<PosedTurns>().by_index;
    world.query<Animator>().each([&](Entity e, Animator& a) {
        if (turns.size() <= e.index) turns.resize(std::size_t(e.index) + 1);
        pose(world, a, dt, lockstep, placements, turns[e.index]);
    });
}

void CharacterPlugin::build(engine::App& app) {
    app.add_systems(engine::Update, engine::system<animate>().in_set(Animate));
    app.add_systems(engine::FixedUpdate, engine::system<advance_clips>().run_if(online::lockstep_on()));
    // The heroes' tick reads the clocks this tick advanced. Said of the hero
    // set, so that the viewer, which has no heroes, orders nothing in vain.
    app.configure_sets(engine::FixedUpdate, engine::sets(player::PlayerTick).after(engine::label_of<advance_clips>()));
}

}  // namespace wux::character
