#pragma once
// The front end's online screens: Host Game and Join Game on the title, the
// Connecting screen, the lobby where every machine picks its heroes, the
// online Manage Character, the start of an online game on this machine, and
// the in-play step that lets players join during play and starts the game
// again for everybody. WUX_ONLINE=host or join starts the same way from the
// title (or, when the command line asked for play at once, with the command
// line's hero and without a lobby).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "game/frontend/screens.hpp"
#include "game/online/session.hpp"

namespace wux::frontend {

// This machine's view of the lobby: what it last sent for its own column and
// the last hero pick received for each slot.
struct LobbyView {
    std::optional<online::ColumnShow> sent;
    bool ready_sent = false;
    std::array<std::optional<online::Hero>, party::kSlots> picks{};
};

// How often a scripted join that could not start is tried again, in sixtieths.
inline constexpr float kJoinRetry = 60.0f;

void add_online_start(engine::App& app, bool play_at_once);

// Online play starts (or starts again) on this machine: the party from the
// heroes (this machine's own slot played here, the others by their
// machines), a fresh game, the lockstep's run from tick 0, and the level (none:
// WUX_ONLINE_LEVEL or the tower) loads behind the loading screen.
void begin_online(engine::World& world, const online::HeroPicks& heroes, std::optional<std::string> level);
// The host starts the game again for everybody on `level`: the party as it
// is, with `extra` heroes put into their slots.
void host_resync(engine::World& world, const online::HeroPicks& extra, const std::string& level);

// Hero picks of the lobby and of Manage Character.
online::Hero hero_of(const Column& col);
online::ColumnShow show_of(const Column& col);
// A peer's column as its show record says.
void apply_show(Column& col, const online::ColumnShow& show, std::size_t slot, bool any_saved);
// Whether a pick differs from the member of its slot.
bool hero_changes(const party::Party& party, std::size_t slot, const online::Hero& pick);

// The steps frontend::run takes on the online screens.
void title_online(engine::World& world, Frontend& fe, ItemKind chosen);
void scripted_start(engine::World& world, Frontend& fe);
void connecting_step(engine::World& world, Frontend& fe);
// LoadingSelect with an online game: the lobby's columns, this machine's own.
void start_lobby(engine::World& world, Frontend& fe);
void lobby_step(engine::World& world, Frontend& fe);
void manage_online_step(engine::World& world, Frontend& fe);
// Lobby events during play and the host's restarts; the end of an online game.
void online_in_play(engine::World& world, Frontend& fe);
void online_play_end(engine::World& world, Frontend& fe);
// Leave Game answered Yes: this machine plays on alone.
void leave_online(engine::World& world, Frontend& fe, bool in_tower_realm);

// The party slots whose heroes are still in play (alive and not out of the
// level), in slot order.
std::vector<std::size_t> watched(const Frontend& fe, const party::Party& party);
// The slot this machine's screen follows in online play: the local slot while
// its hero plays; else one of the heroes still in play, the one followed so far
// while it stays in play (r steps to the next, l to the one before, round the
// list), or the first. With none in play, the local slot.
std::optional<std::size_t> follow_slot(std::optional<std::size_t> local, const std::vector<std::size_t>& in_play,
                                       bool following, std::optional<std::size_t> followed, bool r, bool l);
// Every frame: while the session is in play the game camera follows the slot
// above, and the follow ends with the play.
void follow_camera(engine::World& world, const Frontend& fe);

}  // namespace wux::frontend
