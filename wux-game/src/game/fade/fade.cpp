/*
 * Swaps the materials of the meshes below a fading entity and swaps them back when the fade ends.
 * DrawFades lists the entities with a Fade, walks down from each, and hands what it finds to apply
 * or restore, depending on the amount. The two maps in Fade connect these: apply finds or makes
 * copies through one and records the way back in the other, which restore follows before emptying
 * both.
 */
#include "game/fade/fade.hpp"

#include <vector>

namespace wux::fade {
namespace {

using level_material::LevelMaterial;
using Mesh = engine::MeshMaterial<LevelMaterial>;

// Every entity below `root`, depth first; the root itself is not included.
void descendants(engine::World& world, engine::Entity root, std::vector<engine::Entity>& out) {
    const auto* children = world.get<engine::Children>(root);
    if (!children) return;
    for (engine::Entity c : children->list) {
        out.push_back(c);
        descendants(world, c, out);
    }
}

// Goes by the material a mesh has now, so one that was given another material since the last apply
// is not in copies and keeps it.
void restore(engine::World& world, Fade& f, const std::vector<engine::Entity>& below) {
    for (engine::Entity e : below) {
        const Mesh* m = world.get<Mesh>(e);
        if (!m) continue;
        if (auto it = f.copies.find(m->material.id()); it != f.copies.end()) {
            world.get_mut<Mesh>(e)->material = it->second;
        }
    }
    f.originals.clear();
    f.copies.clear();
    f.shown = 0.0f;
}

void apply(engine::World& world, Fade& f, const std::vector<engine::Entity>& below) {
    auto& store = world.resource_mut<engine::Assets<LevelMaterial>>();
    const float prev = f.shown;
    f.shown = f.amount;
    for (engine::Entity e : below) {
        const Mesh* m = world.get<Mesh>(e);
        if (!m) continue;
        const MaterialId id = m->material.id();
        // This mesh already draws with a copy; without the check the copy would itself be copied
        // on the next pass.
        if (f.copies.contains(id)) continue;
        MaterialHandle copy;
        // Meshes on one shared material also share one copy, so three such meshes cost a single
        // new asset.
        if (auto it = f.originals.find(id); it != f.originals.end()) {
            copy = it->second;
        } else {
            const LevelMaterial* shared = store.get(id);
            if (!shared) continue;
            LevelMaterial c = *shared;
            // Opaque and masked drawing cannot show partial alpha, so these two have to blend;
            // other modes stay as they are.
            if (c.alpha.kind == engine::AlphaMode::Kind::Opaque || c.alpha.kind == engine::AlphaMode::Kind::Mask) {
                c.alpha = engine::AlphaMode::blend();
                c.params.y = 0.0f;
                c.blend_writes_depth = true;  // a faded solid body still hides what is behind it
            }
            c.uv_offset.w = f.amount;
            copy = store.add(std::move(c));
            f.originals.emplace(id, copy);
            f.copies.emplace(copy.id(), m->material);
        }
        world.get_mut<Mesh>(e)->material = copy;
    }
    // Copies made above already carry the amount; this brings the older ones along and is skipped
    // while the amount holds still.
    if (f.amount != prev) {
        for (auto& [id, copy] : f.originals) {
            if (LevelMaterial* c = store.get_mut(copy.id())) c->uv_offset.w = f.amount;
        }
    }
}

}  // namespace

void draw_fades(engine::World& world) { DrawFades{}(world); }

void DrawFades::operator()(engine::World& world) {
    if (!world.has_resource<engine::Assets<LevelMaterial>>()) return;
    fading.clear();
    world.query<const Fade>().each([&](engine::Entity e, const Fade&) { fading.push_back(e); });
    for (engine::Entity e : fading) {
        below.clear();
        descendants(world, e, below);
        Fade& f = *world.get_mut<Fade>(e);
        // The negated test also catches NaN, which a plain "<= 0" would let through to apply.
        if (!(f.amount > 0.0f)) {
            if (!f.originals.empty()) restore(world, f, below);
        } else {
            apply(world, f, below);
        }
    }
}

void FadePlugin::build(engine::App& app) {
    app.add_systems(engine::PostUpdate, engine::system("fade::draw_fades", DrawFades{}));
}

}  // namespace wux::fade
