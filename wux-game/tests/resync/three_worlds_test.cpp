// Three machines of the gate's session part ways in every module's state
// (the third starts a wizard's speech of its own in a scene armed alike on
// all three); the host merges the other two's reports into its snapshot, every machine
// applies the snapshot read from its text, and all three games agree again,
// in every part of the checksum and in every joined module's hash, and stay
// together as they play on.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "game/character/character.hpp"
#include "game/level/level.hpp"
#include "game/online/session.hpp"
#include "game/player/sync.hpp"
#include "game/resync/resync.hpp"
#include "game/shop/shop.hpp"
#include "game/tower_scenes/tower_scenes.hpp"
#include "game_gate.hpp"

using namespace wux;

namespace {

void open_shop(engine::World& world) {
    world.resource_mut<shop::ShopScreen>().open(world.resource<shop::ShopData>(), world.resource<party::Party>(),
                                                shop::ShopOpen{});
}

bool shop_open(engine::World& world) { return world.resource<shop::ShopScreen>().is_open(); }

std::string apart(engine::World& a, engine::World& b) {
    std::string out;
    const auto pa = online::checksum_parts(a), pb = online::checksum_parts(b);
    for (std::size_t i = 0; i < pa.size(); ++i)
        if (pa[i].second != pb[i].second) out += fmt::format("{} ", pa[i].first);
    for (const game_gate::Part& p : game_gate::parts())
        if (p.hash(a) != p.hash(b)) out += fmt::format("gate:{} ", p.name);
    return out;
}

}  // namespace

TEST(SyncPoint, ThreeWorldsPartedInEveryModuleComeTogetherFromTheMergedSnapshot) {
    game_gate::Session host, one, two;
    for (int t = 0; t < 300; ++t) host.step(), one.step(), two.step();
    ASSERT_EQ(apart(host.world(), one.world()), "");
    for (const char* word : {"monster", "generator", "barrel", "item", "door", "mover", "coin"})
        online::diverge(one.world(), word);
    for (const char* word : {"kill", "clock"}) online::diverge(two.world(), word);
    player::test_diverge(two.world());
    // The between-levels screen is up on the host and on one, not on two.
    open_shop(host.world());
    open_shop(one.world());
    const auto apparition = std::make_shared<character::CharacterModel>();
    for (game_gate::Session* m : {&host, &one, &two})
        m->world().resource_mut<tower_scenes::Scene>().apparition = apparition;
    online::diverge(two.world(), "scene");
    const std::string one_apart = apart(host.world(), one.world());
    for (const char* part : {"party", "monsters", "generators", "items", "mechanics"})
        EXPECT_NE(one_apart.find(part), std::string::npos) << part << " in " << one_apart;
    const std::string two_apart = apart(host.world(), two.world());
    for (const char* part : {"heroes", "monsters", "gate:scenes"})
        EXPECT_NE(two_apart.find(part), std::string::npos) << part << " in " << two_apart;

    // The host's point: its own state, and the two reports as texts.
    const std::string level = host.world().resource<level::LoadedGame>().current_name();
    resync::GameState state = resync::take_state(host.world(), level);
    EXPECT_TRUE(state.shop);
    std::vector<std::pair<std::uint8_t, resync::Report>> reports;
    for (auto [id, machine] : {std::pair{std::uint8_t(1), &one}, std::pair{std::uint8_t(2), &two}}) {
        const auto text = resync::write_text(resync::take_report(machine->world(), level, 0));
        ASSERT_TRUE(text);
        auto report = resync::read_report(*text);
        ASSERT_TRUE(report) << report.error();
        reports.emplace_back(id, std::move(*report));
    }
    const resync::Owners owners = {{1, {1}}, {2, {2}}};
    std::vector<resync::HeroReport> heroes;
    for (const auto& [id, r] : reports) heroes.emplace_back(id, r.heroes);
    resync::merge_heroes(state.heroes, heroes, owners);
    for (const auto& [id, r] : reports) {
        const std::uint8_t slot[] = {id};
        resync::merge(state, r, slot);
    }
    EXPECT_FALSE(state.shop) << "two has no shop screen up";
    // The scene keys differ, as the host finds them: every machine ends its scene.
    EXPECT_EQ(reports[0].second.scene, state.scene);
    EXPECT_NE(reports[1].second.scene, state.scene);
    state.scene_differs = true;
    const auto text = resync::write_text(state);
    ASSERT_TRUE(text);
    for (game_gate::Session* m : {&host, &one, &two}) {
        auto back = resync::read_state(*text);
        ASSERT_TRUE(back) << back.error();
        resync::apply(m->world(), std::move(*back));
    }
    EXPECT_EQ(apart(host.world(), one.world()), "");
    EXPECT_EQ(apart(host.world(), two.world()), "");
    for (game_gate::Session* m : {&host, &one, &two}) EXPECT_FALSE(shop_open(m->world()));
    EXPECT_FALSE(two.world().resource<tower_scenes::Scene>().announce);
    // What one machine achieved is everybody's now: the killed monster and
    // the wrecked generator stay gone on the host.
    const auto seen = monsters::save_synced(host.world());
    ASSERT_TRUE(seen);
    const auto before = monsters::save_synced(one.world());
    ASSERT_TRUE(before);
    EXPECT_EQ(seen->generators.size(), before->generators.size());

    for (int t = 0; t < 90; ++t) host.step(), one.step(), two.step();
    EXPECT_EQ(apart(host.world(), one.world()), "");
    EXPECT_EQ(apart(host.world(), two.world()), "");
}

// A shop screen up on every machine stays up through the snapshot.
TEST(SyncPoint, AShopScreenUpOnEveryMachineStaysUp) {
    game_gate::Session host, one;
    for (int t = 0; t < 30; ++t) host.step(), one.step();
    open_shop(host.world());
    open_shop(one.world());
    const std::string level = host.world().resource<level::LoadedGame>().current_name();
    resync::GameState state = resync::take_state(host.world(), level);
    const auto report = resync::read_report(*resync::write_text(resync::take_report(one.world(), level, 0)));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->shop);
    const std::uint8_t slot[] = {1};
    resync::merge(state, *report, slot);
    EXPECT_TRUE(state.shop);
    const auto text = resync::write_text(state);
    ASSERT_TRUE(text);
    for (game_gate::Session* m : {&host, &one}) {
        auto back = resync::read_state(*text);
        ASSERT_TRUE(back);
        resync::apply(m->world(), std::move(*back));
        EXPECT_TRUE(shop_open(m->world()));
    }
}

// The snapshot is the largest message of a session: the gate's course with
// its four heroes, its items and mechanisms, and then with 100 monsters
// about, deflates to well under what one message carries.
TEST(SyncPoint, TheSnapshotOfACrowdedLevelFitsOneMessage) {
    game_gate::Session session;
    for (int t = 0; t < 300; ++t) session.step();
    resync::GameState state = resync::take_state(session.world(), "course");
    ASSERT_TRUE(state.monsters);
    ASSERT_FALSE(state.monsters->monsters.empty());
    auto size = [](const resync::GameState& s) {
        const auto text = resync::write_text(s);
        EXPECT_TRUE(text);
        const auto packed = online::encode(online::msg::SyncState{1, text ? *text : std::string()});
        EXPECT_TRUE(packed) << (packed ? "" : packed.error());
        return std::pair{text ? text->size() : 0, packed ? packed->size() : 0};
    };
    const auto course = size(state);
    const monsters::MonsterSave one = state.monsters->monsters.front();
    state.monsters->monsters.clear();
    for (std::uint32_t n = 0; n < 100; ++n) {
        monsters::MonsterSave m = one;
        m.number = n + 1;
        m.position[0] += float(n);
        state.monsters->monsters.push_back(m);
    }
    const auto crowded = size(state);
    std::printf("snapshot: course %zu bytes of text, %zu packed; with 100 monsters %zu, %zu packed\n", course.first,
                course.second, crowded.first, crowded.second);
    EXPECT_LT(crowded.second, net::kMaxControlPayload / 4);
    EXPECT_GT(crowded.first, course.first);
}
