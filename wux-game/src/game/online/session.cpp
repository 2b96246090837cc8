/*
 * Opens, drives and closes an online session, and turns what the network reports into the state
 * held in Online. Hosting runs on its own thread and answers through a shared channel, while
 * joining puts an Online in place at once. From then on poll, run once a frame, collects the
 * hosting answer, ages the notices and passes the session's events to handle_events, which hands
 * control messages on to handle_message. Peer messages are checked against the sender's machine
 * id, its slots and the local install before they change Online or join the lobby queue.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/window/window.hpp"
#include "formats/bytes.hpp"
#include "game/character/character.hpp"
#include "game/cheats/cheats.hpp"
#include "game/files/files.hpp"
#include "game/level/level.hpp"
#include "game/online/session.hpp"

namespace wux::online {

namespace {

// Notices age by this fixed step for each poll, not by measured time: kNoticeSeconds of 4 lasts
// about 240 polls, however long those take.
constexpr float kFrameAge = 1.0f / 60.0f;
constexpr std::string_view kInvitePrefix = "WUX";
constexpr auto kNetTimeout = std::chrono::seconds(4);

std::string slots_text(const std::vector<std::uint8_t>& slots) { return fmt::format("[{}]", fmt::join(slots, ", ")); }

}  // namespace

const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Only the exact text "0" and an empty value switch it off; "00" or "false" counts as on.
bool env_switch(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

namespace {

// Walks the text one UTF-8 sequence at a time and copies whole sequences only, so a character is
// never cut in half. The cap counts characters kept, not bytes: a cap of 32 can give up to 128
// bytes. Dropped characters don't count towards it.
std::string cleaned(std::string_view text, std::size_t cap) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < cap;) {
        const auto c = std::uint8_t(text[i]);
        // The lead byte gives the sequence's length: 0xE2 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x80 matches no pattern, gets length 1 and then fails the
        // validity test below.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > text.size() || !valid_utf8(text.substr(i, n))) {
            ++i;  // a broken byte is dropped like a control character
            continue;
        }
        // Reading text[i + 1] is in range because n == 2 has passed the length test above. C2 9F
        // is dropped, C2 A0 is kept.
        const bool control = (n == 1 && (c < 0x20 || c == 0x7F)) ||
                             (n == 2 && c == 0xC2 && std::uint8_t(text[i + 1]) < 0xA0);  // C1 controls
        if (!control) {
            out.append(text.substr(i, n));
            ++chars;
        }
        i += n;
    }
    return out;
}

}  // namespace

std::string clean_name(std::string_view text) { return cleaned(text, kNameCap); }
std::string clean_text(std::string_view text) { return cleaned(text, kTextCap); }

// Parts that aren't known still get a place in the text: with neither given it ends in "disc
// unknown rev ?".
std::string game_version(std::optional<std::string_view> game_id, std::optional<int> revision) {
    const std::string id = game_id ? clean_name(*game_id) : "unknown";
    const std::string rev = revision ? std::to_string(*revision) : "?";
    return fmt::format(fmt::runtime(kGameVersionFormat), kLockstepVersion, id, rev);
}

net::NetConfig config(const engine::World& world) {
    net::NetConfig c;
    c.name = "Player";
    std::optional<std::string_view> id;
    std::optional<int> rev;
    if (const auto* game = world.get_resource<level::LoadedGame>()) {
        if (game->install.id) id = *game->install.id;
        if (game->install.revision) rev = int(*game->install.revision);
    }
    c.build = game_version(id, rev);
    c.timeout = kNetTimeout;
    c.check_control = control_checker();
    c.local_slots = 1;
    // Binds to loopback, with port 0 so that the system picks a free one, and turns relays off:
    // only programs on this machine can reach the session.
    if (env_switch("WUX_NET_LOCAL")) {
        c.bind = net::SocketAddr::v4({127, 0, 0, 1}, 0);
        c.relays = net::Relays::None;
    }
    return c;
}

bool copy_invite(std::string_view code) {
    if (const char* file = env_text("WUX_INVITE_FILE")) {
        // Written whole: a reader never sees half a code.
        return !files::write_whole(file, code);
    }
    return engine::set_clipboard_text(code);
}

// Only the prefix is checked here, in either case, and the text keeps the case it came in; whether
// the rest is a usable code is left to join.
std::optional<std::string> paste_invite() {
    std::string text;
    if (const char* file = env_text("WUX_INVITE_FILE")) {
        auto read = files::read_text(file);
        if (!read) return std::nullopt;
        text = std::move(*read);
    } else {
        text = engine::clipboard_text();
        if (text.empty()) return std::nullopt;
    }
    // Whitespace goes from the middle too, so a code wrapped over two lines is joined again: "wux
    // AB\nCD" becomes "wuxABCD". The cast matters, since isspace is undefined for a negative char.
    std::erase_if(text, [](char c) { return std::isspace(std::uint8_t(c)); });
    // The loop below indexes the first three characters, so anything shorter must leave here,
    // including text that was all whitespace.
    if (text.size() < kInvitePrefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < kInvitePrefix.size(); ++i)
        if (std::toupper(std::uint8_t(text[i])) != kInvitePrefix[i]) return std::nullopt;
    return text;
}

// A host starts in Lobby because its session is already open; a joining machine stays in Joining
// until its Welcomed event.
Online Online::make(std::unique_ptr<net::NetSession> session, std::optional<std::string> invite, bool host) {
    Online o;
    o.session = std::move(session);
    o.invite = std::move(invite);
    o.host = host;
    o.own_cameras = host;
    o.phase.kind = host ? Phase::Kind::Lobby : Phase::Kind::Joining;
    return o;
}

// The detached thread shares nothing with the world: it gets a copy of the settings, read here
// beforehand, and the channel, which the shared pointer keeps alive for whichever side finishes
// last. hosting_result picks up the answer in a later poll. Calling this again while hosting is
// under way abandons the earlier attempt, whose thread then finds `receiver` false and drops its
// own session.
void host(engine::World& world) {
    auto channel = std::make_shared<Opening::Channel>();
    const net::NetConfig settings = config(world);
    try {
        std::thread([channel, settings] {
            std::optional<Opening::Outcome> outcome;
            try {
                auto hosted = net::NetSession::host(settings);
                if (hosted)
                    outcome.emplace(std::move(*hosted));
                else
                    outcome.emplace(hosted.error().text());
            } catch (const std::exception& e) {
                outcome.emplace(std::string(e.what()));
            }
            // Declared after `outcome`, the lock is released before an unclaimed session is
            // destroyed, so shutting that session down never happens with the mutex held.
            std::lock_guard lock(channel->mutex);
            // Nobody waits any more: the session is dropped (and shut down) here.
            if (channel->receiver && outcome) channel->value = std::move(outcome);
            // Set even when no value was stored, so that hosting_result can tell a thread that
            // ended without an answer from one still at work.
            channel->closed = true;
        }).detach();
    } catch (const std::system_error&) {
        world.remove_resource<Opening>();
        world.insert_resource(OnlineFailed{"the hosting thread could not start"});
        return;
    }
    world.remove_resource<OnlineFailed>();
    if (auto* old = world.get_resource_mut<Opening>()) {
        std::lock_guard lock(old->channel->mutex);
        old->channel->receiver = false;
        old->channel->value.reset();
    }
    world.insert_resource(Opening{channel});
}

// On an error the world stays as it was, an earlier OnlineFailed included. Success means only that
// the attempt has begun: the outcome arrives later as a Welcomed, Failed or Disconnected event.
std::optional<std::string> join(engine::World& world, std::string_view code) {
    auto session = net::NetSession::join(code, config(world));
    if (!session) return session.error().text();
    world.remove_resource<OnlineFailed>();
    world.insert_resource(
        Online::make(std::make_unique<net::NetSession>(std::move(*session)), std::string(code), false));
    return std::nullopt;
}

// Lockstep and LockstepRun are reset in place and not removed, because poll fetches both without a
// null check.
void leave(engine::World& world) {
    if (auto* opening = world.get_resource_mut<Opening>()) {
        // Under the lock there are two cases: the thread has already stored its session, which the
        // reset below drops, or it has yet to do so and will find `receiver` false.
        std::lock_guard lock(opening->channel->mutex);
        opening->channel->receiver = false;
        opening->channel->value.reset();
    }
    world.remove_resource<Opening>();
    world.remove_resource<Online>();
    if (auto* l = world.get_resource_mut<Lockstep>()) *l = Lockstep{};
    if (auto* r = world.get_resource_mut<LockstepRun>()) *r = LockstepRun{};
}

// The id is found through the slot this machine owns, so it is unknown before Welcomed arrives,
// and also after it if no slot was given.
std::optional<std::uint8_t> Online::machine() const {
    if (!my_slot) return std::nullopt;
    for (const auto& [id, slots] : machines)
        if (std::find(slots.begin(), slots.end(), *my_slot) != slots.end()) return id;
    return std::nullopt;
}

// While this machine's own id is unknown nothing can be left out, and the whole list is returned.
Machines Online::others() const {
    const auto me = machine();
    Machines out;
    for (const auto& m : machines)
        if (!me || m.first != *me) out.push_back(m);
    return out;
}

namespace {

// A failure is logged and the message dropped; the caller isn't told. Encoding comes before the
// session test, so a message that can't be encoded is reported even without a session.
void send_to(Online& online, const Message& m, net::Target target) {
    auto bytes = encode(m);
    if (!bytes) {
        engine::log::warn("online", "can't encode {}: {}", debug_text(m), bytes.error());
        return;
    }
    if (!online.session) return;
    if (auto sent = online.session->send_control(target, std::move(*bytes)); !sent)
        engine::log::warn("online", "can't send {}: {}", debug_text(m), sent.error().text());
}

}  // namespace

void Online::send(const Message& m) { send_to(*this, m, net::Target::all()); }
void Online::send_host(const Message& m) { send_to(*this, m, net::Target::host()); }

// The picks are sent before the session is asked to start. If the start then fails, Begin has
// already been handed over for sending and only a warning is logged.
void Online::start_game(const HeroPicks& heroes) {
    send(msg::Begin{heroes});
    if (!session) return;
    if (auto r = session->start(); !r) engine::log::warn("online", "can't start: {}", r.error().text());
}

// `resyncing` stays set until the Restarted event clears it. The other machines set theirs when
// handle_message accepts this message.
void Online::resync(const HeroPicks& heroes, std::string level) {
    send(msg::Resync{heroes, std::move(level)});
    resyncing = true;
    if (!session) return;
    if (auto r = session->restart(); !r) engine::log::warn("online", "can't restart: {}", r.error().text());
}

// ---- what a peer may send

namespace {

constexpr std::size_t kMaxVariant = 16;
// The machine id whose Begin, Resync, SkipMovie and SyncState messages are accepted; from any
// other origin they are dropped.
constexpr std::uint8_t kHostMachine = 0;
// A column shows what its hero kept of each class once.
constexpr std::size_t kMostKept = cheats::kClassCodes.size();
// When the queue is full the new entry is lost, not the oldest. Arrived and Departed are pushed by
// handle_events without this limit, so the queue can already be longer than the cap, hence >= and
// not ==.
void queue(Online& online, std::uint8_t origin, Lobby news) {
    if (online.lobby.size() >= kMostLobbyNews) {
        engine::log::warn("online", "machine {}'s lobby news is dropped: {} entries wait already", origin,
                          online.lobby.size());
        return;
    }
    online.lobby.push_back(std::move(news));
}

// Ties a message to its sender: a machine may speak only for slots listed under its own id, and a
// machine not in the list owns none.
bool slot_of(const Online& online, std::uint8_t origin, std::uint8_t slot) {
    if (slot >= party::kSlots) return false;
    for (const auto& [id, slots] : online.machines)
        if (id == origin) return std::find(slots.begin(), slots.end(), slot) != slots.end();
    return false;
}

// The variant must be 1 to 16 letters, which rules out slashes, dots and digits before it is
// compared with the install. Without rules, or without a variant_exists in them, that last
// comparison is skipped.
bool form_ok(std::string_view class_, std::string_view variant, const LobbyRules* rules) {
    if (!character::class_index(class_) || class_.size() != 3) return false;
    if (variant.empty() || variant.size() > kMaxVariant) return false;
    if (!std::all_of(variant.begin(), variant.end(), [](char c) { return std::isalpha(std::uint8_t(c)); }))
        return false;
    if (rules && rules->variant_exists && !rules->variant_exists(class_, variant)) return false;
    return true;
}

bool known_class(std::string_view code) { return character::class_index(code).has_value(); }

// A peer's saved hero: the same class and variant checks as its pick's, and
// nothing the game could not have saved (a number not finite, a value past
// a hero's caps, another record of a class the game lacks).
bool saved_ok(const saves::SavedCharacter& c, const LobbyRules* rules) {
    return form_ok(c.class_, c.variant, rules) && !c.impossible(known_class);
}

bool hero_ok(const Hero& h, const LobbyRules* rules) {
    return form_ok(h.class_, h.variant, rules) && (!h.saved || saved_ok(*h.saved, rules));
}

// One bad entry refuses the whole list: with slots 0, 2, 0 the third entry fails because slot 0
// has been seen. The range test must come first, as it guards the index into `seen`. An empty list
// passes.
bool picks_ok(const HeroPicks& picks, const LobbyRules* rules) {
    std::array<bool, party::kSlots> seen{};
    for (const auto& [slot, hero] : picks) {
        if (slot >= party::kSlots || seen[slot] || !hero_ok(hero, rules)) return false;
        seen[slot] = true;
    }
    return true;
}

// Unlike form_ok, this refuses everything when there are no rules, and an empty level list has the
// same effect. Names must match exactly, case included.
bool level_ok(std::string_view level, const LobbyRules* rules) {
    if (!rules) return false;
    return std::find(rules->levels.begin(), rules->levels.end(), level) != rules->levels.end();
}

// Both names need cleaning, since a saved hero carries its own beside the pick's.
void tidy(Hero& h) {
    h.name = clean_name(h.name);
    if (h.saved) h.saved->name = clean_name(h.saved->name);
}

}  // namespace

// Each branch first asks whether this origin may send such a message and whether its contents hold
// up; a refused one is logged and leaves Online untouched. Column and Hero must name a slot of the
// sender, four kinds must come from the host, and SyncReport is taken only on the host. Names are
// cleaned after the checks and before anything is stored.
void handle_message(Online& online, std::uint8_t origin, Message m, const LobbyRules* rules) {
    const bool from_host = origin == kHostMachine;
    auto dropped = [&](std::string_view what) {
        engine::log::warn("online", "machine {} sent a {} this build doesn't take", origin, what);
    };
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Column>) {
                if (!slot_of(online, origin, v.slot) || v.show.kept.size() > kMostKept) return dropped("column");
                v.show.name = clean_name(v.show.name);
                // A column shows its latest state: one waiting for the slot is replaced.
                std::erase_if(online.lobby, [&](const Lobby& l) {
                    const auto* c = std::get_if<msg::Column>(&l);
                    return c && c->slot == v.slot;
                });
                // The erase above comes first and frees a place, so a queue of exactly 256 entries
                // that holds a column for this slot still takes the new one.
                queue(online, origin, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Hero>) {
                // A message without a hero needs only the slot check and is queued as it came.
                if (!slot_of(online, origin, v.slot) || (v.hero && !hero_ok(*v.hero, rules))) return dropped("hero");
                if (v.hero) tidy(*v.hero);
                queue(online, origin, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Begin>) {
                if (!from_host || !picks_ok(v.heroes, rules)) return dropped("start");
                for (auto& p : v.heroes) tidy(p.second);
                queue(online, origin, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Resync>) {
                if (!from_host || !picks_ok(v.heroes, rules) || !level_ok(v.level, rules)) return dropped("restart");
                for (auto& p : v.heroes) tidy(p.second);
                online.resyncing = true;
                queue(online, origin, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::SkipMovie>) {
                if (!from_host || !level_ok(v.level, rules)) return dropped("movie skip");
                online.skip_movie = std::move(v.level);
            } else if constexpr (std::is_same_v<T, msg::SyncReport>) {
                if (!online.host) return dropped("sync report");
                // Only a machine's latest report is kept.
                std::erase_if(online.sync_reports, [&](const auto& r) { return std::get<0>(r) == origin; });
                online.sync_reports.emplace_back(origin, v.tick, std::move(v.report));
            } else if constexpr (std::is_same_v<T, msg::SyncState>) {
                if (!from_host) return dropped("game state");
                online.sync_state = std::pair{v.tick, std::move(v.state)};
            }
        },
        m);
}

// gcc 12 at -O3 takes the lobby queue's growth (moving its events) for a
// read of members that every event initialises: a false warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Events are applied strictly in the order given, since later ones build on the machine list that
// earlier ones made. A message that can't be read is skipped and the rest still run.
void handle_events(Online& online, const Lockstep& lockstep, const LockstepRun& run, const LobbyRules* rules,
                   std::vector<net::NetEvent> events) {
    // Erasing before adding keeps one entry for each machine id. The entry moves to the end, so
    // the list's order carries no meaning.
    auto replace_machine = [&](std::uint8_t id, std::vector<std::uint8_t> slots) {
        std::erase_if(online.machines, [&](const auto& m) { return m.first == id; });
        online.machines.emplace_back(id, std::move(slots));
    };
    for (net::NetEvent& e : events) {
        if (auto* w = std::get_if<net::NetEvent::Welcomed>(&e.v)) {
            engine::log::info("online", "in as machine {}, slots {}{}", w->machine, slots_text(w->slots),
                              w->running ? " (the game is under way)" : "");
            online.joined_late = w->running;
            online.my_slot = w->slots.empty() ? std::nullopt : std::optional(w->slots.front());
            replace_machine(w->machine, w->slots);
            if (online.session)
                for (const net::PeerInfo& p : online.session->roster()) {
                    // This machine was entered just above; going on would announce its own slots
                    // as arrivals.
                    if (p.machine == w->machine) continue;
                    std::erase_if(online.machines, [&](const auto& m) { return m.first == p.machine; });
                    for (std::uint8_t s : p.slots) online.lobby.push_back(lobby::Arrived{s});
                    online.machines.emplace_back(p.machine, p.slots);
                }
            // Only a joining machine moves on here; any other phase is left as it is.
            if (online.phase.kind == Phase::Kind::Joining) online.phase = {Phase::Kind::Lobby, {}};
            online.roster_changed = true;
        } else if (auto* f = std::get_if<net::NetEvent::Failed>(&e.v)) {
            engine::log::warn("online", "joining failed: {}", clean_text(f->text));
            online.phase = {Phase::Kind::Ended, f->text};
        } else if (auto* j = std::get_if<net::NetEvent::Joined>(&e.v)) {
            engine::log::info("online", "{} (machine {}) joined, slots {}", clean_name(j->peer.name), j->peer.machine,
                              slots_text(j->peer.slots));
            for (std::uint8_t s : j->peer.slots) online.lobby.push_back(lobby::Arrived{s});
            replace_machine(j->peer.machine, j->peer.slots);
            online.roster_changed = true;
        } else if (auto* l = std::get_if<net::NetEvent::Left>(&e.v)) {
            // The slots are copied out before the machine's entry is erased, as the notices and
            // the lobby news below still need them.
            std::vector<std::uint8_t> slots;
            for (const auto& m : online.machines)
                if (m.first == l->machine) slots = m.second;
            engine::log::info("online", "machine {} left (slots {}, from tick {})", l->machine, slots_text(slots),
                              l->tick ? fmt::format("Some({})", *l->tick) : std::string("None"));
            std::erase_if(online.machines, [&](const auto& m) { return m.first == l->machine; });
            for (std::uint8_t s : slots) {
                // Slots count from 0 and players from 1, so slot 0 reads "Player 1".
                online.notice(fmt::format("Player {} left", s + 1));
                // During a running lockstep a departure gives only the notice, and no news is
                // queued for the lobby.
                if (!lockstep.running) online.lobby.push_back(lobby::Departed{s});
            }
        } else if (auto* s = std::get_if<net::NetEvent::Started>(&e.v)) {
            engine::log::info("online", "lockstep starts (input delay {})", s->delay);
            online.started = true;
        } else if (auto* r = std::get_if<net::NetEvent::Restarted>(&e.v)) {
            engine::log::info("online", "lockstep starts again (input delay {})", r->delay);
            online.started = true;
            online.joined_late = false;
            online.resyncing = false;
            // Forgetting the old tick lets a difference in the new run be recorded, because only
            // the first one is kept.
            online.desync.reset();
        } else if (auto* d = std::get_if<net::NetEvent::DelayChanged>(&e.v)) {
            engine::log::info("online", "input delay now {} ticks", d->delay);
        } else if (auto* c = std::get_if<net::NetEvent::Control>(&e.v)) {
            // Read on the network thread when it came from a peer; read here otherwise.
            std::optional<Message> m;
            // Given a pointer, any_cast returns null instead of throwing when `read` is empty or
            // holds another type, and the bytes are then decoded here.
            if (auto* read = std::any_cast<Message>(&c->read))
                m = std::move(*read);
            else
                m = decode(c->bytes);
            if (!m) {
                engine::log::warn("online", "machine {} sent something this build doesn't read", c->origin);
                continue;
            }
            handle_message(online, c->origin, std::move(*m), rules);
        } else if (auto* ds = std::get_if<net::NetEvent::Desync>(&e.v)) {
            // A difference from before the last sync point is out of date: with last_sync at 300,
            // a report for tick 270 is passed over, while one for 300 or later counts.
            if (run.last_sync && *run.last_sync > ds->tick) continue;
            engine::log::warn("online", "the machines' games differ at tick {}", ds->tick);
            if (!online.desync) online.desync = ds->tick;
        } else if (auto* x = std::get_if<net::NetEvent::Disconnected>(&e.v)) {
            engine::log::warn("online", "disconnected: {}", clean_text(x->text));
            online.phase = {Phase::Kind::Ended, x->text};
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Without a loaded game the level list stays empty, so level_ok refuses every level, and
// variant_exists stays unset, so form_ok skips the install check.
LobbyRules rules_of(const engine::World& world) {
    LobbyRules r;
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game) return r;
    for (const auto& l : game->levels) r.levels.push_back(l.name);
    // The function below keeps this bare pointer, so the rules must not outlive the LoadedGame
    // resource. poll builds them afresh each time and uses them only within that call.
    const install::GameInstall* install = &game->install;
    r.variant_exists = [install](std::string_view class_, std::string_view variant) {
        // Compared with the install's own file list; the peer's text never becomes a path.
        const std::string dir = ascii_lower(fmt::format("PLAYERS/{}/{}/", class_, cheats::model_folder(variant)));
        return std::any_of(install->files.begin(), install->files.end(), [&](const std::string& f) {
            // `dir` ends in a slash, so a folder whose name merely begins with the variant's
            // doesn't match. The strict > asks for something inside the folder; an entry for the
            // folder alone isn't enough.
            return f.size() > dir.size() && ascii_lower(f.substr(0, dir.size())) == dir;
        });
    };
    return r;
}

// Takes the hosting thread's answer at most once and turns it into either Online or OnlineFailed;
// Opening is removed in both cases.
void hosting_result(engine::World& world) {
    auto* opening = world.get_resource_mut<Opening>();
    if (!opening) return;
    std::optional<Opening::Outcome> outcome;
    bool closed = false;
    {
        std::unique_lock lock(opening->channel->mutex, std::try_to_lock);
        // The frame never waits for the hosting thread: if the lock is taken, the next poll tries
        // again.
        if (!lock.owns_lock()) return;
        outcome = std::move(opening->channel->value);
        // A moved-from optional still counts as holding a value, so it has to be emptied
        // explicitly.
        opening->channel->value.reset();
        // Read under the same lock as the value; otherwise the thread could store its answer and
        // close between the two reads, and a good session would be reported as a failure.
        closed = opening->channel->closed;
    }
    if (!outcome) {
        if (closed) {
            // The thread ended without an answer.
            world.remove_resource<Opening>();
            engine::log::warn("online", "can't host: {}", "the hosting thread stopped");
            world.insert_resource(OnlineFailed{"the hosting thread stopped"});
        }
        return;
    }
    // `opening` must not be used after this line; the answer lives on in the local `outcome`.
    world.remove_resource<Opening>();
    if (auto* hosted = std::get_if<net::NetSession::Hosted>(&*outcome)) {
        engine::log::info("online", "hosting; invite {}", hosted->invite);
        Online o = Online::make(std::make_unique<net::NetSession>(std::move(hosted->session)), hosted->invite, true);
        o.relay_failures = std::move(hosted->relay_failures);
        o.copied = copy_invite(hosted->invite);
        // A relay or address lookup of the settings that failed (a wrong
        // password, no answer): friends elsewhere may not reach this host.
        for (const std::string& problem : o.session->server_problems()) {
            engine::log::warn("online", "{}; the invite goes without it", problem);
            o.notice(problem);
        }
        world.insert_resource(std::move(o));
    } else {
        const std::string& text = std::get<std::string>(*outcome);
        engine::log::warn("online", "can't host: {}", text);
        world.insert_resource(OnlineFailed{text});
    }
}

}  // namespace

// Bit n of the mask stands for machine n. With mask 0b0110 on machine 1, bits 1 and 2 are set,
// machine 1 is left out as this one, and only machine 2's slots are returned, in ascending order.
// While this machine's id is unknown its own slots aren't filtered out.
std::vector<std::uint8_t> waiting_slots(const Online& online, std::uint8_t mask) {
    const auto me = online.machine();
    std::vector<std::uint8_t> out;
    for (const auto& [id, slots] : online.machines)
        if (id <= net::kMaxMachine && (mask >> id & 1u) && (!me || id != *me))
            out.insert(out.end(), slots.begin(), slots.end());
    std::sort(out.begin(), out.end());
    return out;
}

// The hosting answer comes first, so a session that has just opened is already served in the same
// call. Notices age even without a session, and before the events, so one raised by an event
// starts ageing with the next poll.
void poll(engine::World& world) {
    hosting_result(world);
    auto* online = world.get_resource_mut<Online>();
    if (!online) return;
    for (auto& n : online->notices) n.second -= kFrameAge;
    std::erase_if(online->notices, [](const auto& n) { return !(n.second > 0.0f); });
    if (!online->session) return;
    if (online->host) {
        // The session's invite can change while hosting. Comparing it with the stored one means a
        // new code is copied once, not every frame, and `copied` then tells how the latest copy
        // went.
        if (auto code = online->session->invite(); code && code != online->invite) {
            online->copied = copy_invite(*code);
            online->invite = std::move(code);
        }
    }
    const LobbyRules rules = rules_of(world);
    handle_events(*online, world.resource<Lockstep>(), world.resource<LockstepRun>(), &rules,
                  online->session->poll_events());
    // Worked out after the events, so that machines which have just joined or left are already
    // reflected in the list.
    online->waiting_for = waiting_slots(*online, online->session->waiting_on());
}

}  // namespace wux::online
