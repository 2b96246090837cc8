// Between levels: opening the after-level, shop and inventory screens, the
// Shop screen's frame offline, and playing on alone after an online game.
#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/online/online.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/saves/saves.hpp"
#include "game/shop/shop.hpp"
#include "game/tower/tower.hpp"

namespace wux::frontend {

namespace {

using player_state::PartyChange;
using player_state::PlayerState;

// open_shop() compares this without regard to letter case.
constexpr std::string_view kLastLevel = "levelH4";

}  // namespace

// Without the shop's data it returns before touching the front end, so the current screen stays.
// Otherwise the screen is filled before go() switches to it.
void open_shop(Frontend& fe, shop::ShopScreen& screen, const shop::ShopData* data, const party::Party& party,
               const shop::ShopOpen& request) {
    if (!data) {
        engine::log::warn("front end", "the shop's data isn't loaded");
        return;
    }
    // Kept until shop_step() hands it to start_select(). A request without a level gives false.
    fe.after_h4 = request.level && ascii_iequal(*request.level, kLastLevel);
    fe.shop_kind = std::uint8_t(request.kind);
    screen.open(*data, party, request);
    fe.go(Screen::Shop);
}

// Builds the request by setting the party's present records against the snapshot. The starting
// record and the fallen flag are filled for empty slots too; the remaining figures need a member.
shop::ShopOpen after_level_request(const Frontend& fe, const party::Party& party, const Snapshot& snapshot,
                                   std::string level) {
    shop::ShopOpen r;
    r.kind = shop::ShopKind::AfterLevel;
    r.level = std::move(level);
    for (std::size_t k = 0; k < party::kSlots; ++k) {
        r.start[k] = snapshot.records[k];
        r.skip[k] = fe.deaths[k].fallen;
        const party::Member* m = party.get(k);
        if (!m) continue;
        const PlayerState& h = m->record;
        r.bought[k] = h.bought;
        // Summed in 64 bits so the addition and the later subtraction can't overflow. With 140
        // kills and 10 generators now against 100 and 5 then, the level's share is 45. Without a
        // snapshot the whole total counts.
        const std::int64_t now = std::int64_t(h.kills) + h.generators;
        const std::int64_t then =
            snapshot.records[k] ? std::int64_t(snapshot.records[k]->kills) + snapshot.records[k]->generators : 0;
        // A total lower than the snapshot's gives 0 instead of wrapping to a huge unsigned number.
        r.kills[k] = std::uint32_t(std::clamp<std::int64_t>(now - then, 0, UINT32_MAX));
        // play_fields is divided by 60, so 5400 becomes 90.0.
        r.totals[k] = {h.kills, h.generators, h.gold_found, float(double(h.play_fields) / 60.0)};
    }
    return r;
}

// Gathers presses by party slot instead of by device. Two devices that drive the same slot are
// merged with "or", so neither cancels the other.
std::array<shop::Presses, 4> shop_presses(const Frontend& fe, const party::Party& party) {
    std::array<shop::Presses, 4> out{};
    const auto members = party.members();
    for (const auto& [device, p] : fe.presses) {
        std::optional<std::size_t> slot;
        // The first member that uses the device takes its presses; members with skip_input are
        // passed over.
        for (const auto& [k, m] : members) {
            if (m->controls.skip_input) continue;
            const bool uses =
                device.kind == Device::Kind::Keyboard ? m->controls.keyboard : m->controls.pad == device.pad;
            if (uses) {
                slot = k;
                break;
            }
        }
        // A lone player may pick up any device, so an unmatched one goes to that slot. In a larger
        // party it is ignored.
        if (!slot && members.size() == 1) slot = members.front().first;
        if (!slot) continue;
        shop::Presses& o = out[*slot];
        o.up = o.up || p.up;
        o.down = o.down || p.down;
        o.accept = o.accept || p.accept;
        o.x = o.x || p.x;
        o.back = o.back || p.back;
    }
    return out;
}

// While record.olbrey is set, the hero's form comes from the guide class and the variant held
// there, not from the member's own class and variant.
std::pair<std::string, std::string> hero_form(const party::Member& m) {
    if (m.record.olbrey) return {std::string(player_state::kGuideClass), (*m.record.olbrey).variant};
    return {m.class_, m.variant};
}

// The party isn't changed here: the caller receives the edits in changes and has to send them.
// Returns true when a game starts loading, or false, with the game-over screen up and no edits,
// when the local slot has no member.
bool play_on_alone(Frontend& fe, std::optional<std::size_t> local, const party::Party& party,
                   const std::array<std::optional<PlayerState>, 4>& snapshot, bool in_tower_realm,
                   std::vector<PartyChange>& changes) {
    fe.close_menus();
    const party::Member* m = local && *local < party::kSlots ? party.get(*local) : nullptr;
    if (!m) {
        fe.go(Screen::GameOver);
        return false;
    }
    // In the tower the present record is kept. Elsewhere the hero goes back to the record the
    // level began with, unless none was taken.
    const bool current = in_tower_realm || !snapshot[*local];
    PlayerState r = current ? m->record : *snapshot[*local];
    r.alive = true;
    // A fallen hero comes back with at least 1 health; 35 stays 35.
    r.health = std::max(r.health, 1.0f);
    engine::log::info("front end", "playing on alone as {} ({}), {}", m->name, m->class_,
                      current ? "from the tower" : "with the record the level began with");
    const auto [code, variant] = hero_form(*m);
    PartyChange::Set set;
    set.choice = {code, variant};
    set.name = m->name;
    set.controls = party::Controls{std::nullopt, true, false};
    set.slot = 0;
    // The saved character keeps the member's own class and variant, while the choice above uses
    // the form from hero_form().
    set.saved = saves::SavedCharacter::of(m->name, m->class_, m->variant, r);
    set.fresh = true;
    // The clear stands before the set, so that, taken in order, it empties the old party and not
    // the hero just placed in slot 0.
    changes.push_back(PartyChange{PartyChange::Clear{}});
    changes.push_back(PartyChange{std::move(set)});
    for (auto& c : fe.columns) c.reset();
    // A fresh game: no falls, no waiting players, every level record taken anew.
    reset_game_state(fe);
    fe.edited_player = 0;
    fe.select_over_game = false;
    fe.pending_level.reset();
    fe.go(Screen::LoadingGame);
    return true;
}

// Runs the offline shop for one frame. If the screen is missing or was closed elsewhere, play
// resumes, so the front end can't get stuck on it.
void shop_step(engine::World& world, Frontend& fe) {
    auto* screen = world.get_resource_mut<shop::ShopScreen>();
    if (!screen || !screen->is_open()) {
        fe.shop_kind.reset();
        fe.go(Screen::Playing);
        return;
    }
    // Online the screen steps with the lockstep's ticks (online::net_shop).
    if (online::lockstep_running(world)) return;
    party::Party& party = world.resource_mut<party::Party>();
    // Time in sixtieths of a second: a frame of 1/30 s gives 2.0.
    const float e = world.resource<engine::RealTime>().delta_secs() * 60.0f;
    const std::uint8_t result = shop::tick(*screen, shop_presses(fe, party), party, e);
    if (result == 0) return;
    // What was bought is copied back to the party while the screen's slots are still open, before
    // close() below.
    for (std::size_t k = 0; k < party::kSlots; ++k)
        if (screen->slots[k])
            if (party::Member* m = party.get(k)) m->record.bought = screen->slots[k]->bought;
    screen->close();
    fe.shop_kind.reset();
    // 0 meant the shop stays open; 2 leads to the select screen, and any other result goes back to
    // play.
    if (result == 2) {
        // The tower is built again once the select screen closes: the build
        // behind this screen was never seen, and spends no announcement.
        tower::unseen_build(world);
        std::vector<PartyChange> changes;
        const auto* saved = world.get_resource<saves::Saves>();
        start_select(fe, SelectStart::AfterShop, saved && !saved->file.characters.empty(), party, changes, fe.after_h4);
        engine::MessageWriter<PartyChange> out(world);
        for (auto& c : changes) out.write(std::move(c));
        fe.go(Screen::Select);
    } else {
        fe.go(Screen::Playing);
    }
}

}  // namespace wux::frontend
