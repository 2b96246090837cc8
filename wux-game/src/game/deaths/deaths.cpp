/*
 * Chooses the look and effects of a struck or dying monster and plays the chosen flip-book over
 * its body. DeathTextures holds the flip-books: load_shared fills the element ones a single time,
 * set_alt replaces the alternative one, and frames() turns a DeathSet into a shared list of
 * images, so both loaders must have run before it can give them. A Dissolve on the body's root
 * keeps that list, and DissolveBodies steps through it as the dying progress grows. It swaps the
 * body's materials for copies, so other meshes that use the same source materials keep their look.
 */
#include "game/deaths/deaths.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "formats/detmath.hpp"
#include "formats/models/anim.hpp"
#include "game/character/character.hpp"
#include "game/monsters/monsters.hpp"
#include "install/install.hpp"

namespace wux::deaths {

namespace {

using level_material::LevelMaterial;
using MeshMaterialL = engine::MeshMaterial<LevelMaterial>;

// Dissolves kept from despawned bodies: more than a level's bodies dying at once.
constexpr std::size_t kKeptDissolves = 32;

// The families whose plain deaths use the level's alternative flip-book.
bool alt_family(std::int32_t enemy) { return enemy == 5 || enemy == 11; }

}  // namespace

// The alternative look is tested before the size, so a small enemy 5 killed without an element
// still dissolves. With an element the size decides again: enemy 11 hit with flags 0x101 has
// element 1 and gets the fire look only above 2.0.
std::optional<DeathSet> death_set(std::int32_t enemy, float body_size, std::uint32_t flags) {
    const std::uint32_t k = flags & kElementBits;
    if (alt_family(enemy) && k == 0) return DeathSet::alt();
    if (body_size > 2.0f) return DeathSet::element(k < 5 ? k : 0);
    return std::nullopt;
}

// Enemies 5, 11, 21 and 29 differ from the others only for blows without an element; an element's
// effect is the same on every enemy. Values 5 to 15 show nothing here, although death_set gives
// big bodies the blood look for them.
std::optional<std::string_view> hit_effect(std::uint32_t flags, std::int32_t enemy) {
    switch (flags & kElementBits) {
        case 0:
            if (enemy == 5 || enemy == 29) return "HITCOL";
            if (enemy == 11 || enemy == 21) return std::nullopt;
            return "BLOODFX1";
        case 1: return "FIREHIT";
        case 2:
        case 3:
        case 4: return "HITCOL";
        default: return std::nullopt;
    }
}

// Splits the enemies as hit_effect does, but gives each of the four elements an effect of its own.
std::optional<std::string_view> die_effect(std::uint32_t flags, std::int32_t enemy) {
    switch (flags & kElementBits) {
        case 0:
            if (enemy == 5 || enemy == 29) return "HITDIE";
            if (enemy == 11 || enemy == 21) return std::nullopt;
            return "BLOODFX2";
        case 1: return "FIREDIE";
        case 2: return "ELECDIE";
        case 3: return "LIGHTDIE";
        case 4: return "ACIDDIE";
        default: return std::nullopt;
    }
}

Vec3 effect_origin(const monsters::Monster& monster, Vec3 point) {
    return monster.body_size < 4.0f ? monster.centre() : point;
}

// Grows with the body, so a half size of 2.0 gives 1.0 and 6.0 gives 3.0. Enemies 5 and 29, the
// two with their own plain effects, keep scale 1.0 at any size.
float die_effect_scale(std::int32_t enemy, float body_size) {
    return enemy == 5 || enemy == 29 ? 1.0f : body_size * 0.5f;
}

std::optional<SharedImages> flipbook(std::span<const formats::TexMod> texmods, std::string_view name,
                                     const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     engine::Assets<engine::Image>& images) {
    const formats::TexMod* found = nullptr;
    // The first modifier with the name is the one used; if it turns out unusable, later ones with
    // the same name aren't tried.
    for (const formats::TexMod& m : texmods) {
        if (m.name == name) {
            found = &m;
            break;
        }
    }
    if (!found) return std::nullopt;
    using Type = formats::TexModKind::Type;
    std::uint16_t first = 0;
    if (found->kind.type == Type::Index) {
        first = found->kind.index;
    } else if (found->kind.type == Type::Named) {
        const formats::TextureName* t = nullptr;
        for (const formats::TextureName& n : model.texture_names) {
            if (n.name == found->kind.name) {
                t = &n;
                break;
            }
        }
        if (!t) return std::nullopt;
        first = t->binding;
    } else {
        return std::nullopt;
    }
    // A negative count is refused here, while a count of zero falls through to the empty test
    // below.
    if (found->count < 0) return std::nullopt;
    Images frames;
    for (std::int32_t i = 0; i < found->count; ++i) {
        // Frames are consecutive texture numbers: first 40 with count 3 asks for 40, 41 and 42. If
        // 41 can't be had, 42 becomes the second frame and the flip-book is one shorter.
        if (auto t = cache.get(std::uint16_t(first + i), images)) frames.push_back(std::move(t->image));
    }
    if (frames.empty()) return std::nullopt;
    // The list is const and shared, so bodies that dissolve at the same time can all hold it
    // without copying.
    return std::make_shared<const Images>(std::move(frames));
}

void DeathTextures::load_shared(const install::GameInstall& install, engine::Assets<engine::Image>& images) {
    if (sets) return;
    // Set before anything is read, so a failed read is not tried again on the next call; the
    // element looks then stay empty and frames() gives none for them.
    sets.emplace();
    auto objects = install.read("WEAPONS/objects.ngc");
    auto textures = install.read("WEAPONS/textures.ngc");
    auto anim = install.read("WEAPONS/ANIM.PS2");
    std::optional<formats::ModelFile> model;
    std::optional<std::vector<formats::TexMod>> texmods;
    if (objects && textures && anim) {
        if (auto m = formats::ModelFile::parse(*objects)) model = std::move(*m);
        if (auto t = formats::TexMod::parse_all(*anim)) texmods = std::move(*t);
    }
    if (!model || !texmods) {
        engine::log::warn("deaths", "death textures: WEAPONS isn't readable");
        return;
    }
    // The cache ends with this call; what stays are the image handles kept in the flip-books.
    texture_cache::TextureCache cache(*model, *textures);
    std::array<std::size_t, 5> counts{};
    for (std::size_t i = 0; i < kElementFlipbooks.size(); ++i) {
        (*sets)[i] = flipbook(*texmods, kElementFlipbooks[i], *model, cache, images);
        counts[i] = (*sets)[i] ? (*(*sets)[i])->size() : 0;
    }
    engine::log::info("deaths", "death textures: {}", counts);
}

void DeathTextures::set_alt(std::span<const std::shared_ptr<const monsters::MonsterFolder>> folders,
                            engine::Assets<engine::Image>& images) {
    // Cleared first, so a level whose folders hold no alternative flip-book doesn't keep the one
    // from the level before.
    alt.reset();
    for (const auto& folder : folders) {
        if (!folder) continue;
        texture_cache::TextureCache cache(folder->model, folder->textures);
        if (auto frames = flipbook(folder->texmods, kAltFlipbook, folder->model, cache, images)) {
            alt = std::move(frames);
            return;
        }
    }
}

// Gives none in three cases: load_shared hasn't run, the element is 5 or more, or that flip-book
// couldn't be built. The alternative look needs only set_alt.
std::optional<SharedImages> DeathTextures::frames(const DeathSet& set) const {
    if (std::holds_alternative<DeathSet::Alt>(set.set)) return alt;
    const std::uint64_t k = std::get<DeathSet::Element>(set.set).element;
    if (!sets || k >= 5) return std::nullopt;
    return (*sets)[k];
}

std::optional<std::size_t> dissolve_frame(float progress, std::size_t frames) {
    // Written as a negated comparison so that NaN gives none as well. The zero test keeps frames -
    // 1 below from wrapping round. With 8 frames, progress 2.9 shows frame 2 and 12.0 stays on
    // frame 7.
    if (!(progress >= 0.0f) || frames == 0) return std::nullopt;
    const auto whole = saturating_cast<std::uint64_t>(progress);
    return std::size_t(std::min<std::uint64_t>(whole, frames - 1));
}

// Uses a fresh walker for each call, so its stack isn't kept between calls as the registered
// system's is.
void dissolve_bodies(engine::World& world) { DissolveBodies{}(world); }

void DissolveBodies::operator()(engine::World& world) {
    auto* store = world.get_resource_mut<engine::Assets<LevelMaterial>>();
    if (!store) return;
    world.query<const monsters::Monster, deaths::Dissolve>().each(
        [&](engine::Entity root, const monsters::Monster& monster, Dissolve& dissolve) {
            // The frames pointer is read without a null test, so a Dissolve must come from make
            // with a list; the emptied ones kept for reuse have none.
            if (!monster.dying || dissolve.frames->empty()) return;
            const auto frame = dissolve_frame(monster.dying->progress, dissolve.frames->size());
            if (!frame) return;
            const engine::Handle<engine::Image>& image = (*dissolve.frames)[*frame];
            // Copies made on earlier updates are repainted only when the frame changes. Those made
            // later in this walk take the current image as they are created.
            if (dissolve.shown != frame) {
                dissolve.shown = frame;
                for (auto& [id, copy] : dissolve.copies) {
                    if (LevelMaterial* m = store->get_mut(copy)) m->lightmap_texture = image;
                }
            }
            // The tree is walked on each update, even when the frame is unchanged, so a mesh added
            // since, or one given a new material, is caught too. Children go on the stack in
            // reverse and so come off in their listed order, parents before children.
            stack.assign({root});
            while (!stack.empty()) {
                const engine::Entity e = stack.back();
                stack.pop_back();
                if (const auto* children = world.get<engine::Children>(e))
                    stack.insert(stack.end(), children->list.rbegin(), children->list.rend());
                // The root's children are already on the stack, but a material on the root itself
                // is left as it is.
                if (e == root) continue;
                MeshMaterialL* mm = world.get_mut<MeshMaterialL>(e);
                if (!mm) continue;
                const auto id = mm->material.id();
                bool is_copy = false;
                // A mesh that already wears a copy is left alone. Without this test the next
                // update would take the copy for a new source and make a copy of it, adding one
                // more on every update.
                for (const auto& [source, copy] : dissolve.copies) is_copy |= copy.id() == id;
                if (is_copy) continue;
                auto it = std::find_if(dissolve.copies.begin(), dissolve.copies.end(),
                                       [&](const auto& c) { return c.first == id; });
                // Meshes that share a source material share its copy, so a body needs one copy per
                // material and not per mesh.
                if (it != dissolve.copies.end()) {
                    mm->material = it->second;
                    continue;
                }
                const LevelMaterial* source = store->get(id);
                // A material not in the store yet is passed over and looked for again on the next
                // update.
                if (!source) continue;
                auto copy = store->add(source->dissolving(image));
                // The list keeps its own handle beside the mesh's, which is how the repainting
                // above finds the copy again.
                dissolve.copies.emplace_back(id, copy);
                mm->material = std::move(copy);
            }
        });
}

void DeathsPlugin::build(engine::App& app) {
    // Starts without flip-books; load_shared and set_alt are called from elsewhere.
    app.init_resource<DeathTextures>();
    // A body's dissolve lends its list to the next death's.
    app.world().keep_removed<Dissolve>(kKeptDissolves, &Dissolve::empty_keeping_room);
    // Room for as many dissolving bodies at once, over every index the
    // level's set-up made room for (monsters::make_room_for_bodies), so that
    // a death in a crowded moment allocates nothing.
    app.add_systems(engine::Update, engine::system("deaths::make_room", [](engine::World& world) {
                                        world.reserve<Dissolve>(kKeptDissolves);
                                    }).run_if(engine::resource_changed<monsters::MonsterLevel>()));
    app.add_systems(engine::Update,
                    engine::system("deaths::dissolve_bodies", DissolveBodies{}).after(character::Animate));
}

}  // namespace wux::deaths
