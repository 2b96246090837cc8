/*
 * Turns a parsed level into entities, meshes and materials. start_level sorts the placements into
 * moving groups, tower pieces, billboards and plain static geometry, queues their entities through
 * the commands, then attaches texture animations and particle emitters. The static buffers are
 * gathered in the background, so LevelUnderWay carries a half-filled Built until finish adds their
 * triangles and reach; spawn_level runs both in a row. One texture cache serves every mesh build,
 * and the animations look their materials up in it, so they must come after the meshes.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/billboard/billboard.hpp"
#include "game/files/files.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/particles/particles.hpp"
#include "game/quest/quest.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "game/world/world.hpp"

namespace wux::world {
namespace {

using engine::Commands;
using engine::Transform;
using level_material::LevelMaterial;
using model_mesh::BuiltMesh;
using model_mesh::Placement;

// A node flag: the node is a marker (a particle point, a hidden helper), never drawn.
constexpr std::uint32_t kNotDrawn = 0x800;
constexpr float kNearDistance = 12.0f;

struct Stores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

void list_near(const level::LevelData& level, glm::vec3 point) {
    const formats::ModelFile& model = level.objects;
    for (std::size_t k = 0; k < level.placements.size(); ++k) {
        const level::PlacedObject& p = level.placements[k];
        const float d = glm::length(p.position - point);
        // Written as a negated less-than so that a distance that is not a number is skipped too.
        // The object index is checked here because it indexes the model's objects below.
        if (!(d < kNearDistance) || p.object >= model.objects.size()) continue;
        std::vector<std::string> textures;
        for (const formats::Submesh& s : model.objects[p.object].submeshes) {
            std::string name = "?";
            for (const formats::TextureName& t : model.texture_names) {
                if (t.binding == s.descriptor.binding) {
                    name = t.name;
                    break;
                }
            }
            textures.push_back(std::move(name));
        }
        const std::size_t node = level.placement_nodes[k];
        const std::string node_flags =
            node < level.nodes.size() ? fmt::format("Some({:x})", level.nodes[node].kind) : std::string("None");
        engine::log::info("level", "near {:.1f}: {} flags {:#x} node flags {} at [{}, {}, {}] textures {}", d,
                          model.objects[p.object].name, p.flags, node_flags, p.position.x, p.position.y, p.position.z,
                          textures);
    }
}

// The meshes become children of a new level entity.
void spawn_children(Commands& commands, engine::Entity parent, const std::vector<BuiltMesh>& built) {
    for (const BuiltMesh& b : built) {
        const engine::Entity child = engine::spawn_spatial(commands, Transform{}, engine::Mesh3d{b.mesh},
                                                           engine::MeshMaterial<LevelMaterial>{b.material});
        commands.set_parent(child, parent);
    }
}

void count(Built& out, const std::vector<BuiltMesh>& built) {
    out.meshes += built.size();
    for (const BuiltMesh& b : built) out.triangles += b.triangles;
}

// Serves as a yes-or-no answer: the caller tests only whether a value is there, not which
// character it is. Only A to Z are folded, so "PSYS" equals "psys" while all other bytes must
// match exactly.
std::optional<char> ascii_lower_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return std::nullopt;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return std::nullopt;
    }
    return 'y';
}

// The binding of a texture name (ASCII case ignored) in a model's list.
std::optional<std::uint16_t> binding_named(const formats::ModelFile& model, std::string_view name) {
    for (const formats::TextureName& t : model.texture_names) {
        if (ascii_lower_equal(t.name, name)) return t.binding;
    }
    return std::nullopt;
}

}  // namespace

std::optional<glm::vec3> near_point(const char* value) {
    if (!value) return std::nullopt;
    std::vector<float> numbers;
    std::string_view rest(value);
    while (true) {
        // For the last piece find gives npos: substr then takes all that remains, and the loop
        // ends after parsing it. "1,2,3" is cut into 1, 2 and 3.
        const auto comma = rest.find(',');
        if (auto v = files::parse_f32(rest.substr(0, comma))) numbers.push_back(*v);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (numbers.size() != 3) return std::nullopt;
    return glm::vec3(numbers[0], numbers[1], numbers[2]);
}

Built spawn_level(const level::LevelData& level, const WeaponsBank* weapons, std::uint8_t players, Commands& commands,
                  engine::Assets<engine::Mesh>& meshes, engine::Assets<LevelMaterial>& materials,
                  engine::Assets<engine::Image>& images, texture_cache::EarlyDecode* early_textures) {
    return start_level(level, weapons, players, commands, meshes, materials, images, early_textures).finish(meshes);
}

// To be called once, as it moves the result out of built_. Only triangles are added to the counts
// here, since start_level has already counted the static mesh entities.
Built LevelUnderWay::finish(engine::Assets<engine::Mesh>& meshes) {
    // The static geometry was built first: of equal reaches, its stay.
    model_mesh::Bounds reach = model_mesh::Bounds::empty();
    for (const BuiltMesh& b : plain_.finish(meshes, reach)) built_.triangles += b.triangles;
    reach.grow_by(model_mesh::Bounds{built_.min, built_.max});
    built_.min = reach.min;
    built_.max = reach.max;
    return std::move(built_);
}

LevelUnderWay start_level(const level::LevelData& level, const WeaponsBank* weapons, std::uint8_t players,
                          Commands& commands, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<LevelMaterial>& materials, engine::Assets<engine::Image>& images,
                          texture_cache::EarlyDecode* early_textures) {
    LevelUnderWay under_way;
    Built& out = under_way.built_;
    model_mesh::Bounds bounds = model_mesh::Bounds::empty();
    texture_cache::TextureCache cache = texture_cache::TextureCache(level.objects, level.textures).sharing_materials();
    const formats::ModelFile& model = level.objects;
    // The level's textures decode on the work pool while this thread sorts
    // the placements and lays out the meshes.
    if (early_textures) {
        cache.decode_submeshes_ahead(std::move(*early_textures));
    } else {
        cache.decode_submeshes_ahead();
    }

    if (auto point = near_point(std::getenv("WUX_LIST_NEAR"))) list_near(level, *point);

    mechanics::LevelNodes nodes = mechanics::LevelNodes::make(level.nodes);
    const std::set<std::size_t> roots = mechanics::moving_roots(level.population, players);
    std::set<std::size_t> tower_nodes;
    std::map<std::size_t, quest::TowerPiece> pieces;
    // tower_nodes and pieces are filled together under the same node index, so a root that
    // group_of picks from tower_nodes has its entry for pieces.at further down.
    for (std::size_t i = 0; i < nodes.nodes.size(); ++i) {
        if (auto piece = quest::TowerPiece::named(nodes.nodes[i].name)) {
            tower_nodes.insert(i);
            pieces.emplace(i, *piece);
        }
    }

    // Sort the placements.
    std::vector<Placement> plain;
    std::map<std::size_t, std::vector<Placement>> groups, towers;
    std::vector<Placement> billboards;
    for (std::size_t k = 0; k < level.placements.size() && k < level.placement_nodes.size(); ++k) {
        const level::PlacedObject& p = level.placements[k];
        const std::size_t node = level.placement_nodes[k];
        // A node index past the list cannot be tested for the flag, so such a placement is kept
        // and sorted like the others.
        if (node < nodes.nodes.size() && (nodes.nodes[node].kind & kNotDrawn)) continue;
        const Placement placed{p.object, p.position, p.flags};
        const auto group = nodes.group_of(node, roots);
        // The low four bits of the top byte give the kind: flags 0x13000000 shift down to 0x13,
        // and the mask leaves 3. Kinds 0 and 8 to 15 are not billboards.
        const std::uint32_t kind = (p.flags >> 24) & 15;
        // The order of the tests matters. A moving group claims its placements even when their
        // flags name a billboard kind, and a billboard kind goes before a tower piece, so a
        // placement lands in one list only.
        if (!group && kind >= 1 && kind <= 7) {
            billboards.push_back(placed);
        } else if (group) {
            groups[*group].push_back(placed);
        } else if (auto tower = nodes.group_of(node, tower_nodes)) {
            towers[*tower].push_back(placed);
        } else {
            plain.push_back(placed);
        }
    }

    // Plain static geometry: one build, so everything sharing a material
    // shares a mesh. Its buffers are gathered while the rest is built (its
    // reach and triangles are counted when it finishes).
    under_way.plain_ = model_mesh::start_flagged(model, cache, plain, meshes, materials, images);
    // The mesh handles exist although their buffers are still being gathered, so the entities can
    // be queued now. Their triangles are left to finish.
    for (const BuiltMesh& b : under_way.plain_.meshes()) {
        engine::spawn_spatial(commands, Transform{}, engine::Mesh3d{b.mesh},
                              engine::MeshMaterial<LevelMaterial>{b.material}, LevelEntity{}, Prewarm{});
        ++out.meshes;
    }

    for (const auto& [root, list] : groups) {
        if (engine::log::enabled(engine::log::Level::Debug)) {
            std::vector<std::string> parts;
            for (const Placement& p : list) {
                const std::string name = p.object < model.objects.size() ? model.objects[p.object].name : "?";
                parts.push_back(fmt::format("{} {:#x}", name, p.flags));
            }
            engine::log::debug("level", "moving group {} ({}): [{}]", root,
                               root < nodes.nodes.size() ? nodes.nodes[root].name : std::string("?"),
                               fmt::join(parts, ", "));
        }
        const auto built = model_mesh::build_flagged(model, cache, list, meshes, materials, images, bounds);
        const engine::Entity group =
            engine::spawn_spatial(commands, Transform{}, mechanics::MovingGroup{root, 0.0f}, LevelEntity{});
        spawn_children(commands, group, built);
        count(out, built);
    }

    for (const auto& [root, list] : towers) {
        const auto built = model_mesh::build_flagged(model, cache, list, meshes, materials, images, bounds);
        const engine::Entity piece = engine::spawn_spatial(commands, Transform{}, pieces.at(root), LevelEntity{});
        spawn_children(commands, piece, built);
        count(out, built);
    }

    // Copied before nodes is moved into the resource, because the particle points below still need
    // the positions.
    std::vector<glm::vec3> points = nodes.points;
    commands.insert_resource(std::move(nodes));

    // Billboards: built at the origin once per (object, flags) and shared.
    std::map<std::pair<std::size_t, std::uint32_t>, std::vector<BuiltMesh>> shapes;
    for (const Placement& p : billboards) {
        auto it = shapes.find({p.object, p.flags});
        if (it == shapes.end()) {
            // The bounds of a shape built about the origin do not tell where it stands in the
            // level, so they go into a throwaway and the level's bounds grow by each placement's
            // position instead.
            model_mesh::Bounds own = model_mesh::Bounds::empty();
            const Placement at_origin{p.object, glm::vec3(0.0f), p.flags};
            it = shapes
                     .emplace(std::pair{p.object, p.flags},
                              model_mesh::build_flagged(model, cache, at_origin, meshes, materials, images, own))
                     .first;
        }
        bounds.min = glm::min(bounds.min, p.offset);
        bounds.max = glm::max(bounds.max, p.offset);
        // The dereference relies on the sorting above, which lets only kinds 1 to 7 into this
        // list. The transform carries the position, since the shared shape was built without one.
        const engine::Entity b = engine::spawn_spatial(commands, Transform::from_translation(p.offset),
                                                       *billboard::Billboard::from_flags(p.flags), LevelEntity{});
        spawn_children(commands, b, it->second);
        // Counted per billboard, not per shape: a shape of two meshes used by three billboards
        // adds six meshes.
        count(out, it->second);
    }

    // Texture animations over every material built above.
    std::optional<texture_cache::TextureCache> weapons_cache;
    if (weapons) weapons_cache.emplace(weapons->model, weapons->textures);
    const texanim::FrameLoader frames = [&](const formats::TexMod& t) {
        return texanim::flipbook_images(t, cache, weapons_cache ? &*weapons_cache : nullptr, images);
    };
    // Only the materials that the animations name are looked up.
    std::vector<std::uint16_t> animated;
    for (const formats::TexMod& t : level.texmods) animated.push_back(t.target);
    out.texanims = texanim::bank_anims(level.texmods, cache.materials_by_binding(animated), frames, materials);
    engine::log::info("level", "{} of {} texture animations attached", out.texanims.size(), level.texmods.size());

    // Particle points: marker nodes named ...PSYS<id>....
    std::vector<std::pair<std::string, glm::vec3>> emitters;
    for (std::size_t i = 0; i < level.nodes.size(); ++i) {
        const formats::WorldNode& n = level.nodes[i];
        // The flag that keeps a node's placements from being drawn is required here: a node with
        // PSYS in its name but without the flag gives no emitter. points is read with the index of
        // level.nodes.
        if ((n.kind & kNotDrawn) && n.name.find("PSYS") != std::string::npos) emitters.emplace_back(n.name, points[i]);
    }
    if (const char* test = std::getenv("WUX_PARTICLE_TEST")) {
        if (auto start = level.population.player_start(0)) {
            const auto [s, c] = Det::dsin_cos(start->facing);
            // With s = 0 and c = 1 the test emitter stands 6 units along z from the first player's
            // start and 3 above it. Its name follows the marker nodes' pattern, so a value of 12
            // becomes TESTPSYS12.
            const glm::vec3 at{start->position.x + 6.0f * s, start->position.y + 3.0f, start->position.z + 6.0f * c};
            engine::log::info("level", "WUX_PARTICLE_TEST: record {} at [{}, {}, {}]", test, at.x, at.y, at.z);
            emitters.emplace_back(fmt::format("TESTPSYS{}", test), at);
        }
    }
    const particles::TextureSource textures =
        [&](std::string_view name) -> std::optional<engine::Handle<engine::Image>> {
        std::optional<texture_cache::CachedTexture> found;
        // The level's own textures come first. The weapons bank is asked only when the level does
        // not know the name, so a level texture that cannot be had is not replaced from the bank.
        // weapons_cache is set only when weapons is not null, which the lookup in weapons->model
        // relies on.
        if (auto binding = binding_named(model, name)) {
            found = cache.get(*binding, images);
        } else if (weapons_cache) {
            if (auto wb = binding_named(weapons->model, name)) found = weapons_cache->get(*wb, images);
        }
        if (!found) return std::nullopt;
        return found->image;
    };
    const std::size_t spawned =
        particles::spawn_emitters(level.particles, emitters, textures, commands, meshes, materials);
    engine::log::info("level", "{} particle systems ({} records)", spawned, level.particles.size());

    // These bounds cover the moving groups, towers and billboards only; finish joins them with the
    // reach of the static geometry.
    out.min = bounds.min;
    out.max = bounds.max;
    return under_way;
}

// Each run takes one step per entity. From the starting 3, the first run adds the marker and
// leaves 2, the next two count down to 0, and the fourth removes both components.
void prewarm(engine::World& world) {
    auto& commands = world.commands();
    world.query<Prewarm>().each([&](engine::Entity e, Prewarm& p) {
        if (p.left == 3) commands.insert(e, engine::NoFrustumCulling{});
        if (p.left == 0) {
            commands.remove<Prewarm>(e);
            commands.remove<engine::NoFrustumCulling>(e);
        } else {
            --p.left;
        }
    });
}

}  // namespace wux::world
