// The secret realm: the countdown and its sounds, the coins and the unlock,
// and the way back to the level left through a secret exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "game/exits/secret_realm.hpp"
#include "game/generators/generators.hpp"
#include "game/items/items.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::exits::secret_realm;

namespace {

constexpr float kTick = 1.0f / 30.0f;

// Runs the countdown until the time is up: the seconds heard, in order, and
// the number of ticks taken.
std::pair<std::vector<std::int32_t>, int> count_down(LevelTimer& t, int most = 100000) {
    std::vector<std::int32_t> seconds;
    for (int n = 1; n <= most; ++n) {
        const auto r = t.step(kTick);
        if (r && std::holds_alternative<LevelTimer::TimeUp>(*r)) return {seconds, n};
        if (r) seconds.push_back(std::get<LevelTimer::Second>(*r).s);
    }
    return {seconds, -1};
}

}  // namespace

TEST(SecretRealm, CountdownSecondsAndTimeUp) {
    struct Case {
        std::int16_t limit;
        std::vector<std::int32_t> seconds;
        int ticks;  // counted ticks until the time is up
    };
    // Limit L starts at L + 0.99 and drops below L after 30 ticks; the time
    // is up 30 x (L + 1) ticks after the start.
    const std::vector<Case> cases{
        {10, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 330},
        {2, {1, 0}, 90},
        {0, {}, 30},
        {-3, {}, 1},
    };
    for (const Case& c : cases) {
        LevelTimer t = LevelTimer::of(c.limit);
        EXPECT_TRUE(t.running()) << c.limit;
        const auto [seconds, ticks] = count_down(t);
        EXPECT_EQ(seconds, c.seconds) << c.limit;
        EXPECT_EQ(ticks, c.ticks) << c.limit;
        EXPECT_TRUE(t.over);
        EXPECT_FALSE(t.running());
        if (c.limit >= 0) {
            EXPECT_EQ(t.gone(), 1.0f);
        }
    }
    EXPECT_FALSE(LevelTimer::of(std::nullopt).running());
    EXPECT_EQ(LevelTimer::of(std::nullopt).gone(), 0.0f);
}

TEST(SecretRealm, TheLastCoinLeavesOneSilentSecond) {
    LevelTimer t = LevelTimer::of(60);
    for (int i = 0; i < 600; ++i) t.step(kTick);  // 40 s and a bit left
    t.last_coin();
    EXPECT_EQ(t.left, 1.0f);
    const auto [seconds, ticks] = count_down(t);
    EXPECT_TRUE(seconds.empty());
    EXPECT_EQ(ticks, 30);
    // Without a limit the last coin changes nothing.
    LevelTimer idle = LevelTimer::of(std::nullopt);
    idle.last_coin();
    EXPECT_EQ(idle, LevelTimer{});
}

TEST(SecretRealm, SecondSounds) {
    using S = std::pair<std::string_view, std::optional<std::string>>;
    EXPECT_EQ(second_sounds(9, false), (S{"S_SECRETCLOCK2", std::nullopt}));
    EXPECT_EQ(second_sounds(8, false), (S{"S_SECRETCLOCK1", "S_TIMEISRUNNING"}));
    EXPECT_EQ(second_sounds(8, true), (S{"S_SECRETCLOCK1", "S_TIMEISRUNNING"}));
    EXPECT_EQ(second_sounds(6, false), (S{"S_SECRETCLOCK1", std::nullopt}));
    EXPECT_EQ(second_sounds(5, false), (S{"S_SECRETCLOCK2", "S_COUNT5"}));
    EXPECT_EQ(second_sounds(5, true), (S{"S_SECRETCLOCK2", std::nullopt}));  // the party is being led out
    EXPECT_EQ(second_sounds(0, false), (S{"S_SECRETCLOCKEN", "S_COUNT0"}));
}

TEST(SecretRealm, ClassTables) {
    EXPECT_EQ(class_code(0), "WAR");
    EXPECT_EQ(class_code(16), "SUM");
    EXPECT_EQ(class_code(17), std::nullopt);
    EXPECT_EQ(unlock_bit(7), 0);
    EXPECT_EQ(unlock_bit(8), 1);
    EXPECT_EQ(unlock_bit(16), 0x100);
    EXPECT_EQ(unlock_bit(23), 0x8000);
    EXPECT_EQ(unlock_bit(24), 0);
    EXPECT_TRUE(class_open(7, 0));
    EXPECT_FALSE(class_open(10, 0));
    EXPECT_TRUE(class_open(10, 0x4));
    EXPECT_FALSE(class_open(300, 0xFFFF));
    EXPECT_EQ(coin_icon(10), "16_JACCOIN");
    EXPECT_EQ(coin_icon(16), "16_SUM");
    // Realm S's levels 1 to 9 unlock JAC TIG FAL MIN SUM OGR HYE MED UNI.
    std::string codes;
    for (std::uint32_t i = 0; i < 10; ++i)
        if (const auto c = secret_character(i)) codes += std::string(*class_code(*c)) + " ";
    EXPECT_EQ(codes, "JAC TIG FAL MIN SUM OGR HYE MED UNI ");
}

namespace {

// The secret realm's plug-in on a bare app, its stages run by hand.
struct Realm {
    engine::App app;

    explicit Realm(std::vector<bool> alive = {true, true}) {
        test::bare_world_messages(world());
        engine::register_message<items::GoOut>(world());
        app.add_plugin(SecretRealmPlugin{});
        world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);  // as the game sets it
        party::Party party;
        for (std::size_t i = 0; i < alive.size(); ++i) {
            party::Member m;
            m.record.alive = alive[i];
            m.record.coins = 7;
            party.join(i, std::move(m));
        }
        world().insert_resource(std::move(party));
        world().insert_resource(items::LevelItems{});
        exits::LevelClocks clocks;
        clocks.seconds["levels1"] = 3;
        world().insert_resource(std::move(clocks));
    }
    engine::World& world() { return app.world(); }
    party::Party& party() { return world().resource_mut<party::Party>(); }
    // Builds the level of that name with `coins` coins.
    void build(const std::string& name, std::uint32_t coins) {
        world().resource_mut<items::LevelItems>().gold_count = coins;
        population::LevelPopulation level;
        level.name = name;
        world().insert_resource(std::move(level));
        world().run_schedule(engine::Update);
        world().run_schedule(engine::PreUpdate);
    }
    void tick() { world().run_schedule(engine::FixedUpdate); }
    template <class T>
    std::vector<T> take() {
        std::vector<T> out;
        auto& m = world().resource_mut<engine::Messages<T>>();
        engine::MessageReader<T> r;
        for (const T& v : r.read(world())) out.push_back(v);
        m.clear();
        return out;
    }
};

generators::Generator generator(std::uint64_t placement) {
    generators::Generator g;
    g.placement = placement;
    return g;
}

generators::PlacedMonster placed(std::uint64_t placement, bool out = false) {
    generators::PlacedMonster m;
    m.placement = placement;
    m.out = out;
    return m;
}

}  // namespace

TEST(SecretRealm, CoinsUnlockTheClassAndTheTimeSendsThePartyBack) {
    Realm r{{true, false}};
    // The party leaves levelA1 through a secret exit.
    r.build("levelA1", 0);
    r.world().insert_resource(generators::PlacedMonsters{{placed(4, true), placed(5), placed(6, true)}});
    engine::MessageWriter<exits::SecretExitTaken>(r.world()).write({{11}, {12}, {1.0f, 2.0f, 3.0f}, 0.5f});
    engine::MessageWriter<exits::SecretExitTaken>(r.world()).write({{21, 22}, {}, {4.0f, 5.0f, 6.0f}, 1.5f});
    r.tick();
    const auto& back = r.world().resource<exits::SecretReturn>();
    ASSERT_TRUE(back.kept);
    EXPECT_EQ(*back.kept,
              (exits::KeptLevel{"levelA1", {21, 22}, {}, {4, 6}, {4.0f, 5.0f, 6.0f}, 1.5f}));  // the later one wins

    testkit::LogCapture log;
    r.build("levelS1", 2);
    EXPECT_EQ(r.world().resource<SecretCoins>(), (SecretCoins{2, 10}));
    EXPECT_EQ(r.world().resource<LevelTimer>().limit, std::int16_t(3));
    EXPECT_EQ(r.party().get(0)->record.coins, 0u);
    EXPECT_EQ(r.party().get(1)->record.coins, 0u);  // dead heroes' counts are reset too
    EXPECT_NE(log.text().find("levelS1: timed, 3 s; 2 coins of Some(JAC)"), std::string::npos) << log.text();

    // Two ticks' worth of seconds, then both coins.
    for (int i = 0; i < 30; ++i) r.tick();
    auto sounds = r.take<audio::PlaySoundAt>();
    EXPECT_EQ(sounds, (std::vector<audio::PlaySoundAt>{{"S_SECRETCLOCK1", std::nullopt, false, 127},
                                                       {"S_COUNT2", std::nullopt, false, 224}}));
    engine::MessageWriter<exits::CoinTaken>(r.world()).write({});
    r.tick();
    EXPECT_EQ(r.party().get(0)->record.coins, 1u);
    EXPECT_EQ(r.party().get(0)->record.popup->first, 0x20A);
    EXPECT_EQ(r.party().get(0)->record.secret_characters, 0);
    engine::MessageWriter<exits::CoinTaken>(r.world()).write({});
    r.tick();
    EXPECT_EQ(r.party().get(0)->record.secret_characters, 0x4);  // JAC, class 10
    EXPECT_EQ(r.party().get(1)->record.secret_characters, 0);    // dead at the coin
    EXPECT_EQ(r.party().get(1)->record.coins, 0u);
    EXPECT_EQ(r.take<message_box::ShowMessage>(),
              (std::vector<message_box::ShowMessage>{{"ALLCOINS", 0, "S_SECRETCHAR", false}}));
    const auto voices = r.take<audio::QueueVoice>();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0], audio::QueueVoice::announcer("S_SECRETCHAR", 1.0f).gated());
    EXPECT_NE(log.text().find("all 2 coins: the JAC is unlocked"), std::string::npos);
    EXPECT_TRUE(r.world().resource<LevelTimer>().last);
    r.take<audio::PlaySoundAt>();

    // One silent second, then back to levelA1.
    for (int i = 0; i < 29; ++i) r.tick();
    EXPECT_TRUE(r.take<items::GoOut>().empty());
    r.tick();
    const auto out = r.take<items::GoOut>();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].level, "levelA1");
    EXPECT_TRUE(r.take<audio::PlaySoundAt>().empty());
    EXPECT_NE(log.text().find("levelS1: out of time, back to levelA1"), std::string::npos);
    EXPECT_FALSE(back.kept);
    ASSERT_TRUE(back.coming_back);
    EXPECT_TRUE(back.coming_back_to("LEVELA1"));

    // Back in levelA1: once its heroes appear, the monsters already out stay
    // out and the wrecked generators stay wrecked.
    r.world().insert_resource(generators::PlacedMonsters{{placed(4), placed(5), placed(6)}});
    const engine::Entity wrecked = r.world().spawn(generator(22));
    const engine::Entity standing = r.world().spawn(generator(23));
    r.build("levelA1", 0);
    EXPECT_TRUE(back.coming_back);  // no hero yet
    r.world().spawn(player::Player{});
    r.world().run_schedule(engine::PreUpdate);
    r.world().apply_commands();
    const auto& list = r.world().resource<generators::PlacedMonsters>().list;
    EXPECT_TRUE(list[0].out);
    EXPECT_FALSE(list[1].out);
    EXPECT_TRUE(list[2].out);
    EXPECT_FALSE(r.world().is_alive(wrecked));
    EXPECT_TRUE(r.world().is_alive(standing));
    EXPECT_FALSE(back.coming_back);
    EXPECT_EQ(back.back_in, "levelA1");
    EXPECT_NE(log.text().find("back in levelA1 at [4, 5, 6]"), std::string::npos);
    // Starting another level forgets the level come back to.
    r.build("levelA2", 0);
    EXPECT_FALSE(back.back_in);
}

TEST(SecretRealm, TimeUpWithEveryHeroDeadOrNothingKept) {
    {
        Realm r{{false}};
        r.build("levelS2", 0);
        r.world().resource_mut<LevelTimer>() = LevelTimer::of(0);
        for (int i = 0; i < 40; ++i) r.tick();
        EXPECT_TRUE(r.world().resource<LevelTimer>().over);
        EXPECT_TRUE(r.take<items::GoOut>().empty());
    }
    {
        Realm r;
        r.build("levelS2", 0);  // straight from the front end: nothing kept
        r.world().resource_mut<LevelTimer>() = LevelTimer::of(0);
        for (int i = 0; i < 30; ++i) r.tick();
        const auto out = r.take<items::GoOut>();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].level, "levelL1");
    }
}

TEST(SecretRealm, CoinsOutsideTheSecretLevelsCountForNothing) {
    Realm r;
    r.build("levelA1", 3);
    EXPECT_EQ(r.world().resource<SecretCoins>(), (SecretCoins{3, std::nullopt}));
    EXPECT_FALSE(r.world().resource<LevelTimer>().running());
    engine::MessageWriter<exits::CoinTaken>(r.world()).write({});
    r.tick();
    EXPECT_EQ(r.party().get(0)->record.coins, 0u);
    EXPECT_FALSE(r.party().get(0)->record.popup);
}
