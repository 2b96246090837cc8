// Model sources, built models and their entity trees, generator looks and
// the level's start choice.
#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "game/generators/generators.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::population {

using formats::Atree;

// ---------------------------------------------------------------- sources

namespace {

// A folder's files as read: the objects must parse; a missing or bad
// ANIM.PS2 only leaves the skeletons or the modifiers empty.
std::optional<Source> parse_source(Bytes objects, std::vector<std::uint8_t> textures,
                                   const std::optional<std::vector<std::uint8_t>>& anim) {
    auto model = formats::ModelFile::parse(objects);
    if (!model) return std::nullopt;
    Source s{std::move(*model), std::move(textures), {}, {}};
    if (anim) {
        // The trees and the modifiers are parsed separately from the same bytes, so a failure of
        // one leaves the result of the other in place.
        if (auto file = formats::AnimFile::parse(*anim)) {
            // Each tree gets its own shared pointer, so a built model or a spawned rig can keep
            // its skeleton after the source itself is gone.
            for (Atree& tree : file->trees) s.skeletons.push_back(std::make_shared<const Atree>(std::move(tree)));
        }
        if (auto mods = formats::TexMod::parse_all(*anim)) s.tex_mods = std::move(*mods);
    }
    return s;
}

// An absent `anim` means the file did not read, which is different from a file that reads as zero
// bytes. The shelf's comparison depends on that difference.
struct FolderFiles {
    std::vector<std::uint8_t> objects;
    std::vector<std::uint8_t> textures;
    std::optional<std::vector<std::uint8_t>> anim;
};

std::optional<FolderFiles> read_folder(const install::GameInstall& install, std::string_view folder) {
    auto objects = install.read(fmt::format("{}/objects.ngc", folder));
    if (!objects) return std::nullopt;
    auto textures = install.read(fmt::format("{}/textures.ngc", folder));
    if (!textures) return std::nullopt;
    FolderFiles files{std::move(*objects), std::move(*textures), std::nullopt};
    if (auto anim = install.read(fmt::format("{}/ANIM.PS2", folder))) files.anim = std::move(*anim);
    return files;
}

}  // namespace

std::optional<Source> Source::load(const install::GameInstall& install, std::string_view folder) {
    auto files = read_folder(install, folder);
    if (!files) return std::nullopt;
    return parse_source(files->objects, std::move(files->textures), files->anim);
}

// ---------------------------------------------------------------- the shelf

std::optional<ReadSource> SourceShelf::Reading::load(const install::GameInstall& install, std::string_view folder) {
    // The folder is read before the shelf is consulted, so a hit saves the parsing but not the
    // reading.
    auto files = read_folder(install, folder);
    if (!files) return std::nullopt;
    // Textures are left out of the comparison because the shelved parse holds none: if they alone
    // changed, the parse is reused and the new bytes travel in the ReadSource. Comparing the
    // optionals also makes an ANIM.PS2 that appeared or vanished count as a change.
    auto same = [&](const Entry& e) { return e.objects == files->objects && e.anim == files->anim; };
    std::shared_ptr<const Source> parsed;
    // A folder loaded twice in one build finds its own earlier read first, before the entry left
    // by the last build.
    if (auto it = read_.find(folder); it != read_.end() && same(it->second)) parsed = it->second.parsed;
    if (!parsed && shelf_) {
        if (auto it = shelf_->kept_.find(folder); it != shelf_->kept_.end() && same(it->second))
            parsed = it->second.parsed;
    }
    if (!parsed) {
        // The parse gets empty textures, so the shelf does not hold on to texture bytes. A folder
        // that fails to parse returns here without being recorded.
        auto source = parse_source(files->objects, {}, files->anim);
        if (!source) return std::nullopt;
        parsed = std::make_shared<const Source>(std::move(*source));
    }
    // The bytes move into the entry, so `same` must not be called after this. `parsed` is copied
    // here and moved only in the return below; swapping the two steps would store a null parse.
    read_.insert_or_assign(std::string(folder), Entry{std::move(files->objects), std::move(files->anim), parsed});
    return ReadSource{std::move(parsed), std::move(files->textures)};
}

// The swap makes this build's reads the shelf's whole content, and the old entries die with
// `read_`. A parse that is still referenced elsewhere lives on through its shared pointer. The
// shelf is held by plain pointer, so it must outlive the Reading.
SourceShelf::Reading::~Reading() {
    if (shelf_) shelf_->kept_.swap(read_);
}

// ---------------------------------------------------------------- object names

namespace {

// Building and searching the index must use the same hash, or stored names would not be found.
std::size_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

// An open-addressed table with linear probing. It keeps a pointer to the model and compares names
// inside it, so the model must stay at its address with its objects unchanged for as long as the
// index is used.
ObjectIndex::ObjectIndex(const formats::ModelFile& model) : model_(&model) {
    const auto& objects = model.objects;
    // At most half full, so that a search always ends at an empty slot.
    std::size_t size = 8;
    while (size < 2 * objects.size()) size *= 2;
    // Four objects fit the initial 8 slots, while five need at least 10 and get 16. Zero marks an
    // empty slot, which is why object numbers are stored plus one.
    slots_.assign(size, 0);
    // Masking stands in for a modulo and works only because the size is a power of two.
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::size_t at = name_hash(objects[i].name) & mask;
        while (slots_[at] != 0 && objects[slots_[at] - 1].name != objects[i].name) at = (at + 1) & mask;
        // The probe stops at an empty slot or at one with the same name, so a duplicate overwrites
        // the earlier entry. If objects 2 and 7 share a name, the slot changes from 3 to 8 and the
        // search returns 7.
        slots_[at] = std::uint32_t(i + 1);
    }
}

std::optional<std::size_t> ObjectIndex::find(std::string_view name) const {
    // A default-constructed index has no slots, and the mask below would wrap around to a huge
    // value.
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    // Entries are not removed once placed, so an empty slot on the probe path proves that the name
    // is absent.
    for (std::size_t at = name_hash(name) & mask; slots_[at] != 0; at = (at + 1) & mask) {
        if (model_->objects[slots_[at] - 1].name == name) return std::size_t(slots_[at] - 1);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the sources of a level

Sources Sources::make(std::span<const Source> banks, SourceRef level,
                      std::span<const std::pair<std::string, Source>> monsters) {
    // The temporary lists below may go away after the call because the refs are copied, but the
    // refs point into `banks` and `monsters`, which must outlive the returned Sources.
    std::vector<SourceRef> bank_refs;
    for (const Source& b : banks) bank_refs.push_back(SourceRef::of(b));
    std::vector<std::pair<std::string, SourceRef>> monster_refs;
    for (const auto& [family, source] : monsters) monster_refs.emplace_back(family, SourceRef::of(source));
    return make(bank_refs, level, monster_refs);
}

Sources Sources::make(std::span<const SourceRef> banks, SourceRef level,
                      std::span<const std::pair<std::string, SourceRef>> monsters) {
    // Indices follow the order of pushing: with three banks, the banks are 0 to 2, the level is 3
    // and the first monster folder is 4. The texture caches of a BuildContext are indexed the same
    // way, so a change of order must be made in both.
    Sources s;
    for (const SourceRef& b : banks) {
        s.banks.push_back(s.refs.size());
        s.refs.push_back(b);
    }
    s.level = s.refs.size();
    // Without skeletons the level's own file can supply only plain objects in `resolve`, even when
    // it is the preferred source. `level` is a copy, so the caller's ref keeps its skeletons.
    level.skeletons = {};
    s.refs.push_back(level);
    for (const auto& [family, source] : monsters) {
        // The index is taken before the push. For a repeated family code `emplace` keeps the first
        // index, though the second source still gets a place in `refs`.
        s.named.emplace(family, s.refs.size());
        s.refs.push_back(source);
    }
    // Built once `refs` is complete, so that `object_names[i]` belongs to `refs[i]`.
    s.object_names.reserve(s.refs.size());
    for (const SourceRef& r : s.refs) s.object_names.emplace_back(*r.model);
    return s;
}

std::optional<Resolved> Sources::resolve(std::string_view name, std::optional<std::size_t> preferred) const {
    if (name.empty()) return std::nullopt;
    // Banks come before the preferred source, so a bank's model wins over one of the same name in
    // a monster folder. A preferred index outside `refs` is ignored.
    std::vector<std::size_t> candidates = banks;
    if (preferred && *preferred < refs.size()) candidates.push_back(*preferred);

    for (std::size_t src : candidates) {
        const auto& trees = refs[src].skeletons;
        const auto tree = std::find_if(trees.begin(), trees.end(), [&](const auto& t) { return t->name == name; });
        if (tree == trees.end()) continue;
        Resolved r{{}, src, *tree};
        const ObjectIndex& names = object_names[src];
        std::string key;
        for (std::size_t n = 0; n < (*tree)->nodes.size(); ++n) {
            // The node's entry for action 0 names its object directly. Without one, the object
            // name is the tree's name followed by the node's: tree "BOX" with node "LID" looks for
            // "BOXLID".
            const formats::FlipbookEntry* entry = (*tree)->flipbook_entry(n, 0);
            if (entry) {
                key = entry->name;
            } else {
                key.assign((*tree)->name).append((*tree)->nodes[n].name);
            }
            // A node without an object adds no part but remains in the skeleton, so part node
            // numbers can have gaps.
            if (auto object = names.find(key)) r.parts.emplace_back(n, *object);
        }
        // A tree that matches no object at all is passed over, and the search goes on with the
        // next source and then with plain objects.
        if (!r.parts.empty()) return r;
    }

    // The level joins only now, after the skeleton search, and as the last choice for each suffix.
    candidates.push_back(level);
    std::string key;
    // The suffix is the outer loop, so an exact name in any candidate beats a suffixed one: "ROCK"
    // in the level's own file is taken before "ROCKL1" in a bank.
    for (std::string_view suffix : {"", "L1", "L1ROOT"}) {
        key.assign(name).append(suffix);
        for (std::size_t src : candidates) {
            // The null skeleton marks a rigid model, whose single part is given node 0.
            if (auto object = object_names[src].find(key)) return Resolved{{{0, *object}}, src, nullptr};
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- built models

bool part_drawn(const formats::SkeletonNode& node) { return !node.hidden() && node.name != "NULL1"; }

std::vector<std::uint16_t> ActionTexMods::bindings() const {
    std::vector<std::uint16_t> out;
    for (const auto& action : actions) {
        for (const auto& [mod, frames] : action) {
            if (texanim::is_flipbook(mod)) out.push_back(mod.target);
        }
    }
    // Sorting is required by more than the removal of duplicates: `spawn_meshes` looks these
    // numbers up with a binary search.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<const BuiltMesh*> BuiltModel::meshes() const {
    // The pointers borrow from the parts and the shared frames, so they hold only while the model
    // is neither changed nor destroyed.
    std::vector<const BuiltMesh*> out;
    for (const BuiltPart& p : parts) {
        for (const BuiltMesh& m : p.meshes) out.push_back(&m);
    }
    for (const BuiltFlipbook& f : flipbooks) {
        for (const auto& action : *f.frames) {
            for (const auto& frame : action) {
                for (const BuiltMesh& m : frame) out.push_back(&m);
            }
        }
    }
    return out;
}

namespace {

std::vector<BuiltMesh> build_object(BuildContext& c, std::size_t src, std::size_t object, std::uint32_t flags) {
    // The object is built at the origin because its entity's transform places it later; the bounds
    // are required by the call and dropped.
    model_mesh::Bounds unused = model_mesh::Bounds::empty();
    const model_mesh::Placement one{object, glm::vec3(0.0f), flags};
    return model_mesh::build_flagged(*c.sources.refs[src].model, c.caches[src], one, c.meshes, c.materials, c.images,
                                     unused);
}

}  // namespace

BuiltModel build_model(BuildContext& c, std::string_view name, std::optional<std::size_t> preferred) {
    auto found = c.sources.resolve(name, preferred);
    // The empty result has no source, which is how callers tell a model found nowhere from one
    // that was found but has nothing to draw.
    if (!found) return {};
    BuiltModel out;
    out.source = found->source;
    const std::size_t src = found->source;
    const Atree* tree = found->skeleton.get();

    for (const auto& [node, object] : found->parts) {
        std::uint32_t flags = 0;
        if (tree) {
            const formats::SkeletonNode& n = tree->nodes[node];
            // The node loses its meshes but keeps its place in the skeleton, so it still gets an
            // entity on spawning. `contents_bone` relies on that for "NULL1".
            if (!part_drawn(n)) continue;
            flags = n.flags;
        }
        std::vector<BuiltMesh> meshes = build_object(c, src, object, flags);
        // An object that yields no meshes makes no part, so a model with a source can still have
        // an empty `parts`.
        if (meshes.empty()) continue;
        out.parts.push_back({node, std::move(meshes), billboard::Billboard::from_flags(flags)});
    }
    // Flip-books and texture modifiers are reached through the skeleton's actions, so a rigid
    // model is complete here.
    if (!tree) return out;
    out.skeleton = found->skeleton;

    const formats::ModelFile& model = *c.sources.refs[src].model;
    const ObjectIndex& names = c.sources.object_names[src];
    for (std::size_t n = 0; n < tree->nodes.size(); ++n) {
        // Action 0 decides whether a node is a flip-book; an entry that appears only in a later
        // action does not make it one.
        if (!tree->flipbook_entry(n, 0)) continue;
        auto frames = std::make_shared<FlipFrames>();
        for (std::size_t k = 0; k < tree->actions.size(); ++k) {
            // The action's list is added before the checks below, so that an action without frames
            // leaves an empty list and the outer index stays the action number.
            auto& action = frames->emplace_back();
            const formats::FlipbookEntry* entry = tree->flipbook_entry(n, k);
            if (!entry) continue;
            const auto first = names.find(entry->name);
            if (!first) continue;
            // A frame count of zero still builds the named object as one frame.
            const std::size_t count = std::max<std::size_t>(entry->frames, 1);
            for (std::size_t f = 0; f < count; ++f) {
                // Frames are consecutive objects in the file, counted from the named one. With the
                // first at 20 and a count of 4, objects 20 to 23 are used; in a file of 22 objects
                // only 20 and 21 are built.
                const std::size_t object = *first + f;
                if (object >= model.objects.size()) continue;
                // A frame without meshes is added all the same, since dropping it would shift the
                // numbers of the frames after it.
                action.push_back(build_object(c, src, object, tree->nodes[n].flags));
            }
        }
        out.flipbooks.push_back({n, std::move(frames)});
    }

    const auto mods = c.sources.refs[src].tex_mods;
    auto per_action = std::make_shared<ActionTexMods>();
    bool any = false;
    for (const formats::Action& a : tree->actions) {
        // One list per action, even an empty one, keeps the list index equal to the action number.
        auto& list = per_action->actions.emplace_back();
        const formats::Action::TexModRange range = a.texmods();
        // The sum is made in 64 bits so that a large first index plus count cannot wrap and end
        // the loop early. Indices beyond the modifier table are skipped one by one.
        for (std::uint64_t k = range.first; k < std::uint64_t(range.first) + range.count; ++k) {
            if (k >= mods.size()) continue;
            auto images = texanim::flipbook_images(mods[k], c.caches[src], nullptr, c.images);
            // A modifier without frame images stays in the list with an empty vector, because it
            // still has to run.
            list.emplace_back(mods[k],
                              images ? std::move(images->images) : std::vector<engine::Handle<engine::Image>>{});
        }
        any |= !list.empty();
    }
    // Without a single modifier the pointer stays null, and `spawn_built` then records no
    // bindings.
    if (any) out.tex_mods = std::move(per_action);
    return out;
}

// ---------------------------------------------------------------- spawned models

namespace {

void spawn_meshes(const BuiltPart& part, engine::Entity parent, std::span<const std::uint16_t> binding_numbers,
                  std::vector<RigBinding>& bindings, engine::Commands& commands) {
    for (const BuiltMesh& m : part.meshes) {
        engine::Entity e;
        if (part.billboard) {
            e = engine::spawn_spatial(commands, engine::Transform{}, engine::Mesh3d{m.mesh},
                                      engine::MeshMaterial<level_material::LevelMaterial>{m.material}, *part.billboard);
        } else {
            e = engine::spawn_spatial(commands, engine::Transform{}, engine::Mesh3d{m.mesh},
                                      engine::MeshMaterial<level_material::LevelMaterial>{m.material});
        }
        commands.set_parent(e, parent);
        // Only meshes whose texture a flip-book modifier targets are recorded. The search needs
        // the ascending order that `bindings()` gives.
        if (std::binary_search(binding_numbers.begin(), binding_numbers.end(), m.binding)) {
            bindings.push_back({e, m.binding, m.material});
        }
    }
}

}  // namespace

engine::Entity spawn_built(const BuiltModel& model, const engine::Transform& transform,
                           std::optional<std::size_t> placement, PopulationView view, engine::Commands& commands) {
    const engine::Entity root = engine::spawn_spatial(commands, transform, PopulationPart::Model,
                                                      visibility(view, PopulationPart::Model), world::LevelEntity{});
    if (placement) commands.insert(root, PlacementIndex{*placement});
    const std::vector<std::uint16_t> numbers =
        model.tex_mods ? model.tex_mods->bindings() : std::vector<std::uint16_t>{};
    std::vector<RigBinding> bindings;

    // A rigid model has no node entities: its meshes hang straight from the root, and it gets no
    // ItemRig even when it has a placement.
    if (!model.skeleton) {
        for (const BuiltPart& part : model.parts) spawn_meshes(part, root, numbers, bindings, commands);
        return root;
    }
    const Atree& tree = *model.skeleton;
    std::vector<engine::Entity> nodes;
    for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
        const formats::SkeletonNode& node = tree.nodes[n];
        const auto& o = node.offset;
        // A node starts with its offset from its parent and no rotation; the entity hierarchy adds
        // the offsets up.
        const engine::Entity e =
            engine::spawn_spatial(commands, engine::Transform::from_translation({o[0], o[1], o[2]}));
        // A parent that is not an earlier node cannot be made first: such a node hangs from the root.
        const bool earlier = node.parent >= 0 && std::size_t(node.parent) < n;
        commands.set_parent(e, earlier ? nodes[std::size_t(node.parent)] : root);
        // Each node gets an entity, drawn or not, so `nodes[n]` is skeleton node n. Flip-books,
        // parts and `contents_bone` index by that.
        nodes.push_back(e);
    }
    std::vector<RigFlipbook> flipbooks;
    for (const BuiltFlipbook& f : model.flipbooks) {
        // The holder sits between the node and its meshes, giving the flip-book an entity of its
        // own beneath the posed node.
        const engine::Entity holder = engine::spawn_spatial(commands, engine::Transform{});
        commands.set_parent(holder, nodes[f.node]);
        flipbooks.push_back({holder, f.node, f.frames, billboard::Billboard::from_flags(tree.nodes[f.node].flags)});
    }
    for (const BuiltPart& part : model.parts) {
        const auto holder =
            std::find_if(flipbooks.begin(), flipbooks.end(), [&](const RigFlipbook& f) { return f.node == part.node; });
        // The static meshes of a flip-book node go under its holder, so the holders must be
        // spawned before this loop.
        spawn_meshes(part, holder != flipbooks.end() ? holder->holder : nodes[part.node], numbers, bindings, commands);
    }
    // The rig is inserted last because it takes the lists used above by move. Without a placement
    // the node entities exist but nothing records them, so the model keeps its initial pose.
    if (placement) {
        commands.insert(
            root, ItemRig{std::move(nodes), std::move(flipbooks), std::move(bindings), model.skeleton, model.tex_mods});
    }
    return root;
}

std::optional<engine::Entity> contents_bone(const ItemRig& rig) {
    if (!rig.skeleton) return std::nullopt;
    const auto n = rig.skeleton->node_index("NULL1");
    // A skeleton without such a node has no contents point, and the bounds check covers a rig with
    // fewer entities than nodes.
    if (!n || *n >= rig.nodes.size()) return std::nullopt;
    return rig.nodes[*n];
}

std::optional<engine::Entity> ContentModels::spawn(std::string_view name, const engine::Transform& transform,
                                                   std::size_t placement, engine::Commands& commands) const {
    const auto it = models.find(name);
    if (it == models.end() || it->second.parts.empty()) return std::nullopt;
    return spawn_built(it->second, transform, placement, view, commands);
}

std::optional<engine::Entity> ContentModels::spawn_still(std::string_view name, const engine::Transform& transform,
                                                         engine::Commands& commands) const {
    const auto it = models.find(name);
    if (it == models.end() || it->second.parts.empty()) return std::nullopt;
    return spawn_built(it->second, transform, std::nullopt, view, commands);
}

// ---------------------------------------------------------------- generators

std::optional<std::string_view> monster_family(std::int64_t family) {
    // The range is tested on the 64-bit value before it is narrowed; otherwise 4294967297 would
    // turn into family 1.
    if (family < 0 || family > 44) return std::nullopt;
    const formats::enemy::Family* f = formats::enemy::family(std::int32_t(family));
    if (!f) return std::nullopt;
    return f->stem;
}

std::optional<std::string_view> monster_code(const formats::ItemType& type) {
    const auto family = type.enemy();
    if (!family) return std::nullopt;
    return monster_family(*family);
}

std::optional<GeneratorLook> GeneratorLook::of(const formats::ItemType& type, const formats::Placement& placement,
                                               std::uint32_t realm, const formats::LevelEnemies* enemies) {
    if (type.item_class.kind != formats::ItemClass::Generator) return std::nullopt;
    const auto params = placement.params(type.item_class.position());
    const auto* values = std::get_if<formats::PlacementParams::Generator>(&params.value);
    if (!values) return std::nullopt;
    // Asked before the enemy type, so in a realm with special generators neither the placement's
    // level nor its family affects the look.
    if (auto special = generators::special_generators(realm)) return GeneratorLook{Special{special->tier}};
    auto family = type.enemy();
    if (!family) return std::nullopt;
    // The level's enemy table may replace the family, and the look follows the replacement.
    // Without a table the item type's own family stands.
    const std::uint32_t chosen = enemies ? enemies->substitute(*family, 0) : *family;
    const auto code = monster_family(chosen);
    if (!code) return std::nullopt;
    // A level of 0 or less counts as 1, because strength 0 is the wrecked look.
    return GeneratorLook{Normal{std::max<std::int32_t>(values->level, 1), std::string(*code)}};
}

std::string GeneratorLook::name() const {
    if (const auto* n = std::get_if<Normal>(&look)) return fmt::format("GEN_{}{}", n->family, n->strength);
    return fmt::format("GEN_SPECIAL{}", std::get<Special>(look).kind);
}

std::optional<std::string_view> GeneratorLook::folder() const {
    // The view borrows the string inside this look and is valid only as long as the look is.
    if (const auto* n = std::get_if<Normal>(&look)) return std::string_view(n->family);
    return std::nullopt;
}

std::int32_t GeneratorLook::strength() const {
    if (const auto* n = std::get_if<Normal>(&look)) return n->strength;
    return std::get<Special>(look).kind;
}

GeneratorLook GeneratorLook::with_strength(std::int32_t strength) const {
    // The strength is taken without clamping, so 0 is allowed here: GEN_SCO3 at strength 0 is
    // named GEN_SCO0, the wrecked model.
    if (const auto* n = std::get_if<Normal>(&look)) return GeneratorLook{Normal{strength, n->family}};
    return GeneratorLook{Special{strength}};
}

namespace {

using formats::ItemClass;

bool powerup_with(const formats::ItemType& t, std::int32_t subtype) {
    return t.item_class.kind == ItemClass::Powerup && t.subtype == subtype;
}

}  // namespace

// One item type can call for several models: a power-up of subtype 3 passes the tests of BADMEAT,
// GAPPLE and ITEMEXP0.
const std::array<BlastModel, 6> BLAST_MODELS = {{
    {"TREAS_JUNK", [](const formats::ItemType& t) { return powerup_with(t, 1); }},
    {"BADMEAT", [](const formats::ItemType& t) { return powerup_with(t, 3); }},
    {"GAPPLE", [](const formats::ItemType& t) { return powerup_with(t, 3); }},
    {"ITEMEXP0",
     [](const formats::ItemType& t) {
         const std::int32_t s = t.subtype;
         return t.item_class.kind == ItemClass::Powerup && s != 1 && s != 2 && s != 4 && !(s >= 10 && s <= 16);
     }},
    {"CHESTSEXP0",
     [](const formats::ItemType& t) { return t.item_class.kind == ItemClass::Container && t.subtype == 48; }},
    {"CHESTGEXP0",
     [](const formats::ItemType& t) {
         // Subtype 48 is left to the row above, while a container of subtype 44 passes no test in
         // this table.
         return t.item_class.kind == ItemClass::Container && t.subtype != 44 && t.subtype != 48;
     }},
}};

// ---------------------------------------------------------------- the level's start

namespace {

constexpr std::uint32_t kHubRealm = 13;
// The hub's start for a party arriving from realm 1 to 11.
constexpr std::array<std::uint16_t, 11> kHubStarts = {3, 2, 6, 5, 9, 10, 1, 11, 7, 8, 4};

}  // namespace

std::uint16_t start_entry(std::string_view level_name, std::optional<std::uint32_t> last_realm) {
    const auto realm = quest::level_of(level_name);
    // Start 0 is the answer for a level outside the hub, an unknown level name, no previous level,
    // or a previous level in the hub itself.
    if (!last_realm || *last_realm == kHubRealm || !realm || realm->first != kHubRealm) return 0;
    // This also keeps the index below within the table's 11 entries.
    if (*last_realm < 1 || *last_realm > 11) return 0;
    // Realm 1 reads entry 0 and gives start 3; realm 11 reads entry 10 and gives start 4.
    return kHubStarts[*last_realm - 1];
}

engine::Transform start_transform(glm::vec3 position, float yaw) {
    engine::Transform t = engine::Transform::from_translation(position);
    // The yaw goes in as the second of the three angles, through the same conversion as a
    // placement's stored angles, so heroes and placed items turn alike.
    t.rotation = game_rotation(0.0f, yaw, 0.0f);
    return t;
}

}  // namespace wux::population
