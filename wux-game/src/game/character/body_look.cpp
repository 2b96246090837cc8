// Body looks: chrome, a laid-over death texture and transparency on private
// copies of a body's materials.
#include "engine/render/material.hpp"
#include "game/character/character.hpp"

namespace wux::character {
namespace {

using level_material::LevelMaterial;
using MeshMaterialL = engine::MeshMaterial<LevelMaterial>;

// Dresses a body in private copies of its materials and gives the originals back afterwards.
// BodyLook::show compares the look wanted now with the one worn: a different key first restores
// the sources and empties both maps, then copy_for makes new copies. While the key stays the same,
// a new overlay texture or amount is written into the existing copies. The maps run in opposite
// directions, source id to copy and copy id to source, so they must be filled and cleared
// together.
LevelMaterial copy_for(const LevelMaterial& source, const std::optional<engine::Handle<engine::Image>>& chrome,
                       const std::optional<engine::Handle<engine::Image>>& over, float amount) {
    LevelMaterial copy = over ? source.dissolving(*over) : source;
    if (chrome) {
        copy.diffuse_texture = *chrome;
        copy.params.x = 3.0f;
    }
    if (amount > 0.0f) {
        if (copy.alpha.kind == engine::AlphaMode::Kind::Opaque || copy.alpha.kind == engine::AlphaMode::Kind::Mask) {
            copy.alpha = engine::AlphaMode::blend();
            copy.params.y = 0.0f;
            copy.blend_writes_depth = true;
        }
        copy.uv_offset.w = amount;
    }
    return copy;
}

}  // namespace

void BodyLook::show(const std::optional<engine::Handle<engine::Image>>& chrome,
                    const std::optional<engine::Handle<engine::Image>>& over_texture, const Animator& animator,
                    engine::World& world, float wanted_amount) {
    // The key holds only whether there is an overlay and a fade: going from 0.3 to 0.5 keeps the
    // copies, while going from 0.5 to 0 changes the key.
    std::optional<BodyLookKey> wanted;
    if (chrome || over_texture || wanted_amount > 0.0f) {
        wanted =
            BodyLookKey{chrome ? std::optional(chrome->id()) : std::nullopt, bool(over_texture), wanted_amount > 0.0f};
    }
    if (!wanted && !key) return;
    auto* store = world.get_resource_mut<engine::Assets<LevelMaterial>>();
    if (!store) return;

    if (wanted != key) {
        // The old look comes off before the new one goes on: copies never pile up.
        for (const auto& [node, e] : animator.parts) {
            const MeshMaterialL* m = world.get<MeshMaterialL>(e);
            if (!m) continue;
            const auto source = sources.find(m->material.id());
            if (source != sources.end()) world.get_mut<MeshMaterialL>(e)->material = source->second;
        }
        // Cleared only after the loop above, which needs `sources` to find the originals.
        copies.clear();
        sources.clear();
        key = wanted;
        amount = wanted_amount;
        over = over_texture ? std::optional(over_texture->id()) : std::nullopt;
        if (!wanted) return;
    }

    // Runs on every call while a look is on, so a part that has since been given another material
    // gets a copy too.
    for (const auto& [node, e] : animator.parts) {
        const MeshMaterialL* m = world.get<MeshMaterialL>(e);
        if (!m || sources.contains(m->material.id())) continue;
        const auto id = m->material.id();
        if (const auto copy = copies.find(id); copy != copies.end()) {
            world.get_mut<MeshMaterialL>(e)->material = copy->second;
            continue;
        }
        const LevelMaterial* source = store->get(id);
        if (!source) continue;
        MaterialHandle made = store->add(copy_for(*source, chrome, over_texture, wanted_amount));
        // The original handle must be saved before the part's material is overwritten below;
        // otherwise it could not be restored.
        sources.emplace(made.id(), m->material);
        copies.emplace(id, made);
        world.get_mut<MeshMaterialL>(e)->material = std::move(made);
    }

    // Reached with an unchanged key when one overlay replaces another; the copies stay and only
    // their texture changes.
    if (over_texture && over != over_texture->id()) {
        over = over_texture->id();
        for (const auto& [source, copy] : copies) {
            if (LevelMaterial* c = store->get_mut(copy)) c->lightmap_texture = *over_texture;
        }
    }
    // A NaN amount always counts as changed.
    if (!(wanted_amount == amount)) {
        amount = wanted_amount;
        for (const auto& [source, copy] : copies) {
            if (LevelMaterial* c = store->get_mut(copy)) c->uv_offset.w = wanted_amount;
        }
    }
}

}  // namespace wux::character
