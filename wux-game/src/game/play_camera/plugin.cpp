// The game camera's systems: the level cameras at start-up, a game camera
// per level, its tick, and the rendered camera posed from it.
#include "engine/log.hpp"
#include "game/camera/camera.hpp"
#include "game/files/files.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/level_material/level_material.hpp"
#include "game/online/online.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::play_camera {

// Registers the camera's systems and prepares what they need for each level. At start-up the level
// camera records are read from the loaded install; with no install an empty set is stored, so a
// later lookup simply finds no entry. When the level population changes, start gathers ground,
// population, party, resume spot and the former camera into a LevelStart and replaces PlayCamera.
// The fixed tick then moves that camera, and the Update chain poses the rendered one from it.
void load_level_cameras(engine::World& world) {
    const auto* loaded = world.get_resource<level::LoadedGame>();
    world.insert_resource(loaded ? read_level_cameras(loaded->install) : LevelCameras{});
}

void start(engine::World& world) {
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto* population = world.get_resource<population::LevelPopulation>();
    // Returning here leaves the former PlayCamera and SceneLight in place.
    if (!ground || !ground->collision || !population) return;
    const auto* cameras = world.get_resource<LevelCameras>();
    const LevelCameraEntry* entry = cameras ? cameras->find(population->name) : nullptr;

    LevelStart s;
    s.population = &population->population;
    s.entry = population->start;
    const auto min = ground->collision->bounds_min(), max = ground->collision->bounds_max();
    s.collision_bounds = {{min.x, min.y, min.z}, {max.x, max.y, max.z}};
    s.cameras = entry;
    if (const auto* party = world.get_resource<party::Party>()) {
        const auto members = party->members();
        if (!members.empty()) s.head_height = members.front().second->record.head_height;
    }
    if (const auto* resume = world.get_resource<player::Resume>(); resume && resume->holds(population->name)) {
        // The first filled spot stands for the whole party, since the camera needs just one place
        // to start.
        for (const auto& spot : resume->spots) {
            if (!spot) continue;
            s.resume = Vec3{spot->position[0], spot->position[1], spot->position[2]};
            break;
        }
    }
    // The screen and follow values outlive the level change; the rest of the camera is built
    // afresh.
    if (const auto* before = world.get_resource<PlayCamera>()) {
        s.screen = before->screen;
        s.follow = before->follow;
    }

    if (entry) {
        const auto& l = entry->light;
        world.insert_resource(level_material::SceneLight::make({l[1], l[2], l[3]}, l[0], {l[4], l[5], l[6]}, l[7]));
    } else {
        // Resetting the light keeps the former level's values from lasting into a level without a
        // camera entry.
        world.insert_resource(level_material::SceneLight{});
    }
    world.insert_resource(make_camera(s));
}

void PlayCameraPlugin::build(engine::App& app) {
    using namespace engine;
    online::add_checksum(app, online::SyncPart::Camera, &sync_hash);
    app.insert_resource(camera::FreeLook{files::env_on("WUX_FREE_CAMERA")});
    app.add_message<StartCut>();
    app.add_message<Shake>();
    app.add_systems(Startup, system<&load_level_cameras>());
    app.add_systems(Startup, system<&spawn_bars>());
    app.add_systems(Startup, system<&set_fov>().after(label_of<&camera::spawn_camera>()));
    // Running after the player tick and the boss watch lets the camera frame this tick's positions
    // and boss state, not those of the tick before.
    app.add_systems(FixedUpdate, system("play_camera::tick", Tick{})
                                     .reads<Shake, StartCut>()
                                     .after(player::PlayerTick)
                                     .after(label_of<&critters::watch_boss>()));
    // The chain order matters: place must see a camera made in the same frame, and toggle syncs
    // the free camera from the pose place has just written.
    app.add_systems(
        Update, chain(system<&start>().run_if(resource_changed<population::LevelPopulation>()),
                      system("play_camera::place", Place{}).run_if(resource_exists<PlayCamera>()), system<&toggle>()));
    app.add_systems(Update, system<&show_bars>());
}

}  // namespace wux::play_camera
