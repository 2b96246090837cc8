#pragma once
// The sync point: when the machines' games have drifted apart, every machine
// holds the same lockstep tick, each client reports its game to the host, the
// host folds what every machine achieved into its own snapshot and sends it,
// and every machine, the host included, rebuilds its game from that one
// snapshot before the held tick runs.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "formats/result.hpp"
#include "game/audio/audio.hpp"
#include "game/breakables/breakables.hpp"
#include "game/critters/save.hpp"
#include "game/hazards/hazards.hpp"
#include "game/items/sync.hpp"
#include "game/loot/loot.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/message_box.hpp"
#include "game/monsters/sync.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/sync.hpp"

namespace wux::resync {

// One client's account of its game at a sync point.
struct Report {
    std::string level;
    std::uint32_t entered = 0;  // the lockstep tick at which this machine first saw `level`
    std::vector<player::HeroSave> heroes;
    std::optional<monsters::MonstersSeen> monsters;
    std::optional<items::ItemsSave> items;
    std::optional<play_camera::CameraSave> camera;
    std::optional<breakables::BreakablesSave> breakables;
    std::optional<critters::CrittersSave> critters;
    loot::LootSave loot;
    message_box::BoxSave boxes;
    bool shop = false;
    audio::VoicesSave voices;
    std::uint64_t blasts = 0;
    std::uint64_t scene = 0;

    bool operator==(const Report&) const = default;
    static constexpr std::string_view ron_name = "Report";
    static void fields(auto& s, auto& v) {
        v("level", s.level);
        v("entered", s.entered);
        v("heroes", s.heroes);
        v("monsters", s.monsters);
        v("items", s.items);
        v("camera", s.camera);
        v("breakables", s.breakables);
        v("critters", s.critters);
        v("loot", s.loot);
        v("boxes", s.boxes);
        v("shop", s.shop);
        v("voices", s.voices);
        v("blasts", s.blasts);
        v("scene", s.scene);
    }
};

// The host's snapshot that every machine applies.
struct GameState {
    std::string level;
    std::uint64_t clock = 0;  // the fixed clock's elapsed time, nanoseconds
    std::vector<player::HeroSave> heroes;
    std::optional<monsters::MonstersSave> monsters;
    std::optional<items::ItemsSave> items;
    std::optional<critters::CrittersSave> critters;
    loot::LootSave loot;
    std::optional<play_camera::CameraSave> camera;
    std::optional<mechanics::MechanicsSave> mechanics;
    std::optional<std::vector<std::uint8_t>> switches;  // the movers' collision switches
    std::optional<breakables::BreakablesSave> breakables;
    std::optional<hazards::HazardsSave> hazards;
    message_box::BoxSave boxes;
    bool shop = false;
    audio::VoicesSave voices;
    std::uint64_t blasts = 0;
    bool blasts_differ = false;
    std::uint64_t scene = 0;
    bool scene_differs = false;

    bool operator==(const GameState&) const = default;
    static constexpr std::string_view ron_name = "GameState";
    static void fields(auto& s, auto& v) {
        v("level", s.level);
        v("clock", s.clock);
        v("heroes", s.heroes);
        v("monsters", s.monsters);
        v("items", s.items);
        v("critters", s.critters);
        v("loot", s.loot);
        v("camera", s.camera);
        v("mechanics", s.mechanics);
        v("switches", s.switches);
        v("breakables", s.breakables);
        v("hazards", s.hazards);
        v("boxes", s.boxes);
        v("shop", s.shop);
        v("voices", s.voices);
        v("blasts", s.blasts);
        v("blasts_differ", s.blasts_differ);
        v("scene", s.scene);
        v("scene_differs", s.scene_differs);
    }
};

// The compact text of a record, or the writer's error.
Result<std::string, std::string> write_text(const Report& report);
Result<std::string, std::string> write_text(const GameState& state);
// A received text, read leniently (fields in any order, unknown ones
// skipped, optional ones may be missing), or the reader's error.
Result<Report, std::string> read_report(std::string_view text);
Result<GameState, std::string> read_state(std::string_view text);

// This machine's game through the modules' hooks.
GameState take_state(engine::World& world, std::string level);
Report take_report(engine::World& world, std::string level, std::uint32_t entered);

// ---- applying a snapshot

// Empties the queues of what is under way (hits, hurts, heals, grabs, shots,
// blasts at items) and the effects' own.
void drop_pending(engine::World& world);
// Puts the fixed clock at `nanoseconds`, keeping its leftover; live blasts'
// timings move with it.
void set_clock(engine::World& world, std::uint64_t nanoseconds);
// Replaces this machine's game state with the snapshot, module by module. A
// snapshot whose clock no game's clock reaches is refused whole (a warning).
void apply(engine::World& world, GameState state);

// ---- the sync point

inline constexpr std::uint32_t kSyncBit = 0x2;
inline constexpr std::uint8_t kRequestHold = 12;
inline constexpr float kReportWait = 2.0f;  // seconds the host waits for a missing report
// Seconds a client waits for the host's snapshot before it gives the point
// up and plays on (a later checksum shows the desync again).
inline constexpr float kStateWait = 10.0f;
inline constexpr std::uint32_t kSettleWindow = 150;
inline constexpr std::uint32_t kFirstWait = 60;
inline constexpr std::uint32_t kLongestWait = 900;

struct Point {
    std::optional<GameState> state;                        // host only
    std::vector<std::pair<std::uint8_t, Report>> reports;  // host only, one per machine
    std::uint32_t tick = 0;
    std::uint32_t entered = 0;
    float waited = 0.0f;
};

struct Resync {
    std::optional<Point> point;
    std::string level;
    std::uint32_t entered = 0;
    std::optional<std::uint32_t> last;
    std::optional<float> since;
    std::uint32_t tries = 0;
    bool want = false;

    // Ticks the host waits after the last point before it asks again.
    std::uint32_t wait() const;
};

// WUX_SYNC_AFTER: ticks the host waits after a desync before it asks.
std::uint32_t call_after();
std::uint32_t parse_after(std::optional<std::string_view> value);

// Folds one machine's progress into the host's snapshot. With the host's
// world (`here`), a module's merge that the snapshot's own rules would
// refuse there is left out (a warning logged).
void merge(GameState& state, const Report& report, std::span<const std::uint8_t> slots, engine::World* here = nullptr);
// The furthest level: the one entered last, among the names of the level
// list only (`known`); a tie keeps the earlier, the host's first.
std::string furthest_level(std::string_view host, std::uint32_t entered,
                           std::span<const std::pair<std::string, std::uint32_t>> reports,
                           std::span<const std::string> known);

bool host_point(engine::World& world, Point& point, const std::array<bool, 4>& held);
bool client_point(engine::World& world, Point& point);
// One frame of the sync point (exclusive, after online::drive).
void sync_point(engine::World& world);

struct ResyncPlugin {
    void build(engine::App& app);
};

}  // namespace wux::resync
