// The population spawn: the sample room's models, markers, looks and
// summary, the player-count codes and heights, the views; the content-model
// choice; and the level build that calls the spawn.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "game/level/level.hpp"
#include "game/online/online.hpp"
#include "game/population/population.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::engine;
using population::PopulationPart;
using population::PopulationView;

namespace {

using Populate = std::function<void(testkit::PopulationSpec&, float)>;

// levelL1 with the sample banks, its room populated by `populate`.
struct Room {
    // Members are destroyed in reverse order, so the directory, declared first, goes last, after
    // the install and level read from the files in it.
    testkit::TempDir dir;
    std::optional<install::GameInstall> install;
    std::optional<level::LevelData> level;
    World w;
    population::Spawned spawned;

    // Takes the full path from files to level: the copy is built in memory, written under dir,
    // located as an install, and levelL1 is loaded from that. The ASSERT macros return from the
    // calling function and cannot be used in a constructor, so a failed locate or load surfaces
    // through value() instead.
    explicit Room(const Populate& populate) {
        testkit::GameCopy copy;
        testkit::add_population_banks(copy);
        testkit::add_level_files(copy, "levelL1", testkit::room_level({.props = 2, .items = 0, .populate = populate}));
        testkit::write_extracted(dir.path() / "game", copy);
        auto located = install::GameInstall::locate(dir.path() / "game");
        install.emplace(std::move(located.value()));
        auto loaded = level::load_level(*install, "levelL1");
        level.emplace(std::move(loaded.value()));
        // spawn() borrows all four stores from the world as mutable references, so each must be
        // inserted before the first spawn.
        w.insert_resource(Assets<Mesh>{});
        w.insert_resource(Assets<Image>{});
        w.insert_resource(Assets<level_material::LevelMaterial>{});
        w.insert_resource(Assets<StandardMaterial>{});
    }
    // Runs the population spawn alone, without an App or plugins. With the default arguments no
    // shelf is shared and no floors are handed in, so the spawn reads the banks and finds the
    // floors itself.
    void spawn(std::uint8_t heroes, PopulationView view = PopulationView::All, population::SourceShelf* shelf = nullptr,
               const population::Floors* floors = nullptr) {
        population::Stores stores{w.resource_mut<Assets<Mesh>>(),
                                  w.resource_mut<Assets<level_material::LevelMaterial>>(),
                                  w.resource_mut<Assets<StandardMaterial>>(), w.resource_mut<Assets<Image>>()};
        spawned = population::spawn(*level, std::nullopt, *install, view, w.commands(), stores, nullptr, heroes, shelf,
                                    floors);
        // The spawn only queues its entities on the world's commands. Until they are applied the
        // queries below would find nothing.
        w.apply_commands();
    }
    template <class T>
    std::vector<Entity> with() {
        // The entities come in query order. The sample room's test takes the last marker as the
        // start's, and the layout comparison goes through two rooms side by side, so both depend
        // on that order.
        return w.query<const T>().entities();
    }
    // PopulationPart sits on model roots and markers alike, so its value has to be read to tell
    // them apart.
    std::vector<Entity> markers() {
        std::vector<Entity> out;
        for (Entity e : with<PopulationPart>()) {
            if (*w.get<PopulationPart>(e) == PopulationPart::Marker) out.push_back(e);
        }
        return out;
    }
    // The root of the model of placement i, if it has one.
    std::optional<Entity> model_of(std::size_t i) {
        // A linear search, enough for a dozen placements. A placement that was left out or has no
        // model yields nullopt, so callers may dereference the result only for placements known to
        // have a model.
        for (Entity e : with<population::PlacementIndex>()) {
            if (w.get<population::PlacementIndex>(e)->index == i) return e;
        }
        return std::nullopt;
    }
};

void sample_room(testkit::PopulationSpec& p, float half) { testkit::populate_room(p, half); }

}  // namespace

TEST(PopulationSpawn, TheSampleRoomStandsWithItsModelsMarkersAndLooks) {
    Room room(sample_room);
    // Capture begins after the room is built, so nothing logged while loading gets in. The pattern
    // %v keeps the bare message, without time or level, which lets the text be matched literally.
    testkit::LogCapture log("%v");
    room.spawn(1);
    log.restore();
    // Ten placements take part with a model, the marked key without one; the
    // four-player door is left out entirely.
    EXPECT_EQ(room.spawned.summary,
              "1 starts, 1 generators, 0 monsters, 3 keys, 1 gold, 1 food, 0 potions, 0 other powerups, "
              "2 containers, 1 doors, 1 exits, 0 transporters, 1 triggers, 0 hazards; 10 models");
    // The categories in the summary add up to 11 placements: 1 generator, 3 keys, 1 gold, 1 food,
    // 2 containers, 1 door, 1 exit and 1 trigger. The marked key is counted as a key but has no
    // model, which leaves 10.
    EXPECT_EQ(room.spawned.models, 10u);
    EXPECT_EQ(room.with<population::PlacementIndex>().size(), 10u);
    EXPECT_FALSE(room.model_of(10));  // the marked key
    EXPECT_FALSE(room.model_of(11));  // the door for four

    // Markers: eleven placements and the start, one shape per category met.
    const auto markers = room.markers();
    EXPECT_EQ(markers.size(), 12u);
    std::set<AssetId<Mesh>> shapes;
    // Collecting the mesh ids in a set counts distinct shapes. Of the 12 markers, three keys share
    // one shape and two containers share another, so 12 - 2 - 1 = 9. There is likewise one
    // material per category, not one per marker.
    for (Entity m : markers) shapes.insert(room.w.get<Mesh3d>(m)->mesh.id());
    EXPECT_EQ(shapes.size(), 9u);  // start, containers, door, keys, food, gold, generator, trigger, exit
    EXPECT_EQ(room.w.resource<Assets<StandardMaterial>>().len(), 9u);

    // Things stand 0.1 above the floor, turned as stored; a marker only is lifted.
    const Entity key = *room.model_of(4);
    // The height is the floor at 0 plus the 0.1 lift, compared exactly. An extra offset added to
    // models would show here.
    EXPECT_EQ(room.w.get<Transform>(key)->translation, glm::vec3(2.0f, 0.1f, -3.0f));
    EXPECT_EQ(room.w.get<Transform>(key)->rotation, population::game_rotation(0.0f, 1.0f, 0.0f));

    // The two chests are rigs sharing one build; the keys share their meshes.
    const Entity chest = *room.model_of(0);
    const auto* rig = room.w.get<population::ItemRig>(chest);
    // get returns a pointer that is null when the component is absent, so the test has to stop
    // here before the rig is read.
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->nodes.size(), 3u);
    // Equal skeletons mean both chests point at one build. Building the model again for each
    // placement would make them differ.
    EXPECT_EQ(rig->skeleton, room.w.get<population::ItemRig>(*room.model_of(1))->skeleton);
    // The meshes hang on child entities, not on the model's root, so this goes through Children to
    // the first child. It needs a root with at least one child that carries a mesh.
    auto first_mesh = [&](Entity root) { return room.w.get<Mesh3d>(room.w.get<Children>(root)->list[0])->mesh.id(); };
    EXPECT_EQ(first_mesh(*room.model_of(3)), first_mesh(key));

    // The generator (scorpions, strength 3) with its looks from strength 0 up.
    const Entity generator = *room.model_of(7);
    const auto* looks = room.w.get<population::GeneratorLooks>(generator);
    ASSERT_TRUE(looks);
    // Strength 3 gives four looks, for strengths 0, 1, 2 and 3, so the index into the list is the
    // strength itself.
    ASSERT_EQ(looks->looks.size(), 4u);
    for (const auto& look : looks->looks) EXPECT_EQ(look.size(), 1u);
    ASSERT_TRUE(looks->broken());
    // The generator starts at full strength: the mesh on its first child is the one from looks[3],
    // not a separate copy.
    EXPECT_EQ(first_mesh(generator), looks->looks[3][0].first.id());

    // What play copies in, and the portal and the gold's glint animating.
    const auto& content = room.w.resource<population::ContentModels>();
    // The set is iterated in name order, so the expected list is alphabetical and says nothing
    // about the order in which the models were built.
    std::vector<std::string> names;
    for (const auto& [name, model] : content.models) names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"CHESTGEXP0", "EXIT_OFF", "HAM", "ITEMEXP0", "KEY", "KEYRING", "SEETHRU"}));
    EXPECT_EQ(content.view, PopulationView::All);
    const auto& materials = room.w.resource<Assets<level_material::LevelMaterial>>();
    for (const population::BuiltMesh* m : content.models.at("SEETHRU").meshes()) {
        // The value is 10/1024, which a float holds exactly, so plain equality works. Every mesh
        // of the model has to carry the offset, not just the first.
        EXPECT_EQ(materials.get(m->material)->depth_offset.x, 0.009765625f);
    }
    EXPECT_EQ(room.spawned.tex_anims.size(), 2u);
    EXPECT_NE(log.text().find("blast models [\"ITEMEXP0\", \"CHESTGEXP0\"] ([\"ITEMEXP0\", \"CHESTGEXP0\"] built for "
                              "them: 20 triangles)"),
              std::string::npos)
        << log.text();

    // The start's cone points the way the start faces (+Z), tip forward.
    for (Entity m : markers) {
        // The last marker is the start's, and no other category uses its shape, so comparing mesh
        // ids leaves just that one marker in the loop.
        if (room.w.get<Mesh3d>(m)->mesh.id() != room.w.get<Mesh3d>(markers.back())->mesh.id()) continue;
        const Transform& t = *room.w.get<Transform>(m);
        // The cone's tip lies along its own +Y. Turning that axis by the marker's rotation gives
        // the direction it points in the world, with a small tolerance for rounding in the
        // quaternion.
        const glm::vec3 tip = t.rotation * glm::vec3(0, 1, 0);
        EXPECT_NEAR(tip.z, 1.0f, 1e-6f);
        EXPECT_EQ(t.translation, glm::vec3(0.0f, 1.5f, -8.0f));
    }
}

TEST(PopulationSpawn, ABuildFromKeptBanksPlacesTheSame) {
    // Every entity in spawn order: where it stands, its parent, what it
    // draws and which placement it is; then the stores' sizes.
    const auto layout = [](Room& room) {
        // One string holds the whole layout, so a single comparison covers everything and a
        // failure prints the lines that differ. fmt writes floats in their shortest round-trip
        // form, so equal text means equal values. A missing component is written as -1, which no
        // index can be.
        std::string out;
        for (Entity e : room.with<Transform>()) {
            const Transform& t = *room.w.get<Transform>(e);
            const auto* parent = room.w.get<Parent>(e);
            const auto* mesh = room.w.get<Mesh3d>(e);
            const auto* item = room.w.get<MeshMaterial<level_material::LevelMaterial>>(e);
            const auto* marker = room.w.get<MeshMaterial<StandardMaterial>>(e);
            const auto* placement = room.w.get<population::PlacementIndex>(e);
            out += fmt::format("{} ({} {} {}) ({} {} {} {}) {} {} {} {} {}\n", e.index, t.translation.x,
                               t.translation.y, t.translation.z, t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w,
                               parent ? std::int64_t(parent->entity.index) : -1,
                               mesh ? std::int64_t(mesh->mesh.id().index) : -1,
                               item ? std::int64_t(item->material.id().index) : -1,
                               marker ? std::int64_t(marker->material.id().index) : -1,
                               placement ? std::int64_t(placement->index) : -1);
        }
        out +=
            fmt::format("{} meshes, {} images, {} materials, {} texture animations",
                        room.w.resource<Assets<Mesh>>().len(), room.w.resource<Assets<Image>>().len(),
                        room.w.resource<Assets<level_material::LevelMaterial>>().len(), room.spawned.tex_anims.size());
        return out;
    };
    // The second room's banks read as the first's: its build takes their parse from the shelf.
    population::SourceShelf shelf;
    // Each room has its own files, world and asset stores, so the shelf is the one thing the two
    // spawns share. Entity and asset indices then match only if both builds create things in the
    // same order.
    Room first(sample_room), second(sample_room);
    // The order matters: the first spawn fills the shelf and the second finds the parse there.
    first.spawn(1, PopulationView::All, &shelf);
    second.spawn(1, PopulationView::All, &shelf);
    EXPECT_EQ(second.spawned.summary, first.spawned.summary);
    EXPECT_EQ(layout(second), layout(first));
}

TEST(PopulationSpawn, PlayerCountsHeightsAndMissingModels) {
    Room room([](testkit::PopulationSpec& p, float) {
        testkit::ItemTypeSpec key{.class_code = 1, .subtype = 2, .name = "KEY"};
        testkit::ItemTypeSpec high = key;
        high.flag_bytes[2] = 1;  // kept at its stored height
        testkit::ItemTypeSpec lost{.class_code = 7, .subtype = 0, .name = "NOWHERE"};
        p.types = {key, high, lost};
        // The index in this list becomes the placement index: codes 0, 1, 2 and 3 are placements 0
        // to 3, code 12 is placement 4 and code 13 is placement 5. The stored height of 0.5
        // differs from the resting height of 0.1, so the two cannot be confused below.
        for (std::uint8_t code : {0, 1, 2, 3, 12, 13}) {
            testkit::PlacementSpec s{.item_type = 0, .players = code, .position = {float(code), 0.5f, 0.0f}};
            p.placements.push_back(s);
        }
        p.placements.push_back({.item_type = 0, .position = {100.0f, 7.0f, 0.0f}});  // over no floor
        p.placements.push_back({.item_type = 1, .position = {2.0f, 0.5f, 4.0f}});
        p.placements.push_back({.item_type = 2, .position = {4.0f, 0.5f, 4.0f}});
    });
    // The level is global to the process, so the old one is remembered and put back for the tests
    // that follow. It is set to debug so that messages of that level reach the capture too.
    spdlog::level::level_enum was = spdlog::get_level();
    testkit::LogCapture log("%v");
    spdlog::set_level(spdlog::level::debug);
    room.spawn(2, PopulationView::Models);
    spdlog::set_level(was);
    log.restore();
    // With two heroes the codes 0, 1, 2 and 12 take part, 3 and 13 do not.
    EXPECT_EQ(room.spawned.summary,
              "1 starts, 0 generators, 0 monsters, 6 keys, 0 gold, 0 food, 0 potions, 0 other powerups, "
              "0 containers, 1 doors, 0 exits, 0 transporters, 0 triggers, 0 hazards; 6 models");
    // Placement 4 has code 12 and stands, while placement 3 has code 3 and does not: a code is not
    // simply a number to compare with the hero count.
    for (std::size_t i : {0u, 1u, 2u, 4u}) EXPECT_TRUE(room.model_of(i)) << i;
    for (std::size_t i : {3u, 5u}) EXPECT_FALSE(room.model_of(i)) << i;
    // Three cases of height: placement 0 is dropped to the floor at 0 and lifted by 0.1; placement
    // 6 has no floor beneath it and stays at its stored 7.0 with no lift; placement 7 has the flag
    // and stays at its stored 0.5.
    EXPECT_EQ(room.w.get<Transform>(*room.model_of(0))->translation.y, 0.1f);
    EXPECT_EQ(room.w.get<Transform>(*room.model_of(6))->translation.y, 7.0f);
    EXPECT_EQ(room.w.get<Transform>(*room.model_of(7))->translation.y, 0.5f);
    // The placement still counts as the one door in the summary. Only the model is missing, which
    // is why 6 keys and 1 door give 6 models.
    EXPECT_FALSE(room.model_of(8));
    EXPECT_NE(log.text().find("placement 8: no model \"NOWHERE\" (Door NOWHERE)\n"), std::string::npos) << log.text();

    // Models shown, markers hidden; the view's key retags them all.
    for (Entity m : room.markers()) EXPECT_EQ(*room.w.get<Visibility>(m), Visibility::Hidden);
    EXPECT_EQ(*room.w.get<Visibility>(*room.model_of(0)), Visibility::Inherited);
}

// Floors found ahead for the same party are the ones stood on; found for
// another party they are cast again.
TEST(PopulationSpawn, FloorsFoundAheadForTheSamePartyAreStoodOn) {
    const Populate populate = [](testkit::PopulationSpec& p, float) {
        testkit::ItemTypeSpec key{.class_code = 1, .subtype = 2, .name = "KEY"};
        testkit::ItemTypeSpec high = key;
        high.flag_bytes[2] = 1;  // kept at its stored height
        p.types = {key, high};
        p.placements.push_back({.item_type = 0, .position = {1.0f, 0.5f, 0.0f}});
        p.placements.push_back({.item_type = 0, .players = 13, .position = {2.0f, 0.5f, 0.0f}});  // four heroes only
        p.placements.push_back({.item_type = 0, .position = {100.0f, 7.0f, 0.0f}});               // over no floor
        p.placements.push_back({.item_type = 1, .position = {3.0f, 0.5f, 0.0f}});
    };
    const auto heights = [](Room& room) {
        std::vector<float> out;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto model = room.model_of(i);
            // -1 stands for a placement without a model. No placement here stands below the floor
            // at 0, so it cannot be mistaken for a height.
            out.push_back(model ? room.w.get<Transform>(*model)->translation.y : -1.0f);
        }
        return out;
    };
    Room cast(populate);
    cast.spawn(2);
    EXPECT_EQ(heights(cast), (std::vector<float>{0.1f, -1.0f, 7.0f, 0.5f}));
    const population::Floors found = population::floors_under(*cast.level, 2);
    EXPECT_EQ(found.heroes, 2);
    // One entry per placement, so indices line up with the level's. Only placement 0 has a floor
    // height: 1 is not there for two heroes, 2 has no floor beneath it, and 3 keeps its stored
    // height and needs none.
    EXPECT_EQ(found.heights, (std::vector<std::optional<float>>{0.0f, std::nullopt, std::nullopt, std::nullopt}));

    // No floor in the room is at 50, so a model at 50.1 can only have got its height from this
    // list.
    const population::Floors made_up{2, {50.0f, 50.0f, 50.0f, 50.0f}};
    const population::Floors for_one{1, {50.0f, 50.0f, 50.0f, 50.0f}};
    const struct {
        const char* what;
        const population::Floors* floors;
        std::vector<float> heights;
    } cases[] = {
        {"found ahead", &found, {0.1f, -1.0f, 7.0f, 0.5f}},
        {"made up for the same party", &made_up, {50.1f, -1.0f, 50.1f, 0.5f}},
        {"made up for another party", &for_one, {0.1f, -1.0f, 7.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        // A new room for each case, since model_of returns the first match and would find the
        // models of an earlier spawn in the same world.
        Room room(populate);
        room.spawn(2, PopulationView::All, nullptr, c.floors);
        EXPECT_EQ(heights(room), c.heights) << c.what;
    }
}

TEST(PopulationSpawn, ContentModelsFollowWhatTheLevelHolds) {
    // Each case: item types, placements, locators; the names asked for (in
    // order) and the names kept. Models are found for every name but "GONE".
    struct Case {
        const char* what;
        testkit::PopulationSpec population;
        std::vector<std::string> built;
        std::vector<std::string> kept;
    };
    using T = testkit::ItemTypeSpec;
    using P = testkit::PlacementSpec;
    // A chest names its contents by their index in the population's type list: the value at offset
    // 0 is that index and the one at offset 4 the count. So chest_of(1, 2) holds two of the second
    // type.
    auto chest_of = [](std::uint16_t held, std::int16_t count) {
        P p{.item_type = 0};
        p.i16(0, std::int16_t(held)).i16(4, count);
        return p;
    };
    const T chest{.class_code = 2, .subtype = 46, .name = "CHEST"};
    const T key{.class_code = 1, .subtype = 2, .name = "KEY"};
    const T food{.class_code = 1, .subtype = 3, .name = "HAM"};
    const T monster{.class_code = 4, .subtype = 0, .name = "sco"};
    std::vector<Case> cases;
    cases.push_back({"food alone: blast models only",
                     {{food}, {P{}}, {}},
                     {"BADMEAT", "GAPPLE", "ITEMEXP0"},
                     {"BADMEAT", "GAPPLE", "ITEMEXP0"}});
    // Both chests hold HAM, yet each name is asked for once. Food lying in the open does not bring
    // HAM itself, as the case above shows; food in a chest does.
    cases.push_back({"two chests of one thing",
                     {{chest, food}, {chest_of(1, 1), chest_of(1, 1)}, {}},
                     {"HAM", "BADMEAT", "GAPPLE", "ITEMEXP0", "CHESTGEXP0", "SEETHRU"},
                     {"BADMEAT", "CHESTGEXP0", "GAPPLE", "HAM", "ITEMEXP0", "SEETHRU"}});
    // A count of 2 adds KEYRING at the end of the requests. The next case has the same chest with
    // a count of 1 and goes without it.
    cases.push_back({"two keys in a chest",
                     {{chest, key}, {chest_of(1, 2)}, {}},
                     {"KEY", "CHESTGEXP0", "SEETHRU", "KEYRING"},
                     {"CHESTGEXP0", "KEY", "KEYRING", "SEETHRU"}});
    cases.push_back({"one key in a chest",
                     {{chest, key}, {chest_of(1, 1)}, {}},
                     {"KEY", "CHESTGEXP0", "SEETHRU"},
                     {"CHESTGEXP0", "KEY", "SEETHRU"}});
    // Names sort by byte value, so lower-case "sco" comes after all the upper-case names in the
    // kept list.
    cases.push_back({"a monster in a chest",
                     {{chest, monster}, {chest_of(1, 1)}, {}},
                     {"sco", "CHESTGEXP0", "SEETHRU", "DEATH_ICON"},
                     {"CHESTGEXP0", "DEATH_ICON", "SEETHRU", "sco"}});
    // Index 5 with a single type refers to nothing, so the chest brings its blast model alone,
    // without contents and without SEETHRU.
    cases.push_back({"a chest index past the types", {{chest}, {chest_of(5, 1)}, {}}, {"CHESTGEXP0"}, {"CHESTGEXP0"}});
    cases.push_back(
        {"a silver chest of gold",
         {{T{.class_code = 2, .subtype = 48, .name = "SILVER"}, T{.class_code = 1, .subtype = 1, .name = "GOLD"}},
          {chest_of(1, 5)},
          {}},
         {"GOLD", "CHESTSG", "TREAS_JUNK", "CHESTSEXP0", "SEETHRU"},
         {"CHESTSEXP0", "CHESTSG", "GOLD", "SEETHRU", "TREAS_JUNK"}});
    {
        // A safe rock by its placement's subtype override, and a boss place
        // with two of the loot names among the types (the third differs in case).
        testkit::PopulationSpec p{
            {T{.class_code = 10, .subtype = 7, .name = "ROCK"}, T{.class_code = 1, .subtype = 9, .name = "BMASK_IC"},
             T{.class_code = 1, .subtype = 9, .name = "COIN_BRONZE"},
             T{.class_code = 1, .subtype = 9, .name = "coin_gold"}},
            {P{.item_type = 0}.i16(0, 41).i16(2, 1)},
            {testkit::LocatorSpec{.code = 6}}};
        // The type's name ROCK is extended with the digits 0 to 3. COIN_BRONZE is asked for before
        // BMASK_IC although the types list them the other way round, so the order does not come
        // from the type list. "coin_gold" is never asked for: the names are matched by case.
        cases.push_back({"a safe rock and a boss place",
                         p,
                         {"ROCK0", "ROCK1", "ROCK2", "ROCK3", "COIN_BRONZE", "BMASK_IC"},
                         {"BMASK_IC", "COIN_BRONZE", "ROCK0", "ROCK1", "ROCK2", "ROCK3"}});
    }
    // GONE is kept even though its model comes back empty. An entry in the set therefore shows
    // that the name was wanted, not that there is something to draw.
    cases.push_back({"a gargoyle brings every item of subtype 16",
                     {{T{.class_code = 4, .name = "GAR"}, T{.class_code = 1, .subtype = 16, .name = "GARGEM"},
                       T{.class_code = 1, .subtype = 16, .name = "GONE"}},
                      {P{.item_type = 0}},
                      {}},
                     {"GARGEM", "GONE"},
                     {"GARGEM", "GONE"}});
    cases.push_back({"an exit", {{T{.class_code = 9, .name = "EXIT"}}, {P{}}, {}}, {"EXIT_OFF"}, {"EXIT_OFF"}});

    for (Case& c : cases) {
        testkit::WorldWriter writer;
        writer.section(testkit::population_section(c.population));
        // The population is written out as a section and parsed back, so the selection works on
        // real parser output and not on a structure filled in by hand.
        const auto bytes = writer.finish().bytes;
        auto parsed = formats::Population::parse(bytes);
        ASSERT_TRUE(parsed) << c.what;
        population::ContentSet set;
        std::vector<std::string> built;
        Assets<level_material::LevelMaterial> materials;
        population::select_content(
            *parsed, set,
            [&](std::string_view name) {
                // Each request is recorded in the order it arrives, repeats included, so asking
                // twice for one name would fail the comparison.
                built.emplace_back(name);
                population::BuiltModel m;
                // GONE gets a default BuiltModel, with no source and no parts. The others get a
                // source and one part with one mesh, whose handles can stay empty because nothing
                // is drawn.
                if (name != "GONE") {
                    m.source = 0;
                    m.parts.push_back({0, {population::BuiltMesh{{}, {}, 10, 0}}, std::nullopt});
                }
                return m;
            },
            materials);
        EXPECT_EQ(built, c.built) << c.what;
        std::vector<std::string> kept;
        for (const auto& [name, model] : set) kept.push_back(name);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST(PopulationSpawn, TheLevelBuildPlacesThePopulation) {
    testkit::TempDir dir;
    testkit::GameCopy copy;
    testkit::add_population_banks(copy);
    testkit::add_level_files(copy, "levelL1", testkit::room_level({.items = 0, .populate = sample_room}));
    testkit::write_extracted(dir.path() / "game", copy);
    auto install = install::GameInstall::locate(dir.path() / "game");
    ASSERT_TRUE(install);
    auto game = level::LoadedGame::load(std::move(*install), std::string("levelL1"));
    ASSERT_TRUE(game) << game.error();
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    app.add_plugin(RenderPlugin{});
    app.add_plugin(MaterialPlugin<level_material::LevelMaterial>{});
    app.insert_resource(std::move(*game));
    app.insert_resource(Window{});
    app.insert_resource(online::Lockstep{});
    app.add_plugin(texanim::TexAnimPlugin{});
    app.add_plugin(world::WorldPlugin{});
    // The view and the shelf are put in before the first update, because that update builds the
    // level and the expectations below rely on both.
    app.insert_resource(PopulationView{PopulationView::Markers});
    app.insert_resource(population::SourceShelf{});
    app.update();
    World& w = app.world();
    const std::string summary =
        "1 starts, 1 generators, 0 monsters, 3 keys, 1 gold, 1 food, 0 potions, 0 other powerups, "
        "2 containers, 1 doors, 1 exits, 0 transporters, 1 triggers, 0 hazards; 10 models";
    // The same text as in the direct spawn above: going through the world plugin must not change
    // what is placed.
    EXPECT_EQ(w.resource<world::CurrentLevelStats>().population_summary, summary);
    EXPECT_EQ(w.query<const population::PlacementIndex>().count(), 10u);
    EXPECT_EQ(w.resource<population::LevelPopulation>().heroes, 1u);
    EXPECT_EQ(w.resource<population::ContentModels>().view, PopulationView::Markers);
    // The room's own scroll, then the portal and the gold's glint.
    EXPECT_EQ(w.resource<texanim::LevelTexAnims>().anims.size(), 3u);
    // In the markers view every model root is hidden.
    w.query<const PopulationPart, const Visibility>().each(
        [&](Entity, const PopulationPart& part, const Visibility& v) {
            // This covers markers as well as model roots: a marker must be Inherited here, so a
            // view that hid everything would fail.
            EXPECT_EQ(v, part == PopulationPart::Model ? Visibility::Hidden : Visibility::Inherited);
        });
    // A second build, from the banks' parse the first kept, replaces everything.
    MessageWriter<world::ChangeLevel>(w).write({0});
    app.update();
    EXPECT_EQ(w.resource<world::CurrentLevelStats>().population_summary, summary);
    EXPECT_EQ(w.query<const population::PlacementIndex>().count(), 10u);
    // 10 model roots and 12 markers make 22. Had the first build's entities stayed, there would be
    // 44.
    EXPECT_EQ(w.query<const PopulationPart>().count(), 10u + 12u);
}
