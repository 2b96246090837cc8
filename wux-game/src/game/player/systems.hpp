#pragma once
// The heroes in the level: the hero body `Player`, and how the machine's
// keyboard, mouse and gamepads become every slot's `Inputs` each tick,
// including the scripted test input of WUX_BUTTONS and WUX_STICK.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/world.hpp"
#include "game/player/player.hpp"
#include "game/actions/actions.hpp"
#include "game/boss_camera/boss_camera.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/controls/controls.hpp"
#include "game/effects/effects.hpp"
#include "game/first_person/first_person.hpp"
#include "game/flash/flash.hpp"
#include "game/going_out/going_out.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "formats/tables/pdata.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/population.hpp"

namespace wux::player {

// ---- powers applied and looks

// How long the hero still has a power of that kind sharing a bit: none when
// no slot in force matches; negative when a match has no time limit.
std::optional<float> longest_power(const player_state::PlayerState& record, std::int32_t kind, std::uint32_t bits);

// Copies the powers in force onto the body: power words, size, run speed,
// turbo and the death-hand flags. `boss_level`: the level's tuning names a boss.
void apply_powers(Player& hero, const player_state::PlayerState& record, bool boss_level);

// What a hero's body shows this tick.
struct BodyLookChoice {
    std::optional<std::size_t> chrome;       // which chrome image: 0 silver, 1 gold
    std::optional<std::size_t> death_frame;  // frame of the death-light flip-book
    float fade = 0.0f;                       // see-through amount of the invisibility power
    bool clear_hit_flash = false;            // the white flash was on and is stopped: untag the body
};
// Steps the chrome flash and chooses the look. `death_frames`: frames of the
// death-light flip-book (0 without one); `chrome_images`: which chrome
// images exist.
BodyLookChoice choose_body_look(Player& hero, const player_state::PlayerState& record, std::size_t death_frames,
                                std::array<bool, 2> chrome_images);

// Every hero's body look from its record's powers, once per fixed tick after
// the power timers.
void show_body_looks(engine::World& world);

// The pose shown between ticks: the previous tick's pose blended into the
// current one by `between`, turning the short way round.
struct Pose {
    Vec3 position{};
    float facing = 0.0f;
};
Pose blended_pose(const Player& hero, float between);
// Places every hero's model by `Between`; a held hero hangs in its holder's hand.
void interpolate(engine::World& world);
// apply_powers for every hero of an occupied slot.
void apply_powers(engine::World& world);

// ---- spawning, class values and resume spots

// What a hero class gives its heroes before levels and bonuses.
struct HeroClass {
    std::optional<std::size_t> class_index;  // row of the class table
    std::optional<formats::PlayerStats> stats;
    float speed_stat = 400.0f;
    float armour = 0.0f;     // 0..5
    float speed = 8.0f;      // run speed, 5..12.5 units per second
    float strength = 11.0f;  // 5..20
    float radius = 1.5f;

    static HeroClass of(std::optional<std::size_t> class_index, std::optional<formats::PlayerStats> stats);
};

// The skeleton node of each class's left hand.
std::string_view left_hand_node(std::optional<std::size_t> class_index);

// Strength, armour and run speed from the record's level and bought bonus.
struct LevelValues {
    float strength = 0.0f;
    float armour = 0.0f;
    float speed = 0.0f;
    bool operator==(const LevelValues&) const = default;
};
LevelValues level_values(const player_state::PlayerState& record, const std::optional<formats::PlayerStats>& stats);

// The level's start for the first hero: the population's player start for
// the start entry, else the middle of the collision's bounds; its height
// from the floor under it.
Spot level_start(const formats::Population& population, std::int16_t start_entry,
                 const formats::LevelCollision& collision);
// The formation's turn: the start marker's angle plus a half turn, 0 without one.
float formation_angle(const formats::Population& population, std::int16_t start_entry);
// WUX_WARP as x, y, z and an optional facing in degrees: the numbers of the
// comma-separated parts that parse.
std::vector<float> parse_warp(std::string_view text);
// The warped start on the floor under the point, or none (with a warning)
// when no floor is there; none without three numbers.
std::optional<Spot> warped_start(std::span<const float> numbers, const formats::LevelCollision& collision, Spot start);

// The spots of the heroes to spawn, in slot order: resumed spots, else the
// first at the start and the others in formation around it on floors no more
// than 3 units above or below the first.
struct ToPlace {
    std::size_t slot = 0;
    float radius = 1.5f;
};
std::vector<std::pair<std::size_t, Spot>> place_party(std::span<const ToPlace> heroes, Spot start, float angle,
                                                      const Resume* resume, const formats::LevelCollision& collision);

// Every slot's loaded class model and class values, following the party.
struct HeroModel {
    player_state::PlayerChoice choice;  // exactly as the member had them
    HeroClass hero_class;
    character::CharacterData model;
};
struct HeroModels {
    std::array<std::optional<HeroModel>, party::kSlots> slots;
    // A choice that failed to load is not tried again (the party changes
    // every tick) until the slot's choice changes.
    std::array<std::optional<player_state::PlayerChoice>, party::kSlots> failed;
};

// Loads each occupied slot's model and class values when its class or
// variant text changed; an empty slot drops its entry.
void load_heroes(engine::World& world);

// Spawns one hero per occupied slot with a loaded model when a level's
// population is ready: at the level's start, in formation, on resume spots,
// or at WUX_WARP (once per run).
class SpawnPlayer {
public:
    void operator()(engine::World& world);

private:
    bool warp_used_ = false;
};

// Keeps every hero's strength, armour and speed in step with its record's
// level and bought bonus.
class LevelStats {
public:
    void operator()(engine::World& world);

private:
    std::array<std::optional<std::pair<std::uint32_t, player_state::StatBonus>>, party::kSlots> applied_{};
};

// ---- input gathering

// One WUX_BUTTONS entry: bits pressed on every tick, or only on the ticks
// from..to (both included).
struct ScriptEntry {
    std::uint32_t bits = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> window;
    bool operator==(const ScriptEntry&) const = default;
    bool holds(std::uint64_t tick) const { return !window || (window->first <= tick && tick <= window->second); }
};

// The scripted test input; built once from the environment.
struct Controls {
    std::vector<ScriptEntry> script;
    std::uint64_t tick = 0;  // offline ticks since the heroes were spawned for the level
    std::optional<glm::vec2> stick;

    static Controls from_env();
    // The bits the script presses on a tick.
    std::uint32_t scripted(std::uint64_t at) const;
};

// WUX_BUTTONS and WUX_STICK; unknown button names are logged and dropped.
std::vector<ScriptEntry> parse_buttons(std::string_view text);
std::optional<glm::vec2> parse_stick(std::string_view text);

// A gamepad stick with the dead zone taken out: zero up to length 0.15, then
// rising to length 1 at full deflection.
glm::vec2 dead_zone(glm::vec2 stick);

// What the devices hold for one sampling.
struct Devices {
    const controls::Keys* keys = nullptr;
    const controls::Mouse* mouse = nullptr;
    // Connected gamepads in the engine's query order.
    std::vector<std::pair<engine::Entity, const engine::Gamepad*>> pads;
    const controls::Bindings* bindings = nullptr;

    // Points into the world and at `bindings`, which must outlive it.
    static Devices of(engine::World& world, const controls::Bindings& bindings);
    static Devices of(engine::World& world, const controls::Bindings&& bindings) = delete;
};

// Reads one slot's move, look and buttons from the devices. `solo`: the
// machine has exactly one local player, who also takes the keyboard and
// every unclaimed pad.
party::SlotInput read_devices(const party::Controls& member, bool solo, const options::PlayerOptions& options,
                              const Devices& devices, glm::vec2 mouse_look, const party::Party& party);

// The mouse motion as a look stick for one tick, and the motion it used.
using first_person::mouse_look;

// Holds back the gated bits still held since the gate was armed.
std::uint32_t gate(std::uint32_t buttons, std::uint32_t& mask, bool armed);

// Offline gathering, one run per fixed tick: every slot's Inputs from the
// devices, the script for the first local slot, and the input gate.
class GatherInputs {
public:
    void run(party::Inputs& inputs, party::InputGate& gate_, Controls& controls, const party::Party& party,
             const options::GameOptions& options, const Devices& devices, glm::vec2& motion, float dt);
    void operator()(engine::World& world);

private:
    std::array<std::uint32_t, party::kSlots> masks_{};
};

// Online sampling, once per frame before the fixed loop: this machine's one
// player, read as a solo player with player 1's options, for the lockstep.
struct OnlineSample {
    glm::vec2 move{0.0f};
    glm::vec2 look{0.0f};
    std::uint32_t buttons = 0;
    bool operator==(const OnlineSample&) const = default;
};
// A command put into the lockstep: bits ORed into the next `count` samples.
using Hold = std::optional<std::pair<std::uint32_t, std::uint8_t>>;
struct OnlineSession {
    std::optional<std::size_t> local_slot;
    bool own_camera = false;          // the session's own-camera switch
    bool menu_open = false;           // a front-end menu or the online management is shown
    std::uint64_t lockstep_tick = 0;  // lockstep ticks run so far
};
class SampleOnline {
public:
    OnlineSample run(const OnlineSession& session, const party::Party& party, party::InputGate& gate_,
                     const Controls& controls, Hold& hold, const options::GameOptions& options, const Devices& devices,
                     glm::vec2 motion, float dt);

private:
    std::uint32_t mask_ = 0;
};

// Where the heroes stand when play is left for the select screen, kept for
// coming back to the same level; offline only. Keeps whether play ran in the
// last frame.
class RememberSpots {
public:
    // `screen_*`: the front end's screen now; `level`: the population's level
    // name; `heroes`: every hero's slot and pose.
    void run(Resume& resume, bool screen_select_or_loading, bool screen_playing, bool online, std::string_view level,
             std::span<const std::pair<std::size_t, Spot>> heroes);
    void operator()(engine::World& world);

private:
    bool was_playing_ = false;
};

// ---- the hero tick

// What the controls ask of the hero this tick: 0 none, 1 walk, 2 run,
// 3 defend, 4 charge, 5 strafe, 6 attack, 7 power, 8 strafe attack, 9 turbo
// attack, 10 magic.
using Intent = std::uint8_t;
constexpr bool keeps_facing(Intent i) { return i == 3 || i == 5 || i == 8; }
constexpr bool is_attack(Intent i) { return i == 6 || i == 7; }
// Where an offset angle points: 0 front, 1 back, 2 left, 3 right.
using Side = std::uint8_t;
Side side_from_offset(float offset);

// Magic asked for: 0 plain, 1 thrown, 2 shield.
using MagicIntent = std::optional<std::uint8_t>;
// Tracks the magic buttons in the hero's magic record; none while no magic
// button is down or magic is locked after use.
MagicIntent observe_magic(effects::MagicState& magic, std::uint32_t raw, actions::Action current);

// 1 while the current action lets the stick move the hero, else 0.
float stick_scale(actions::Action current);

// What the hero's special powers make of an attack request.
actions::Action special_attack(std::uint32_t special_bits, std::uint32_t weapon_bits, actions::Action request);
// The action a reaction to blows asks for, or none when the request stands
// (a light stun during a stun gives READY). `intent`: this tick's intent.
std::optional<actions::Action> reaction_action(std::uint8_t reaction, actions::Action current, Intent intent);

}  // namespace wux::player

namespace wux::combat {

// Intent and side from the tick's buttons (magic bits already dropped when
// no magic is asked for), presses, move magnitude, the move heading's offset
// from the facing and the turbo meter. A magic intent is returned as is: the
// tick turns it back into walking when the hero has no potion.
std::pair<player::Intent, player::Side> classify(std::uint32_t buttons, std::uint32_t presses, float magnitude,
                                                 float offset, float turbo);
// The move class of a stick magnitude: run, walk or none.
player::Intent move_class(float magnitude);
// Where the target lies against the hero's reach.
actions::Range range(const Found* found, float radius, bool attack);
// The action an intent asks for.
actions::Action request(player::Intent intent, player::Side side, actions::Range range, std::uint32_t combo,
                        float magnitude, bool auto_attack, actions::Action previous_request);
// The heading from a point to another.
float heading_of(std::array<float, 3> from, std::array<float, 3> to);

}  // namespace wux::combat

namespace wux::player {

// The game camera as the hero tick reads it.
struct TickCamera {
    bool in_cut = false;
    std::array<float, party::kSlots> yaw{};    // of the camera that shows each slot
    std::optional<boss_camera::BossCam> boss;  // its hold on the heroes (PlayCamera::holding)
};

// Everything one hero's tick reads besides its body, animator and inputs.
struct HeroTick {
    float dt = 1.0f / 30.0f;
    double now = 0.0;
    bool input_held = false;
    bool in_cut = false;
    std::optional<Vec3> critter_focus;
    bool far_search = false;
    std::int32_t monster_level = -1;
    const formats::LevelCollision* collision = nullptr;
    const TickCamera* camera = nullptr;
    const player_state::PlayerState* record = nullptr;
    std::size_t potions = 0;
    engine::World* world = nullptr;  // messages and the target search; none in bare tests
    engine::Entity hero = engine::Entity::PLACEHOLDER;
};

// The hero's standard collision body.
formats::PlayerCollision hero_collision();

// The clip that plays an action: the first clip of its name, with fallbacks
// for the low power swing, else clip 0.
std::size_t clip_for(const formats::Atree* tree, actions::Action a);
// The clip has ended (or wrapped round since the last tick).
bool clip_finished(const character::Animator& animator, std::pair<std::size_t, float> last_clip);

// Shows a tutorial hint to a slot's player.
void show_hint(const HeroTick& tick, std::size_t slot, std::uint8_t hint);

// One hero's tick (all of its steps); returns the buttons newly pressed.
std::uint32_t tick_hero(Player& hero, character::Animator& animator, const party::SlotInput& input,
                        const HeroTick& tick);
// The fixed-update system: every hero of a living member.
void tick(engine::World& world);

// The camera, input holds and critter focus as this tick sees them.
std::optional<TickCamera> tick_camera(const engine::World& world);
std::optional<Vec3> critter_focus(const engine::World& world);
std::int32_t monster_level(const engine::World& world);
// The nearest target in front of a point within a reach.
std::optional<combat::Found> search_within(const engine::World* world, Vec3 origin, float heading, float reach);

// ---- what happens to the hero (blows taken, contact powers, going out, grabs)

// This tick's reaction to the blows taken since the last one.
struct BlowsTaken {
    std::uint8_t reaction = 0;              // 0 none, 1..3 light, 10/11 medium, 20/21 strong, 30/31 blast, 100 stunned
    bool stunned = false;                   // the hero does not move this tick
    std::optional<float> strong_direction;  // a strong blow turns the hero to face it
};
BlowsTaken take_blows(Player& hero, character::Animator& animator, Intent intent, const HeroTick& tick);
// Contact powers on the nearest target; true when one struck. May turn the
// intent into walking.
struct Contact {
    bool struck = false;
    bool halo_drain = false;
};
Contact touch(Player& hero, const combat::Found* found, const BlowsTaken& blows, Intent& intent, const HeroTick& tick);
// The going-out sequence; true while it runs (the tick ends after it).
bool go_out(Player& hero, const HeroTick& tick);
void step_death_light(Player& hero);
// A held hero only plays GRABBED.
void hold_grabbed(Player& hero, character::Animator& animator);
// A thrown hero that landed last tick takes its landing damage.
void land_throw(Player& hero, const HeroTick& tick);
// After the collision move: a thrown hero near the floor has landed.
void check_landing(Player& hero);
// READY and walking become their shield forms while a contact shield is worn.
actions::Switch shield_action(const Player& hero, actions::Switch next);
// What a switch of action releases: blows, breath, chop, magic, shots.
void strike(Player& hero, character::Animator& animator, actions::Strike bits, actions::Action left,
            const std::optional<combat::Found>& near, Vec3 start, float facing, float facing_target, std::uint32_t raw,
            const HeroTick& tick);

// ---- the hop test driver

// WUX_HOPS: points separated by ";", numbers by ","; pieces of exactly three
// numbers are kept.
std::vector<Vec3> parse_hops(std::string_view text);
// WUX_HOP_TICKS: a positive decimal count, else 120.
std::uint64_t parse_hop_ticks(std::optional<std::string_view> text);

class Hop {
public:
    void operator()(engine::World& world);

private:
    struct State {
        std::vector<Vec3> hops;
        std::uint64_t ticks = 120;
        std::string level;
        std::size_t next = 0;
    };
    std::optional<State> state_;
};

}  // namespace wux::player

#include "game/player/hits.hpp"
