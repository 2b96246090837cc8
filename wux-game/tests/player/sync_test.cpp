// The heroes' sync records: text round trip, hash, save and load through the
// world, clock-relative times and the host's merge.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/frontend/screens.hpp"
#include "game/player/sync.hpp"
#include "game/shop/shop.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::player;
namespace ps = wux::player_state;

namespace {

// Many fields get values of their own, so one that is lost or swapped on the way shows in a
// comparison. The light stays unset, which the reading test below relies on.
HeroBody a_body() {
    HeroBody b;
    b.held = 0x200;
    b.magic = {0x80, 2.5f};
    b.mover.position = {1.0f, 0.5f, -2.0f};
    b.mover.facing = 1.25f;
    b.mover.gait = locomotion::Gait::Run;
    b.ground = {0.5f, 7};
    b.actions.action = 39;
    b.request = 39;
    b.stun_until = 3.0;
    b.going_out = going_out::GoingOut{std::nullopt, 60, 0.5f};
    b.clip = {2, 4.5f};
    return b;
}

// Three clips, because the tests select index 2.
std::shared_ptr<formats::Atree> clips() {
    auto t = std::make_shared<formats::Atree>();
    for (const char* n : {"READY", "WALK1", "ATTQUICK1"}) t->actions.push_back({n, 10, 0, 1});
    return t;
}

// One machine with heroes in slots 0 and 2. The gap matters: in a saved list the hero of slot 2 is
// at index 1, so code that confuses slot and index fails.
struct World3 {
    engine::App app;
    engine::Entity hero0, hero2;
    World3() {
        auto& w = app.world();
        w.init_resource<engine::FixedTime>();
        auto& party = w.init_resource<party::Party>();
        for (std::size_t s : {0u, 2u}) {
            party::Member m;
            m.record = ps::PlayerState::fresh("WAR", {});
            // Levels 10 and 12 tell the two records apart.
            m.record.level = 10 + std::uint32_t(s);
            party.join(s, std::move(m));
        }
        character::Animator anim;
        anim.clips = clips();
        Player p0 = Player::spawned(0, {1, 0, 1}, 0.5f, {});
        Player p2 = Player::spawned(2, {5, 0, 5}, -0.5f, {});
        // Loading writes to the animator and the visibility as well as the player, so the bodies
        // are spawned with them.
        hero0 = w.spawn(p0, anim, engine::Visibility::Inherited);
        hero2 = w.spawn(p2, anim, engine::Visibility::Inherited);
    }
    engine::World& world() { return app.world(); }
    // Advances by the difference to the wanted time, so calls set an absolute clock reading and do
    // not add up. The tests move it forward.
    void set_clock(double seconds) {
        auto& t = world().resource_mut<engine::FixedTime>();
        t.advance_by(engine::from_secs(seconds) - t.elapsed());
    }
};

}  // namespace

// Writes a list to text and reads it back; the copy must be equal and also hash the same, since
// machines compare hashes.
TEST(HeroSync, TextRoundTrip) {
    HeroSave s{2, ps::PlayerState::fresh("KNI", {}), {true, 1.5f}, a_body()};
    s.record.gold = 77;
    const auto text = ron::to_text(std::vector<HeroSave>{s});
    ASSERT_TRUE(text.ok());
    const auto back = ron::from_text<std::vector<HeroSave>>(*text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0], s);
    EXPECT_EQ((*back)[0].sync_hash(), s.sync_hash());
}

TEST(HeroSync, TextReadingRules) {
    HeroBody b = a_body();
    // An empty going_out is written as None, which gives the loop below a fixed piece of text to
    // cut out.
    b.going_out.reset();
    std::string text = *ron::to_text(b);
    // Without going_out and light both read as absent.
    for (std::string_view field : {"going_out:None,", "light:None,"}) {
        auto at = text.find(field);
        ASSERT_NE(at, std::string::npos) << text;
        text.erase(at, field.size());
    }
    const auto read = ron::from_text<HeroBody>(text);
    ASSERT_TRUE(read.ok()) << read.error().text() << "\n" << text;
    EXPECT_EQ(*read, b);
    // Without clip it fails naming clip.
    const auto at = text.find(",clip:");
    ASSERT_NE(at, std::string::npos);
    const auto no_clip = ron::from_text<HeroBody>(text.substr(0, at) + ")");
    ASSERT_FALSE(no_clip.ok());
    EXPECT_NE(no_clip.error().text().find("clip"), std::string::npos) << no_clip.error().text();
}

TEST(HeroSync, AFieldChangedChangesTheHash) {
    const HeroSave base{1, ps::PlayerState::fresh("WAR", {}), {false, 0.0f}, a_body()};
    // Eight copies of one save, each changed in a single place, so a hash that skips one of these
    // fields names it by its index.
    std::vector<HeroSave> changed(8, base);
    changed[0].slot = 2;
    changed[1].record.gold = 1;
    changed[2].fallen.first = true;
    // A thousandth of a unit is enough to count as a difference.
    changed[3].body->mover.position[1] += 0.001f;
    changed[4].body->stun_until = 3.5;
    changed[5].body->going_out.reset();
    changed[6].body->clip.second = 4.0f;
    changed[7].body.reset();
    for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_NE(changed[i].sync_hash(), base.sync_hash()) << i;
    // Both zeros hash alike.
    HeroSave neg = base;
    HeroSave pos = base;
    neg.body->mover.facing = -0.0f;
    pos.body->mover.facing = 0.0f;
    EXPECT_EQ(neg.sync_hash(), pos.sync_hash());
}

// Times are saved relative to the sender's clock and turned back with the receiver's, because two
// machines' clocks need not agree.
TEST(HeroSync, SaveThenLoadGivesTheSameState) {
    World3 a;
    a.set_clock(100.0);
    {
        Player& p = *a.world().get_mut<Player>(a.hero0);
        p.stun_until = 103.0;
        p.attack_started = 0.0;
        p.mover.position = {9, 1, 9};
        p.halo = {true, true};
        // An entity means something just within its own world, so the grab is not carried over and
        // the loaded hero has none.
        p.grab = Grab{a.hero2, {}, {}};
        a.world().get_mut<character::Animator>(a.hero0)->set_clip(2, 3.0f);
    }
    auto& front = a.world().init_resource<frontend::Frontend>();
    // The fallen state lives in the front end and not on the player; it is saved beside the record
    // and, on loading, hides the hero's body.
    front.deaths[2] = {true, 0.0f};
    const auto saved = save_synced(a.world());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].slot, 0);
    EXPECT_EQ(saved[1].slot, 2);
    // 103 at clock 100 is saved as 3, and an attack started at 0 becomes -100. At clock 40 they
    // load as 43 and -60.
    EXPECT_DOUBLE_EQ(saved[0].body->stun_until, 3.0);
    EXPECT_DOUBLE_EQ(saved[0].body->attack_started, -100.0);
    EXPECT_EQ(saved[0].body->clip, (std::pair<std::size_t, float>{2, 3.0f}));
    EXPECT_EQ(saved[1].fallen.first, true);
    const std::uint64_t hash_a = sync_hash(a.world());

    // Through the text and onto another machine whose clock reads 40.
    const auto text = ron::to_text(saved);
    const auto back = ron::from_text<std::vector<HeroSave>>(*text);
    ASSERT_TRUE(back.ok());
    World3 b;
    b.set_clock(40.0);
    // The receiver needs this resource too, as the death entry checked below is stored in it.
    b.world().init_resource<frontend::Frontend>();
    EXPECT_NE(sync_hash(b.world()), sync_hash(a.world()));
    load_synced(b.world(), *back);
    const Player& p = *b.world().get<Player>(b.hero0);
    EXPECT_DOUBLE_EQ(p.stun_until, 43.0);
    EXPECT_DOUBLE_EQ(p.attack_started, -60.0);
    EXPECT_EQ(p.mover.position, (Vec3{9, 1, 9}));
    EXPECT_FALSE(p.grab);
    // Tells the receiver that the hero was put in place and did not walk there.
    EXPECT_TRUE(p.teleported);
    EXPECT_EQ(b.world().get<character::Animator>(b.hero0)->clip, 2u);
    EXPECT_EQ(*b.world().get<engine::Visibility>(b.hero2), engine::Visibility::Hidden);
    EXPECT_TRUE(b.world().resource<frontend::Frontend>().deaths[2].fallen);
    EXPECT_EQ(b.world().resource<party::Party>().get(2)->record, a.world().resource<party::Party>().get(2)->record);
    // Loaded at the sender's clock: the same hash.
    b.set_clock(100.0);
    // Loading again is needed because the first load turned the times back at clock 40: the stun
    // end of 43 would now count as -57 and not 3.
    load_synced(b.world(), *back);
    EXPECT_EQ(sync_hash(b.world()), hash_a);
    // Confirms that test_diverge really changes something the hash covers.
    test_diverge(b.world());
    EXPECT_NE(sync_hash(b.world()), hash_a);
}

TEST(HeroSync, SlotsWithoutBodiesAndShopBonus) {
    World3 a;
    // The party member stays when the body goes, so slot 2 is still saved, with a record and no
    // body.
    a.world().despawn(a.hero2);
    auto& shop = a.world().init_resource<shop::ShopScreen>();
    shop.kind = shop::ShopKind::Shop;
    shop.slots[0] = shop::Slot{};
    // Points chosen in an open shop are not yet in the party's record; saving adds them, so the
    // saved record shows 3.
    shop.slots[0]->bought.strength = 3.0f;
    const auto saved = save_synced(a.world());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_FALSE(saved[1].body);
    EXPECT_EQ(saved[0].record.bought.strength, 3.0f);
    // Loading a body-less save changes the record only.
    World3 b;
    // Copied by value before the load, to compare with afterwards.
    const Player before = *b.world().get<Player>(b.hero2);
    auto modified = saved;
    modified[1].record.gold = 99;
    modified.push_back(HeroSave{7, {}, {}, std::nullopt});  // a slot of 4 or more is ignored
    load_synced(b.world(), modified);
    EXPECT_EQ(b.world().resource<party::Party>().get(2)->record.gold, 99u);
    EXPECT_EQ(b.world().get<Player>(b.hero2)->mover, before.mover);
}

TEST(HeroSync, HostMerge) {
    // Level, gold and x differ between the sources, so each merged value shows whose it is.
    auto save = [](std::uint8_t slot, std::uint32_t level, std::uint32_t gold, float x) {
        HeroSave s{slot, ps::PlayerState::fresh("WAR", {}), {false, 0.0f}, a_body()};
        s.record.level = level;
        s.record.gold = gold;
        s.body->mover.position[0] = x;
        return s;
    };
    const std::vector<HeroSave> host{save(0, 10, 1, 0.0f), save(1, 20, 2, 0.0f)};
    // Machine 5 controls slot 1 and reports both; machine 9 is not expected.
    const std::vector<resync::HeroReport> reports{
        {5, {save(0, 30, 100, 5.0f), save(1, 15, 200, 6.0f), save(3, 50, 0, 0.0f)}},
        {9, {save(0, 99, 999, 9.0f)}},
    };
    // Says which slots a machine may speak for; machine 9 has no entry, so its report counts for
    // nothing.
    const resync::Owners owners{{5, {1}}};
    auto heroes = host;
    resync::merge_heroes(heroes, reports, owners);
    // Slot 3 is reported but is not in the host's list, and the merge does not add heroes.
    ASSERT_EQ(heroes.size(), 2u);
    // Slot 0 is the host's: what machine 5 says of it is passed over, its
    // level as its gold and body.
    EXPECT_EQ(heroes[0], host[0]);
    // Slot 1 is the machine's: its hero whole, with the host's progress.
    EXPECT_EQ(heroes[1].record.gold, 200u);
    // Progress takes the better of the two, so the host's 20 stands against the reported 15.
    EXPECT_EQ(heroes[1].record.level, 20u);
    EXPECT_EQ(heroes[1].body->mover.position[0], 6.0f);
}

TEST(HeroSync, KeepProgress) {
    ps::PlayerState kept = ps::PlayerState::fresh("WAR", {});
    ps::PlayerState other = kept;
    kept.runestones = {3, 1};
    other.runestones = {1, 5, 2};
    kept.quest.crystals = {0, -1, 60, 60, 0, 0, 0, 0, 0};
    other.quest.crystals = {0, 60, -1, 80, 0, 0, 0, 0, 0};
    other.quest.rank_level = 20;
    kept.quest.finished[3] = 0x1;
    other.quest.finished[3] = 0x4;
    other.secret_characters = 0x2;
    kept.secret_characters = 0x1;
    kept.gold = 5;
    other.gold = 500;
    kept.keep_progress(other);
    // Held stones keep their order, the new ones follow in the other's order, and the shared 1 is
    // not repeated.
    EXPECT_EQ(kept.runestones, (std::vector<std::int32_t>{3, 1, 5, 2}));
    // A -1 on either side wins over a count, as both orders here show; otherwise the larger count
    // is kept, 80 over 60.
    EXPECT_EQ(kept.quest.crystals[1], -1);
    EXPECT_EQ(kept.quest.crystals[2], -1);
    EXPECT_EQ(kept.quest.crystals[3], 80);
    EXPECT_EQ(kept.quest.rank_level, 20u);
    // Bit sets are joined: 0x1 and 0x4 give 0x5, and the secret characters 0x1 and 0x2 give 0x3.
    EXPECT_EQ(kept.quest.finished[3], 0x5);
    EXPECT_EQ(kept.secret_characters, 0x3);
    // Gold is not progress, so the other's 500 is not taken.
    EXPECT_EQ(kept.gold, 5u);
}

TEST(HeroSync, ListsNoMachineWritesAreRefusedWhole) {
    struct Case {
        const char* what;
        // Damages an otherwise good list in one place; the text after it is the reason that the
        // log must give, word for word.
        std::function<void(std::vector<HeroSave>&)> edit;
        std::string why;
    };
    const Case cases[] = {
        {"a body's place that is not a number", [](auto& l) { l[0].body->mover.position[1] = NAN; },
         "the hero in slot 0 has a number that is not finite (body.mover.position.1)"},
        {"an infinite magic charge", [](auto& l) { l[1].body->magic.charge = INFINITY; },
         "the hero in slot 2 has a number that is not finite (body.magic.charge)"},
        {"infinite health", [](auto& l) { l[1].record.health = -INFINITY; },
         "the hero in slot 2 has a number that is not finite (record.health)"},
        {"a death clip time that is not a number", [](auto& l) { l[0].fallen.second = NAN; },
         "the hero in slot 0 has a number that is not finite (fallen.1)"},
        {"five heroes", [](auto& l) { l.resize(5, l[0]); }, "5 heroes, more than the 4 party slots"},
        {"too many runestones",
         [](auto& l) {
             // The loop includes 1024, which makes 1025 stones.
             for (std::int32_t r = 0; r <= 1024; ++r) l[1].record.runestones.push_back(r);
         },
         "the hero in slot 2 holds 1025 runestones, more than 32"},
        // What the game never gives a hero.
        {"a level above the top one", [](auto& l) { l[0].record.level = 4294967295u; },
         "the hero in slot 0 holds what no game gives (level 4294967295 above 99)"},
        {"ten keys", [](auto& l) { l[1].record.keys = 4000000000u; },
         "the hero in slot 2 holds what no game gives (keys 4000000000 above 9)"},
        {"a million potions", [](auto& l) { l[0].record.potions.assign(1000000, 1); },
         "the hero in slot 0 holds what no game gives (potions: 1000000 of them, more than 9)"},
        {"a potion of kind 9",
         [](auto& l) {
             l[0].record.potions = {1, 9};
         },
         "the hero in slot 0 holds what no game gives (potions: a potion of kind 9)"},
        {"runestone 40", [](auto& l) { l[0].record.runestones = {40}; },
         "the hero in slot 0 holds what no game gives (runestones: runestone 40)"},
        {"a runestone twice",
         [](auto& l) {
             l[0].record.runestones = {4, 4};
         },
         "the hero in slot 0 holds what no game gives (runestones: runestone 4 twice)"},
        {"every realm bit", [](auto& l) { l[1].record.realms_beaten = 0xFFFFFFFFu; },
         "the hero in slot 2 holds what no game gives (realms_beaten 0xffffffff beyond the 14 realms)"},
        {"a crystal past its goal", [](auto& l) { l[1].record.quest.crystals[2] = 32767; },
         "the hero in slot 2 holds what no game gives (quest.crystals.2 32767 past its goal 100)"},
        {"a gargoyle section past its goal", [](auto& l) { l[1].record.quest.gargoyle[0] = 13; },
         "the hero in slot 2 holds what no game gives (quest.gargoyle.0 13 past its goal 12)"},
        {"health of 1e30", [](auto& l) { l[0].record.health = 1e30f; },
         "the hero in slot 0 holds what no game gives (health 1e+30 above 99999)"},
        {"a class the game lacks", [](auto& l) { l[0].record.class_ = "ZZZ"; },
         "the hero in slot 0 holds what no game gives (class \"ZZZ\")"},
        {"another class's record of a class the game lacks",
         [](auto& l) {
             // Records of other classes are checked by the same rules, with their place in front
             // of the reason.
             l[0].record.others.emplace_back();
             l[0].record.others.back().class_ = "ZZZ";
         },
         "the hero in slot 0 holds what no game gives (others.0: class \"ZZZ\")"},
        {"another class's record with ten keys",
         [](auto& l) {
             l[0].record.others.emplace_back();
             l[0].record.others.back().class_ = "ARC";
             l[0].record.others.back().keys = 10;
         },
         "the hero in slot 0 holds what no game gives (others.0: keys 10 above 9)"},
        {"the guide's own record at level 100",
         [](auto& l) {
             // The copy is taken before olbrey is set, so the inner record is nested one level
             // deep and fails on its level of 100.
             ps::Character own;
             own.state = l[0].record;
             own.state.level = 100;
             l[0].record.olbrey = Boxed<ps::Character>(own);
         },
         "the hero in slot 0 holds what no game gives (olbrey: level 100 above 99)"},
    };
    for (const Case& c : cases) {
        World3 w;
        w.set_clock(10.0);
        std::vector<HeroSave> list = save_synced(w.world());
        ASSERT_EQ(list.size(), 2u);
        const std::vector<HeroSave> before = list;
        // What the list would otherwise bring.
        for (HeroSave& h : list) {
            h.record.gold = 55;
            h.body->mover.position[0] = 9.0f;
        }
        // Runs after the loop above, so its damage is not overwritten.
        c.edit(list);
        testkit::LogCapture capture;
        EXPECT_FALSE(load_synced(w.world(), list)) << c.what;
        // The second entry point must refuse the same list for the same reason, which is why the
        // line is expected twice.
        EXPECT_FALSE(load_records(w.world(), list)) << c.what;
        capture.restore();
        const std::string line = "warning heroes: sync point: " + c.why + "; left as they are\n";
        EXPECT_EQ(capture.text(), line + line) << c.what;
        // A new save equals the one taken before, so neither call changed part of the world on its
        // way to the refusal.
        EXPECT_EQ(save_synced(w.world()), before) << c.what;

        // The host leaves such a report out of its merge whole, progress too.
        std::vector<HeroSave> heroes = before;
        for (HeroSave& h : list) h.record.experience = 50000;
        const std::vector<resync::HeroReport> reports{{5, list}};
        testkit::LogCapture merging;
        // Machine 5 owns slot 2 here, so damage in slot 0 must also keep its sound hero, and the
        // raised experience, out of the merge.
        resync::merge_heroes(heroes, reports, resync::Owners{{5, {2}}});
        merging.restore();
        EXPECT_EQ(heroes, before) << c.what;
        EXPECT_EQ(merging.text(),
                  "warning heroes: sync point: machine 5 reports " + c.why + "; left out of the merge\n")
            << c.what;
    }
}

TEST(HeroSync, MergedRunestonesStopAtWhatARecordMayHold) {
    ps::PlayerState kept = ps::PlayerState::fresh("WAR", {});
    ps::PlayerState other = kept;
    // The even numbers 0 to 30 fill half of the list.
    for (std::int32_t r = 0; r < 16; ++r) kept.runestones.push_back(2 * r);
    // Half of these are held already; the rest fill the list to its cap.
    for (std::int32_t r = 0; r < 32; ++r) other.runestones.push_back(r);
    kept.keep_progress(other);
    ASSERT_EQ(kept.runestones.size(), ps::PlayerState::kMostRunestones);
    // The new ones in the other's order: the odd numbers from 1 on.
    EXPECT_EQ(kept.runestones[16], 1);
    EXPECT_EQ(kept.runestones[31], 31);
    // The merged record still loads on every machine.
    HeroSave s{0, kept, {false, 0.0f}, std::nullopt};
    EXPECT_EQ(refusal(std::vector<HeroSave>{s}), std::nullopt);
}

TEST(HeroSync, AMergeOfSoundReportsIsTakenByEveryMachine) {
    // Two copies of one hero at the caps, each with progress of its own:
    // the merged record passes the rules the snapshot is read by.
    auto at_caps = [](std::int32_t first_rune, std::uint32_t realm) {
        // Two calls with first stones 0 and 1 give the even and the odd numbers, 16 each, so their
        // union is exactly the 32 allowed.
        HeroSave s{1, ps::PlayerState::fresh("WAR", {}), {false, 0.0f}, a_body()};
        s.record.level = 99;
        s.record.keys = 9;
        s.record.potions.assign(9, 4);
        for (std::int32_t r = first_rune; r < 32; r += 2) s.record.runestones.push_back(r);
        // Realm 13 is the last of the 14; joined with realm 0 the bits are 0x2001.
        s.record.realms_beaten = std::uint32_t(1) << realm;
        // These counts must not pass their goals, 100 for index 2; the -1 stands in place of a
        // count and is accepted too.
        s.record.quest.crystals = {0, 15, 100, 125, 150, 175, 200, 225, -1};
        return s;
    };
    std::vector<HeroSave> heroes{at_caps(0, 0)};
    const std::vector<resync::HeroReport> reports{{5, {at_caps(1, 13)}}};
    resync::merge_heroes(heroes, reports, resync::Owners{{5, {1}}});
    EXPECT_EQ(heroes[0].record.runestones.size(), 32u);
    EXPECT_EQ(heroes[0].record.realms_beaten, 0x2001u);
    // No reason returned means that the list would be loaded.
    EXPECT_EQ(refusal(heroes), std::nullopt);
}
