// A client's report merged into the host's snapshot of a boss level, as the
// host's sync point merges it: the merge never crashes, and the snapshot it
// makes passes every rule the machines read a snapshot by (the heroes', the
// critters' against the live critters, the items', the loot's, the message
// box's and the voice queues'), and its text reads back. The first byte picks
// what the rest is: a whole report, or its heroes, critters, items or loot
// alone in a report of the host's own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/sync.hpp"
#include "game/items/items.hpp"
#include "game/message_box/message_box.hpp"
#include "game/player/player.hpp"
#include "game/player/sync.hpp"
#include "game/resync/resync.hpp"
#include "game/world/world.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

std::shared_ptr<const CritterKind> kind() {
    static const std::shared_ptr<const CritterKind> k = [] {
        auto out = std::make_shared<CritterKind>();
        for (int i = 0; i < 2; ++i) {
            CritterType t;
            t.class_ = std::int16_t(i == 0 ? kClassBoss : 2);
            t.moves.resize(5);
            t.nodes.resize(3);
            t.patterns.resize(2);
            out->types.push_back(t);
            Body b;
            b.actions.resize(4);
            out->bodies.push_back(b);
        }
        return out;
    }();
    return k;
}

Critter critter(std::uint64_t type, std::array<std::uint32_t, 3> made_at) {
    Critter c;
    c.kind = kind();
    c.type_index = type;
    c.made_at = made_at;
    c.state = CritterState::Awake;
    c.hit_points = 50.0f;
    c.ends.assign(5, 0.0f);
    c.pattern_starts.assign(2, 0.0f);
    c.sphere_damage.assign(3, 0.0f);
    c.spent.assign(3, false);
    return c;
}

// The host's boss level: a boss with a part, another critter, a statue,
// two safe rocks and a coin.
struct Host {
    engine::World world;
    resync::GameState state;

    Host() {
        engine::register_message<combat::Hit>(world);
        CritterLevel level;
        Statue statue;
        statue.placement = 4;
        statue.enemy = 21;
        statue.position = {6.0f, 0.0f, 2.0f};
        statue.model = world.spawn(StatueModel{}, world::LevelEntity{});
        level.statues.push_back(statue);
        level.kinds[21] = kind();
        world.insert_resource(std::move(level));
        items::LevelItems li;
        formats::ItemType rock;
        rock.item_class.kind = formats::ItemClass::Obstacle;
        rock.subtype = items::kSafeRock;
        formats::ItemType gold;
        gold.item_class.kind = formats::ItemClass::Powerup;
        const items::Rotation r{1, 0, 0, 0, 1, 0, 0, 0, 1};
        li.release_as(3, rock, {0, 0, 0}, r, false, 0, 0);
        li.release_as(4, gold, {1, 0, 0}, r, false, 0, 0);
        li.release_as(5, rock, {2, 0, 0}, r, false, 0, 0);
        world.insert_resource(std::move(li));
        world.spawn(player::Player::spawned(0, {0, 0, 0}, 0.0f, {}));
        world.spawn(player::Player::spawned(1, {4, 0, 0}, 0.0f, {}));
        Critter boss = critter(0, {1, 2, 3});
        boss.parts.push_back(critter(1, {1, 2, 3}));
        world.spawn(std::move(boss), world::LevelEntity{});
        world.spawn(critter(1, {7, 7, 7}), world::LevelEntity{});

        state.level = "levelA1";
        for (std::uint8_t slot : {0, 1})
            state.heroes.push_back({slot, player_state::PlayerState::fresh("WAR", {}), {false, 0.0f}, std::nullopt});
        state.critters = save_synced(world);
        state.items = items::save_synced(world);
    }
};

template <class T>
std::optional<T> read(std::string_view text) {
    auto v = ron::from_text<T>(text);
    if (!v) return std::nullopt;
    return std::move(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static Host host;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    resync::Report report;
    report.level = host.state.level;
    report.heroes = host.state.heroes;
    report.critters = host.state.critters;
    report.items = host.state.items;
    switch (data[0] % 5) {
        case 0: {
            auto whole = resync::read_report(text);
            if (!whole) return 0;
            report = std::move(*whole);
            break;
        }
        case 1:
            if (auto heroes = read<std::vector<player::HeroSave>>(text))
                report.heroes = std::move(*heroes);
            else
                return 0;
            break;
        case 2:
            if (auto c = read<CrittersSave>(text))
                report.critters = std::move(*c);
            else
                return 0;
            break;
        case 3:
            if (auto i = read<items::ItemsSave>(text))
                report.items = std::move(*i);
            else
                return 0;
            break;
        default:
            if (auto l = read<loot::LootSave>(text))
                report.loot = std::move(*l);
            else
                return 0;
            break;
    }

    // Machine 1 plays slot 1.
    resync::GameState state = host.state;
    const std::vector<resync::HeroReport> heroes{{1, report.heroes}};
    resync::merge_heroes(state.heroes, heroes, resync::Owners{{1, {1}}});
    const std::uint8_t slots[] = {1};
    resync::merge(state, report, slots, &host.world);

    if (player::refusal(state.heroes)) __builtin_trap();
    if (state.critters && refusal(host.world, *state.critters)) __builtin_trap();
    if (state.items && state.items->refusal()) __builtin_trap();
    if (state.loot.refusal()) __builtin_trap();
    if (message_box::refusal(state.boxes)) __builtin_trap();
    if (state.voices.refusal()) __builtin_trap();
    // The host's own heroes are its own.
    if (!(state.heroes[0] == host.state.heroes[0])) __builtin_trap();
    const auto again = resync::write_text(state);
    if (!again || !resync::read_state(*again)) __builtin_trap();
    return 0;
}
