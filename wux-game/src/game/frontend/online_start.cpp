// The scripted online start, until the online screens are built:
// WUX_ONLINE=host hosts and begins the game once WUX_ONLINE_PLAYERS machines
// (2 by default, at most 4) are in and have sent their hero picks;
// WUX_ONLINE=join joins with the invite code of WUX_INVITE_FILE (or the
// clipboard) as soon as there is one. Each machine plays the hero of its
// command line. The host's start rebuilds the party from the picks and loads
// the current level again on every machine, which then play it in lockstep.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "game/files/files.hpp"
#include "game/frontend/frontend.hpp"
#include "game/frontend/online_start.hpp"
#include "game/level/level.hpp"
#include "game/online/session.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::frontend {

namespace {

enum class Start : std::uint8_t { None, Host, Join };

struct OnlineStart {
    Start start = Start::None;
    std::size_t players = 2;
    bool asked = false;                          // hosting set going, or a join made
    bool begun = false;                          // the host sent its start
    std::optional<online::Hero> mine;            // this machine's pick: the command line's hero
    std::map<std::uint8_t, online::Hero> picks;  // host: every slot's pick so far
};

constexpr std::size_t kDefaultPlayers = 2;

}  // namespace

void begin_online(engine::World& world, const online::HeroPicks& heroes) {
    using player_state::PartyChange;
    auto* o = world.get_resource_mut<online::Online>();
    if (!o) return;
    const std::optional<std::uint8_t> mine = o->my_slot;
    // Put in place at once, not through the party's messages: every machine
    // must have the whole party, models and all, before the level is built
    // for the run, however its frames fall.
    std::vector<PartyChange> changes{PartyChange{PartyChange::Clear{}}};
    for (const auto& [slot, hero] : heroes) {
        PartyChange::Set set;
        set.choice = {hero.class_, hero.variant};
        set.name = hero.name;
        set.slot = slot;
        set.saved = hero.saved;
        set.fresh = true;
        set.controls.keyboard = mine == slot;
        set.controls.skip_input = mine != slot;
        changes.push_back(PartyChange{set});
    }
    const auto* game = world.get_resource<level::LoadedGame>();
    player_state::apply_party_changes(world.resource_mut<party::Party>(), changes, game ? &game->install : nullptr);
    world.resource_mut<engine::Messages<online::NewGame>>().write({});
    online::begin(world);
    o->phase = {online::Phase::Kind::Playing, {}};
    Frontend& fe = world.resource_mut<Frontend>();
    fe.close_menus();
    fe.pending_level = world.resource<level::LoadedGame>().current_name();
    fe.go(Screen::LoadingGame);
}

namespace {

void online_start(engine::World& world) {
    // The lockstep takes no tick while the screen is not play.
    const Screen screen = world.resource<Frontend>().screen;
    const bool block = screen != Screen::Playing && screen != Screen::Shop;
    if (world.resource<online::LockstepRun>().blocked != block)
        world.resource_mut<online::LockstepRun>().blocked = block;
    auto& st = world.resource_mut<OnlineStart>();
    if (st.start == Start::None) return;
    if (!st.mine) {
        if (const party::Member* m = world.resource<party::Party>().get(0))
            st.mine = online::Hero{m->class_, m->variant, m->name, std::nullopt};
    }
    if (!st.asked) {
        if (st.start == Start::Host) {
            online::host(world);
            st.asked = true;
        } else if (auto code = online::paste_invite()) {
            if (auto err = online::join(world, *code)) engine::log::warn("online", "can't join, {}", *err);
            st.asked = true;
        }
        if (st.asked) world.resource_mut<Frontend>().go(Screen::Connecting);
        return;
    }
    auto* o = world.get_resource_mut<online::Online>();
    Frontend& fe = world.resource_mut<Frontend>();
    if (!o) {
        if (world.has_resource<online::OnlineFailed>() && !world.has_resource<online::Opening>()) {
            st.start = Start::None;
            world.resource_mut<engine::FixedTime>().set_held(false);
            fe.go(Screen::Playing);
        }
        return;
    }
    if (o->phase.kind == online::Phase::Kind::Ended) {
        world.insert_resource(online::OnlineFailed{o->phase.reason});
        online::leave(world);
        st.start = Start::None;
        world.resource_mut<engine::FixedTime>().set_held(false);
        return;
    }
    if (o->roster_changed) {
        o->roster_changed = false;
        if (o->my_slot && st.mine && !o->host) o->send(online::msg::Hero{*o->my_slot, st.mine});
    }
    std::vector<online::Lobby> news = std::move(o->lobby);
    o->lobby.clear();
    std::optional<online::HeroPicks> begin;
    for (online::Lobby& l : news) {
        if (auto* h = std::get_if<online::lobby::Hero>(&l)) {
            if (h->hero)
                st.picks[h->slot] = *h->hero;
            else
                st.picks.erase(h->slot);
        } else if (auto* d = std::get_if<online::lobby::Departed>(&l)) {
            st.picks.erase(d->slot);
        } else if (auto* b = std::get_if<online::lobby::Begin>(&l)) {
            begin = b->heroes;
        }
    }
    if (o->host && !st.begun && o->phase.kind == online::Phase::Kind::Lobby && o->machines.size() >= st.players) {
        if (o->my_slot && st.mine) st.picks[*o->my_slot] = *st.mine;
        online::HeroPicks heroes;
        for (const auto& [id, slots] : o->machines)
            for (std::uint8_t s : slots)
                if (auto it = st.picks.find(s); it != st.picks.end()) heroes.emplace_back(s, it->second);
        std::size_t slots = 0;
        for (const auto& m : o->machines) slots += m.second.size();
        if (heroes.size() == slots) {
            std::sort(heroes.begin(), heroes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            st.begun = true;
            o->start_game(heroes);
            begin = heroes;
        }
    }
    if (begin) begin_online(world, *begin);
}

}  // namespace

void add_online_start(engine::App& app) {
    const char* mode = std::getenv("WUX_ONLINE");
    if (!mode) return;
    OnlineStart st;
    const std::string_view m(mode);
    st.start = m == "host" ? Start::Host : m == "join" ? Start::Join : Start::None;
    if (st.start == Start::None) {
        engine::log::warn("online", "WUX_ONLINE is \"host\" or \"join\"; playing offline");
        return;
    }
    st.players = kDefaultPlayers;
    if (const char* n = std::getenv("WUX_ONLINE_PLAYERS"))
        if (auto v = files::parse_u64(n); v && *v >= 1 && *v <= party::kSlots) st.players = std::size_t(*v);
    app.insert_resource(std::move(st));
    // Nothing is simulated before the online game begins; then the lockstep drives the fixed clock.
    app.world().resource_mut<engine::FixedTime>().set_held(true);
    app.add_systems(engine::Update, engine::system<&online_start>().after(engine::label_of<&run>()));
}

}  // namespace wux::frontend
