// The standing wizard of the tower and his speeches.
#include <algorithm>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "formats/bytes.hpp"
#include "formats/world/population.hpp"
#include "game/character/character.hpp"
#include "game/exits/exits.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/quest/quest.hpp"
#include "game/tower/tower.hpp"
#include "game/tower_scenes/tower_scenes.hpp"
#include "game/world/world.hpp"

namespace wux::tower {

namespace {

// The realm part of the pair quest::level_of gives for a level name; is_tower compares against it.
constexpr std::uint8_t kTowerRealm = 13;
constexpr std::size_t kRealmsLookedAt = 13;  // realms 0 to 12; the tower's own is not
constexpr float kWelcomeCutFields = 300.0f;
constexpr std::string_view kFromF2 = "levelf2";

// A name that quest::level_of can't place gives no value and counts as not the tower.
bool is_tower(std::string_view level) {
    const auto at = quest::level_of(level);
    return at && at->first == kTowerRealm;
}

}  // namespace

// Gives the first Code8 locator with this tag, or null when there is none. The pointer looks into
// the given vector, so it holds as long as the vector is neither changed nor destroyed.
const formats::Locator* lookout(const std::vector<formats::Locator>& locators, std::uint8_t number) {
    for (const formats::Locator& l : locators)
        if (l.kind == formats::LocatorKind::Code8 && l.tag == number) return &l;
    return nullptr;
}

// Moves the wizard on to his next idle clip once the current one has ended. The end is read from
// the animator's clock: time lower than at the last call means the clip has wrapped, and a clip
// that doesn't loop ends at clip_end. A clip number past the list, or an empty list, counts as
// ended too.
void idle_step(TowerWizard& wizard, character::Animator& animator) {
    const float prev = wizard.last_time;
    wizard.last_time = animator.time;
    const std::size_t clips = animator.clips ? animator.clips->actions.size() : 0;
    bool ended = animator.clip >= clips;
    if (!ended) {
        const formats::Action& a = animator.clips->actions[animator.clip];
        ended = prev > animator.time || (!a.loops() && animator.time >= character::clip_end(a));
    }
    if (!ended) return;
    // With no clips the count becomes 1, which leaves clip 0 as the one choice.
    const std::size_t n = clips == 0 ? 1 : std::min(clips, kIdleClips);
    const std::size_t clip = wizard.next < n ? wizard.next : 0;
    animator.play(clip);
    // This may equal n, and the range check above then turns it into 0. With n at 3 the order is
    // 0, 1, 2, 0.
    wizard.next = clip + 1;
    // The old clip's end time would otherwise be compared with the new clip's small one, look like
    // a wrap and cut the new clip off at the next call.
    wizard.last_time = 0.0f;
}

// Does nothing outside the tower. A missing lookout or a model that doesn't load gives a warning
// and a tower without the standing wizard; nothing is spawned before both are at hand.
void place_wizard(engine::World& world) {
    const auto& population = world.resource<population::LevelPopulation>();
    if (!is_tower(population.name)) return;
    const formats::Locator* at = lookout(population.population.locators, kWizardLookout);
    if (!at) {
        engine::log::warn("tower", "{}: no lookout {} for the wizard", population.name, kWizardLookout);
        return;
    }
    const auto* loaded = world.get_resource<level::LoadedGame>();
    auto data = loaded ? projectiles::load_atree(loaded->install, kBank, kStandingWizard) : std::nullopt;
    if (!data) {
        engine::log::warn("tower", "{}/{} didn't load", kBank, kStandingWizard);
        return;
    }
    auto model = std::make_shared<const character::CharacterModel>(
        character::CharacterModel::build(*data, world.resource_mut<engine::Assets<engine::Mesh>>(),
                                         world.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
                                         world.resource_mut<engine::Assets<engine::Image>>()));
    auto& commands = world.commands();
    const engine::Entity root = character::CharacterModel::spawn(model, population::lookout_transform(*at), commands);
    // idle_wizard and speeches find him by this component together with his Animator.
    commands.insert(root, TowerWizard{});
    commands.insert(root, world::LevelEntity{});
    engine::log::info("tower", "the wizard stands at [{}, {}, {}]", at->position.x, at->position.y, at->position.z);
}

void idle_wizard(engine::World& world) {
    world.query<engine::Mut<TowerWizard>, engine::Mut<character::Animator>>().each(
        [](engine::Entity, engine::Mut<TowerWizard> wizard, engine::Mut<character::Animator> animator) {
            idle_step(wizard.write(), animator.write());
        });
}

// Decides on entry which speeches are due and puts them in the queue; speeches() shows them later,
// when the box and the camera are free. The welcome goes in ahead of the levelf2 speech if both
// are due.
void arm_speeches(engine::World& world) {
    const auto* trail = world.get_resource<exits::LevelTrail>();
    const std::optional<std::string> came_from = trail ? trail->level : std::nullopt;
    if (!is_tower(world.resource<population::LevelPopulation>().name)) return;
    auto& speeches = world.resource_mut<TowerSpeeches>();
    const auto* party = world.get_resource<party::Party>();
    // The tower built behind the title or the select screen, with nobody in
    // it yet, is no visit of the game's party: the welcome waits for the
    // build the party walks into.
    if (!party || party->members().empty()) return;
    // Read before the count goes up, so the welcome is considered on the first counted visit and
    // on no later one.
    const bool first = speeches.visits == 0;
    ++speeches.visits;
    if (first) {
        bool any = false, finished = false;
        for (const auto& slot : party->slots) {
            if (!slot) continue;
            any = true;
            const auto& f = slot->record.quest.finished;
            // The range needs at least kRealmsLookedAt entries in the record. One nonzero entry of
            // one hero is enough to drop the welcome for the whole party.
            finished = finished || std::any_of(f.begin(), f.begin() + kRealmsLookedAt, [](auto v) { return v != 0; });
        }
        if (any && !finished) speeches.queue.emplace_back(kWelcome);
    }
    // Letter case doesn't matter, but the whole name must match: "LEVELF2" counts, "levelf21"
    // doesn't.
    if (came_from && came_from->size() == kFromF2.size() && ascii_iequal(*came_from, kFromF2))
        speeches.queue.emplace_back(kAfterF2);
}

// Works in two stages across calls. The lower half hands the queue to the message box and notes in
// after_welcome that the welcome was in it; the upper half waits for the box to be closed, then
// plays the gesture and starts the camera cut. A box that is missing counts as closed.
void speeches(engine::World& world) {
    auto& speeches = world.resource_mut<TowerSpeeches>();
    const auto* box = world.get_resource<message_box::MessageBox>();
    const bool box_shows = box && box->is_open();
    if (speeches.after_welcome && !box_shows) {
        speeches.after_welcome = false;
        world.query<engine::Mut<TowerWizard>, engine::Mut<character::Animator>>().each(
            [](engine::Entity, engine::Mut<TowerWizard> wizard, engine::Mut<character::Animator> animator) {
                animator.write().play(kGestureClip);
                // Starts the idle round again at clip 0. The zero time also keeps idle_step from
                // taking the gesture's first moments for a wrap.
                wizard.write() = TowerWizard{0, 0.0f};
            });
        if (const auto* population = world.get_resource<population::LevelPopulation>()) {
            if (const auto at = tower_scenes::camera_point(population->population.locators, kWelcomeCamera)) {
                engine::write_if_registered(world,
                                            play_camera::StartCut{*at, kWelcomeCutFields, 0.0f, 0.0f, std::nullopt});
            } else {
                engine::log::warn("tower", "the tower has no camera point {:#x}", kWelcomeCamera);
            }
        }
    }
    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    // The queue is kept as it is while a box is open, a cut runs or the camera is opening, and is
    // tried again on the next call.
    if (speeches.queue.empty() || box_shows || !camera || camera->cut || camera->opening) return;
    for (std::string& key : std::exchange(speeches.queue, {})) {
        // Must come before the move below, which leaves the key's text unspecified.
        if (key == kWelcome) speeches.after_welcome = true;
        engine::write_if_registered(world, message_box::ShowMessage{std::move(key), std::nullopt, std::nullopt, true});
    }
}

void add_wizard(engine::App& app) {
    using namespace engine;
    const auto built = resource_changed<population::LevelPopulation>();
    app.add_systems(Update, system<&place_wizard>().run_if(built));
    app.add_systems(
        Update,
        system<&arm_speeches>().run_if(built).after(label_of<quest::SeedTests>()).after(label_of<&follow_levels>()));
    // speeches is registered twice: here for play without lockstep, and below in the fixed update
    // after PlayerTick for play with it. The two run conditions decide which one acts.
    app.add_systems(Update, system<&speeches>().writes<message_box::ShowMessage, play_camera::StartCut>().run_if(
                                online::lockstep_off()));
    app.add_systems(Update, system<&idle_wizard>());
    app.add_systems(FixedUpdate, system("tower::speeches_online", speeches)
                                     .writes<message_box::ShowMessage, play_camera::StartCut>()
                                     .run_if(online::lockstep_on())
                                     .after(player::PlayerTick));
    // A TowerSpeeches that is already there keeps its visit count and queue.
    if (!app.world().get_resource<TowerSpeeches>()) app.insert_resource(TowerSpeeches{});
}

}  // namespace wux::tower
