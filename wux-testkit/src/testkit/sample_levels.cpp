// The sample copy's levels.
#include "testkit/boss_arena.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/mechanism_room.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/sample_quest.hpp"
#include "testkit/sample_tower.hpp"

namespace wux::testkit {

namespace {

// levelA1's exit, straight ahead of the start: back to the tower. It opens
// through two clips while the party stands in it, so its area runs from the
// frame deep into the room: a hero who runs through the frame is still in it
// when the second clip ends, well before the far wall.
void populate_first_room(PopulationSpec& population, float) {
    ItemTypeSpec exit;
    exit.class_code = 9;
    exit.name = "EXIT";
    exit.flag_bytes = {3, 0, 0, 0};  // a box 4 wide, from 1 before the frame to 15 behind it
    exit.floats = {8.3f, 1.5f, 2.0f, 8.0f};
    exit.vector = {0.0f, 0.0f, 7.0f};
    population.types.push_back(exit);
    PlacementSpec p;
    p.item_type = std::uint16_t(population.types.size() - 1);
    p.position = kFirstRoomExit;
    population.placements.push_back(p);
}

}  // namespace

void add_sample_levels(GameCopy& copy) {
    add_level_files(
        copy, "levelL1",
        room_level({.half = 16.0f,
                    .colour = 0xD1A8,
                    .texture_size = 32,
                    .props = 4,
                    .prop_flags = 0,
                    .scenery = true,
                    .populate = populate_tower,
                    .blocks = tower_trophy_places(
                        16.0f)}));  // a warm brown, populated: the tower with its wizard and trophies' places
    add_level_files(copy, "levelA1",
                    room_level({.half = 24.0f,
                                .colour = 0xA196,
                                .texture_size = 32,
                                .props = 6,
                                .items = 5,
                                .prop_flags = 0,
                                .scenery = true,
                                .wall_damage = 2,
                                .populate = populate_first_room}));  // a cool blue, its far wall hurts
    add_exit_bank(copy, "levelA1");
    add_level_files(copy, "levelA2",
                    room_level({.half = 20.0f,
                                .colour = 0x8E63,
                                .texture_size = 32,
                                .textures = 3,
                                .props = 3,
                                .copies = 2,
                                .prop_flags = 0,
                                .scenery = true}));  // a moss green
    add_level_files(copy, "levelB1",
                    room_level({.half = 32.0f,
                                .colour = 0xD108,
                                .texture_size = 32,
                                .props = 5,
                                .detail = 2,
                                .prop_flags = 0,
                                .anim = false,
                                .scenery = true}));  // a dusky red

    // A level whose objects file stops inside its header: the start-up check
    // names it in a warning and the game starts without it.
    LevelFileSet broken = room_level({});
    broken.objects.resize(0x60);
    add_level_files(copy, kSampleBrokenLevel, broken);

    add_mechanism_room(copy);
    add_secret_realm(copy);

    add_sample_world_data(copy);
    add_boss_arena(copy);
}

}  // namespace wux::testkit
