#pragma once
// Boss critters: big scripted creatures built from the disc's critter files
// (bosses, set pieces of boss levels, statues that wake, body parts), their
// level set-up and the boss watch that the camera and hero records read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/transform.hpp"
#include "game/boss_camera/boss_camera.hpp"
#include "game/critters/records.hpp"
#include "game/level_material/level_material.hpp"
#include "game/message_box/message_box.hpp"
#include "install/install.hpp"

namespace wux::audio {
struct QueueVoice;
}
namespace wux::items {
struct LevelItems;
}

namespace wux::critters {

// The level's boss summarised each fixed tick for the camera and the hero
// records; at its defaults outside boss levels.
struct BossWatch {
    std::optional<glm::vec3> anchor{};     // the boss arena's reference point while the level names a boss
    std::optional<glm::vec3> key_at{};     // the victory sequence's key, while it has one
    std::optional<glm::vec3> wizard_at{};  // the victory sequence's wizard, while he is there
    glm::vec3 position{0.0f};              // the boss critter's place
    glm::vec3 made_at{0.0f};               // where it was made
    float yaw = 0.0f;
    float type_value = 0.0f;             // its critter type's size
    std::optional<bool> in_state_one{};  // none while the boss critter is not found
    bool left_state_zero = false;        // the boss has woken since it became the boss
    bool boss_dead = false;
    bool victory = false;                     // the victory sequence runs
    std::optional<engine::Entity> critter{};  // the boss critter the level names

    // The boss as the game camera frames it; none while it is not found.
    std::optional<boss_camera::Boss> boss() const;
};

// ---------------------------------------------------------------- set-up

// The level's critter kinds, statues and boss: run on each level build after
// the monsters' and items' set-up; inserts a fresh CritterLevel.
void setup_level(engine::World& world);

// The environment's hit-point factor (WUX_CRITTER_HP): a decimal number, 1.0
// when unset or not a number.
float hp_factor(const char* value);

// Statue helpers on the level's items.
void mark_statue(items::LevelItems& items, std::uint64_t placement);
// Every safe rock not gone: (placement, centre, whether it still stands).
std::vector<std::tuple<std::uint64_t, Vec3f, bool>> safe_rocks(const items::LevelItems& items);
// Hides every safe rock until the boss throws it down; their number.
std::size_t hide_safe_rocks(items::LevelItems& items);

// ---------------------------------------------------------------- spawning

// Makes a critter of the kind at a floor point; the model root, or none when
// the kind has no body for its first type.
std::optional<engine::Entity> spawn_critter(CritterLevel& level, const std::shared_ptr<const CritterKind>& kind,
                                            Vec3f place, std::optional<std::uint64_t> statue,
                                            engine::Commands& commands, float yaw);
// Fills one critter record of type `type` and spawns its hit spheres.
void new_critter(Critter& out, const std::shared_ptr<const CritterKind>& kind, std::uint64_t type, Vec3f place,
                 engine::Entity root, std::optional<std::uint64_t> owner, float now, float hp_scale, float yaw,
                 std::vector<SphereOwner>& owners, engine::Commands& commands);

// ---------------------------------------------------------------- the boss's end

struct ModelStores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

EndModels load_end_models(const install::GameInstall& install, std::string_view level_name, ModelStores stores,
                          std::int32_t boss_enemy, char letter);
// 2 outside realms 1 to 11; else the realm's full answer when every rune of
// its mask is held, 1 for some, 0 for none.
std::uint8_t runes_held(std::uint32_t realm, std::int32_t bits);
// Where the wizard appears among the heroes.
Vec3f wizard_spot(Vec3f base, std::span<const Vec3f> points);
// The wizard's voice line `index` after boss `boss_enemy`; none for no line.
std::optional<std::string> wizard_speech(std::uint32_t boss_enemy, char letter, std::uint64_t index);
// Shows one of the wizard's messages as a caption; the seconds it stays (0: none).
double show_message(const EndModels& models, const std::optional<std::string>& key,
                    std::vector<message_box::ShowCaption>& captions);
// Plays the wizard's voice line `index` on the announcer's queue.
void speak(const std::array<std::optional<std::string>, 5>& messages, std::uint64_t index,
           std::vector<audio::QueueVoice>& voices);

// The wizard's message after the boss of level `n` and his rune message for
// the rune result `r` and the party's runestone bits; none for no message.
std::optional<std::string> first_message(std::int32_t n);
std::optional<std::string> second_message(std::int32_t n, std::uint8_t r, std::uint32_t runes);

// The victory sequence's steps; 7 and 8 are never used.
inline constexpr std::uint8_t kStepBeaten = 0;  // the realm is beaten, the key shows
inline constexpr std::uint8_t kStepWait = 1;    // the wait for the wizard starts
inline constexpr std::uint8_t kStepWaiting = 2;
inline constexpr std::uint8_t kStepWizard = 3;  // he appears among the heroes
inline constexpr std::uint8_t kStepSpeech = 4;  // he fades in, then speaks
inline constexpr std::uint8_t kStepRunes = 5;   // his word on the party's runes
inline constexpr std::uint8_t kStepCount = 6;   // the countdown to the level's end starts
inline constexpr std::uint8_t kStepVoices = 9;  // the voices finish
inline constexpr std::uint8_t kStepLight = 10;  // the heroes go out in a light
inline constexpr std::uint8_t kStepOver = 11;
// Where a beaten boss's level leads.
inline constexpr const char* kVictoryTo = "levelL1";
// Seconds the wizard waits (on levels 42 and 44 longer), the second key shows and
// the countdown runs (longer on kAllRunesLevel when the party holds every rune).
inline constexpr float kWizardWait = 5.0f;
inline constexpr float kWizardLongWait = 10.0f;
inline constexpr float kSecondKeySeconds = 30.0f;
inline constexpr float kCountdown = 2.0f;
inline constexpr float kAllRunesCountdown = 10.0f;
// The heroes' light starts this long before the countdown's end.
inline constexpr float kLightBefore = 7.0f / 12.0f;
inline constexpr std::int32_t kAllRunesLevel = 42;
inline constexpr std::uint32_t kAllRunes = 0xFFF;  // runestones 0 to 11
// The last boss level whose wizard comments on the runes by the realm's own answer.
inline constexpr std::int32_t kLastRealmBoss = 41;
// The wizard stands above the heroes' middle, or on these levels at a fixed spot.
inline constexpr float kWizardLift = 3.0f;
inline constexpr Vec3f kWizardFixed{0.0f, -12.0f, 6.0f};
inline constexpr std::int32_t kFadeStart = 255;
inline constexpr std::int32_t kFadeStep = 4;
inline constexpr std::uint8_t kKeyVolume = 224;
// The wizard's voice lines wait at most this long for the announcer's queue.
inline constexpr float kWizardVoiceWait = 10.0f;
inline constexpr float kCaptionY = 16.0f;  // the wizard's captions stand at the top

// Fixed update, after the critter tick: one tick of the victory sequence.
void run_victory(engine::World& world);

// Fixed update, before the critter tick: a hero walking into a sleeping
// statue wakes it.
void touch_statues(engine::World& world);

// The fixed-update system that fills BossWatch every tick (after the victory
// sequence); at its defaults without a critter level.
void watch_boss(engine::World& world);

// ---------------------------------------------------------------- drawing

// A critter's root placed `between` of the way from its pose at the start of
// the tick to its current one (the yaw by the shorter turn), at the enemies'
// scale.
engine::Transform drawn_pose(const Critter& critter, float between, float scale);
// Writes every critter entity's transform from drawn_pose with the tick's
// Between and EnemyScale: in the fixed pre-update among the movers (the bones
// that the tick's hit spheres and blows read follow the critter) and after
// each level set-up and fixed loop for drawing.
void interpolate(engine::World& world);
// The bones a live body part owns, posed from its own clip (skeleton index
// and pose); none for a part without a move or one that follows its body.
std::vector<std::pair<std::uint64_t, engine::Transform>> part_pose(const Critter& part);
// Update, after the animation: every critter's parts' bones from part_pose.
void pose_parts(engine::World& world);

// ---------------------------------------------------------------- after the tick

// The camera shake the tick asks for: a small circle for 90 fields (1.5 s).
inline constexpr float kShakeAmplitude = 0.1f;
inline constexpr float kShakeFields = 90.0f;
inline constexpr std::int32_t kShakePriority = 100;
// A pending safe rock loses this much a tick (seconds).
inline constexpr float kRockTick = 0.03333334f;

// Which safe rocks (indexes into `rocks`: placement, place, standing) one
// rock blow lands on. All of them for an all-rocks blow; otherwise one
// broken rock: the one nearest the blow's target across the floor, or
// without a target the one after `last` (counted from the first broken
// one), which `last` then names. None (and `last` -1) when no rock is broken.
std::vector<std::size_t> rock_targets(const RockBlow& blow,
                                      std::span<const std::tuple<std::uint64_t, Vec3f, bool>> rocks,
                                      std::int32_t& last);

// Fixed update, after the critter tick: writes out what the tick queued
// (grabs, throws, releases, blasts, bank effects, one camera shake), makes
// the safe rocks whose time has come and carries out the rock blows.
void rock_blows(engine::World& world);

// Drops of a critter that fell: its statue's treasure where it fell, and the
// level's leave item numbered from its statue's placement.
std::vector<CritterDrop> drops_of(const Fallen& fallen);

// A leave drop of this kind makes the level's leave item; drops of these
// kinds show a hint to every hero.
inline constexpr std::uint16_t kDropLeaves = 7;
inline constexpr std::uint16_t kDropHinted = 8;
inline constexpr std::uint8_t kHintLeft = 24;     // for kDropLeaves
inline constexpr std::uint8_t kHintDropped = 20;  // for kDropHinted
inline constexpr std::size_t kHintEveryHero = 4;
// A dropped item waits this long before it can be taken (ticks x 2).
inline constexpr std::int32_t kDropDelay = 30;

// Fixed update, after the critter tick: the boss loot goes out as messages,
// fallen critters and queued drops let their items out into the level.
void drop_items(engine::World& world);

struct CrittersPlugin {
    void build(engine::App& app);
};

}  // namespace wux::critters
