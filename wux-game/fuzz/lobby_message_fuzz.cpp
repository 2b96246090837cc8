// A peer's control message, as the network hands it over (the first byte
// names the machine it came from), through the lobby's handling: nothing
// crashes, the queue stays within its bound, and every hero the lobby keeps,
// once made from its pick and saved hero as the front end makes it, is one
// the sync point's own rules take.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "game/cheats/cheats.hpp"
#include "game/online/session.hpp"
#include "game/player/sync.hpp"
#include "game/player_state/player_state.hpp"

using namespace wux;
using namespace wux::online;

namespace {

const LobbyRules& rules() {
    static const LobbyRules r{{}, {"levelA1", "levelD1"}, [](std::string_view, std::string_view) { return true; }};
    return r;
}

// The record a pick makes: a fresh one of its class, with its saved hero.
void check(const Hero& h, std::uint8_t slot) {
    player_state::PlayerState record = player_state::PlayerState::fresh(h.class_, {});
    if (h.saved) h.saved->apply(record);
    const std::vector<player::HeroSave> heroes{{slot, record, {false, 0.0f}, std::nullopt}};
    if (player::refusal(heroes)) __builtin_trap();
}

void check(const HeroPicks& picks) {
    if (picks.size() > party::kSlots) __builtin_trap();
    for (const auto& [slot, hero] : picks) check(hero, slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t origin = data[0] % 4;
    const auto m = decode(std::span<const std::uint8_t>(data + 1, size - 1));
    if (!m) return 0;
    Online o = Online::make(nullptr, std::string("WUXabc"), false);
    o.machines = {{1, {1}}, {0, {0}}, {2, {2, 3}}};
    o.my_slot = 1;
    // The same message many times over, as a flooding peer sends it.
    for (int i = 0; i < 3; ++i) handle_message(o, origin, *m, &rules());
    if (o.lobby.size() > kMostLobbyNews) __builtin_trap();
    for (const Lobby& l : o.lobby) {
        if (const auto* c = std::get_if<msg::Column>(&l)) {
            if (c->show.kept.size() > cheats::kClassCodes.size()) __builtin_trap();
        } else if (const auto* h = std::get_if<msg::Hero>(&l)) {
            if (h->hero) check(*h->hero, h->slot);
        } else if (const auto* b = std::get_if<msg::Begin>(&l)) {
            check(b->heroes);
        } else if (const auto* r = std::get_if<msg::Resync>(&l)) {
            check(r->heroes);
        }
    }
    return 0;
}
