// The online screens of the front end and the start of an online game.
//
// From the title: Host Game hosts, Join Game joins with the invite code on
// the clipboard (or in WUX_INVITE_FILE); WUX_ONLINE=host or join does the
// same by itself. Connecting waits for the session's lobby; the lobby is the
// select screen with one column per machine's player, each machine driving
// its own and seeing the others' as their machines send them; the host
// starts when every column is ready. During play the lobby events go on:
// players join (they enter when the party stands in the tower), change hero
// and the host starts the game again for everybody.
//
// With the command line's play at once, WUX_ONLINE skips the lobby: each
// machine plays the hero of its command line, and the host begins once
// WUX_ONLINE_PLAYERS machines (2 by default, at most 4) are in and have sent
// their picks; every machine then plays the start level again in lockstep.
#include "game/frontend/online_start.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "engine/input/input.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "game/cheats/cheats.hpp"
#include "game/files/files.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player_state/player_state.hpp"
#include "install/install.hpp"

namespace wux::frontend {

namespace {

using player_state::PartyChange;

enum class Start : std::uint8_t { None, Host, Join };

// The scripted start with play at once.
struct OnlineStart {
    // None means that the scripted start is finished or was never wanted. online_start sets it
    // back to None when the game is under way or has failed, and legacy_start reads it to tell
    // whether the title and Connecting should keep out.
    Start start = Start::None;
    std::size_t players = 2;
    bool asked = false;                          // hosting set going, or a join made
    bool begun = false;                          // the host sent its start
    // Starting at the full wait lets the first join be tried at once.
    float since_try = kJoinRetry;                // sixtieths since the last join tried
    std::optional<online::Hero> mine;            // this machine's pick: the command line's hero
    std::map<std::uint8_t, online::Hero> picks;  // host: every slot's pick so far
};

// The scripted start from the title: when a join was last tried.
struct ScriptedJoin {
    float since_try = kJoinRetry;
};

constexpr std::size_t kDefaultPlayers = 2;
constexpr std::string_view kTower = "levelL1";
constexpr float kNoticeTime = 400.0f;
constexpr float kEndedNotice = 600.0f;
constexpr float kScriptedAfter = 30.0f;
// Counted in frames: past this many the title no longer starts anything by itself, so a player who
// comes back to it later is not thrown online again.
constexpr std::uint64_t kScriptedBefore = 2000;

bool any_saved(engine::World& world) {
    const auto* saves = world.get_resource<saves::Saves>();
    return saves && !saves->file.characters.empty();
}

// The changes are moved out and the list emptied, so the same list can be filled again without
// sending anything twice.
void write_changes(engine::World& world, std::vector<PartyChange>& changes) {
    engine::MessageWriter<PartyChange> out(world);
    for (auto& c : changes) out.write(std::move(c));
    changes.clear();
}

// This goes through the messages, so the party is emptied only when they are read, unlike in
// begin_online, which changes the party on the spot.
void empty_party(engine::World& world) {
    std::vector<PartyChange> changes{PartyChange{PartyChange::Clear{}}};
    write_changes(world, changes);
}

// Gives a copy of the name, which stays good after the level is replaced, and an empty string when
// no level is loaded.
std::string current_level(const engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    return game && !game->levels.empty() ? std::string(game->current_name()) : std::string();
}

// A column of another machine's player: no device of this machine drives it.
PlayerDevices remote() { return party::Controls{std::nullopt, false, true}; }

// The menus are opened in the order a player reaches them, so the online menu has the play menu
// and the title menu beneath it.
void to_title_online_menu(Frontend& fe) {
    fe.close_menus();
    fe.open(Menu::make(TITLE_MENU));
    fe.open(Menu::make(PLAY_MENU));
    fe.open(Menu::make(ONLINE_MENU));
    fe.go(Screen::Title);
}

// The session itself is removed, but the two lockstep resources are only set back to their
// defaults if they exist. A pointer to Online held by the caller is dead after this.
void drop_session(engine::World& world) {
    world.remove_resource<online::Online>();
    world.remove_resource<online::Opening>();
    if (auto* l = world.get_resource_mut<online::Lockstep>()) *l = online::Lockstep{};
    if (auto* r = world.get_resource_mut<online::LockstepRun>()) *r = online::LockstepRun{};
}

// The reason is returned as a copy because the callers remove the session, and the text in it,
// right after asking.
std::optional<std::string> failure_of(const online::Online& o) {
    if (o.phase.kind == online::Phase::Kind::Ended) return o.phase.reason;
    return std::nullopt;
}

bool legacy_start(const engine::World& world) {
    const auto* st = world.get_resource<OnlineStart>();
    return st && st->start != Start::None;
}

// Only a join that got going leaves the current screen. The scripted join passes quiet, since it
// repeats and would otherwise put up a notice at each try; the log gets the reason either way.
void start_join(engine::World& world, Frontend& fe, const std::string& code, bool quiet) {
    if (auto err = online::join(world, code)) {
        engine::log::warn("online", "can't join, {}", *err);
        if (!quiet) fe.show_notice(fmt::format("Can't join, {}", *err), kNoticeTime);
        return;
    }
    fe.close_menus();
    fe.go(Screen::Connecting);
}

}  // namespace

// ---- hero picks

online::Hero hero_of(const Column& col) {
    // The pick is made from what the column shows plus its loaded character, if any, which travels
    // as the saved part and makes hero_changes count the pick as a change.
    auto [code, variant] = variant_of(col);
    return online::Hero{std::move(code), std::move(variant), col.name, col.loaded};
}

// Packs the column into small fields for sending; apply_show is the other half and must be changed
// along with it.
online::ColumnShow show_of(const Column& col) {
    online::ColumnShow s;
    s.step = std::uint8_t(col.step);
    s.class_ = std::uint8_t(std::min(col.class_, kGuideClass));
    // Only the low two bits are kept, so the colour is 0 to 3 on both sides; a 5 would become 1.
    s.colour = std::uint8_t(col.colour & 3u);
    s.name = col.name;
    s.letter = std::uint8_t(col.letter);
    // Capped before the narrowing, since a cursor of 256 would otherwise arrive as 0.
    s.selected = std::uint8_t(std::min<std::size_t>(col.menu.cursor, 255));
    s.ready = col.ready;
    s.unlocked = col.unlocked;
    for (const KeptClass& k : col.kept) s.kept.emplace_back(std::uint8_t(k.class_), k.experience, k.bonus);
    return s;
}

// Brings another machine's column to the state it sent. Since the values come from outside, each
// is brought into range before it is used. The ready flag is not taken from here: lobby_step sets
// it from the Hero message, together with the pick that belongs to it.
void apply_show(Column& col, const online::ColumnShow& show, std::size_t slot, bool saved) {
    // A step number past Class falls back to the first page instead of becoming an enum value that
    // has no case.
    const Step step = show.step <= std::uint8_t(Step::Class) ? Step(show.step) : Step::NewLoad;
    // The menu is rebuilt only when the step changes, so one that stays open keeps its running
    // arrow movement.
    if (step != col.step) {
        Menu m = step == Step::HeroMenu   ? character_menu(saved)
                 : step == Step::QuitAsk  ? Menu::make(YES_NO)
                 : step == Step::LoadList ? std::move(new_load_menu(saved)).selecting(Item{ItemKind::Load})
                                          : new_load_menu(saved);
        // Each slot's menu is moved by 128, so slot 2 gets 256. A rebuilt menu has lost its shift,
        // which is why it is set again here.
        m.shift = 128.0f * float(slot);
        col.menu = std::move(m);
        col.step = step;
    }
    // Held to the last line of the menu as it is on this machine. An empty menu gives 0, as its
    // length less one would wrap round to a huge number.
    col.menu.cursor = std::min<std::size_t>(show.selected, col.menu.len() ? col.menu.len() - 1 : 0);
    col.class_ = std::min<std::size_t>(show.class_, kGuideClass);
    col.colour = show.colour & 3u;
    col.name = online::clean_name(show.name);
    // Printable ASCII passes; anything else becomes the end mark.
    col.letter = show.letter >= 0x20 && show.letter < 0x7F ? char(show.letter) : kEndMark;
    col.unlocked = show.unlocked;
    col.kept.clear();
    // Unknown classes are dropped and the list stops at kClassCount entries, however many were
    // sent.
    for (const auto& [c, xp, bonus] : show.kept)
        if (c < kClassCount && col.kept.size() < kClassCount) col.kept.push_back({c, xp, bonus});
}

// Tells whether a pick needs a restart. An empty slot always does, and so does a pick with a saved
// record even for the same class and variant, because the record itself may differ.
bool hero_changes(const party::Party& party, std::size_t slot, const online::Hero& pick) {
    if (slot >= party::kSlots || !party.get(slot)) return true;
    const party::Member& m = *party.get(slot);
    const auto [c, v] = hero_form(m);
    if (c != pick.class_) return true;
    // While the member's record has olbrey set, a different variant alone does not count as a
    // change.
    if (v != pick.variant && !m.record.olbrey) return true;
    return pick.saved.has_value();
}

// ---- starting a game

void begin_online(engine::World& world, const online::HeroPicks& heroes, std::optional<std::string> level) {
    // Without a session nothing is touched. With one, the columns are cleared and the screen
    // changes below, so callers must stop using their columns and leave their step afterwards.
    auto* o = world.get_resource_mut<online::Online>();
    if (!o) return;
    const std::optional<std::uint8_t> mine = o->my_slot;
    // Put in place at once, not through the party's messages: every machine
    // must have the whole party, models and all, before the level is built
    // for the run, however its frames fall.
    std::vector<PartyChange> changes{PartyChange{PartyChange::Clear{}}};
    // Clear stands first in the list, so whatever party was there is gone before the picks are set
    // into their slots.
    for (const auto& [slot, hero] : heroes) {
        PartyChange::Set set;
        set.choice = {hero.class_, hero.variant};
        set.name = hero.name;
        set.slot = slot;
        set.saved = hero.saved;
        set.fresh = true;
        // Only this machine's slot takes the keyboard; all others skip local input. If no slot has
        // been given yet, the comparison fails for every hero and none is driven from here.
        set.controls.keyboard = mine == slot;
        set.controls.skip_input = mine != slot;
        changes.push_back(PartyChange{set});
    }
    const auto* game = world.get_resource<level::LoadedGame>();
    player_state::apply_party_changes(world.resource_mut<party::Party>(), changes, game ? &game->install : nullptr);
    engine::MessageWriter<online::NewGame>(world).write({});
    online::begin(world);
    // The call before had the whole world in hand, so the session is looked up again instead of
    // trusting the old pointer.
    o = world.get_resource_mut<online::Online>();
    o->phase = {online::Phase::Kind::Playing, {}};
    Frontend& fe = world.resource_mut<Frontend>();
    for (auto& c : fe.columns) c.reset();
    fe.close_menus();
    fe.edited_player = 0;
    reset_game_state(fe);
    fe.select_over_game = false;
    // The lobby passes no level; a restart and the start with play at once name theirs.
    fe.pending_level = std::move(level);
    fe.go(Screen::LoadingGame);
}

// The host describes the whole party as it stands, each member with its present record so that
// progress goes along, and lays the new picks over it. With slots 0 and 1 in play and picks for 1
// and 2, the list is the old 0, the new 1 and the new 2.
void host_resync(engine::World& world, const online::HeroPicks& extra, const std::string& level) {
    online::HeroPicks list;
    for (const auto& [slot, m] : world.resource<party::Party>().members()) {
        auto [code, variant] = hero_form(*m);
        list.emplace_back(
            std::uint8_t(slot),
            online::Hero{code, variant, m->name, saves::SavedCharacter::of(m->name, m->class_, m->variant, m->record)});
    }
    for (const auto& joining : extra) {
        // The old entry goes first, so a slot never stands in the list twice.
        std::erase_if(list, [&](const auto& e) { return e.first == joining.first; });
        list.push_back(joining);
    }
    // Slot order gives a list that does not depend on the order in which the picks came in.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    engine::log::info("online", "the host starts again on {} with {} players", level, list.size());
    // The session gets the same list and level that this machine then begins with; a difference
    // between the two would start the machines with different parties.
    world.resource_mut<online::Online>().resync(list, level);
    begin_online(world, list, level);
}

// ---- the title and Connecting

void title_online(engine::World& world, Frontend& fe, ItemKind chosen) {
    // Any kind other than HostGame is treated as a join, so only those two items should lead here.
    if (chosen == ItemKind::HostGame) {
        online::host(world);
        fe.close_menus();
        fe.go(Screen::Connecting);
        return;
    }
    auto code = online::paste_invite();
    if (!code) {
        engine::log::info("online", "Join Game: no invite code on the clipboard");
        fe.show_notice("Copy your friend's invite code first", kNoticeTime);
        return;
    }
    start_join(world, fe, *code, false);
}

void scripted_start(engine::World& world, Frontend& fe) {
    const char* mode = online::env_text("WUX_ONLINE");
    // Both accepted words have four letters, so other values leave early. When OnlineStart is
    // active, online_start does the work and the title must not start a second session.
    if (!mode || std::string_view(mode).size() != 4 || legacy_start(world)) return;
    auto& join = world.init_resource<ScriptedJoin>();
    // The wait is counted from real time and before the returns below, so it goes on while a
    // session opens or a failure is shown.
    join.since_try += world.resource<engine::RealTime>().delta_secs() * 60.0f;
    // A failure still on show blocks a new try until the player dismisses it in connecting_step.
    if (world.has_resource<online::Online>() || world.has_resource<online::Opening>() ||
        world.has_resource<online::OnlineFailed>())
        return;
    if (!(fe.screen_time > kScriptedAfter) || fe.frames >= kScriptedBefore) return;
    const std::string_view m(mode);
    if (m == "host") {
        online::host(world);
        fe.close_menus();
        fe.go(Screen::Connecting);
    } else if (m == "join") {
        // A join that does not start is tried again, at most once a second.
        if (join.since_try < kJoinRetry) return;
        // The wait restarts before the invite is looked for, so a missing code is also looked for
        // again only after the full wait.
        join.since_try = 0.0f;
        if (auto code = online::paste_invite()) start_join(world, fe, *code, true);
    }
}

void connecting_step(engine::World& world, Frontend& fe) {
    // With play at once, online_start moves the game on from this screen, so only back is handled
    // here.
    if (legacy_start(world)) {
        if (fe.pressed.back) {
            fe.close_menus();
            fe.go(Screen::Title);
        }
        return;
    }
    if (const auto* o = world.get_resource<online::Online>()) {
        if (auto failed = failure_of(*o)) {
            // The reason is stored before the session is dropped, and the session pointer is not
            // used after that. The code then falls through, so the failure can be dismissed in the
            // same frame.
            world.insert_resource(online::OnlineFailed{*failed});
            drop_session(world);
        } else if (o->phase.kind == online::Phase::Kind::Lobby && o->my_slot) {
            // The lobby state alone is not enough: start_lobby needs the slot to know which column
            // belongs to this machine.
            fe.go(Screen::LoadingSelect);
            return;
        }
    }
    const bool failed = world.has_resource<online::OnlineFailed>();
    // Back leaves at any time. Accept and start only dismiss a failure, so pressing them while
    // still waiting does not break off the connection.
    if (fe.pressed.back || (failed && (fe.pressed.accept || fe.pressed.start))) {
        online::leave(world);
        world.remove_resource<online::OnlineFailed>();
        to_title_online_menu(fe);
    }
}

// ---- the lobby

void start_lobby(engine::World& world, Frontend& fe) {
    // Begins with an empty party, a new view and no columns except this machine's own. The others'
    // columns are made by lobby_step as news of them comes in.
    empty_party(world);
    world.insert_resource(LobbyView{});
    for (auto& c : fe.columns) c.reset();
    const auto& o = world.resource<online::Online>();
    if (o.my_slot && *o.my_slot < party::kSlots) {
        const std::size_t slot = *o.my_slot;
        // The two flags are the reverse of those in remote(): this column is driven from here.
        fe.columns[slot] = Column::make(party::Controls{std::nullopt, true, false}, any_saved(world));
        fe.columns[slot]->menu.shift = 128.0f * float(slot);
    }
}

namespace {

// The column of another machine's player, made when first heard of.
Column& peer_column(Frontend& fe, std::size_t slot, bool saved) {
    // Made only once, so later news about the slot changes the existing column and does not start
    // it afresh.
    if (!fe.columns[slot]) {
        fe.columns[slot] = Column::make(remote(), saved);
        fe.columns[slot]->menu.shift = 128.0f * float(slot);
    }
    return *fe.columns[slot];
}

// Gives a value only for a slot below kSlots, so callers can use the result as an index into the
// columns without another check.
std::optional<std::size_t> local_slot(const online::Online& o) {
    if (o.my_slot && *o.my_slot < party::kSlots) return std::size_t(*o.my_slot);
    return std::nullopt;
}

// This frame's presses to this machine's own column; true when its player quit.
bool column_presses(engine::World& world, Frontend& fe, std::size_t mine, std::vector<PartyChange>& changes) {
    // Every device on this machine drives the same column, since each machine has one player here.
    // The first result other than Stay ends the loop, and presses of the remaining devices are
    // dropped for that frame.
    saves::Saves& saves = world.init_resource<saves::Saves>();
    const party::Party& party = world.resource<party::Party>();
    for (const auto& [device, p] : fe.presses) {
        if (!p.any()) continue;
        std::optional<std::string> notice;
        const ColumnResult result = select_column(*fe.columns[mine], mine, p, party, changes, saves, fe.frames, notice);
        if (notice) fe.show_notice(*notice, kNoticeTime);
        if (result != ColumnResult::Stay) return true;
    }
    return false;
}

// The player quit the online select screen: an empty party, the title, and
// out of the session.
void quit_online_select(engine::World& world, Frontend& fe, std::vector<PartyChange> changes) {
    // The Clear goes behind any changes already gathered, so the party ends up empty whatever they
    // did. The session is left last.
    for (auto& c : fe.columns) c.reset();
    changes.push_back(PartyChange{PartyChange::Clear{}});
    write_changes(world, changes);
    fe.close_menus();
    fe.select_over_game = false;
    fe.go(Screen::Title);
    online::leave(world);
}

// WUX_ONLINE_HERO=CLASS[:NAME] picks the local column's hero by itself.
void scripted_pick(Column& col, std::size_t slot, float screen_time) {
    // Acts once: it ends by setting the ready flag and the step, and both are among the conditions
    // for leaving early here. A column the player has already moved past its first page is left
    // alone.
    const char* v = online::env_text("WUX_ONLINE_HERO");
    if (!v || !(screen_time > kScriptedAfter) || col.ready || col.step != Step::NewLoad) return;
    const std::string_view value(v);
    // Without a colon the position is npos, and substr then takes the whole value as the class.
    // "X:BOB" gives the class X and the name BOB.
    const std::size_t colon = value.find(':');
    const std::string_view code = value.substr(0, colon);
    // A code that matches nothing leaves the first class.
    std::size_t cls = 0;
    for (std::size_t i = 0; i < cheats::kClassCodes.size(); ++i)
        if (ascii_iequal(cheats::kClassCodes[i], code)) cls = i;
    col.class_ = cls;
    col.colour = std::uint32_t(slot);
    col.special_model.reset();
    // Without a name the slot makes one, so slot 1 becomes NET2.
    col.name = colon == std::string_view::npos ? fmt::format("NET{}", slot + 1) : std::string(value.substr(colon + 1));
    // A secret name overrides the class and colour chosen above and brings its own model, so this
    // has to come after them.
    if (auto row = cheats::secret_character(col.name)) {
        col.class_ = row->class_;
        col.colour = row->colour;
        col.special_model = std::string(row->folder);
    }
    col.step = Step::Class;
    col.ready = true;
    engine::log::info("front end", "player {}: {} the {} (WUX_ONLINE_HERO)", slot + 1, col.name,
                      cheats::kClassCodes[std::min(col.class_, kGuideClass)]);
}

// The host starts the game again for everybody: this machine too, whether
// in the lobby or in play; what came after it in the lobby's news is stale.
online::LobbyRead start_again(engine::World& world, const online::msg::Resync& resync) {
    engine::log::info("online", "the host starts again on {}", resync.level);
    // After this the lobby is over for the caller, which is why the result is Stop and why the
    // steps return at once when they see it.
    begin_online(world, resync.heroes, resync.level);
    return online::LobbyRead::Stop;
}

}  // namespace

// The order within a frame matters: a failed session first, then the others' news, then the host's
// start, then this player's presses, and last the sending of what changed. The start therefore
// judges the columns as they were before this frame's presses.
void lobby_step(engine::World& world, Frontend& fe) {
    select_tick(fe.columns);
    auto* o = world.get_resource_mut<online::Online>();
    if (!o) return;
    LobbyView& view = world.init_resource<LobbyView>();
    if (o->host && o->invite) {
        const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
        if (keys && keys->just_pressed(engine::KeyCode::C)) o->copied = online::copy_invite(*o->invite);
    }
    if (auto failed = failure_of(*o)) {
        // The failure is kept as its own resource before the session goes, and connecting_step
        // then waits there for the player to dismiss it.
        world.insert_resource(online::OnlineFailed{*failed});
        online::leave(world);
        empty_party(world);
        for (auto& c : fe.columns) c.reset();
        fe.go(Screen::Connecting);
        return;
    }
    const auto mine = local_slot(*o);
    if (!mine) return;
    const bool saved = any_saved(world);

    // News about this machine's own slot is ignored, because its column here is the original, and
    // slots outside the party are dropped before they are used as an index.
    const auto others = [&](std::uint8_t slot) { return slot != *mine && slot < party::kSlots; };
    const online::LobbyRead read = online::take_lobby(
        *o,
        [&](const online::lobby::Arrived& a) {
            // With joined_late set, an arrival alone makes no column; one appears only when that
            // player's Column message comes.
            if (others(a.slot) && !o->joined_late && !fe.columns[a.slot]) peer_column(fe, a.slot, saved);
        },
        [&](const online::lobby::Departed& d) {
            if (!others(d.slot)) return;
            fe.columns[d.slot].reset();
            // The pick must go with the column, or a later player in that slot could be started
            // with the hero of the one who left.
            view.picks[d.slot].reset();
        },
        [&](const online::msg::Column& c) {
            if (others(c.slot)) apply_show(peer_column(fe, c.slot, saved), c.show, c.slot, saved);
        },
        [&](const online::msg::Hero& h) {
            if (!others(h.slot)) return;
            // A message without a hero takes the pick back, and the column stops being ready at
            // the same moment.
            view.picks[h.slot] = h.hero;
            if (fe.columns[h.slot]) fe.columns[h.slot]->ready = h.hero.has_value();
        },
        [&](const online::msg::Begin& b) {
            begin_online(world, b.heroes, std::nullopt);
            return online::LobbyRead::Stop;
        },
        [&](const online::msg::Resync& r) { return start_again(world, r); });
    // The game has begun and the columns are cleared, so nothing below may run.
    if (read == online::LobbyRead::Stop) return;

    if (fe.columns[*mine]) scripted_pick(*fe.columns[*mine], *mine, fe.screen_time);

    // The host's start: every column ready, and start pressed or enough players.
    auto all_ready = [&] {
        // One column that is not ready is enough for a no. Empty slots do not count either way.
        std::size_t ready = 0;
        for (const auto& c : fe.columns) {
            if (c && !c->ready) return std::pair{false, ready};
            if (c) ++ready;
        }
        return std::pair{true, ready};
    };
    bool start_pressed = false;
    for (const auto& [device, p] : fe.presses) start_pressed = start_pressed || p.start;

    std::vector<PartyChange> changes;
    if (fe.columns[*mine]) {
        const auto [ready, count] = all_ready();
        // Zero means no automatic start, also when the variable is missing or is no number. Larger
        // values are capped at one above kSlots before the narrowing, which still asks for more
        // players than there are slots.
        std::size_t wanted = 0;
        if (const char* n = online::env_text("WUX_ONLINE_PLAYERS"))
            if (auto v = files::parse_u64(n)) wanted = std::size_t(std::min<std::uint64_t>(*v, party::kSlots + 1));
        const bool starts = o->host && ready && (start_pressed || (wanted > 0 && count >= wanted));
        if (starts) {
            online::HeroPicks heroes;
            // Going through the slots in order gives a sorted list. This machine's hero comes from
            // its own column, but another's comes from the pick it sent, since its column here is
            // only a picture and lacks the loaded character.
            for (std::size_t s = 0; s < party::kSlots; ++s) {
                if (!fe.columns[s]) continue;
                if (s == *mine)
                    heroes.emplace_back(std::uint8_t(s), hero_of(*fe.columns[s]));
                else if (view.picks[s])
                    heroes.emplace_back(std::uint8_t(s), *view.picks[s]);
            }
            engine::log::info("online", "the host starts with {} players", heroes.size());
            // The session is given the list first, then this machine begins with the very same
            // one.
            o->start_game(heroes);
            begin_online(world, heroes, std::nullopt);
            return;
        }
        if (column_presses(world, fe, *mine, changes)) {
            quit_online_select(world, fe, std::move(changes));
            return;
        }
    }
    write_changes(world, changes);

    if (const auto& col = fe.columns[*mine]) {
        // A machine that came in since has heard nothing of this column yet.
        if (o->roster_changed) view.sent.reset();
        // Compared with the last show sent, so an unchanged column costs no message each frame.
        const online::ColumnShow show = show_of(*col);
        if (show != view.sent) {
            o->send(online::msg::Column{std::uint8_t(*mine), show});
            view.sent = show;
        }
        // The roster flag is cleared only here, after the column above has used it too; clearing
        // it earlier would leave a newcomer without the pick.
        if (col->ready != view.ready_sent || o->roster_changed) {
            o->roster_changed = false;
            // A column that is no longer ready sends an empty hero, which withdraws the earlier
            // pick on the other machines.
            o->send(online::msg::Hero{std::uint8_t(*mine), col->ready ? std::optional(hero_of(*col)) : std::nullopt});
            view.ready_sent = col->ready;
        }
    }
}

void manage_online_step(engine::World& world, Frontend& fe) {
    select_tick(fe.columns);
    auto* o = world.get_resource_mut<online::Online>();
    if (!o) return;
    const auto mine = local_slot(*o);
    if (!mine || !fe.columns[*mine]) return;
    // Within the online game the column edits no hero itself: the change
    // travels as a pick and comes back with the host's restart.
    std::vector<PartyChange> changes;
    if (column_presses(world, fe, *mine, changes)) {
        // The gathered changes are left out on purpose of the call: an empty list goes in, and
        // only the Clear is written.
        quit_online_select(world, fe, {});
        return;
    }
    const party::Party& party = world.resource<party::Party>();
    const Column& col = *fe.columns[*mine];
    if (!col.ready) return;
    online::Hero pick = hero_of(col);
    // A pick without a saved record would start from nothing. For a player already in the party
    // the present record is therefore copied, changed to the new class and sent along. Working on
    // the copy leaves this machine's party as it is until the restart reaches everyone.
    if (const party::Member* m = party.get(*mine); m && hero_changes(party, *mine, pick) && !pick.saved) {
        player_state::PlayerState copy = m->record;
        copy.leave_olbrey();
        if (!ascii_iequal(pick.class_, player_state::kGuideClass)) {
            std::optional<formats::PlayerStats> stats;
            copy.change_class(pick.class_, stats);
        }
        pick.saved = saves::SavedCharacter::of(pick.name, pick.class_, pick.variant, copy);
    }
    // An unchanged hero sends nothing, and the player simply goes back to play.
    if (hero_changes(party, *mine, pick)) {
        engine::log::info("online", "player {} changes hero: {} the {} ({})", *mine + 1, pick.name, pick.class_,
                          pick.variant);
        // The host puts its own pick into its lobby queue, so online_in_play handles it just like
        // one from another machine.
        if (o->host)
            o->lobby.push_back(online::msg::Hero{std::uint8_t(*mine), pick});
        else
            o->send(online::msg::Hero{std::uint8_t(*mine), pick});
    }
    for (auto& c : fe.columns) c.reset();
    fe.select_over_game = false;
    fe.go(Screen::Playing);
}

// ---- during play

void online_in_play(engine::World& world, Frontend& fe) {
    auto* o = world.get_resource_mut<online::Online>();
    if (!o) return;
    const std::string level = current_level(world);
    online::HeroPicks changes;
    const party::Party& party = world.resource<party::Party>();
    // Used when a player leaves or takes a pick back, and before a newer pick is stored, so each
    // slot waits at most once.
    const auto forget_newcomer = [&](std::uint8_t slot) {
        std::erase_if(o->newcomers, [&](const auto& e) { return e.first == slot; });
    };
    const online::LobbyRead read = online::take_lobby(
        *o, [&](const online::lobby::Arrived& a) { o->notice(fmt::format("Player {} is joining", a.slot + 1)); },
        [&](const online::lobby::Departed& d) { forget_newcomer(d.slot); },
        [&](const online::msg::Hero& h) {
            if (!h.hero) {
                forget_newcomer(h.slot);
            } else if (o->host) {
                // A slot already in the party means a change of hero, gathered for a restart. An
                // empty slot means a new player, who is kept among the newcomers until the party
                // is in the tower. Machines other than the host leave both to the host.
                if (party.get(h.slot)) {
                    changes.emplace_back(h.slot, *h.hero);
                } else {
                    // The underscores become spaces only in the notice; the stored hero keeps the
                    // name as sent.
                    std::string shown = h.hero->name;
                    std::replace(shown.begin(), shown.end(), '_', ' ');
                    o->notice(fmt::format("{} joins at the tower", shown));
                    forget_newcomer(h.slot);
                    o->newcomers.emplace_back(h.slot, *h.hero);
                }
            }
        },
        [&](const online::msg::Resync& r) { return start_again(world, r); });
    if (read == online::LobbyRead::Stop) return;
    // Only the host may restart the game, and not while a restart is still running.
    if (!o->host || o->resyncing) return;
    // Picks that would change nothing are dropped, so they do not throw everybody back to the
    // tower.
    std::erase_if(changes, [&](const auto& c) { return !hero_changes(party, c.first, c.second); });
    // At most one restart is made per call. Hero changes come first; a request to start again
    // after lost sync and waiting newcomers stay stored for a later frame.
    if (!changes.empty()) {
        host_resync(world, changes, std::string(kTower));
        return;
    }
    if (o->resync_level) {
        // The request is taken out and cleared before the restart, so it is served once.
        const std::string again = std::move(*o->resync_level);
        o->resync_level.reset();
        o->desync.reset();
        if (ascii_iequal(again, level))
            o->notice("Out of sync, the level starts again");
        else if (ascii_iequal(again, kTower))
            o->notice("Out of sync, back at the tower");
        else
            o->notice("Out of sync, on to the next level");
        host_resync(world, {}, again);
        return;
    }
    // The newcomers' condition: the host is really playing, and in the tower, so a level under way
    // is not cut short for them.
    if (ascii_iequal(level, kTower) && fe.screen == Screen::Playing && !o->newcomers.empty()) {
        const online::HeroPicks joining = std::move(o->newcomers);
        o->newcomers.clear();
        host_resync(world, joining, std::string(kTower));
    }
}

void leave_online(engine::World& world, Frontend& fe, bool in_tower_realm) {
    // The slot must be read before the session is left, since it is stored there.
    std::optional<std::size_t> mine;
    if (const auto* o = world.get_resource<online::Online>()) mine = local_slot(*o);
    online::leave(world);
    std::vector<PartyChange> changes;
    const Snapshot* snap = world.get_resource<Snapshot>();
    const Snapshot none;
    // Without a snapshot the empty one stands in, so no earlier records are given back. The result
    // tells whether going on alone counts as a new game.
    if (play_on_alone(fe, mine, world.resource<party::Party>(), (snap ? *snap : none).records, in_tower_realm, changes))
        engine::MessageWriter<online::NewGame>(world).write({});
    write_changes(world, changes);
    // The lockstep no longer drives the fixed clock, so it is released here; if it stayed held,
    // the game would stand still.
    world.resource_mut<engine::FixedTime>().set_held(false);
}

void online_play_end(engine::World& world, Frontend& fe) {
    const auto* o = world.get_resource<online::Online>();
    if (!o) return;
    const auto failed = failure_of(*o);
    if (!failed) return;
    engine::log::warn("online", "online game over: {}", online::clean_text(*failed));
    // In lower case "levelL1" becomes "levell1", which starts with "levell" and so counts as the
    // tower realm.
    const std::string level = ascii_lower(current_level(world));
    fe.show_notice(fmt::format("Online game ended, {}", online::clean_text(*failed)), kEndedNotice);
    leave_online(world, fe, level.starts_with("levell"));
}

// ---- whom the camera follows

std::vector<std::size_t> watched(const Frontend& fe, const party::Party& party) {
    // The list keeps the order of the party's members, and that order is the one follow_slot steps
    // through.
    std::vector<std::size_t> out;
    for (const auto& [slot, m] : party.members())
        if (m->record.alive && !fe.hero_out(slot)) out.push_back(slot);
    return out;
}

// While the own hero is in play the camera stays with it and the buttons do nothing. Otherwise r
// and l step round the others: with 0, 2 and 3 in play and 3 followed, r gives (2 + 1) % 3 = 0,
// slot 0, and l from slot 0 gives (0 + 3 - 1) % 3 = 2, slot 3.
std::optional<std::size_t> follow_slot(std::optional<std::size_t> local, const std::vector<std::size_t>& in_play,
                                       bool following, std::optional<std::size_t> followed, bool r, bool l) {
    if (local && std::find(in_play.begin(), in_play.end(), *local) != in_play.end()) return local;
    if (in_play.empty()) return local;
    const auto at = followed ? std::find(in_play.begin(), in_play.end(), *followed) : in_play.end();
    // When following begins, or the followed hero has dropped out, the first one in play is taken.
    if (!following || at == in_play.end()) return in_play.front();
    const std::size_t n = in_play.size(), i = std::size_t(at - in_play.begin());
    if (r && !l) return in_play[(i + 1) % n];
    if (l && !r) return in_play[(i + n - 1) % n];
    return *at;
}

void follow_camera(engine::World& world, const Frontend& fe) {
    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    if (!camera) return;
    const auto* o = world.get_resource<online::Online>();
    if (!o || o->phase.kind != online::Phase::Kind::Playing) {
        // Outside an online game the follow mode is switched off once and the screen cleared;
        // after that the camera is left alone.
        if (camera->follow) {
            auto& c = world.resource_mut<play_camera::PlayCamera>();
            c.follow = false;
            c.screen.reset();
        }
        return;
    }
    if (fe.screen != Screen::Playing) return;
    const auto slot = follow_slot(local_slot(*o), watched(fe, world.resource<party::Party>()), camera->follow,
                                  camera->screen, fe.pressed.r, fe.pressed.l);
    // The camera is opened for writing only when the mode or the slot really changes.
    if (camera->follow && camera->screen == slot) return;
    auto& c = world.resource_mut<play_camera::PlayCamera>();
    c.follow = true;
    c.screen = slot;
}

// ---- the scripted start with play at once

namespace {

void online_start(engine::World& world) {
    // The lockstep takes no tick while the screen is not play; one player's
    // online Manage Character holds nobody else.
    const Frontend& fe = world.resource<Frontend>();
    // This part runs for every online game, also one started from the title, so it stands before
    // the check for the scripted start.
    const bool block = fe.screen != Screen::Playing && fe.screen != Screen::Shop && !fe.in_online_manage();
    if (const auto* run = world.get_resource<online::LockstepRun>(); run && run->blocked != block)
        world.resource_mut<online::LockstepRun>().blocked = block;
    auto* stp = world.get_resource_mut<OnlineStart>();
    if (!stp || stp->start == Start::None) return;
    auto& st = *stp;
    // The pick is the first party slot, taken as soon as someone stands there and then kept, since
    // the party is replaced when the game begins.
    if (!st.mine) {
        if (const party::Member* m = world.resource<party::Party>().get(0))
            st.mine = online::Hero{m->class_, m->variant, m->name, std::nullopt};
    }
    if (!st.asked) {
        st.since_try += world.resource<engine::RealTime>().delta_secs() * 60.0f;
        if (st.start == Start::Host) {
            online::host(world);
            st.asked = true;
        } else if (st.since_try >= kJoinRetry) {
            // The invite is looked for, and a join tried, at most once a second.
            st.since_try = 0.0f;
            if (auto code = online::paste_invite()) {
                if (auto err = online::join(world, *code))
                    engine::log::warn("online", "can't join, {}", *err);
                else
                    st.asked = true;
            }
        }
        // Set after a host or a successful join only, so a machine still looking for an invite
        // keeps its screen.
        if (st.asked) world.resource_mut<Frontend>().go(Screen::Connecting);
        return;
    }
    auto* o = world.get_resource_mut<online::Online>();
    if (!o) {
        // No session, none opening and a failure means that the start is given up: the clock is
        // released and the game goes on offline. In any other case the session is still on its way
        // and is waited for.
        if (world.has_resource<online::OnlineFailed>() && !world.has_resource<online::Opening>()) {
            st.start = Start::None;
            world.resource_mut<engine::FixedTime>().set_held(false);
            world.resource_mut<Frontend>().go(Screen::Playing);
        }
        return;
    }
    if (o->phase.kind == online::Phase::Kind::Ended) {
        if (st.start == Start::Join && !st.begun) {
            // A join that fails before the game begins is tried again the same
            // way (the host waits for this machine's hero), not from the title.
            online::leave(world);
            // Back to asking, with the wait set to zero so the next try comes a full interval
            // later, and without picks from the lost session.
            st.asked = false;
            st.since_try = 0.0f;
            st.picks.clear();
            return;
        }
        // The reason is copied out first, because leaving removes the session that holds it.
        world.insert_resource(online::OnlineFailed{o->phase.reason});
        online::leave(world);
        st.start = Start::None;
        world.resource_mut<engine::FixedTime>().set_held(false);
        return;
    }
    if (st.begun) {
        // From here on the in-play step takes the lobby events.
        st.start = Start::None;
        return;
    }
    if (o->roster_changed) {
        o->roster_changed = false;
        // The host sends nothing here; it adds its own pick to the list itself just before the
        // start.
        if (o->my_slot && st.mine && !o->host) o->send(online::msg::Hero{*o->my_slot, st.mine});
    }
    // Filled either by the host's message or, on the host, by the check below, so both kinds of
    // machine begin through the same lines at the end.
    std::optional<online::HeroPicks> begin;
    online::take_lobby(
        *o,
        [&](const online::msg::Hero& h) {
            if (h.hero)
                st.picks[h.slot] = *h.hero;
            else
                st.picks.erase(h.slot);
        },
        [&](const online::lobby::Departed& d) { st.picks.erase(d.slot); },
        [&](const online::msg::Begin& b) { begin = b.heroes; });
    if (o->host && o->phase.kind == online::Phase::Kind::Lobby && o->machines.size() >= st.players) {
        if (o->my_slot && st.mine) st.picks[*o->my_slot] = *st.mine;
        online::HeroPicks heroes;
        // Only slots whose pick has come are listed. The count below then tells whether one is
        // lacking: two machines with one slot each and a single pick give 1 against 2, and the
        // host waits on.
        for (const auto& [id, slots] : o->machines)
            for (std::uint8_t s : slots)
                if (auto it = st.picks.find(s); it != st.picks.end()) heroes.emplace_back(s, it->second);
        std::size_t slots = 0;
        for (const auto& m : o->machines) slots += m.second.size();
        if (heroes.size() == slots) {
            // The machines are not gone through in slot order, so the list is sorted before it is
            // sent and used.
            std::sort(heroes.begin(), heroes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            o->start_game(heroes);
            begin = heroes;
        }
    }
    if (begin) {
        // The next update sees this and ends the scripted start, after which online_in_play takes
        // over the lobby's news.
        st.begun = true;
        begin_online(world, *begin, current_level(world));
    }
}

}  // namespace

void add_online_start(engine::App& app, bool play_at_once) {
    // Runs after the front end's own step, so the check for blocking sees the screen as that step
    // left it. It is added even without WUX_ONLINE, since games started from the title need that
    // check too.
    app.add_systems(engine::Update,
                    engine::system<&online_start>().writes<online::NewGame>().after(engine::label_of<&run>()));
    const char* mode = std::getenv("WUX_ONLINE");
    if (!mode) return;
    const std::string_view m(mode);
    const Start start = m == "host" ? Start::Host : m == "join" ? Start::Join : Start::None;
    if (start == Start::None) {
        engine::log::warn("online", "WUX_ONLINE is \"host\" or \"join\"; playing offline");
        return;
    }
    if (!play_at_once) return;  // the title starts it (frontend::scripted_start) and the lobby follows
    OnlineStart st;
    st.start = start;
    st.players = kDefaultPlayers;
    // A value that is no number or lies outside 1 to kSlots is ignored and the default of 2 stays.
    if (const char* n = std::getenv("WUX_ONLINE_PLAYERS"))
        if (auto v = files::parse_u64(n); v && *v >= 1 && *v <= party::kSlots) st.players = std::size_t(*v);
    app.insert_resource(std::move(st));
    // Nothing is simulated before the online game begins; then the lockstep drives the fixed clock.
    app.world().resource_mut<engine::FixedTime>().set_held(true);
}

}  // namespace wux::frontend
