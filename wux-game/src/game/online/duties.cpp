#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "formats/siphash.hpp"
#include "game/audio/sound.hpp"
#include "game/breakables/breakables.hpp"
#include "game/critters/sync.hpp"
#include "game/effects/magic.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/frontend.hpp"
#include "game/generators/generators.hpp"
#include "game/hazards/hazards.hpp"
#include "game/items/sync.hpp"
#include "game/level/level.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/message_box.hpp"
#include "formats/bytes.hpp"
#include "game/monsters/monsters.hpp"
#include "game/monsters/sync.hpp"
#include "game/online/session.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player/sync.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/quest/quest.hpp"
#include "game/shop/shop.hpp"
#include "game/tower_scenes/tower_scenes.hpp"
#include "game/tower/tower.hpp"

namespace wux::online {

namespace {

constexpr std::uint8_t kTowerRealm = 13;
constexpr std::string_view kTowerLevel = "levelL1";
constexpr std::uint64_t kEpochLabel = 100000;
constexpr float kStickPress = 0.5f;  // a stick pushed past this moves the shop's cursor once
constexpr float kShopStep = 2.0f;    // sixtieths of a second in one lockstep tick
// WUX_SYNC_LOG's value that adds the items' own lines to each sync line.
constexpr std::string_view kSyncLogItems = "items";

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
        std::vector<engine::Entity> gone;
        world.query<const player::Player>().each([&](engine::Entity e, const player::Player& p) {
            if (p.slot == s) gone.push_back(e);
        });
        for (engine::Entity e : gone) world.despawn(e);
    }
}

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
        // A between-levels screen up during a restart is not carried into the new run.
        if (auto* screen = world.get_resource_mut<shop::ShopScreen>()) *screen = shop::ShopScreen{};
        if (auto* voices = world.get_resource_mut<audio::VoiceQueues>()) voices->clear();
        if (auto* pad = world.get_resource_mut<player::HeroPad>()) *pad = player::HeroPad{};
        if (auto* stop = world.get_resource_mut<player_state::TimeStop>()) stop->on = false;
        if (auto* scale = world.get_resource_mut<player_state::EnemyScale>()) scale->value = 1.0f;
        if (auto* inputs = world.get_resource_mut<party::Inputs>()) *inputs = party::Inputs{};
        // The tower greets the new game's party as it greeted the first.
        if (auto* speeches = world.get_resource_mut<tower::TowerSpeeches>()) *speeches = tower::TowerSpeeches{};
        if (auto* box = world.get_resource_mut<message_box::MessageBox>()) box->clear();
        frontend::reset_snapshot(world);
    }
};

}  // namespace

ChecksumParts checksum_parts(engine::World& world) {
    ChecksumParts parts{};
    std::size_t i = 0;
    auto put = [&](std::string_view name, std::uint64_t v) { parts[i++] = {name, v}; };
    {
        SyncHasher h;
        if (const auto* game = world.get_resource<level::LoadedGame>()) h.write_str(game->current_name());
        put("level", h.finish());
    }
    {
        SyncHasher h;
        if (const auto* party = world.get_resource<party::Party>())
            for (std::size_t s = 0; s < party::kSlots; ++s)
                if (const party::Member* m = party->get(s)) {
                    h.write_len(s);
                    h.write_u64(m->record.sync_hash());
                }
        put("party", h.finish());
    }
    put("heroes", player::sync_hash(world));
    {
        std::uint64_t sum = 0;
        world.query<const monsters::Monster>().each([&](engine::Entity, const monsters::Monster& m) {
            SyncHasher h;
            h.write_u32(m.number);
            h.write_len(m.position.size());
            for (float v : m.position) h.write_f32(v);
            h.write_f32(m.facing);
            h.write_f32(m.hit_points);
            sum += h.finish();
        });
        put("monsters", sum);
    }
    put("critters", critters::critters_hash(world));
    {
        // A sum, so that machines that made their missiles in another order agree.
        std::uint64_t sum = 0;
        world.query<const projectiles::Projectile>().each([&](engine::Entity, const projectiles::Projectile& p) {
            SyncHasher h;
            h.write_len(p.position.size());
            for (float v : p.position) h.write_f32(v);
            sum += h.finish();
        });
        put("projectiles", sum);
    }
    put("generators", monsters::generators_hash(world));
    {
        const auto* level = world.get_resource<monsters::MonsterLevel>();
        put("monster level", level ? level->sync_hash() : 0);
    }
    {
        const auto* level = world.get_resource<critters::CritterLevel>();
        put("critter level", level ? critters::sync_hash(*level) : 0);
    }
    put("items", items::sync_hash(world));
    {
        const auto* m = world.get_resource<mechanics::Mechanics>();
        put("mechanics", m ? m->sync_hash() : 0);
    }
    put("breakables", breakables::sync_hash(world));
    put("hazards", hazards::sync_hash(world));
    put("blasts", effects::blasts_key(world));
    put("camera", play_camera::sync_hash(world));
    return parts;
}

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
    online = world.get_resource_mut<Online>();
    online->session->report_checksum(t, sum);
    if (!env_switch("WUX_SYNC_LOG") && !online->desync) return;
    std::string list;
    for (const auto& [name, v] : parts) {
        if (!list.empty()) list += ", ";
        list += fmt::format("{} {:04x}", name, v & 0xFFFF);
    }
    const std::uint64_t label = std::uint64_t(online->session->epoch()) * kEpochLabel + t;
    engine::log::info("online", "sync tick {}: {:016x} ({})", label, sum, list);
    const char* detail = std::getenv("WUX_SYNC_LOG");
    if (detail && std::string_view(detail) == kSyncLogItems)
        if (const auto* items = world.get_resource<items::LevelItems>())
            engine::log::info("online", "sync tick {}: items: {}", label, items->sync_detail());
}

}  // namespace

std::optional<DesyncTest> parse_desync(std::optional<std::string_view> value) {
    if (!value || !valid_utf8(*value)) return std::nullopt;
    const std::size_t colon = value->find(':');
    std::string_view tick = value->substr(0, colon);
    const std::string part(colon == std::string_view::npos ? kDesyncDefault : value->substr(colon + 1));
    if (!tick.empty() && tick.front() == '+') tick.remove_prefix(1);
    if (tick.empty() || tick.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : tick) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    if (n > UINT32_MAX) return std::nullopt;
    return DesyncTest{std::uint32_t(n), part};
}

void diverge(engine::World& world, std::string_view part) {
    if (part == kDivergeHero) {
        const auto* online = world.get_resource<Online>();
        if (!online || !online->my_slot) return;
        const std::uint8_t slot = *online->my_slot;
        world.query<engine::Mut<player::Player>>().each([&](engine::Entity, engine::Mut<player::Player> hero) {
            if (hero->slot != slot) return;
            auto at = hero->mover.position;
            at[0] += 3.0f;
            hero.write().teleport(at, hero->mover.facing);
        });
        if (auto* party = world.get_resource_mut<party::Party>())
            if (party::Member* m = party->get(slot)) m->record.gold += 50;
    } else if (part == monsters::kDivergeKill || part == monsters::kDivergeMonster ||
               part == monsters::kDivergeGenerator) {
        monsters::test_diverge(world, part);
    } else if (part == kDivergeCritter || part == kDivergeSlay) {
        critters::test_diverge(world, part == kDivergeSlay);
    } else if (part == kDivergeBarrel) {
        breakables::test_diverge(world);
    } else if (part == kDivergeChest || part == kDivergeItem || part == kDivergeDoor) {
        items::test_diverge(world, part);
    } else if (part == kDivergeBox) {
        if (auto* box = world.get_resource_mut<message_box::MessageBox>()) message_box::test_diverge(*box);
    } else if (part == kDivergeScene) {
        tower_scenes::test_diverge(world);
    } else if (part == kDivergeMover) {
        if (auto* mech = world.get_resource_mut<mechanics::Mechanics>()) mech->test_diverge();
    } else if (part == kDivergeClock) {
        world.resource_mut<engine::FixedTime>().advance_by(std::chrono::seconds(1));
    } else if (auto* party = world.get_resource_mut<party::Party>()) {
        for (std::size_t s = 0; s < party::kSlots; ++s)
            if (party::Member* m = party->get(s)) {
                m->record.gold += 1;
                break;
            }
    }
}

namespace {

void test_desync(engine::World& world) {
    static const std::optional<DesyncTest> test = [] {
        const char* v = std::getenv("WUX_DESYNC_AT");
        return parse_desync(v ? std::optional<std::string_view>(v) : std::nullopt);
    }();
    if (!test || !world.get_resource<Online>()) return;
    if (world.resource<Lockstep>().tick != test->tick) return;
    engine::log::warn("online", "WUX_DESYNC_AT: this machine's game goes its own way here ({})", test->part);
    diverge(world, test->part);
}

}  // namespace

void register_duties(engine::App& app) {
    using namespace engine;
    app.add_systems(Update, system("online::fresh_game", FreshGame{}).reads<NewGame>());
    app.add_systems(NetTick, system<&leave_gone>());
    app.add_systems(NetTick, system<&quit_level>().writes<exits::ChangeLevelTo>().after(label_of<&leave_gone>()));
    app.add_systems(NetTick, system("online::net_shop", NetShop{}).after(label_of<&leave_gone>()));
    app.add_systems(NetTick, system<&test_desync>().after(label_of<&quit_level>()));
    app.add_systems(NetTick, system<&checksum>().after(label_of<&test_desync>()).after(label_of<NetShop>()));
}

}  // namespace wux::online
