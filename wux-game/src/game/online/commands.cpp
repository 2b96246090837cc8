// The commands players give through their inputs' button bits, carried out
// at the same lockstep tick on every machine: the host's quit, and the shop
// and inventory screens in the tower.
#include <array>
#include <utility>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "game/exits/exits.hpp"
#include "game/online/session.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/shop/shop.hpp"

namespace wux::online {

namespace {

constexpr std::uint8_t kTowerRealm = 13;
constexpr std::string_view kTowerLevel = "levelL1";
constexpr float kStickPress = 0.5f;  // a stick pushed past this moves the shop's cursor once
constexpr float kShopStep = 2.0f;    // sixtieths of a second in one lockstep tick

void quit_level(engine::World& world) {
    const Lockstep& l = world.resource<Lockstep>();
    const auto* inputs = world.get_resource<party::Inputs>();
    if (!inputs || !world.resource<LockstepRun>().pressed_bit(*inputs, 0, kQuitBit)) return;
    if (const auto* pop = world.get_resource<population::LevelPopulation>()) {
        const auto at = quest::level_of(pop->name);
        if (at && at->first == kTowerRealm) return;
    }
    engine::log::info("online", "the host quits the level at tick {}", l.tick);
    engine::MessageWriter<exits::ChangeLevelTo>(world).write(exits::ChangeLevelTo::to(std::string(kTowerLevel)));
}

// The between-levels screen in online play: the shop or inventory command
// of any slot opens it at the tower on every machine, and it steps once per
// tick with each slot's presses from the tick's inputs.
struct NetShop {
    std::array<std::pair<bool, bool>, party::kSlots> held{};  // per slot: the stick held up, held down

    void operator()(engine::World& world) {
        const auto* inputs = world.get_resource<party::Inputs>();
        auto* screen = world.get_resource_mut<shop::ShopScreen>();
        auto* party = world.get_resource_mut<party::Party>();
        if (!inputs || !screen || !party) return;
        const Lockstep& l = world.resource<Lockstep>();
        const LockstepRun& r = world.resource<LockstepRun>();
        std::array<shop::Presses, party::kSlots> presses{};
        for (std::size_t s = 0; s < party::kSlots; ++s) {
            const party::SlotInput& in = inputs->slots[s];
            const std::uint32_t pressed = in.buttons & ~r.last_buttons[s];
            const float y = in.move[1];
            shop::Presses& p = presses[s];
            p.up = (pressed & party::buttons::UP) || (y > kStickPress && !held[s].first);
            p.down = (pressed & party::buttons::kDown) || (y < -kStickPress && !held[s].second);
            held[s] = {y > kStickPress, y < -kStickPress};
            p.accept = pressed & party::buttons::kAttack;
            p.x = pressed & party::buttons::MAGIC;
            p.back = pressed & party::buttons::kDismiss;
        }
        if (screen->is_open()) {
            if (shop::tick(*screen, presses, *party, kShopStep) == 0) return;
            for (std::size_t s = 0; s < party::kSlots; ++s)
                if (screen->slots[s])
                    if (party::Member* m = party->get(s)) m->record.bought = screen->slots[s]->bought;
            screen->close();
            engine::log::info("online", "the shop screen closes at tick {}", l.tick);
            return;
        }
        // Plain values: gcc 12 at -O3 takes small optionals here for uninitialised.
        bool wants_shop = false, wants_inventory = false;
        for (std::size_t s = 0; s < party::kSlots; ++s) {
            wants_shop = wants_shop || r.pressed_bit(*inputs, s, kShopBit);
            wants_inventory = wants_inventory || r.pressed_bit(*inputs, s, kInventoryBit);
        }
        if (!wants_shop && !wants_inventory) return;
        const auto* pop = world.get_resource<population::LevelPopulation>();
        bool at_tower = false;
        if (pop)
            if (const auto at = quest::level_of(pop->name)) at_tower = at->first == kTowerRealm;
        const auto* data = world.get_resource<shop::ShopData>();
        if (!at_tower || !data) return;
        shop::ShopOpen request;
        request.kind = wants_shop ? shop::ShopKind::Shop : shop::ShopKind::Inventory;
        for (const auto& [slot, m] : party->members()) request.bought[slot] = m->record.bought;
        engine::log::info("online", "the {} screen opens at tick {}", shop::kind_name(request.kind), l.tick);
        screen->open(*data, *party, request);
    }
};

}  // namespace

CommandLabels register_commands(engine::App& app, engine::Label after) {
    using namespace engine;
    // A between-levels screen up during a restart is not carried into the new run.
    add_fresh(app, FreshPart::ShopScreen, [](World& world) {
        if (auto* screen = world.get_resource_mut<shop::ShopScreen>()) *screen = shop::ShopScreen{};
    });
    app.add_systems(NetTick, system<&quit_level>().writes<exits::ChangeLevelTo>().after(after));
    app.add_systems(NetTick, system("online::net_shop", NetShop{}).after(after));
    return {label_of<&quit_level>(), label_of<NetShop>()};
}

}  // namespace wux::online
