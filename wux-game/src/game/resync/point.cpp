/*
 * Brings the machines of a lockstep game back to one state after a desync. The host asks for a
 * sync point through a button bit in its controls; once the run has a tick for it, each machine
 * opens a Point there. The others send the host a report, and the host merges the reports into its
 * own state, sends the result out and applies it, while the others wait for it and do the same.
 * The Resync resource carries the open point and the spacing of repeated syncs from frame to
 * frame.
 */
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "game/critters/sync.hpp"
#include "game/level/level.hpp"
#include "game/online/session.hpp"
#include "game/resync/resync.hpp"

namespace wux::resync {

// Ticks to leave after the last sync point before asking for another: none at 0 tries, kFirstWait
// at 1, twice that at 2, and so on. The shift stops at 4, sixteen times kFirstWait, so many tries
// can't overflow it, and kLongestWait caps the result.
std::uint32_t Resync::wait() const {
    if (tries == 0) return 0;
    const std::uint32_t doubled = kFirstWait << std::min<std::uint32_t>(tries - 1, 4);
    return std::min(doubled, kLongestWait);
}

// Reads a plain decimal number with at most one plus sign; whatever doesn't read gives 0, which
// means no delay. Ten digits always fit the 64-bit sum, so 4294967296 is read in full and then
// refused by the range test instead of wrapping to 0.
std::uint32_t parse_after(std::optional<std::string_view> value) {
    if (!value || !valid_utf8(*value)) return 0;
    std::string_view v = *value;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.size() > 10) return 0;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n > UINT32_MAX ? 0 : std::uint32_t(n);
}

// The environment is read on the first call only; a later change to it has no effect.
std::uint32_t call_after() {
    static const std::uint32_t after = [] {
        const char* v = std::getenv("WUX_SYNC_AFTER");
        return parse_after(v ? std::optional<std::string_view>(v) : std::nullopt);
    }();
    return after;
}

namespace {

bool voices_busy(const audio::VoicesSave& v) {
    return std::any_of(v.queues.begin(), v.queues.end(), [](const auto& q) { return !std::get<0>(q).empty(); });
}

}  // namespace

// Folds one machine's report into the host's state; slots are the heroes that machine plays. Calls
// add up, so each report meets what earlier ones left. For the box and the voice queues the first
// busy one wins: the host's own, or else that of the first report that has a usable one. Without a
// world in here, the critters are merged unchecked.
void merge(GameState& state, const Report& report, std::span<const std::uint8_t> slots, engine::World* here) {
    if (state.monsters && report.monsters) state.monsters->keep_progress(*report.monsters);
    if (state.items && report.items) state.items->keep_progress(*report.items);
    if (state.camera && report.camera) state.camera->keep_own(*report.camera, slots);
    if (state.breakables && report.breakables) state.breakables->keep_progress(*report.breakables);
    if (state.critters && report.critters) {
        // A critter's record is checked against the live critters, which the
        // host has as every machine does: a merge they would refuse is not made.
        critters::CrittersSave merged = *state.critters;
        // Tried on a copy, so a merge that fails or is refused leaves the host's critters whole.
        if (merged.keep_progress(*report.critters)) {
            if (const auto why = here ? critters::refusal(*here, merged) : std::nullopt)
                engine::log::warn("online", "sync point: a machine's critters are left out of the merge ({})", *why);
            else
                state.critters = std::move(merged);
        }
    }
    state.loot.keep_progress(report.loot);
    // A box or a voice queue taken whole is one every machine can take.
    if (!state.boxes.busy() && report.boxes.busy()) {
        if (const auto why = message_box::refusal(report.boxes))
            engine::log::warn("online", "sync point: a machine's message box is left out of the merge ({})", *why);
        else
            state.boxes = report.boxes;
    }
    // Stays true only while every merged machine has the shop open; apply closes the screen
    // otherwise.
    state.shop = state.shop && report.shop;
    if (!voices_busy(state.voices) && voices_busy(report.voices)) {
        if (const auto why = report.voices.refusal())
            engine::log::warn("online", "sync point: a machine's voice queues are left out of the merge ({})", *why);
        else
            state.voices = report.voices;
    }
}

// Picks the level entered at the latest tick. Only a later tick replaces the choice, so a tie
// keeps the host's level or the earlier report: with the host in A since 100 and reports of B at
// 250 and C at 250, the answer is B.
std::string furthest_level(std::string_view host, std::uint32_t entered,
                           std::span<const std::pair<std::string, std::uint32_t>> reports,
                           std::span<const std::string> known) {
    std::string best(host);
    std::uint32_t at = entered;
    for (const auto& report : reports) {
        const std::string& level = report.first;
        const std::uint32_t when = report.second;
        const bool listed = std::any_of(known.begin(), known.end(), [&](const std::string& k) { return k == level; });
        if (listed && when > at) {
            best = level;
            at = when;
        }
    }
    return best;
}

namespace {

// Empty when no game is loaded; no reported level then counts as known, and host_point doesn't
// find the machines apart.
std::vector<std::string> level_list(const engine::World& world) {
    std::vector<std::string> out;
    if (const auto* game = world.get_resource<level::LoadedGame>())
        for (const auto& l : game->levels) out.push_back(l.name);
    return out;
}

bool listed(std::span<const std::string> known, std::string_view level) {
    return std::any_of(known.begin(), known.end(), [&](const std::string& k) { return ascii_iequal(k, level); });
}

// Starts the point at this tick: the host takes its full state, another machine sends its report.
// It runs between ticks, so all machines describe the same moment.
void open_point(engine::World& world, Resync& resync, std::uint32_t at, bool host) {
    resync.want = false;
    auto& controls = world.resource_mut<online::LocalControls>();
    if (controls.hold) {
        // The request has been met, so the sync bit is let go. Other held bits stay, and the hold
        // ends only if none is left.
        controls.hold->first &= ~kSyncBit;
        if (controls.hold->first == 0) controls.hold.reset();
    }
    Point point;
    point.tick = at;
    point.entered = resync.entered;
    if (host) {
        point.state = take_state(world, resync.level);
    } else {
        const Report report = take_report(world, resync.level, resync.entered);
        if (auto text = write_text(report)) {
            engine::log::debug("online", "sync report: {} bytes", text->size());
            world.resource_mut<online::Online>().send_host(online::msg::SyncReport{at, std::move(*text)});
        } else {
            // The point opens all the same; the host, getting no report, goes on after
            // kReportWait.
            engine::log::warn("online", "can't encode the sync report: {}", text.error());
        }
    }
    engine::log::info("online", "sync point before tick {}", at);
    resync.point = std::move(point);
}

}  // namespace

// Returns true when the point is finished and false while it must wait, or when it gives way to a
// change of level. held tells by slot which heroes are held back for the point.
bool host_point(engine::World& world, Point& point, const std::array<bool, 4>& held) {
    auto& online = world.resource_mut<online::Online>();
    for (auto& entry : online.sync_reports) {
        const std::uint8_t origin = std::get<0>(entry);
        const std::uint32_t tick = std::get<1>(entry);
        const std::string& text = std::get<2>(entry);
        if (tick != point.tick) continue;
        // The first readable report of a machine counts; a repeat is skipped.
        if (std::any_of(point.reports.begin(), point.reports.end(), [&](const auto& r) { return r.first == origin; }))
            continue;
        auto report = read_report(text);
        if (!report) {
            engine::log::warn("online", "machine {}'s sync report doesn't read: {}", origin,
                              online::clean_name(report.error()));
            // A report that doesn't read leaves its machine unreported, so the point waits for
            // another until kReportWait.
            continue;
        }
        point.reports.emplace_back(origin, std::move(*report));
    }
    online.sync_reports.clear();
    // Only machines playing a held hero are waited for. If there are none, all below is true and
    // the host goes on at once.
    online::Machines expected;
    for (auto& m : online.others())
        if (std::any_of(m.second.begin(), m.second.end(), [&](std::uint8_t s) { return s < 4 && held[s]; }))
            expected.push_back(std::move(m));
    auto reported = [&](std::uint8_t id) {
        return std::any_of(point.reports.begin(), point.reports.end(), [&](const auto& r) { return r.first == id; });
    };
    const bool all = std::all_of(expected.begin(), expected.end(), [&](const auto& m) { return reported(m.first); });
    if (!all && point.waited < kReportWait) return false;
    // The state is moved out just below, so a second pass after that has nothing left to merge or
    // send.
    if (!point.state) return true;
    GameState state = std::move(*point.state);
    point.state.reset();
    if (!all) {
        engine::log::warn("online", "sync point: not every machine reported; their heroes are the host's copies");
        // Without every machine's keys there is no telling whether blasts and scenes match, so
        // both are treated as different and ended everywhere.
        state.blasts_differ = state.scene_differs = true;
    } else {
        for (const auto& [id, r] : point.reports) {
            state.blasts_differ = state.blasts_differ || r.blasts != state.blasts;
            state.scene_differs = state.scene_differs || r.scene != state.scene;
        }
    }
    std::vector<HeroReport> heroes;
    for (const auto& [id, r] : point.reports) heroes.emplace_back(id, r.heroes);
    const auto known = level_list(world);
    // Only names of the level list count: a report naming another is not
    // taken for a level of its own.
    const bool apart = std::any_of(point.reports.begin(), point.reports.end(), [&](const auto& r) {
        return listed(known, r.second.level) && !ascii_iequal(r.second.level, state.level);
    });
    // A snapshot of one level is no use to a machine in another. Instead of sending it, the host
    // names the level all go to, keeps the merged heroes so that their progress survives, and
    // drops this sync. Returning false keeps sync_point from counting it as done.
    if (apart) {
        std::vector<std::pair<std::string, std::uint32_t>> levels;
        for (const auto& [id, r] : point.reports) levels.emplace_back(r.level, r.entered);
        const std::string level = furthest_level(state.level, point.entered, levels, known);
        engine::log::warn("online", "sync point: the machines aren't on the same level; all go to {}", level);
        world.resource_mut<online::Online>().resync_level = level;
        merge_heroes(state.heroes, heroes, expected);
        player::load_records(world, state.heroes);
        world.resource_mut<online::LockstepRun>().sync_dropped();
        return false;
    }
    merge_heroes(state.heroes, heroes, expected);
    for (const auto& report : point.reports) {
        const std::uint8_t id = report.first;
        const auto m = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == id; });
        if (m != expected.end()) merge(state, report.second, m->second, &world);
    }
    auto text = write_text(state);
    if (!text) {
        engine::log::warn("online", "can't encode the game: {}", text.error());
        // With no text to send, the host ends its point here, and the other machines play on after
        // kStateWait.
        return true;
    }
    engine::log::debug("online", "sync point's game: {} bytes", text->size());
    world.resource_mut<online::Online>().send(online::msg::SyncState{point.tick, *text});
    // The host applies the text read back, not the state it holds, so anything the writing rounds
    // or leaves out is changed alike on every machine.
    if (auto back = read_state(*text))
        apply(world, std::move(*back));
    else
        engine::log::warn("online", "the game doesn't read back: {}", back.error());
    return true;
}

// Returns true once the host's game has been dealt with, even if it didn't read, so that this
// machine isn't held for good.
bool client_point(engine::World& world, Point& point) {
    auto& online = world.resource_mut<online::Online>();
    if (!online.sync_state) {
        if (point.waited < kStateWait) return false;
        // The host finished without a snapshot (or it never came): play on
        // rather than hold the game for good; the next checksum tells.
        engine::log::warn("online", "sync point: no game from the host after {:.0f} s; this machine plays on",
                          kStateWait);
        return true;
    }
    auto [tick, text] = std::move(*online.sync_state);
    online.sync_state.reset();
    // A snapshot for another tick is thrown away, and the wait goes on.
    if (tick != point.tick) return false;
    if (auto state = read_state(text))
        apply(world, std::move(*state));
    else
        engine::log::warn("online", "the host's game doesn't read: {}", online::clean_name(state.error()));
    return true;
}

void sync_point(engine::World& world) {
    auto* online = world.get_resource_mut<online::Online>();
    if (!online) return;
    const bool host = online->host;
    const std::optional<std::uint32_t> desync = online->desync;
    const auto& lockstep = world.resource<online::Lockstep>();
    if (!lockstep.running) return;
    const std::uint32_t tick = lockstep.tick;
    auto& run = world.resource_mut<online::LockstepRun>();
    const std::optional<std::uint32_t> sync_at = run.sync_at, last_sync = run.last_sync;
    const std::uint32_t slot0 = run.last_buttons[0];
    const float dt = world.resource<engine::RealTime>().delta_secs();
    const auto* game = world.get_resource<level::LoadedGame>();
    const std::string current = game ? game->current_name() : std::string();

    Resync& r = world.resource_mut<Resync>();
    if (r.since) *r.since += dt;
    // The tick count has gone back, so a new run has begun and the old spacing no longer applies.
    if (r.last && tick < *r.last) {
        r.last.reset();
        r.tries = 0;
    }
    // Notes the tick at which the present level began, which furthest_level compares between
    // machines.
    if (r.level != current || tick < r.entered) {
        r.level = current;
        r.entered = tick;
    }
    // A desync from before the last sync is already mended: with a sync at 500, one at 480 is
    // ignored. One at 520 with a delay of 60 is due from tick 580.
    const bool due = desync && !(last_sync && *desync < *last_sync) && tick >= *desync + call_after();
    const bool settled = !r.last || tick >= *r.last + r.wait();
    // The host alone asks. Once want is set, the hold is renewed each frame until a sync tick is
    // set; a new request isn't begun while slot 0's last buttons still carry the bit.
    if (host && !sync_at && (r.want || (due && settled && !(slot0 & kSyncBit)))) {
        r.want = true;
        auto& hold = world.resource_mut<online::LocalControls>().hold;
        hold = hold ? std::pair{hold->first | kSyncBit, kRequestHold} : std::pair{kSyncBit, kRequestHold};
    }
    // No sync is planned, so a point left from a dropped one is discarded.
    if (!sync_at) {
        world.resource_mut<Resync>().point.reset();
        return;
    }
    const std::uint32_t at = *sync_at;
    // Moved out of the world, since the calls below change the world while they work on the point.
    // From here r refers to the blank put in its place and must not be used; every path has to
    // reach the last line, which puts the real one back.
    Resync taken = std::move(world.resource_mut<Resync>());
    world.resource_mut<Resync>() = Resync{};
    // The point is opened on its first frame only; later frames find it with the same tick and
    // just add to its wait. That wait is in real time, as the game's own clock may be standing
    // still.
    if (!taken.point || taken.point->tick != at) open_point(world, taken, at, host);
    taken.point->waited += dt;
    const bool done = host ? host_point(world, *taken.point, world.resource<online::LockstepRun>().held_back())
                           : client_point(world, *taken.point);
    if (done) {
        const float waited = taken.point->waited;
        taken.point.reset();
        // A sync soon after the last one means that one didn't hold, so tries grows and wait()
        // lengthens. With the last at 1000 and no tries, one before 1000 + kSettleWindow makes it
        // 1; a later one sets it to 0.
        if (taken.last && at < *taken.last + taken.wait() + kSettleWindow)
            ++taken.tries;
        else
            taken.tries = 0;
        taken.last = at;
        taken.since = 0.0f;
        world.resource_mut<online::LockstepRun>().sync_done();
        // The mismatch belonged to the state just replaced; kept, it could call for another sync.
        world.resource_mut<online::Online>().desync.reset();
        engine::log::info("online", "the games are together again from tick {} ({:.0f} ms)", at, waited * 1000.0f);
    }
    world.resource_mut<Resync>() = std::move(taken);
}

// Placed ahead of the frame's fixed ticks, so a snapshot is taken and applied between ticks and
// not in the middle of one.
void ResyncPlugin::build(engine::App& app) {
    using namespace engine;
    app.init_resource<Resync>();
    app.add_systems(
        RunFixedMainLoop,
        system<&sync_point>().in_set(RunFixedMainLoopSystems::BeforeFixedMainLoop).after(online::OnlineSet::Drive));
}

}  // namespace wux::resync
