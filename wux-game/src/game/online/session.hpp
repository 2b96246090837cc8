#pragma once
// Online play: one session of the network library driven from the frame
// loop. Hosting and joining, the lobby state the network's events make, the
// control messages the machines exchange, and the lockstep tick: each frame
// this machine's controls go to the session, at most one completed tick of
// everyone's inputs comes back, and the fixed loop runs exactly one step for it.
#include <array>
#include <functional>
#include <span>
#include <tuple>
#include <type_traits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "game/online/online.hpp"
#include "formats/result.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "game/saves/saves.hpp"
#include "net/session.hpp"

namespace wux::online {

// ---- the lockstep

inline constexpr std::uint32_t kChecksumEvery = 30;
// Frames the lockstep waits after a level is built or the front end lets go.
inline constexpr std::uint32_t kSettleFrames = 3;
// Real time owed to the lockstep is capped at this many timesteps.
inline constexpr int kMaxDebtSteps = 4;

// The working state of a lockstep run, beside `Lockstep` (whether the run
// is on and its tick): what online::drive holds back, owes and saw last.
struct LockstepRun {
    std::optional<std::uint32_t> sync_at;                     // the tick held back for a sync point
    std::optional<std::uint32_t> last_sync;                   // the tick of the last sync point
    std::optional<net::TickInputs> held;                      // the inputs of the tick held back
    engine::Duration debt{0};                                 // real time owed, at most kMaxDebtSteps timesteps
    std::array<std::uint32_t, party::kSlots> last_buttons{};  // each slot's word in the last tick run
    std::array<bool, party::kSlots> present{};                // slots with an input in the tick taken last
    std::uint32_t settled = 0;  // frames since a level change or the front end's hold (saturating)
    float stall = 0.0f;         // seconds waited for a due tick's inputs
    bool ran = false;           // a tick was taken this frame (NetTick runs)
    bool stepped = false;       // ... and the simulation steps for it
    bool blocked = false;       // the front end holds the lockstep
    bool clock_set = false;     // the fixed clock was reset for this run

    std::array<bool, party::kSlots> held_back() const;
    void sync_done() {
        last_sync = sync_at;
        sync_at.reset();
        settled = 0;
    }
    void sync_dropped() {
        sync_at.reset();
        held.reset();
    }
    bool calls_sync(const net::TickInputs& inputs) const;
    // Whether slot's word in this tick's inputs has any of `bits` that the
    // last tick's word lacked (a command's rising edge).
    bool pressed(const party::Inputs& inputs, std::size_t slot, std::uint32_t bits) const;
    // The rising edge of one bit.
    bool pressed_bit(const party::Inputs& inputs, std::size_t slot, std::uint32_t bit) const;
};

// A run begins at tick 0: both back to their first state, then `running` set.
void begin(Lockstep& lockstep, LockstepRun& run);
// The same on the world's resources (inserted when missing).
void begin(engine::World& world);

// Sticks to signed bytes, move x lowest; buttons copied.
std::int8_t quantize(float v);
net::PlayerInput to_net(const LocalControls& controls);
// One tick's inputs into the party's Inputs and `present`.
void take_bundle(LockstepRun& run, party::Inputs& inputs, const net::TickInputs& bundle);

// How far to move the fixed clock's leftover this frame: the leftover the
// fixed loop should see before it runs (one timestep more when it steps).
engine::Duration clock_target(const LockstepRun& run, engine::Duration timestep, engine::Duration overstep);

// ---- lobby records

struct Hero {
    std::string class_;
    std::string variant;
    std::string name;
    std::optional<saves::SavedCharacter> saved;

    bool operator==(const Hero&) const = default;
    static constexpr std::string_view ron_name = "Hero";
    static void fields(auto& s, auto& v) {
        v("class", s.class_);
        v("variant", s.variant);
        v("name", s.name);
        v("saved", s.saved);
    }
};

struct ColumnShow {
    std::uint8_t step = 0;
    std::uint8_t class_ = 0;
    std::uint8_t colour = 0;
    std::string name;
    std::uint8_t letter = 0;
    std::uint8_t selected = 0;
    bool ready = false;
    std::uint16_t unlocked = 0;
    std::vector<std::tuple<std::uint8_t, std::uint32_t, player_state::StatBonus>> kept;

    bool operator==(const ColumnShow&) const = default;
    static constexpr std::string_view ron_name = "ColumnShow";
    static void fields(auto& s, auto& v) {
        v("step", s.step);
        v("class", s.class_);
        v("colour", s.colour);
        v("name", s.name);
        v("letter", s.letter);
        v("selected", s.selected);
        v("ready", s.ready);
        v("unlocked", s.unlocked);
        v("kept", s.kept);
    }
};

// ---- control messages

using HeroPicks = std::vector<std::pair<std::uint8_t, Hero>>;
namespace msg {
struct Column {
    std::uint8_t slot = 0;
    ColumnShow show;
    bool operator==(const Column&) const = default;
    static constexpr std::string_view ron_name = "Column";
    static void fields(auto& s, auto& v) { v("slot", s.slot), v("show", s.show); }
};
struct Hero {
    std::uint8_t slot = 0;
    std::optional<online::Hero> hero;
    bool operator==(const Hero&) const = default;
    static constexpr std::string_view ron_name = "Hero";
    static void fields(auto& s, auto& v) { v("slot", s.slot), v("hero", s.hero); }
};
struct Begin {
    HeroPicks heroes;
    bool operator==(const Begin&) const = default;
    static constexpr std::string_view ron_name = "Begin";
    static void fields(auto& s, auto& v) { v("heroes", s.heroes); }
};
struct Resync {
    HeroPicks heroes;
    std::string level;
    bool operator==(const Resync&) const = default;
    static constexpr std::string_view ron_name = "Resync";
    static void fields(auto& s, auto& v) { v("heroes", s.heroes), v("level", s.level); }
};
struct SkipMovie {
    std::string level;
    bool operator==(const SkipMovie&) const = default;
    static constexpr std::string_view ron_name = "SkipMovie";
    static void fields(auto& s, auto& v) { v("level", s.level); }
};
struct SyncReport {
    std::uint32_t tick = 0;
    std::string report;
    bool operator==(const SyncReport&) const = default;
    static constexpr std::string_view ron_name = "SyncReport";
    static void fields(auto& s, auto& v) { v("tick", s.tick), v("report", s.report); }
};
struct SyncState {
    std::uint32_t tick = 0;
    std::string state;
    bool operator==(const SyncState&) const = default;
    static constexpr std::string_view ron_name = "SyncState";
    static void fields(auto& s, auto& v) { v("tick", s.tick), v("state", s.state); }
};
}  // namespace msg
using Message =
    std::variant<msg::Column, msg::Hero, msg::Begin, msg::Resync, msg::SkipMovie, msg::SyncReport, msg::SyncState>;

inline constexpr std::uint8_t kPackMarker = 0x00;
inline constexpr std::uint8_t kPackReport = 1;
inline constexpr std::uint8_t kPackState = 2;
inline constexpr std::size_t kPackHeader = 6;
inline constexpr std::size_t kMaxInflated = std::size_t(16) << 20;
inline constexpr std::uint32_t kRonDepth = 128;

// The payload of a message, or why it cannot be sent (the writer refused it,
// the compressor failed, or the stream frame would pass its limit).
Result<std::vector<std::uint8_t>, std::string> encode(const Message& m);
// Packed form of a sync text; empty when the compressor fails.
std::vector<std::uint8_t> pack_sync(std::uint8_t kind, std::uint32_t tick, std::string_view text);
std::optional<Message> unpack_sync(std::span<const std::uint8_t> payload);
// A received payload, packed form first, then the text form.
std::optional<Message> decode(std::span<const std::uint8_t> payload);
// What the network thread reads of each machine's payloads, in bytes of
// payload and of inflated text: at most kReadBurst at once, kReadRefill more
// each second. A host closes a machine that sends more, with kOverRead.
inline constexpr std::size_t kReadBurst = kMaxInflated + (std::size_t(2) << 20);
inline constexpr std::size_t kReadRefill = std::size_t(1) << 20;
inline constexpr std::string_view kOverRead = "sent more than the game reads";
// The decoding of every peer's payload on the network thread
// (NetConfig::check_control), within that budget for each machine.
net::ControlChecker control_checker();
std::string debug_text(const Message& m);

// ---- the session and its lobby

struct Phase {
    enum class Kind : std::uint8_t { Joining, Lobby, Playing, Ended };
    Kind kind = Kind::Lobby;
    std::string reason;  // Ended
    bool operator==(const Phase&) const = default;
};

// The lobby's news: the two the network's events make, and the lobby's
// messages from peers as they came (checked and tidied, the same records).
namespace lobby {
struct Arrived {
    std::uint8_t slot = 0;
    bool operator==(const Arrived&) const = default;
};
struct Departed {
    std::uint8_t slot = 0;
    bool operator==(const Departed&) const = default;
};
}  // namespace lobby
using Lobby = std::variant<lobby::Arrived, lobby::Departed, msg::Column, msg::Hero, msg::Begin, msg::Resync>;
// The most news peers' messages leave waiting in the lobby's queue: the
// screens take it every frame, but none does while a level loads or an
// intro plays. A column waiting for its slot is replaced by the next.
inline constexpr std::size_t kMostLobbyNews = 256;

// What a peer's lobby entries are checked against before they are kept.
struct LobbyRules {
    std::vector<std::string> classes;  // the class codes a hero may have
    std::vector<std::string> levels;   // the level list
    // Whether a variant folder name exists in the install for a class.
    std::function<bool(std::string_view class_, std::string_view variant)> variant_exists;
};

// How long a notice stays up, in seconds of 60 frames.
inline constexpr float kNoticeSeconds = 4.0f;

using Machines = std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>;

struct Online {
    std::unique_ptr<net::NetSession> session;
    std::optional<std::string> invite;
    Phase phase;
    std::vector<Lobby> lobby;
    Machines machines;
    std::vector<std::pair<std::string, float>> notices;
    HeroPicks newcomers;
    std::optional<std::string> skip_movie;
    std::vector<std::tuple<std::uint8_t, std::uint32_t, std::string>> sync_reports;
    std::optional<std::pair<std::uint32_t, std::string>> sync_state;
    std::optional<std::string> resync_level;
    std::optional<std::uint8_t> my_slot;
    std::optional<std::uint32_t> desync;
    // Host: why the invite holds no relayed address (which relay refused, and why).
    std::vector<std::string> relay_failures;
    // The slots of the other machines whose inputs the next tick waits for.
    std::vector<std::uint8_t> waiting_for;
    bool host = false;
    bool copied = false;
    bool roster_changed = false;
    bool started = false;
    bool joined_late = false;
    bool resyncing = false;
    // The session's own-camera switch: the host's Camera choice (each player
    // an own camera); on for the host until it chooses otherwise.
    bool own_cameras = false;

    static Online make(std::unique_ptr<net::NetSession> session, std::optional<std::string> invite, bool host);
    void notice(std::string text) { notices.emplace_back(std::move(text), kNoticeSeconds); }
    std::optional<std::uint8_t> machine() const;
    Machines others() const;
    void send(const Message& m);
    void send_host(const Message& m);
    void start_game(const HeroPicks& heroes);
    void resync(const HeroPicks& heroes, std::string level);
};

// What a screen does after one piece of lobby news: read on, or stop there
// (the game starts or starts again: the news after it is stale and dropped).
enum class LobbyRead : std::uint8_t { Next, Stop };
namespace detail {
template <class... F>
struct LobbyReaders : F... {
    using F::operator()...;
};
template <class... F>
LobbyReaders(F...) -> LobbyReaders<F...>;
}  // namespace detail
// The one taking of the lobby's queue: every piece of news waiting, oldest
// first, to the reader of its record among `read` (news that none of them
// reads is passed over). A reader returns nothing (read on) or a LobbyRead;
// Stop when one stopped. What readers queue meanwhile waits for the next taking.
template <class... Read>
LobbyRead take_lobby(Online& online, Read&&... read) {
    std::vector<Lobby> news = std::move(online.lobby);
    online.lobby.clear();
    const detail::LobbyReaders readers{std::forward<Read>(read)..., [](const auto&) {}};
    for (Lobby& l : news) {
        const LobbyRead next = std::visit(
            [&](auto& record) {
                if constexpr (std::is_void_v<decltype(readers(record))>) {
                    readers(record);
                    return LobbyRead::Next;
                } else {
                    return LobbyRead(readers(record));
                }
            },
            l);
        if (next == LobbyRead::Stop) return next;
    }
    return LobbyRead::Next;
}

// Hosting under way: the hosting thread's one answer.
struct Opening {
    using Outcome = std::variant<net::NetSession::Hosted, std::string>;
    struct Channel {
        std::mutex mutex;
        std::optional<Outcome> value;
        bool closed = false;   // the thread ended (with or without a value)
        bool receiver = true;  // the game still waits for it
    };
    std::shared_ptr<Channel> channel;
};

struct OnlineFailed {
    std::string text;
};

inline constexpr std::size_t kNameCap = 32;
// A peer's name fit for a log line or the screen: control characters
// removed, at most kNameCap characters.
std::string clean_name(std::string_view text);
// A failure text (the library's own, or a host's refusal) fit for a log line
// or the screen: control characters removed, whole up to kTextCap characters.
inline constexpr std::size_t kTextCap = 200;
std::string clean_text(std::string_view text);

inline constexpr std::string_view kGameVersionFormat = "wux-game 0.2.5 lockstep {} disc {} rev {}";
inline constexpr int kLockstepVersion = 10;
std::string game_version(std::optional<std::string_view> game_id, std::optional<int> revision);
bool env_switch(const char* name);
// The value of an environment variable, or null when it is unset or empty.
const char* env_text(const char* name);
net::NetConfig config(const engine::World& world);
void host(engine::World& world);
// An error text, or nothing when the join was set going.
std::optional<std::string> join(engine::World& world, std::string_view code);
void leave(engine::World& world);
bool copy_invite(std::string_view code);
std::optional<std::string> paste_invite();

// The slots of the machines in `mask` (one bit per machine id), this one's left out.
std::vector<std::uint8_t> waiting_slots(const Online& online, std::uint8_t mask);
// One frame of network news into `Online`: the hosting result, the notices,
// the host's invite, every event and every control message.
void poll(engine::World& world);
// The event handling alone, for a given list of events.
void handle_events(Online& online, const Lockstep& lockstep, const LockstepRun& run, const LobbyRules* rules,
                   std::vector<net::NetEvent> events);
void handle_message(Online& online, std::uint8_t origin, Message m, const LobbyRules* rules);

// The plug-in's parts, each in its own file.
void register_lockstep(engine::App& app);
void register_duties(engine::App& app);
// The players' commands carried out at a tick (after `after`), and their labels.
struct CommandLabels {
    engine::Label quit_level;
    engine::Label net_shop;
};
CommandLabels register_commands(engine::App& app, engine::Label after);

}  // namespace wux::online
