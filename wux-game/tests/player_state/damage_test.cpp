// Heals, hurts, deaths and the heroes' cries.
#include <gtest/gtest.h>

#include "game/player_state/player_state.hpp"

using namespace wux;
using namespace wux::player_state;

namespace {

// Overwrites health and level after fresh() has filled in the rest, so a case can start from
// values that do not fit together, such as 520 health at level 1, where the cap is 500.
PlayerState hero(std::string cls = "WAR", float health = 500.0f, std::uint32_t level = 1) {
    PlayerState r = PlayerState::fresh(std::move(cls), {});
    r.health = health;
    r.level = level;
    return r;
}

party::Party party_of(PlayerState r, std::string variant = "BLUwar") {
    party::Party p;
    // The braces evaluate left to right, so r.class_ is copied before std::move(r) can empty the
    // record, and the member and its record agree on the class.
    p.join(0, party::Member{r.class_, std::move(variant), "H", std::move(r), {}});
    return p;
}

Voiced sound(std::string n, std::uint8_t v) { return Voiced{Voiced::Sound{std::move(n), v}}; }
Voiced line(std::string n, std::uint8_t v) { return Voiced{Voiced::Line{std::move(n), v}}; }
Voiced warning(std::string_view n, float v) { return Voiced{Voiced::Warning{n, v}}; }

}  // namespace

TEST(Damage, HealAndDamage) {
    struct Case {
        const char* what;
        float health;
        std::uint32_t level;
        bool heal;
        float amount;
        float after;
        bool alive;
    };
    // The cap is 500 at level 1 and grows by 100 a level, so level 99 would reach 10300 and the
    // limit of 9999 holds instead. In the last row 1.5 - 0.6 leaves 0.9, which is below 1, so
    // health becomes 0 and the hero dies.
    const Case cases[] = {
        {"heal to the cap", 450, 1, true, 100, 500, true},
        {"above the cap stays", 520, 1, true, 10, 520, true},
        {"negative heal never kills", 40, 1, true, -50, -10, true},
        {"level 0 counts as 1", 450, 0, true, 100, 500, true},
        {"cap at 9999", 9990, 99, true, 100, 9999, true},
        {"zero hurt", 300, 1, false, 0, 300, true},
        {"negative hurt raises past the cap", 500, 1, false, -20, 520, true},
        {"below 1 kills", 1.5f, 1, false, 0.6f, 0, false},
    };
    for (const Case& c : cases) {
        PlayerState r = hero("WAR", c.health, c.level);
        if (c.heal)
            r.heal(c.amount);
        else
            EXPECT_EQ(r.damage(c.amount), !c.alive) << c.what;
        EXPECT_EQ(r.health, c.after) << c.what;
        EXPECT_EQ(r.alive, c.alive) << c.what;
    }
    PlayerState dead = hero("WAR", 0.0f);
    dead.alive = false;
    EXPECT_FALSE(dead.damage(5.0f));
    EXPECT_EQ(dead.health, 0.0f);
}

TEST(Damage, VoiceOfAHurt) {
    struct Case {
        const char* what;
        std::string cls;
        float before, after, amount;
        std::uint32_t hit;
        Cry cry;
        double elapsed;
        std::vector<Voiced> said;
    };
    // The low-health warnings come from crossing a line, not from being under it: 160 to 149
    // warns, 149 to 140 does not. A warning goes along with the plain damage sound but replaces
    // the pain line. Further down, the same fall from 55 to 45 gets different words at 1/60 s than
    // at 0. A drop of 61 turns a plain Hurt into a pain line, and some kinds of hit bring their
    // own sound.
    const Case cases[] = {
        {"badly", "WAR", 160, 149, 11, 0, Cry::Hurt, 0, {warning("S_BADLY", 1.0f), sound("S_PLYRDMG", 127)}},
        {"no warning below", "WAR", 149, 140, 9, 0, Cry::Hurt, 0, {sound("S_PLYRDMG", 127)}},
        {"about (odd clock)", "WAR", 55, 45, 10, 0, Cry::Quiet, 1.0 / 60.0, {warning("S_ABOUT", 0.5f)}},
        {"lifeforce (even clock)", "WAR", 55, 45, 10, 0, Cry::Quiet, 0.0, {warning("S_LIFEFORCE", 1.0f)}},
        {"warning silences pain", "WAR", 160, 140, 20, 0, Cry::Pain, 0, {warning("S_BADLY", 1.0f)}},
        {"pain", "KNI", 400, 390, 10, 0, Cry::Pain, 0, {line("S_KNIPAIN1", 224)}},
        {"big drop says pain", "WAR", 400, 339, 61, 0, Cry::Hurt, 0, {line("S_WARPAIN1", 224)}},
        {"scream", "VAL", 400, 390, 10, 0, Cry::Scream, 0, {sound("S_VALDIE1", 224)}},
        {"poison", "KNI", 400, 390, 10, hit::kPoisonGas, Cry::Hurt, 0, {line("S_KNIPOISON", 192)}},
        {"poison, silent class", "OGR", 400, 390, 10, hit::kPoisonGas, Cry::Hurt, 0, {}},
        {"arrow", "OGR", 400, 390, 10, hit::ARROW, Cry::Hurt, 0, {sound("S_PLYRDMG2", 127)}},
        {"fire ball", "WAR", 400, 390, 10, hit::kFireBall, Cry::Hurt, 0, {sound("S_PLYRDMG3", 127)}},
        {"silent class pain", "MIN", 400, 390, 10, 0, Cry::Pain, 0, {}},
        {"lower case does not cry", "war", 400, 390, 10, 0, Cry::Pain, 0, {}},
    };
    for (const Case& c : cases) {
        // A new Cries for each row, because it carries hurt_sum, wait and seed between calls and
        // an earlier row could otherwise change what a later one says.
        Cries cries;
        const Hero h{c.cls, false, false};
        EXPECT_EQ(cries.voice(h, HurtHero{0, c.amount, c.hit, c.cry}, c.before, c.after, c.elapsed), c.said) << c.what;
    }
    Cries cries;
    // With the third field set even a scream gives nothing, and the hurt is not added to hurt_sum.
    // With the second set, S_VIMOPAIN replaces the class's own pain line.
    EXPECT_EQ(cries.voice(Hero{"WAR", false, true}, HurtHero{0, 10, 0, Cry::Scream}, 400, 390, 0),
              std::vector<Voiced>{});
    EXPECT_EQ(cries.hurt_sum, 0.0f);
    EXPECT_EQ(cries.voice(Hero{"WAR", true, false}, HurtHero{0, 10, 0, Cry::Pain}, 400, 390, 0),
              std::vector<Voiced>{line("S_VIMOPAIN", 224)});
}

TEST(Damage, CriesOverTicks) {
    party::Party p = party_of(hero("WAR", 400));
    std::array<Cries, party::kSlots> cries{};
    HurtContext at;
    at.bodies[0] = std::array<float, 3>{1, 0, 2};
    auto tick = [&](float amount) {
        std::vector<HurtHero> hurts{HurtHero{0, amount, 0, Cry::Hurt}};
        return take_damage(p, cries, {}, {}, hurts, at);
    };
    EXPECT_EQ(tick(5).sounds.size(), 1u);
    EXPECT_EQ(cries[0].wait, 30);
    EXPECT_TRUE(tick(5).sounds.empty());  // wait was 28
    // Calls without hurts still run the wait down. It falls by 2 a call, so 20 calls are more than
    // enough for the 28 seen above.
    for (int i = 0; i < 20; ++i) take_damage(p, cries, {}, {}, {}, at);
    // Drops the two hurts of 5 from the sum, so the next three make 10, 20 and 30, and the third
    // brings the pain line and resets the sum. Health ends at 360, well clear of the warnings.
    cries[0].hurt_sum = 0;
    EXPECT_TRUE(tick(10).lines.empty());
    EXPECT_TRUE(tick(10).lines.empty());
    auto third = tick(10);
    ASSERT_EQ(third.lines.size(), 1u);
    EXPECT_EQ(third.lines[0], (audio::QueueHeroLine{"S_WARPAIN1", {1, 0, 2}, 224}));
    EXPECT_EQ(cries[0].hurt_sum, 0.0f);
}

TEST(Damage, TakeDamage) {
    HurtContext at;
    at.bodies[0] = std::array<float, 3>{0, 0, 0};
    std::array<Cries, party::kSlots> cries{};

    // A death: the shared sound, then the class's.
    party::Party p = party_of(hero("WAR", 1.5f));
    std::vector<HurtHero> kill{HurtHero{0, 0.6f, 0, Cry::Hurt}};
    Said said = take_damage(p, cries, {}, {}, kill, at);
    EXPECT_FALSE(p.get(0)->record.alive);
    ASSERT_EQ(said.sounds.size(), 2u);
    EXPECT_EQ(said.sounds[0], audio::PlaySoundAt::panned("S_PLAYERDIES", {0, 0, 0}, 127));
    EXPECT_EQ(said.sounds[1], audio::PlaySoundAt::panned("S_WARDIE2", {0, 0, 0}, 224));

    // Damage first, then hurts; heals are never held; held hurts are lost.
    party::Party q = party_of(hero("WAR", 300));
    // Slots 7 and 3 have no member; their entries are passed over and leave slot 0 alone.
    std::vector<HealPlayer> heals{HealPlayer{0, 50}, HealPlayer{7, 50}};
    std::vector<DamagePlayer> damages{DamagePlayer{0, 100}};
    std::vector<HurtHero> hurts{HurtHero{0, 30, 0, Cry::Quiet}, HurtHero{3, 30, 0, Cry::Quiet}};
    at.hold = true;
    take_damage(q, cries, heals, damages, hurts, at);
    EXPECT_EQ(q.get(0)->record.health, 350.0f);
    at.hold = false;
    take_damage(q, cries, {}, damages, hurts, at);
    // 350 - 100 - 30. Had the held entries been kept for later, this would read 90.
    EXPECT_EQ(q.get(0)->record.health, 220.0f);

    // Without a body the record still changes, but nothing is said.
    party::Party r = party_of(hero("WAR", 160));
    HurtContext nobody;
    // A fall from 160 to 140 would bring the low-health warning, so the silence below comes from
    // the lack of a body.
    std::vector<HurtHero> drop{HurtHero{0, 20, 0, Cry::Hurt}};
    Said silent = take_damage(r, cries, {}, {}, drop, nobody);
    EXPECT_EQ(r.get(0)->record.health, 140.0f);
    EXPECT_TRUE(silent.sounds.empty() && silent.voices.empty());

    // The warning goes to the announcer after the hero's name line.
    party::Party s = party_of(hero("FAL", 160), "bluish");
    Said warned = take_damage(s, cries, {}, {}, drop, at);
    ASSERT_EQ(warned.voices.size(), 1u);
    EXPECT_EQ(warned.voices[0].lines, (std::vector<std::string>{"S_BLUFAL2", "S_BADLY"}));
    EXPECT_EQ(warned.voices[0].queue, audio::VoiceQueue::Announcer);
    EXPECT_TRUE(warned.voices[0].in_level);
}

TEST(Damage, NamesAndPicks) {
    // The line is built from the variant's first three letters and the class, both upper-cased. A
    // variant that is too short falls back to YEL and a class without a line to WAR,
    // independently: "xyz" with "GREEN" still keeps GRE.
    auto name_of = [](std::string cls, std::string variant) {
        return hero_name_line(party::Member{std::move(cls), std::move(variant), "", {}, {}});
    };
    EXPECT_EQ(name_of("fal", "blu"), "S_BLUFAL2");
    EXPECT_EQ(name_of("SUM", "yelsum"), "S_YELWAR2");
    EXPECT_EQ(name_of("WAR", "re"), "S_YELWAR2");
    EXPECT_EQ(name_of("xyz", "GREEN"), "S_GREWAR2");
    EXPECT_EQ(name_of("hye", "REDx"), "S_REDHYE2");

    Cries c;
    EXPECT_EQ(c.pain_line(Hero{"WAR", false, false}), line("S_WARPAIN1", 224));
    EXPECT_EQ(c.seed, 12345u);
    EXPECT_EQ(c.pain_line(Hero{"OGR", false, false}), std::nullopt);
    EXPECT_NE(c.seed, 12345u);  // the seed advances even when nothing is said

    EXPECT_EQ(sound("S_PLAYERDIES", 127).debug(), "Sound(\"S_PLAYERDIES\", 127)");
    EXPECT_TRUE(Hero::cries("JES"));
    EXPECT_FALSE(Hero::cries("SUM"));
}
