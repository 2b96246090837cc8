// Character models: a CharacterData's meshes and materials bound to its
// skeleton once, and copies of it spawned as entity trees.
#include <algorithm>

#include "engine/render/material.hpp"
#include "game/character/character.hpp"
#include "game/model_mesh/model_mesh.hpp"

namespace wux::character {
namespace {

using engine::Entity;
using engine::Transform;
using MeshMaterialL = engine::MeshMaterial<level_material::LevelMaterial>;

// Where a copy's shadow hangs under its root.
constexpr glm::vec3 kShadowAt{0.0f, 0.1f, 0.0f};

// Binds a CharacterData to asset handles once, then spawns any number of entity trees from the
// result. The build fills lists indexed by skeleton node (meshes, clip bones, rest offsets,
// names), and that shared index is what ties them to the nodes a spawned Animator holds. The
// texture mods and animations are made after the meshes, from the same texture cache. A spawned
// root carries the Animator, which shares the model's clips, tracks and reach. Later, show_look
// dresses single parts in private material copies, leaving the shared materials as they are.
struct Stores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

// Exact match, and the first of equal names. An index is returned because flip-books go on from it
// to the objects that follow.
std::optional<std::size_t> object_named(const formats::ModelFile& model, std::string_view name) {
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        if (model.objects[i].name == name) return i;
    }
    return std::nullopt;
}

// One object at the origin, as (mesh, material) pairs.
std::vector<MeshPair> build_object(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                   std::size_t object, std::uint32_t flags, Stores& s) {
    // The mesh builder needs bounds to fill, but they are dropped here: a character's bounds come
    // from its node positions in build_with.
    model_mesh::Bounds bounds = model_mesh::Bounds::empty();
    auto built = model_mesh::build_flagged(model, cache, model_mesh::Placement{object, glm::vec3(0.0f), flags},
                                           s.meshes, s.materials, s.images, bounds);
    std::vector<MeshPair> out;
    out.reserve(built.size());
    for (auto& b : built) out.push_back({std::move(b.mesh), std::move(b.material)});
    return out;
}

// Nodes that never carry meshes of their own.
bool shows_model(const formats::SkeletonNode& node) {
    // A node turned away here still gets its entry in node_meshes, with no meshes, so that indices
    // there stay node indices.
    return node.has_model() && (node.flags & 1) == 0 && node.name != "DUMMY" && !node.name.ends_with("GLOW");
}

// Makes one entry per clip action, in the order of the clips, because show_flipbooks looks entries
// up by clip number. An action without a flip-book entry, or whose object is not found, keeps no
// frames, and the parts are hidden while it plays.
std::shared_ptr<const FlipbookActions> flipbook_of(const CharacterData& data, std::size_t node,
                                                   texture_cache::TextureCache& cache, Stores& s) {
    auto actions = std::make_shared<FlipbookActions>();
    const std::size_t count = data.clips ? data.clips->actions.size() : 0;
    actions->resize(count);
    for (std::size_t a = 0; a < count; ++a) {
        const formats::FlipbookEntry* entry = data.skeleton.flipbook_entry(node, a);
        if (!entry) continue;
        FlipbookAction& out = (*actions)[a];
        out.start = entry->start;
        const std::optional<std::size_t> first = object_named(data.model, entry->name);
        if (!first) continue;
        // A frame count of 0 is taken as 1, so a named object still shows.
        const std::size_t n = std::max<std::size_t>(entry->frames, 1);
        // The frames are consecutive objects from the named one: a name found at 10 with 3 frames
        // gives 10, 11 and 12. In a model of 12 objects it stops after 11.
        for (std::size_t k = 0; k < n && *first + k < data.model.objects.size(); ++k) {
            out.frames.push_back(build_object(data.model, cache, *first + k, 0, s));
        }
    }
    return actions;
}

// The radius round the origin of a sphere holding every box the renderer
// may cull the meshes by, however they are turned or scaled (by at most
// one): a turned box's own box lies within sqrt(3) times its half diagonal
// of its centre. None when a mesh is missing.
std::optional<float> drawn_radius(const std::vector<MeshPair>& pairs, const engine::Assets<engine::Mesh>& meshes) {
    constexpr float kRootThree = 1.7320508f;
    float r = 0.0f;
    for (const MeshPair& pair : pairs) {
        const engine::Mesh* mesh = meshes.get(pair.mesh);
        if (!mesh) return std::nullopt;
        const engine::Aabb box = mesh->aabb();
        // A box centred at (0, 1, 0) with half extents of length 2 gives 1 + 1.732 * 2, about
        // 4.46. An empty list gives 0, which is a known radius and not a missing one.
        r = std::max(r, glm::length(box.center()) + kRootThree * glm::length(box.half_extents()));
    }
    return r;
}

// The part radii of a model's copies, or none when they must always be
// posed: a billboard faces the camera from where its node last was.
std::shared_ptr<BodyReach> reach_of(const CharacterModel& m, const engine::Assets<engine::Mesh>& meshes) {
    auto reach = std::make_shared<BodyReach>();
    // Nodes that carry nothing keep radius 0, yet of_clips still needs one entry per node.
    reach->parts.assign(m.node_meshes.size(), 0.0f);
    // A node may have its own meshes, flip-book frames and the weapon, so its radius is the
    // largest asked for. False means the radius is not known, and then the whole reach is given
    // up, since a radius too small would leave a visible body unposed.
    auto widen = [&](std::size_t node, const std::vector<MeshPair>& pairs) {
        const std::optional<float> r = drawn_radius(pairs, meshes);
        if (!r || node >= reach->parts.size()) return false;
        reach->parts[node] = std::max(reach->parts[node], *r);
        return true;
    };
    for (std::size_t i = 0; i < m.node_meshes.size(); ++i) {
        const CharacterModel::NodeMeshes& node = m.node_meshes[i];
        if (node.billboard && !node.meshes.empty()) return nullptr;
        if (!widen(i, node.meshes)) return nullptr;
    }
    // Frames of all actions count, whichever is showing, because the radius is worked out once and
    // must hold for the whole life of the copies.
    for (const auto& [node, entries] : m.flipbooks)
        for (const FlipbookAction& action : *entries)
            for (const auto& frame : action.frames)
                if (!widen(node, frame)) return nullptr;
    // A hand outside the node list is passed over, as spawn does too.
    if (m.hand && m.hand->node < m.node_meshes.size() && !widen(m.hand->node, m.hand->meshes)) return nullptr;
    const std::optional<float> shadow = drawn_radius(m.shadow, meshes);
    if (!shadow) return nullptr;
    // The shadow hangs 0.1 above the root, so a shadow of radius 1 reaches 1.1. It is kept apart
    // from the parts because clips do not move it.
    reach->shadow = glm::length(kShadowAt) + *shadow;
    return reach;
}

}  // namespace

CharacterModel CharacterModel::build(const CharacterData& data, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<level_material::LevelMaterial>& materials,
                                     engine::Assets<engine::Image>& images) {
    // This cache lasts for the one call. build_animated keeps a cache of its own because the
    // texture mods still need it after the meshes are built.
    texture_cache::TextureCache cache = texture_cache::TextureCache(data.model, data.textures).sharing_materials();
    return build_with(data, cache, meshes, materials, images);
}

// Fills the model in steps that lean on each other: clip bones before the tracks are decoded, and
// meshes, flip-books, hand and shadow before the reach is measured. The cache belongs to the
// caller, who can go on asking it about the materials made here.
CharacterModel CharacterModel::build_with(const CharacterData& data, texture_cache::TextureCache& cache,
                                          engine::Assets<engine::Mesh>& meshes,
                                          engine::Assets<level_material::LevelMaterial>& materials,
                                          engine::Assets<engine::Image>& images) {
    Stores s{meshes, materials, images};
    CharacterModel m;
    const formats::Atree& tree = data.skeleton;
    const std::size_t n = tree.nodes.size();

    m.node_meshes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const formats::SkeletonNode& node = tree.nodes[i];
        NodeMeshes entry;
        if (shows_model(node)) {
            // Only the tree's name followed by the node's: an object named
            // after the node alone belongs to something else.
            if (auto object = object_named(data.model, tree.name + node.name)) {
                entry.meshes = build_object(data.model, cache, *object, node.flags, s);
            }
        }
        entry.billboard = billboard::Billboard::from_flags(node.flags);
        m.node_meshes.push_back(std::move(entry));
        if (node.kind == formats::NodeKind::Flipbook && node.raw_kind == 2) {
            // Stored with its node index, since only some nodes have flip-books and the list is
            // not parallel to the nodes.
            m.flipbooks.emplace_back(i, flipbook_of(data, i, cache, s));
        }
    }

    // Monsters have no class code and so get no hand.
    if (!data.class_code.empty()) {
        if (auto hand = tree.node_index(hand_bone(data.class_code))) {
            Hand h{*hand, {}};
            // Colour code "RED" looks for WEAP_RED_HD1 first and then for WEAP_HOLD. With neither,
            // the hand is still set, only without meshes.
            auto weapon = object_named(data.model, "WEAP_" + data.color_code + "_HD1");
            if (!weapon) weapon = object_named(data.model, "WEAP_HOLD");
            if (weapon) h.meshes = build_object(data.model, cache, *weapon, 0, s);
            m.hand = std::move(h);
        }
    }

    if (auto shadow = object_named(data.model, "SHADOWL1")) m.shadow = build_object(data.model, cache, *shadow, 0, s);

    // Skeleton and clips may come from different files whose nodes are ordered differently, so
    // they are matched by name. A node the clips don't know gets an empty entry, which keeps the
    // list parallel to the nodes.
    m.clip_bones.reserve(n);
    for (const formats::SkeletonNode& node : tree.nodes) {
        std::optional<std::uint32_t> bone;
        if (data.clips) {
            if (auto at = data.clips->node_index(node.name)) bone = data.clips->clip_bone(*at);
        }
        m.clip_bones.push_back(bone);
    }
    // Every clip decoded now, while the level loads, as a console keeps its
    // animations ready: a clip's first playing in a fight then costs nothing.
    if (data.clips) {
        // Needs clip_bones complete, as the tracks are asked for by clip and bones together.
        for (std::size_t clip = 0; clip < data.clips->actions.size(); ++clip)
            m.track_cache->get(data.clips, m.clip_bones, clip);
    }

    auto names = std::make_shared<NodeNames>();
    std::vector<glm::vec3> position(n);
    for (std::size_t i = 0; i < n; ++i) {
        const formats::SkeletonNode& node = tree.nodes[i];
        const glm::vec3 offset(node.offset[0], node.offset[1], node.offset[2]);
        // The reader guarantees parents come first; anything else counts as a root.
        std::optional<std::size_t> parent;
        if (node.parent >= 0 && std::size_t(node.parent) < i) parent = std::size_t(node.parent);
        // Offsets are relative to the parent, whose position is already summed because its index
        // is lower: an offset of (0, 1, 0) under a root at (0, 2, 0) stands at (0, 3, 0).
        position[i] = parent ? position[*parent] + offset : offset;
        // The bounds cover the node origins at rest, not the meshes on them or the poses of clips.
        m.bounds_min = glm::min(m.bounds_min, position[i]);
        m.bounds_max = glm::max(m.bounds_max, position[i]);
        m.rest.emplace_back(offset, parent);
        names->emplace_back(node.name, parent);
    }
    m.names = std::move(names);
    m.clips = data.clips;
    // Last, because it reads the finished node meshes, flip-books, hand and shadow.
    m.reach = reach_of(m, meshes);
    return m;
}

void CharacterModel::run_texmods(CharacterModel& model, const CharacterData& data,
                                 std::span<const formats::TexMod> texmods, texture_cache::TextureCache& cache,
                                 engine::Assets<engine::Image>& images) {
    // Read after the build, so that the materials it made are there to be matched with the
    // bindings the mods name.
    const texture_cache::MaterialsByBinding by_binding = cache.materials_by_binding();
    // Captures the cache and the image store by reference, so the loader is good only within this
    // call.
    const texanim::FrameLoader frames = [&](const formats::TexMod& m) {
        return texanim::flipbook_images(m, cache, nullptr, images);
    };
    auto mods = texanim::ModelMods::make(data.skeleton, texmods, frames, by_binding);
    // Without any mods the pointer is null, and spawn then gives the copy no looks to run.
    model.mods = mods ? std::make_shared<const texanim::ModelMods>(std::move(*mods)) : nullptr;
}

// One cache serves the meshes, the model's mods and the texture animations, so all of them speak
// of the same materials. The animations go back to the caller separately and are not kept in the
// model.
std::pair<CharacterModel, std::vector<texanim::TexAnim>> CharacterModel::build_animated(
    const CharacterData& data, std::span<const formats::TexMod> texmods, engine::Assets<engine::Mesh>& meshes,
    engine::Assets<level_material::LevelMaterial>& materials, engine::Assets<engine::Image>& images) {
    texture_cache::TextureCache cache = texture_cache::TextureCache(data.model, data.textures).sharing_materials();
    CharacterModel model = build_with(data, cache, meshes, materials, images);
    run_texmods(model, data, texmods, cache, images);
    const texanim::FrameLoader frames = [&](const formats::TexMod& m) {
        return texanim::flipbook_images(m, cache, nullptr, images);
    };
    auto anims = texanim::bank_anims(texmods, cache.materials_by_binding(), frames, materials);
    return {std::move(model), std::move(anims)};
}

// The tree it makes is the root, then the skeleton's nodes and the shadow, then meshes under their
// nodes. The Animator is filled along the way and put on the root at the end. Everything is issued
// through `commands`, and only the root is returned.
Entity CharacterModel::spawn(const std::shared_ptr<const CharacterModel>& model, const Transform& transform,
                             engine::Commands& commands) {
    const CharacterModel& m = *model;
    const Entity root = engine::spawn_spatial(commands, transform);
    auto mesh_entity = [&](const MeshPair& pair, Entity parent, engine::Visibility visibility) {
        const Entity e = engine::spawn_spatial(commands, Transform{}, visibility, engine::Mesh3d{pair.mesh},
                                               MeshMaterialL{pair.material});
        commands.set_parent(e, parent);
        return e;
    };

    // The room of an animator of a despawned body, when one was kept.
    Animator a = commands.reused<Animator>();
    const std::size_t n = m.rest.size();
    // Node i must land at a.nodes[i], since parents, flip-books and the hand are looked up by node
    // index; the list therefore has to be empty at this point, also in a reused animator.
    a.nodes.reserve(n);
    std::vector<ModPart> mod_parts = std::move(a.mods_room.parts);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [offset, parent] = m.rest[i];
        const Entity node = engine::spawn_spatial(commands, Transform::from_translation(offset));
        // The build only records parents with a lower index, so the parent's entity already exists
        // here. Nodes without one hang on the root.
        commands.set_parent(node, parent && *parent < a.nodes.size() ? a.nodes[*parent] : root);
        a.nodes.push_back(node);
        const NodeMeshes& meshes = m.node_meshes[i];
        Entity holder = node;
        // The billboard goes on an entity between the node and its meshes, so that the node's own
        // Transform stays free for posing to write.
        if (meshes.billboard && !meshes.meshes.empty()) {
            holder = engine::spawn_spatial(commands, Transform{}, *meshes.billboard);
            commands.set_parent(holder, node);
        }
        for (const MeshPair& pair : meshes.meshes) {
            const Entity e = mesh_entity(pair, holder, engine::Visibility::Inherited);
            a.parts.emplace_back(i, e);
            // The node index doubles as the index of the part's look, and the mesh's own material
            // is the base that looks are laid over.
            mod_parts.push_back({e, i, pair.material, std::nullopt, std::nullopt});
        }
    }

    for (const auto& [node, entries] : m.flipbooks) {
        // One entity is made for each mesh of the fullest frame: frames of 1, 3 and 2 meshes need
        // 3. show_flipbooks gives the first ones the meshes of the current frame and hides the
        // rest.
        std::size_t slots = 0;
        std::vector<const MeshPair*> all;
        for (const FlipbookAction& action : *entries) {
            for (const auto& frame : action.frames) {
                slots = std::max(slots, frame.size());
                for (const MeshPair& pair : frame) all.push_back(&pair);
            }
        }
        Flipbook book;
        book.entries = entries;
        for (std::size_t k = 0; k < slots; ++k) {
            // Only a first mesh and material to spawn with; the entity stays hidden until a frame
            // is shown. A slot exists only if some frame has a mesh, so `all` is not empty here
            // and the subtraction cannot wrap.
            const MeshPair& pair = *all[std::min(k, all.size() - 1)];
            const Entity e = mesh_entity(pair, a.nodes[node], engine::Visibility::Hidden);
            book.entities.push_back(e);
            mod_parts.push_back({e, node, pair.material, std::nullopt, std::nullopt});
        }
        a.flipbooks.emplace_back(node, std::move(book));
    }

    if (m.hand && m.hand->node < n) {
        // Weapon meshes join the parts but not mod_parts, so no texture look is run on them.
        for (const MeshPair& pair : m.hand->meshes) {
            const Entity e = mesh_entity(pair, a.nodes[m.hand->node], engine::Visibility::Inherited);
            a.hand_meshes.push_back(e);
            a.parts.emplace_back(m.hand->node, e);
        }
    }

    // Hung on the root and not on a node, so clips leave it where it is. It is spawned even when
    // the model has no shadow meshes, because root_children counts it.
    const Entity shadow = engine::spawn_spatial(commands, Transform::from_translation(kShadowAt));
    commands.set_parent(shadow, root);
    for (const MeshPair& pair : m.shadow) mesh_entity(pair, shadow, engine::Visibility::Inherited);

    if (m.mods) {
        std::vector<texanim::Look> looks = std::move(a.mods_room.looks);
        // Every look is reset, as the reused room may hold those of an earlier body.
        looks.assign(n, texanim::Look{});
        a.mods = InstanceMods{std::move(looks), std::move(mod_parts), m.mods};
    } else {
        // Without mods the part list is not needed, but its memory goes back into the animator for
        // a later body.
        mod_parts.clear();
        a.mods_room.parts = std::move(mod_parts);
    }

    a.rest.reserve(n);
    for (const auto& [offset, parent] : m.rest) a.rest.push_back(offset);
    a.clip_bones = m.clip_bones;
    // Posing turns a node per clip bone; a body no view sees is first posed
    // frames later, and its room is made here, with the body.
    a.turns.reserve(m.clip_bones.size());
    a.clips = m.clips;
    a.track_cache = m.track_cache;
    a.names = m.names;
    a.reach = m.reach;
    a.root_children = 1;  // the shadow
    // Two parentless nodes make 3 with the shadow. The count must match what is really hung on the
    // root: `alone` compares it with the root's children to tell whether something else was
    // attached.
    for (const auto& [offset, parent] : m.rest) a.root_children += parent ? 0 : 1;
    // Started once the clips, track cache and clip bones are set, and before the animator is moved
    // into the root.
    a.play(0);
    commands.insert(root, std::move(a));
    return root;
}

// Builds a whole new model on each call. For many copies of one character, build once and call
// CharacterModel::spawn for each.
Spawned spawn_character(const CharacterData& data, const Transform& transform, engine::Commands& commands,
                        engine::Assets<engine::Mesh>& meshes, engine::Assets<level_material::LevelMaterial>& materials,
                        engine::Assets<engine::Image>& images) {
    auto model = std::make_shared<const CharacterModel>(CharacterModel::build(data, meshes, materials, images));
    const Entity root = CharacterModel::spawn(model, transform, commands);
    return {root, model->bounds_min, model->bounds_max};
}

// Works with three things kept on the part: `base`, the material it wears without a look; `own`,
// its private copy with the look applied; and `applied`, what that copy was last made from.
// `material` is changed to point at the base or at the copy.
void show_look(ModPart& part, const texanim::Look& look, const texanim::ModelMods& mods, MeshMaterialL& material,
               engine::Assets<level_material::LevelMaterial>& store) {
    // Something else (a fade, a worn look) put its own material on the part:
    // the look now goes on top of that one.
    if (material.material != part.base && !(part.own && material.material == *part.own)) {
        // The private copy was made from the old base, so forgetting what was applied forces it to
        // be made again.
        part.base = material.material;
        part.applied.reset();
    }
    std::optional<texanim::LookTexture> texture = look.texture;
    // The texture counts only if the base material belongs to the binding it was made for.
    // Otherwise it is dropped, while a fade in the same look still applies.
    if (texture) {
        const auto slot = mods.bindings.find(part.base.id());
        if (slot == mods.bindings.end() || slot->second != texture->binding) texture.reset();
    }
    // Nothing to show, so the part goes back to its base. The private copy is kept for the next
    // look, and clearing `applied` makes sure it is then refilled.
    if (!texture && !look.fade) {
        if (material.material != part.base) material.material = part.base;
        part.applied.reset();
        return;
    }
    const level_material::LevelMaterial* base = store.get(part.base);
    if (!base) return;
    // The id of the base's texture is part of the state, so the copy is also renewed when that
    // texture is swapped on the shared material.
    const ModPart::Applied state{texture, look.fade, base->diffuse_texture.id()};
    if (part.applied == state) return;

    // Changes go into a copy because other parts and other bodies may wear the same base.
    level_material::LevelMaterial copy = *base;
    if (texture) {
        copy.diffuse_texture = texture->image;
        copy.widen_alpha(texture->alpha);
    }
    if (look.fade) {
        // A fade of 255 gives 0, 51 gives 0.8 and 0 gives 1. Only a value other than 255 also asks
        // for blending.
        copy.uv_offset.w = 1.0f - float(*look.fade) / 255.0f;
        if (*look.fade != 255) copy.widen_alpha(engine::AlphaMode::blend());
    }
    // Each part adds at most one material to the store and overwrites it from then on, so a look
    // that changes every frame does not pile up materials.
    if (part.own) {
        level_material::LevelMaterial* own = store.get_mut(*part.own);
        if (!own) return;  // the copy is gone: the part keeps what it wears
        *own = std::move(copy);
    } else {
        part.own = store.add(std::move(copy));
    }
    // Noted only once the copy holds the new state, so an early return above does not record a
    // look that was never written.
    part.applied = state;
    if (material.material != *part.own) material.material = *part.own;
}

}  // namespace wux::character
