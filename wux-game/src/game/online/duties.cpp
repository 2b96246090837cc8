/*
 * Keeps lockstep machines on the same game and shows when they part. Modules hang hooks on the
 * SyncHooks resource: a hash for a part, a reset for a fresh game, a step for a departed slot, a
 * word for the desync test. In NetTick departed members go first, then the players' commands and
 * the optional desync test, and the checksum after these, so the sum covers what they changed.
 * NewGame is handled apart, in Update, where the registered resets run.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "formats/siphash.hpp"
#include "game/online/session.hpp"

namespace wux::online {

namespace {

// Puts epoch and tick into one readable number for the sync lines: epoch 2 at tick 300 is logged
// as 200300.
constexpr std::uint64_t kEpochLabel = 100000;
// WUX_SYNC_LOG's value that adds the items' own lines to each sync line.
constexpr std::string_view kSyncLogItems = "items";

// The words of the desync test that name a module's part: with the module
// missing from the app they do nothing (the default is for other words).
constexpr std::string_view kModuleWords[] = {
    kDivergeHero,  kDivergeKill, kDivergeMonster, kDivergeGenerator, kDivergeCritter, kDivergeSlay, kDivergeBarrel,
    kDivergeChest, kDivergeItem, kDivergeDoor,    kDivergeBox,       kDivergeScene,   kDivergeMover};

// Creates the resource on first use, so a module may register its hooks before this one does.
SyncHooks& hooks(engine::World& world) { return world.init_resource<SyncHooks>(); }

// Empties each party slot that had no input in the tick's bundle, as take_bundle noted in
// LockstepRun::present. The cause is the bundle and not a local network event, so machines with
// the same bundle drop the player at the same tick.
void leave_gone(engine::World& world) {
    const Lockstep& l = world.resource<Lockstep>();
    const LockstepRun& r = world.resource<LockstepRun>();
    if (std::all_of(r.present.begin(), r.present.end(), [](bool p) { return p; })) return;
    auto* party = world.get_resource_mut<party::Party>();
    if (!party) return;
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        if (r.present[s] || !party->get(s)) continue;
        const std::string name = party->slots[s]->name;
        party->slots[s].reset();
        engine::log::info("online", "player {} ({}) left at tick {}", s + 1, name, l.tick);
        // The slot is already empty when these steps run, so a hook can't get the member's data
        // from the party.
        if (const auto* h = world.get_resource<SyncHooks>())
            for (const SlotStep& leave : h->departures) leave(world, s);
    }
}

// A fresh game forgets the per-game state of the last one; any number of
// NewGame messages in one frame count as one.
struct FreshGame {
    engine::MessageReader<NewGame> news;
    void operator()(engine::World& world) {
        bool any = false;
        for (const NewGame& n : news.read(world)) {
            (void)n;
            any = true;
        }
        if (!any) return;
        // Resets run in FreshPart's order, not in the order they were added; a part without one
        // holds an empty function and is passed over.
        if (const auto* h = world.get_resource<SyncHooks>())
            for (const WorldStep& reset : h->fresh)
                if (reset) reset(world);
    }
};

// The party's part: one hash over the occupied slots in slot order.
std::uint64_t party_hash(engine::World& world) {
    SyncHasher h;
    if (const auto* party = world.get_resource<party::Party>())
        for (std::size_t s = 0; s < party::kSlots; ++s)
            if (const party::Member* m = party->get(s)) {
                // The slot number goes in beside the record, so the same member in slot 0 on one
                // machine and slot 1 on another gives different sums.
                h.write_len(s);
                h.write_u64(m->record.sync_hash());
            }
    return h.finish();
}

// Any other word: the member in the first occupied slot gains a coin.
void diverge_coin(engine::World& world) {
    if (auto* party = world.get_resource_mut<party::Party>())
        for (std::size_t s = 0; s < party::kSlots; ++s)
            if (party::Member* m = party->get(s)) {
                m->record.gold += 1;
                break;
            }
}

}  // namespace

std::uint64_t SyncHooks::part(engine::World& world, SyncPart p) const {
    const PartHash& hash = parts[std::size_t(p)];
    return hash ? hash(world) : 0;
}

// The pointer leads into the words list, which a later add_diverge may change; use it at once or
// copy the hook, as diverge does.
const Diverge* SyncHooks::word(std::string_view w) const {
    for (const auto& [name, hook] : words)
        if (name == w) return &hook;
    return nullptr;
}

void add_checksum(engine::World& world, SyncPart part, PartHash hash) {
    hooks(world).parts[std::size_t(part)] = std::move(hash);
}

void add_diverge(engine::World& world, std::string_view word, Diverge hook) {
    SyncHooks& h = hooks(world);
    for (auto& [name, old] : h.words)
        if (name == word) {
            // Replaced in place: a second entry for the word would not be reached, as word()
            // returns the first match.
            old = std::move(hook);
            return;
        }
    h.words.emplace_back(std::string(word), std::move(hook));
}

void add_fresh(engine::World& world, FreshPart part, WorldStep reset) {
    hooks(world).fresh[std::size_t(part)] = std::move(reset);
}

// Unlike the other hooks these add up: a step added twice runs twice for each departure.
void add_departure(engine::World& world, SlotStep leave) { hooks(world).departures.push_back(std::move(leave)); }

void add_checksum(engine::App& app, SyncPart part, PartHash hash) { add_checksum(app.world(), part, std::move(hash)); }
void add_diverge(engine::App& app, std::string_view word, Diverge hook) {
    add_diverge(app.world(), word, std::move(hook));
}
void add_fresh(engine::App& app, FreshPart part, WorldStep reset) { add_fresh(app.world(), part, std::move(reset)); }
void add_departure(engine::App& app, SlotStep leave) { add_departure(app.world(), std::move(leave)); }
void add_item_lines(engine::App& app, std::function<std::optional<std::string>(engine::World&)> lines) {
    hooks(app.world()).item_lines = std::move(lines);
}

std::optional<std::uint8_t> my_slot(const engine::World& world) {
    const auto* online = world.get_resource<Online>();
    return online ? online->my_slot : std::nullopt;
}

ChecksumParts checksum_parts(engine::World& world) {
    ChecksumParts parts{};
    const auto* h = world.get_resource<SyncHooks>();
    for (std::size_t i = 0; i < kChecksumParts; ++i)
        parts[i] = {kSyncPartNames[i], h ? h->part(world, SyncPart(i)) : 0};
    return parts;
}

// The names stay out of the sum, but the order counts: swapping two parts with different values
// changes it.
std::uint64_t combine(const ChecksumParts& parts) {
    SyncHasher h;
    for (const auto& p : parts) h.write_u64(p.second);
    return h.finish();
}

namespace {

void checksum(engine::World& world) {
    auto* online = world.get_resource_mut<Online>();
    if (!online || !online->session) return;
    const std::uint32_t t = world.resource<Lockstep>().tick;
    if (t % kChecksumEvery != 0) return;
    const auto parts = checksum_parts(world);
    const std::uint64_t sum = combine(parts);
    // Looked up again because the part hashes were handed the whole world to change, and the
    // earlier pointer may no longer hold.
    online = world.get_resource_mut<Online>();
    online->session->report_checksum(t, sum);
    if (!env_switch("WUX_SYNC_LOG") && !online->desync) return;
    std::string list;
    for (const auto& [name, v] : parts) {
        if (!list.empty()) list += ", ";
        // Just the low 16 bits, to keep the line short: 0x1234ABCD shows as abcd. The full sum
        // takes in all 64 bits.
        list += fmt::format("{} {:04x}", name, v & 0xFFFF);
    }
    const std::uint64_t label = std::uint64_t(online->session->epoch()) * kEpochLabel + t;
    engine::log::info("online", "sync tick {}: {:016x} ({})", label, sum, list);
    const char* detail = std::getenv("WUX_SYNC_LOG");
    if (detail && std::string_view(detail) == kSyncLogItems)
        if (const auto* h = world.get_resource<SyncHooks>(); h && h->item_lines)
            if (const auto lines = h->item_lines(world))
                engine::log::info("online", "sync tick {}: items: {}", label, *lines);
}

}  // namespace

// Reads a tick with an optional plus sign, and an optional part after the first colon. "+1200:a"
// gives tick 1200 and part "a", "1200" gives kDesyncDefault, and "1200:" gives an empty part. A
// space, a minus or a second plus in the tick refuses the whole value.
std::optional<DesyncTest> parse_desync(std::optional<std::string_view> value) {
    if (!value || !valid_utf8(*value)) return std::nullopt;
    const std::size_t colon = value->find(':');
    std::string_view tick = value->substr(0, colon);
    const std::string part(colon == std::string_view::npos ? kDesyncDefault : value->substr(colon + 1));
    if (!tick.empty() && tick.front() == '+') tick.remove_prefix(1);
    // Ten digits are enough for UINT32_MAX, 4294967295, and even 9999999999 fits n, so the loop
    // can't overflow before the range check. Leading zeros count towards the ten.
    if (tick.empty() || tick.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : tick) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    if (n > UINT32_MAX) return std::nullopt;
    return DesyncTest{std::uint32_t(n), part};
}

// Makes this machine's game differ on purpose. The order of the tests matters: the clock's word is
// settled here, then a registered hook gets its turn, and a word without one is checked against
// kModuleWords, so a missing module does nothing while an unknown word gives a coin.
void diverge(engine::World& world, std::string_view part) {
    if (part == kDivergeClock) {
        world.resource_mut<engine::FixedTime>().advance_by(std::chrono::seconds(1));
        return;
    }
    if (const auto* h = world.get_resource<SyncHooks>())
        if (const Diverge* hook = h->word(part)) {
            // A copy: the hook may change the world's resources.
            const Diverge call = *hook;
            call(world, part);
            return;
        }
    if (std::find(std::begin(kModuleWords), std::end(kModuleWords), part) != std::end(kModuleWords)) return;
    diverge_coin(world);
}

namespace {

void test_desync(engine::World& world) {
    static const std::optional<DesyncTest> test = [] {
        const char* v = std::getenv("WUX_DESYNC_AT");
        return parse_desync(v ? std::optional<std::string_view>(v) : std::nullopt);
    }();
    if (!test || !world.get_resource<Online>()) return;
    // Equality makes it fire for one tick; a later lockstep run that counts through the same tick
    // fires it again.
    if (world.resource<Lockstep>().tick != test->tick) return;
    engine::log::warn("online", "WUX_DESYNC_AT: this machine's game goes its own way here ({})", test->part);
    diverge(world, test->part);
}

}  // namespace

void register_duties(engine::App& app) {
    using namespace engine;
    add_checksum(app, SyncPart::Party, &party_hash);
    add_fresh(app, FreshPart::TimeStop, [](World& world) {
        if (auto* stop = world.get_resource_mut<player_state::TimeStop>()) stop->on = false;
    });
    add_fresh(app, FreshPart::EnemyScale, [](World& world) {
        if (auto* scale = world.get_resource_mut<player_state::EnemyScale>()) scale->value = 1.0f;
    });
    add_fresh(app, FreshPart::Inputs, [](World& world) {
        if (auto* inputs = world.get_resource_mut<party::Inputs>()) *inputs = party::Inputs{};
    });
    app.add_systems(Update, system("online::fresh_game", FreshGame{}).reads<NewGame>());
    app.add_systems(NetTick, system<&leave_gone>());
    const CommandLabels commands = register_commands(app, label_of<&leave_gone>());
    // Ahead of the checksum, so a divergence made on a checksum tick is already in that tick's
    // sum.
    app.add_systems(NetTick, system<&test_desync>().after(commands.quit_level));
    app.add_systems(NetTick, system<&checksum>().after(label_of<&test_desync>()).after(commands.net_shop));
}

}  // namespace wux::online
