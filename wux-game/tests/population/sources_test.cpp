// Model sources and built models against the testkit's banks: which source a
// name resolves to, hidden nodes and the contents bone, flip-book frames,
// per-action texture modifiers, generator looks and the level's start.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/level/level.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::engine;
using population::BuiltModel;
using testkit::box;
using testkit::tree_node;

namespace {

// Source indices of levelA1: its three banks, its own files, the scorpions.
constexpr std::size_t kRealmBank = 0, kPowerups = 1, kLevelBank = 2, kOwn = 3, kScorpions = 4;

// A small game copy in which each name is planted to provoke one rule: the same name in several
// banks, names with an L1 suffix, a tree without objects, a hidden node and a flip-book. The tests
// below depend on which bank holds which name, so moving or renaming a box changes what they
// prove.
testkit::GameCopy banks_copy() {
    testkit::GameCopy copy;
    testkit::add_level_files(copy, "levelA1", testkit::room_level({.props = 3, .items = 0, .anim = false}));

    testkit::BankSpec realm;
    // Texture indices count from here: 0 plain, 1 fire0, 2 fire1. FLAME0 and FLAME1 are drawn with
    // 1 and 2, and the flicker modifier below targets 1.
    realm.textures = {{"plain"}, {"fire0", 0xFC00, 0x8000}, {"fire1", 0xFFE0, 0x8000}};
    // The three FLAME boxes have to stay last. A flip-book entry counts objects onward from its
    // first name, and asking for five from FLAME0 must run past the end of the file after three.
    realm.objects = {box("prop0X"),
                     box("LOCKBOXBODY"),
                     box("LOCKBOXSHADOW"),
                     box("LOCKBOXNULL1"),
                     box("FLAME0", glm::vec3(1.0f), 1),
                     box("FLAME1", glm::vec3(1.0f), 2),
                     box("FLAME2")};
    testkit::TreeSpec prop0{.name = "prop0", .nodes = {tree_node("X")}};
    // No object is called HOLLOWA, so this tree has nothing to draw and the name has to fall back
    // to the plain HOLLOW object in POWERUPS.
    testkit::TreeSpec hollow{.name = "HOLLOW", .nodes = {tree_node("A")}};
    // A node's object is found under the tree's name followed by the node's, so BODY draws
    // LOCKBOXBODY. The trailing 1 on SHADOW marks it hidden.
    testkit::TreeSpec lockbox{
        .name = "LOCKBOX",
        .nodes = {tree_node("BODY"), tree_node("SHADOW", 0, {0, 0, 0}, 1), tree_node("NULL1", 0, {0.0f, 0.5f, 0.0f})}};
    testkit::AnimNodeSpec flame_node = tree_node("F", 0, {0.0f, 1.0f, 0.0f});
    flame_node.raw_kind = 2;  // a flip-book node, its data word the first of its entries
    flame_node.ref = testkit::NodeRef::Flipbook;
    flame_node.data = 0;
    testkit::TreeSpec flame{
        .name = "FLAME",
        .nodes = {tree_node("ROOT"), flame_node},
        // The first action runs texture modifier 0.
        .actions = {{.name = "BURN", .extra = {0, 1, 0}, .value = 0}, {.name = "DIM"}, {.name = "OUT"}},
        // Five frames from FLAME0 (two past the file's end), a count of 0, a name no object has.
        .flipbook = std::vector<testkit::FlipEntrySpec>{{"FLAME0", 5, 0}, {"FLAME0", 0, 0}, {"MISSING", 2, 0}},
    };
    realm.trees = {prop0, hollow, lockbox, flame};
    testkit::TexModSpec flicker{.tag = 0, .name = "flicker", .target = 1, .kind = 1, .count = 2, .step = 4};
    realm.texmods = {flicker};
    testkit::add_bank(copy, "ITEMS/levelA", testkit::write_bank(realm));

    testkit::BankSpec powerups;
    // CRATE and GEM appear here only in longer L1 spellings. The exact CRATE is in the level's
    // bank, which comes later in the source order, so finding it there shows that an exact name
    // beats an earlier bank.
    powerups.objects = {box("CRATEL1"), box("GEML1ROOT"), box("HOLLOW"), box("prop2")};
    testkit::add_bank(copy, "POWERUPS", testkit::write_bank(powerups));
    testkit::BankSpec own;
    own.objects = {box("CRATE")};
    testkit::add_bank(copy, "ITEMS/levelA1", testkit::write_bank(own));
    testkit::BankSpec scorpions;
    // GEN_SCO1 exists in the monster bank alone, so it tests whether that bank is searched without
    // being asked for.
    scorpions.objects = {box("GEN_SCO1")};
    testkit::add_bank(copy, "MONSTERS/SCO", testkit::write_bank(scorpions));
    return copy;
}

// The banks loaded from disk, the sources made from them and a world to build in. The sources hold
// pointers to models owned by other members, such as level->objects, so level, banks and monsters
// must be filled before Sources::make and must not change afterwards.
struct Banks {
    testkit::TempDir dir;
    std::optional<install::GameInstall> install;
    std::optional<level::LevelData> level;
    std::vector<population::Source> banks;
    std::vector<std::pair<std::string, population::Source>> monsters;
    population::Sources sources;
    std::vector<texture_cache::TextureCache> caches;
    World w;

    Banks() {
        testkit::write_extracted(dir.path() / "game", banks_copy());
        auto located = install::GameInstall::locate(dir.path() / "game");
        install.emplace(std::move(located.value()));
        auto loaded = level::load_level(*install, "levelA1");
        level.emplace(std::move(loaded.value()));
        // bank_paths gives the realm bank, POWERUPS and the level's bank in that order, which is
        // what the constants 0 to 2 above count on. The level's own files follow as 3 and the
        // scorpions as 4.
        for (const std::string& path : population::bank_paths("levelA1")) {
            banks.push_back(population::Source::load(*install, path).value());
        }
        monsters.emplace_back("SCO", population::Source::load(*install, "MONSTERS/SCO").value());
        sources = population::Sources::make(banks, {&level->objects, level->textures, {}, level->texmods}, monsters);
        // One texture cache per source in the same order, so a source index serves for both lists.
        for (const auto& r : sources.refs)
            caches.push_back(texture_cache::TextureCache(*r.model, r.textures).sharing_materials());
        // build takes references to these three collections, so they have to exist in the world
        // first.
        w.insert_resource(Assets<Mesh>{});
        w.insert_resource(Assets<Image>{});
        w.insert_resource(Assets<level_material::LevelMaterial>{});
    }
    // The context is put together anew for each build, while the caches and asset collections
    // persist. No preferred source is given, so a name found only in a monster bank does not build
    // here.
    BuiltModel build(std::string_view name) {
        population::BuildContext c{sources, caches, w.resource_mut<Assets<Mesh>>(),
                                   w.resource_mut<Assets<level_material::LevelMaterial>>(),
                                   w.resource_mut<Assets<Image>>()};
        return population::build_model(c, name, std::nullopt);
    }
    // The index of an object known to be in that source. The result of find is dereferenced
    // unchecked, so a name that is not there must not be passed.
    std::size_t object(std::size_t source, std::string_view name) const {
        return *sources.object_names[source].find(name);
    }
    // A copy of the child list, empty when the entity has no Children component, so callers can
    // count without checking first.
    std::vector<Entity> children(Entity e) {
        const auto* c = w.get<Children>(e);
        return c ? c->list : std::vector<Entity>{};
    }
};

}  // namespace

TEST(PopulationSources, NamesResolveSkeletonFirstThenBySuffixWithTheLevelLast) {
    Banks b;
    ASSERT_EQ(b.sources.refs.size(), 5u);
    EXPECT_EQ(b.sources.level, kOwn);
    EXPECT_EQ(b.sources.named.at("SCO"), kScorpions);
    struct Case {
        const char* name;
        std::optional<std::size_t> preferred;
        std::optional<std::size_t> source;  // none: found nowhere
        const char* object;                 // the first part's object
        bool skeleton;
    };
    // The preferred source matters for monster banks: GEN_SCO1 is found when kScorpions is named
    // and not found without it. A preference does not help a name that no source has, and an empty
    // name finds nothing even though other names are matched by suffix.
    for (const Case& c : {
             // A tree in a bank wins over the level's own object of the name.
             Case{"prop0", {}, kRealmBank, "prop0X", true},
             Case{"prop1", {}, kOwn, "prop1", false},
             // Within one suffix the level's own file comes last.
             Case{"prop2", {}, kPowerups, "prop2", false},
             // An exact name anywhere before a name with L1.
             Case{"CRATE", {}, kLevelBank, "CRATE", false},
             Case{"GEM", {}, kPowerups, "GEML1ROOT", false},
             // A tree without any object of its nodes falls back to objects.
             Case{"HOLLOW", {}, kPowerups, "HOLLOW", false},
             Case{"GEN_SCO1", kScorpions, kScorpions, "GEN_SCO1", false},
             Case{"GEN_SCO1", {}, {}, "", false},
             Case{"", {}, {}, "", false},
             Case{"NOPE", kScorpions, {}, "", false},
         }) {
        const auto r = b.sources.resolve(c.name, c.preferred);
        // Both sides must agree on whether there is a result before either is dereferenced.
        ASSERT_EQ(r.has_value(), c.source.has_value()) << c.name;
        if (!r) continue;
        EXPECT_EQ(r->source, *c.source) << c.name;
        EXPECT_EQ(r->skeleton != nullptr, c.skeleton) << c.name;
        ASSERT_FALSE(r->parts.empty());
        EXPECT_EQ(r->parts[0].second, b.object(*c.source, c.object)) << c.name;
    }
    // Every node of a tree that has an object is a part, hidden or not.
    const auto lockbox = b.sources.resolve("LOCKBOX", std::nullopt);
    ASSERT_TRUE(lockbox);
    // Each pair is a node index and the object's index in the same source. SHADOW is listed here
    // although it is hidden; hiding takes effect when the model is built.
    EXPECT_EQ(lockbox->parts,
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, b.object(kRealmBank, "LOCKBOXBODY")},
                                                                {1, b.object(kRealmBank, "LOCKBOXSHADOW")},
                                                                {2, b.object(kRealmBank, "LOCKBOXNULL1")}}));
}

// Duplicates resolve to the later object: "a" is at 0 and 2 and gives 2, "b" is at 1 and 5 and
// gives 5. An empty name is a key like any other, and names longer than sixteen characters are
// matched whole.
TEST(PopulationSources, ObjectNamesFindTheLastObjectOfEachName) {
    formats::ModelFile model;
    const auto add = [&](std::string name) {
        formats::ModelObject object;
        object.name = std::move(name);
        model.objects.push_back(std::move(object));
    };
    for (const char* name : {"a", "b", "a", "", "A_NAME_LONGER_THAN_SIXTEEN", "b"}) add(name);
    // Enough names that the table grows and searches run past taken slots.
    for (int i = 0; i < 40; ++i) add(fmt::format("n{}", i));
    const population::ObjectIndex index(model);
    struct Case {
        std::string name;
        std::optional<std::size_t> object;
    };
    // The misses check that matching respects case ("A"), takes the whole name ("aa") and stops at
    // what was added ("n40").
    for (const Case& c : {Case{"a", 2}, Case{"b", 5}, Case{"", 3}, Case{"A_NAME_LONGER_THAN_SIXTEEN", 4}, Case{"n0", 6},
                          Case{"n39", 45}, Case{"n40", {}}, Case{"A", {}}, Case{"aa", {}}}) {
        EXPECT_EQ(index.find(c.name), c.object) << c.name;
    }
    // Looks up the whole run again, so an entry lost while the table grew would show.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(index.find(fmt::format("n{}", i)), std::size_t(6 + i));
    // An index over a model without objects and a default-made index both answer with nothing.
    EXPECT_EQ(population::ObjectIndex(formats::ModelFile{}).find("a"), std::nullopt);
    EXPECT_EQ(population::ObjectIndex{}.find("a"), std::nullopt);
}

TEST(PopulationSources, TheShelfParsesAgainOnlyWhatReadsDifferently) {
    Banks b;
    population::SourceShelf shelf;
    // Each call stands for one whole build: the Reading begins and ends inside it. What that build
    // did not load is gone from the shelf afterwards, so the order of the calls below is part of
    // the test.
    auto read = [&](std::string_view folder, population::SourceShelf* on) {
        population::SourceShelf::Reading reading(on);
        return reading.load(*b.install, folder);
    };
    const auto first = read("ITEMS/levelA", &shelf);
    ASSERT_TRUE(first);
    const population::Source& plain = b.banks[kRealmBank];
    // The shelf's reading must give what a plain Source::load gives, compared part by part:
    // textures, object names, skeletons and texture modifiers.
    EXPECT_EQ(first->textures, plain.textures);
    ASSERT_EQ(first->parsed->model.objects.size(), plain.model.objects.size());
    for (std::size_t i = 0; i < plain.model.objects.size(); ++i)
        EXPECT_EQ(first->parsed->model.objects[i].name, plain.model.objects[i].name);
    ASSERT_EQ(first->parsed->skeletons.size(), plain.skeletons.size());
    EXPECT_EQ(first->parsed->skeletons[0]->name, plain.skeletons[0]->name);
    EXPECT_EQ(first->parsed->tex_mods, plain.tex_mods);

    // The same bytes again: the parse is kept; a build that did not read the
    // folder dropped it.
    EXPECT_EQ(read("ITEMS/levelA", &shelf)->parsed, first->parsed);
    // A build without a shelf parses for itself and leaves the shelf as it was.
    const auto alone = read("ITEMS/levelA", nullptr);
    ASSERT_TRUE(alone);
    // The parse is compared by pointer: equal means the very same parse was handed back, different
    // means the folder was parsed again even if the contents agree.
    EXPECT_NE(alone->parsed, first->parsed);
    EXPECT_EQ(alone->parsed->model.objects.size(), plain.model.objects.size());
    EXPECT_EQ(read("ITEMS/levelA", &shelf)->parsed, first->parsed);
    // The folder does not exist, so the reading fails. It still counts as a build on this shelf,
    // and since it did not read ITEMS/levelA, the kept parse is dropped and the next line gets a
    // new one.
    EXPECT_FALSE(read("MONSTERS/NONE", &shelf));
    EXPECT_NE(read("ITEMS/levelA", &shelf)->parsed, first->parsed);

    // New objects, then a new ANIM.PS2 alone: parsed again each time.
    const auto file = [&](const char* name) {
        // Searches for the file by its folder and name, so the test does not depend on where the
        // extracted copy puts its banks. An empty path comes back if there is no such file.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(b.dir.path() / "game")) {
            if (entry.path().parent_path().filename() == "levelA" && entry.path().filename() == name)
                return entry.path();
        }
        return std::filesystem::path();
    };
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the next reading. Opening it this way replaces the old contents.
    const auto write = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    testkit::BankSpec other;
    other.objects = {box("OTHER")};
    other.trees = {{.name = "TREE", .nodes = {tree_node("X")}}};
    const testkit::BankFiles written = testkit::write_bank(other);
    // Only the objects change here. The skeleton read afterwards is still prop0 from the old
    // ANIM.PS2, which shows that the two files are read side by side.
    write(file("objects.ngc"), written.objects);
    const auto objects = read("ITEMS/levelA", &shelf);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->parsed->model.objects.size(), 1u);
    EXPECT_EQ(objects->parsed->model.objects[0].name, "OTHER");
    EXPECT_EQ(objects->parsed->skeletons[0]->name, "prop0");
    // The anim file exists in the written bank because the spec has a tree; the pointer is
    // dereferenced on that ground.
    write(file("ANIM.PS2"), *written.anim);
    const auto anim = read("ITEMS/levelA", &shelf);
    ASSERT_TRUE(anim);
    EXPECT_NE(anim->parsed, objects->parsed);
    ASSERT_EQ(anim->parsed->skeletons.size(), 1u);
    EXPECT_EQ(anim->parsed->skeletons[0]->name, "TREE");
    // The new bank was written without texture modifiers, so the old flicker must not survive from
    // the earlier parse.
    EXPECT_TRUE(anim->parsed->tex_mods.empty());
}

TEST(PopulationSources, HiddenNodesKeepTheirEntityButDrawNothing) {
    Banks b;
    const BuiltModel lockbox = b.build("LOCKBOX");
    ASSERT_EQ(lockbox.parts.size(), 1u);  // SHADOW is hidden, NULL1 holds the contents
    EXPECT_EQ(lockbox.parts[0].node, 0u);
    EXPECT_EQ(lockbox.source, kRealmBank);

    const Entity root =
        population::spawn_built(lockbox, Transform{}, 7, population::PopulationView::Models, b.w.commands());
    // Spawning goes through the command queue, so the entity's components can be read only after
    // the commands are applied.
    b.w.apply_commands();
    const auto* rig = b.w.get<population::ItemRig>(root);
    ASSERT_TRUE(rig);
    ASSERT_EQ(rig->nodes.size(), 3u);
    EXPECT_EQ(population::contents_bone(*rig), rig->nodes[2]);
    EXPECT_EQ(b.w.get<population::PlacementIndex>(root)->index, 7u);
    // SHADOW and NULL1 hang under BODY. Hidden nodes keep their entity so that the rig's node list
    // still lines up with the skeleton's indices.
    EXPECT_EQ(b.children(rig->nodes[0]).size(), 3u);  // BODY's mesh, SHADOW and NULL1
    EXPECT_TRUE(b.children(rig->nodes[1]).empty());
    EXPECT_EQ(b.w.get<Transform>(rig->nodes[2])->translation, glm::vec3(0.0f, 0.5f, 0.0f));

    // A still copy has the same tree without the rig or the placement.
    population::ContentModels content{{}, population::PopulationView::Models};
    content.models.emplace("LOCKBOX", lockbox);
    const auto still = content.spawn_still("LOCKBOX", Transform{}, b.w.commands());
    b.w.apply_commands();
    ASSERT_TRUE(still);
    EXPECT_FALSE(b.w.get<population::ItemRig>(*still));
    EXPECT_FALSE(b.w.get<population::PlacementIndex>(*still));
    // The one child is the BODY node; the others hang below it.
    EXPECT_EQ(b.children(*still).size(), 1u);
    // A name that has no built model spawns nothing and reports so.
    EXPECT_FALSE(content.spawn("NOPE", Transform{}, 0, b.w.commands()));
}

TEST(PopulationSources, FlipBookFramesAndActionModifiers) {
    Banks b;
    const BuiltModel flame = b.build("FLAME");
    ASSERT_EQ(flame.flipbooks.size(), 1u);
    EXPECT_EQ(flame.flipbooks[0].node, 1u);
    const auto& frames = *flame.flipbooks[0].frames;
    ASSERT_EQ(frames.size(), 3u);     // one list per action
    EXPECT_EQ(frames[0].size(), 3u);  // five asked, two past the end
    EXPECT_EQ(frames[1].size(), 1u);  // a count of 0 is one frame
    EXPECT_EQ(frames[2].size(), 0u);  // no such object
    // The flip-book's first frame is also the node's static part.
    ASSERT_EQ(flame.parts.size(), 1u);
    EXPECT_EQ(flame.parts[0].node, 1u);
    // One static part, three frames for the first action and one for the second; the third action
    // adds none.
    EXPECT_EQ(flame.meshes().size(), 1u + 3u + 1u);

    ASSERT_TRUE(flame.tex_mods);
    ASSERT_EQ(flame.tex_mods->actions.size(), 3u);
    ASSERT_EQ(flame.tex_mods->actions[0].size(), 1u);
    EXPECT_EQ(flame.tex_mods->actions[0][0].first.name, "flicker");
    EXPECT_EQ(flame.tex_mods->actions[0][0].second.size(), 2u);  // the two fire textures
    // The modifier drives texture 1, so that is the one texture whose users have to be recorded.
    EXPECT_EQ(flame.tex_mods->bindings(), std::vector<std::uint16_t>{1});

    const Entity root =
        population::spawn_built(flame, Transform{}, 0, population::PopulationView::Models, b.w.commands());
    b.w.apply_commands();
    const auto& rig = *b.w.get<population::ItemRig>(root);
    ASSERT_EQ(rig.flipbooks.size(), 1u);
    // The static part hangs under the holder, and its texture is the animated one.
    const auto held = b.children(rig.flipbooks[0].holder);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(rig.bindings.size(), 1u);
    // The binding points at the mesh under the holder, so a change of the animated texture reaches
    // the part that is drawn.
    EXPECT_EQ(rig.bindings[0].mesh, held[0]);
    EXPECT_EQ(rig.bindings[0].texture, 1u);
    // A model without a skeleton has none of this.
    const BuiltModel crate = b.build("CRATE");
    EXPECT_FALSE(crate.skeleton);
    EXPECT_FALSE(crate.tex_mods);
    // An unknown name gives an empty model without a source, not a failure.
    EXPECT_TRUE(b.build("NOPE").parts.empty());
    EXPECT_FALSE(b.build("NOPE").source);
}

TEST(PopulationGenerators, LooksByRealmAndFamily) {
    // The enemy list can redirect a generator. With the first list a rat generator takes the
    // spider look, GEN_SPI2; with the empty list it gets none; and a null list leaves the family
    // as the type names it.
    const formats::LevelEnemies rats_for_spiders{{{9, 1}}};
    const formats::LevelEnemies no_rats{};
    struct Case {
        std::int32_t class_code;
        const char* type;
        std::int16_t level;
        std::uint32_t realm;
        const formats::LevelEnemies* enemies;
        const char* name;  // "": no look
    };
    // A look is the family name in capitals plus the level, where 0 and -4 both become 1. Realms 5
    // and 6 use GEN_SPECIAL2 and GEN_SPECIAL3 whatever the type or level. An unknown family in
    // another realm has no look, and neither has a type of class 4.
    for (const Case& c :
         {Case{3, "sco", 3, 1, nullptr, "GEN_SCO3"}, Case{3, "SCO", 0, 1, nullptr, "GEN_SCO1"},
          Case{3, "sco", -4, 13, nullptr, "GEN_SCO1"}, Case{3, "gar", 2, 2, nullptr, "GEN_GAR2"},
          Case{3, "chimera", 1, 0, nullptr, "GEN_CHIM1"}, Case{3, "vakrun2", 1, 0, nullptr, "GEN_VAKRUN1"},
          Case{3, "sco", 3, 5, nullptr, "GEN_SPECIAL2"}, Case{3, "nobody", 3, 6, nullptr, "GEN_SPECIAL3"},
          Case{3, "nobody", 3, 4, nullptr, ""}, Case{4, "sco", 3, 1, nullptr, ""},
          Case{3, "rat", 2, 1, nullptr, "GEN_RAT2"}, Case{3, "rat", 2, 1, &rats_for_spiders, "GEN_SPI2"},
          Case{3, "rat", 2, 1, &no_rats, ""}}) {
        formats::ItemType t;
        t.item_class = formats::ItemClass::from_raw(c.class_code);
        t.name = c.type;
        formats::Placement p;
        // The level is stored as a signed 16-bit number, low byte first: -4 is 0xFFFC, so the
        // bytes are FC and FF.
        p.param_bytes[0] = std::uint8_t(c.level);
        p.param_bytes[1] = std::uint8_t(std::uint16_t(c.level) >> 8);
        const auto look = population::GeneratorLook::of(t, p, c.realm, c.enemies);
        // A missing look is compared as an empty string, which is how the table marks it.
        EXPECT_EQ(look ? look->name() : std::string(), c.name) << c.type << " realm " << c.realm;
        if (look && std::string_view(c.name).starts_with("GEN_SCO")) {
            EXPECT_EQ(look->folder(), "SCO");
        }
        // The special looks belong to no monster family, so they name no folder to load.
        if (look && std::string_view(c.name).starts_with("GEN_SPECIAL")) {
            EXPECT_FALSE(look->folder());
        }
    }
    population::GeneratorLooks looks;
    EXPECT_FALSE(looks.broken());
    looks.looks = {{}, {{Handle<Mesh>{}, Handle<level_material::LevelMaterial>{}}}};
    EXPECT_FALSE(looks.broken());  // an empty wrecked look
}

TEST(PopulationLevel, BanksStartEntriesAndModelNames) {
    using Paths = std::array<std::string, 3>;
    // The realm bank follows the letter after "level". Names without one, such as "town" or a bare
    // "level", fall back to levelA, while the third path keeps the full name.
    EXPECT_EQ(population::bank_paths("levelB3"), (Paths{"ITEMS/levelB", "POWERUPS", "ITEMS/levelB3"}));
    EXPECT_EQ(population::bank_paths("town"), (Paths{"ITEMS/levelA", "POWERUPS", "ITEMS/town"}));
    EXPECT_EQ(population::bank_paths("level"), (Paths{"ITEMS/levelA", "POWERUPS", "ITEMS/level"}));

    // Back to the hub (realm 13) from realm r.
    struct Entry {
        std::optional<std::uint32_t> last;
        const char* level;
        std::uint16_t entry;
    };
    // The entry depends on the realm just left, and only on levelL1: coming from realm 7 gives 1
    // there but 0 on levelA1. Realm 12 maps to 0, the same entry used for realm 0, for 13 and when
    // there is no last realm.
    for (const Entry& e :
         {Entry{1, "levelL1", 3}, Entry{2, "levelL1", 2}, Entry{3, "levelL1", 6}, Entry{4, "levelL1", 5},
          Entry{5, "levelL1", 9}, Entry{6, "levelL1", 10}, Entry{7, "levelL1", 1}, Entry{8, "levelL1", 11},
          Entry{9, "levelL1", 7}, Entry{10, "levelL1", 8}, Entry{11, "levelL1", 4}, Entry{12, "levelL1", 0},
          Entry{0, "levelL1", 0}, Entry{13, "levelL1", 0}, Entry{{}, "levelL1", 0}, Entry{7, "levelA1", 0},
          Entry{7, "hub", 0}}) {
        EXPECT_EQ(population::start_entry(e.level, e.last), e.entry) << e.level << " from " << e.last.value_or(99);
    }

    struct Name {
        std::int32_t class_code, subtype;
        std::int16_t override_subtype, stage;
        const char* own;
        const char* model;  // "": none
    };
    // For class 10 with subtype 41 the model is the type's name plus the stage, so -1 gives
    // ROCK-1, and the placement's own name is ignored. An override of 41 replaces the type's
    // subtype 0, while an override of 0 leaves it. Subtype 40 takes the plain type name, class 1
    // uses the placement's name, and class 3 has no model.
    for (const Name& n :
         {Name{10, 0, 41, 2, "", "ROCK2"}, Name{10, 41, 0, -1, "", "ROCK-1"}, Name{10, 40, 0, 2, "", "ROCK"},
          Name{10, 41, 0, 3, "OWN", "ROCK3"}, Name{1, 41, 41, 2, "OWN", "OWN"}, Name{3, 0, 0, 0, "OWN", ""}}) {
        formats::ItemType t;
        t.item_class = formats::ItemClass::from_raw(n.class_code);
        t.subtype = n.subtype;
        t.name = "ROCK";
        formats::Placement p;
        p.name = n.own;
        // The override subtype goes into byte 0 and the stage into bytes 2 and 3, low byte first,
        // so a stage of -1 is stored as FF FF.
        p.param_bytes[0] = std::uint8_t(n.override_subtype);
        p.param_bytes[2] = std::uint8_t(n.stage);
        p.param_bytes[3] = std::uint8_t(std::uint16_t(n.stage) >> 8);
        const auto name = population::model_name(p, t, std::nullopt);
        EXPECT_EQ(name.value_or(""), n.model) << n.model;
    }
}
