// Tutorial hints: the table of hints, which requests show and when, the
// lines filled with the hero, where the scroll stands and how it is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "game/audio/audio.hpp"
#include "game/font/font.hpp"
#include "game/hints/hints.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/text_groups.hpp"

using namespace wux;
using namespace wux::hints;

TEST(Hints, ForPowerTakesTheFirstListedBit) {
    struct Case {
        std::uint32_t kind;
        std::uint32_t bits;
        std::uint8_t code;  // Hint::kNone: no hint
    };
    const Case cases[] = {
        {5, 1u << 19, 37},
        {5, (1u << 22) | (1u << 19), 37},  // bit 19 is listed first
        {5, 1u << 29, 87},
        {5, 3, 42},  // no listed bit: the low four bits 1..4
        {5, 5, Hint::kNone},
        {6, 1u << 13, 132},
        {6, 1u << 18, Hint::kNone},
        {7, 0, 32},
        {8, 0x1234, 33},
        {9, (1u << 2) | (1u << 1), 36},
        {9, 1u << 14, 100},
        {9, 1u << 15, 100},
        {9, 1u << 22, 150},
        {9, 0, Hint::kNone},
        {4, 1u << 19, Hint::kNone},
    };
    for (const Case& c : cases) {
        const Hint h = Hint::for_power(c.kind, c.bits);
        if (c.code == Hint::kNone) {
            EXPECT_EQ(h.id, Hint::kNone) << c.kind << " " << c.bits;
        } else {
            EXPECT_EQ(h, (Hint{Hint::kItem, c.code})) << c.kind << " " << c.bits;
        }
    }
}

TEST(Hints, SeenComparesParametersOnlyForItemHints) {
    Hints hints;
    hints.seen_by[1] = {{5, 0}, {Hint::kItem, 37}};
    EXPECT_TRUE(hints.seen(1, {5, 9}));  // the parameter of an ordinary hint does not count
    EXPECT_TRUE(hints.seen(1, {Hint::kItem, 37}));
    EXPECT_FALSE(hints.seen(1, {Hint::kItem, 38}));
    EXPECT_FALSE(hints.seen(0, {5, 0}));
    EXPECT_TRUE(hints.seen(4, {5, 0}));  // above 3: any hero
}

namespace {

formats::TextRom game_text() {
    formats::TextRom t;
    t.fonts = {"font32"};
    t.groups.push_back(testkit::text_group("COLLECTGOLD", {"Gold buys", "what a hero needs."}));
    t.groups.push_back(testkit::text_group("FULLOFKEYS", {"No room for keys."}));
    t.groups.push_back(testkit::text_group("USEKEYOPENDOOR", {"A key opens doors."}));
    t.groups.push_back(testkit::text_group("THROWMAGIC", {"Throw it."}));
    t.groups.push_back(testkit::text_group("EATMEAT", {"one", "two", "three"}));
    t.groups.push_back(testkit::text_group("HOWTOEXIT", {}));
    t.groups.push_back(testkit::text_group("LEVELUP", {"%s %s, level %d!"}));
    t.groups.push_back(testkit::text_group("PLAYER_COLOR", {"Yellow", "Blue", "Red", "Green"}));
    t.groups.push_back(testkit::text_group("PLAYER_CLASS", {"Warrior", "Valkyrie", "Wizard"}));
    t.groups.push_back(testkit::text_group("VIMO", {"The creature hears you."}));
    return t;
}

constexpr ShowHint kGold{0, 14, 0};
constexpr ShowHint kKeysFull{1, 3, 0};
constexpr ShowHint kDoor{0, 0, 0};
constexpr ShowHint kThrow{0, 6, 0};
constexpr ShowHint kThreeLines{0, 11, 0};
constexpr ShowHint kEmpty{0, 10, 0};
constexpr ShowHint kLevelUpFor0{0, kLevelUp, 0};

// The hints' plug-in on a bare app with the game's text, one frame a step.
struct Game {
    engine::App app;
    engine::MessageReader<audio::QueueVoice> voices_read;

    explicit Game(bool with_text = true) {
        app.add_message<audio::QueueVoice>();
        HintsPlugin{}.build(app);
        app.world().init_resource<message_box::MessageBox>();
        party::Party party;
        party.join(0, party::Member{"WIZ", "blu", "MERLA", {}, {}});
        party.get(0)->record.level = 7;
        app.world().insert_resource(std::move(party));
        if (with_text) app.world().resource_mut<Hints>().text = game_text();
    }
    Hints& hints() { return app.world().resource_mut<Hints>(); }
    // One frame of `sixtieths` with these requests.
    void frame(std::vector<ShowHint> requests, float sixtieths = 1.0f) {
        for (const ShowHint& r : requests) engine::MessageWriter<ShowHint>(app.world()).write(r);
        app.world().resource_mut<engine::VirtualTime>().advance_by(
            std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(sixtieths / 60.0)));
        run(app.world());
    }
    std::optional<std::string> first_line() {
        const auto& c = hints().current;
        return c && !c->lines.empty() ? std::optional(c->lines[0]) : std::nullopt;
    }
    std::vector<audio::QueueVoice> voices() {
        std::vector<audio::QueueVoice> out;
        for (const audio::QueueVoice& v : voices_read.read(app.world())) out.push_back(v);
        return out;
    }
    ShowHints run;
};

}  // namespace

TEST(Hints, TheTableNamesTextsVoicesAndWhichWait) {
    struct Case {
        Hint hint;
        Entry entry;
        bool waits;
    };
    const Case cases[] = {
        {{0, 0}, {"USEKEYOPENDOOR", "S_USEKEY", true}, true},
        {{6, 0}, {"THROWMAGIC", "S_THROWMAGIC", true}, false},
        {{25, 0}, {"USEMAGIC", "S_USEMAGIC", true}, true},
        {{29, 0}, {"DEATHDIEHEALTH", "S_DIESAFTER", true}, false},
        {{32, 0}, {"LEVELUP", "S_GAINEDLEVEL", false}, false},
        // Legend items: parameter 0 and 1 are the first item, 11 and above the last.
        {{30, 0}, {"LEGEND_ITEMS000", "S_SCIMITARVOX", true}, false},
        {{30, 1}, {"LEGEND_ITEMS000", "S_SCIMITARVOX", true}, false},
        {{30, 4}, {"LEGEND_ITEMS003", "S_BELLOWSVOX", true}, false},
        {{30, 200}, {"LEGEND_ITEMS010", "S_JAVELINVOX", true}, false},
        // Item hints by code; only the Vimo's is not checked; below 29 and a few codes wait.
        {{31, 37}, {"THREEWAYS", "S_3WAYSHOTVOX", true}, false},
        {{31, 93}, {"VIMOMSG", "S_VIMOVOX", false}, false},
        {{31, 150}, {"HEALTHVAMP", "S_PICKUPCRYST", true}, false},
        {{31, 28}, {"", "", true}, true},
        {{31, 45}, {"", "", true}, true},
        {{31, 46}, {"", "", true}, false},
        {{33, 0}, {"", "", true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hint.entry(), c.entry) << int(c.hint.id) << " " << int(c.hint.parameter);
        EXPECT_EQ(c.hint.waits(), c.waits) << int(c.hint.id) << " " << int(c.hint.parameter);
    }
    // Every plain hint of the table but 6, 7 and 19 to 24 and 26 to 29 waits.
    for (std::uint8_t id = 0; id < 30; ++id) {
        const bool never = id == 6 || id == 7 || (id >= 19 && id <= 24) || id >= 26;
        EXPECT_EQ((Hint{id, 0}.waits()), !never) << int(id);
    }
    const std::pair<std::uint32_t, float> cooldowns[] = {{0, 0}, {1, 120}, {2, 240}, {3, 420}, {4, 600}, {9, 600}};
    for (const auto& [shown, sixtieths] : cooldowns) EXPECT_EQ(cooldown(shown), sixtieths) << shown;
}

TEST(Hints, AHintIsFilledInTheRoomMadeWithTheTextAndGivesItBack) {
    // Made once the text is read, for the longest hint: a hint shown in a
    // fight takes it, names and level put in, and gives it back as it ends.
    Game g;
    g.hints().make_room();
    const std::string* list = g.hints().spare_list.data();
    std::vector<const char*> rooms;
    for (const std::string& s : g.hints().spare_lines) rooms.push_back(s.data());
    ASSERT_EQ(rooms.size(), 3u);  // the meat's three lines
    const ShowHint level_up{0, kLevelUp, 0};
    const ShowHint meat{0, 11, 0};
    for (const ShowHint& r : {kGold, level_up, meat}) {
        g.frame({r});
        ASSERT_TRUE(g.hints().current) << int(r.hint);
        if (r.hint == kLevelUp) {
            EXPECT_EQ(g.first_line(), "Blue Wizard, level 7!");
        }
        EXPECT_EQ(g.hints().current->lines.data(), list);
        for (const std::string& line : g.hints().current->lines)
            EXPECT_NE(std::find(rooms.begin(), rooms.end(), line.data()), rooms.end()) << line;
        for (int k = 0; k < 10; ++k) g.frame({}, 60.0f);
        EXPECT_FALSE(g.hints().current);
    }
    EXPECT_EQ(g.hints().spare_lines.size(), 3u);
}

TEST(Hints, OneHintShowsAtATimeAndADroppedRequestIsNotSeen) {
    Game g;
    g.frame({kGold, kKeysFull});
    EXPECT_EQ(g.first_line(), "Gold buys");
    EXPECT_EQ(g.hints().current->time, 150.0f);  // two lines: two seconds and a half
    EXPECT_FALSE(g.hints().seen(1, {3, 0}));
    EXPECT_EQ(g.voices(), (std::vector{audio::QueueVoice::announcer("S_COLLECTGOLD", 0.5f).gated()}));
    // It ends once below one sixtieth; the cooldown is 0 after the first hint.
    g.frame({}, 148.0f);
    EXPECT_TRUE(g.hints().current);
    g.frame({}, 1.5f);
    EXPECT_FALSE(g.hints().current);
    g.frame({kKeysFull});
    EXPECT_EQ(g.first_line(), "No room for keys.");
    EXPECT_TRUE(g.hints().seen(1, {3, 0}));
    EXPECT_FALSE(g.hints().seen(0, {3, 0}));
    // Seen: asked again after it ended, it is dropped.
    g.frame({}, 200.0f);
    g.frame({kGold});
    EXPECT_FALSE(g.hints().current);
}

TEST(Hints, AfterTheSecondHintWaitingHintsHoldBackButNotTheOthers) {
    Game g;
    g.frame({kGold});
    g.frame({}, 200.0f);
    g.frame({kKeysFull});  // the second hint: 120 sixtieths of cooldown
    EXPECT_EQ(g.hints().cooldown, 120.0f);
    g.frame({}, 100.0f);  // it ends (90) within the cooldown
    EXPECT_FALSE(g.hints().current);
    g.frame({kDoor}, 10.0f);  // 10 left: a waiting hint is dropped
    EXPECT_FALSE(g.hints().current);
    g.frame({kThrow});  // never waits
    EXPECT_EQ(g.first_line(), "Throw it.");
    EXPECT_EQ(g.hints().cooldown, 240.0f);
    g.frame({}, 300.0f);
    g.frame({kDoor});  // not recorded before: it shows now
    EXPECT_EQ(g.first_line(), "A key opens doors.");
}

TEST(Hints, LevelUpShowsEveryTimeAndAllHeroesShareARequest) {
    Game g;
    g.frame({kLevelUpFor0});
    EXPECT_EQ(g.first_line(), "Blue Wizard, level 7!");
    g.frame({}, 200.0f);
    g.frame({kLevelUpFor0});  // seen and within the cooldown: shown again
    EXPECT_TRUE(g.hints().current);
    g.frame({}, 200.0f);
    // For every hero: dropped when any hero has seen it; else seen by all four.
    g.hints().seen_by[2].push_back({14, 0});
    g.frame({{4, 14, 0}});
    EXPECT_FALSE(g.hints().current);
    g.frame({{4, 3, 0}}, 1000.0f);
    ASSERT_TRUE(g.hints().current);
    for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_TRUE(g.hints().seen(slot, {3, 0})) << slot;
}

TEST(Hints, AHintStandsASecondALineAndFreezesWhileABoxIsOpen) {
    Game g;
    g.frame({kThreeLines});
    EXPECT_EQ(g.hints().current->time, 210.0f);
    g.app.world().resource_mut<message_box::MessageBox>().open = message_box::Open{};
    g.frame({kThrow}, 500.0f);
    EXPECT_EQ(g.hints().current->time, 210.0f);
    g.app.world().resource_mut<message_box::MessageBox>().open.reset();
    g.frame({}, 500.0f);
    g.frame({kThrow});
    EXPECT_EQ(g.first_line(), "Throw it.");  // the request made while the box showed was lost, not kept
    g.frame({}, 100.0f);
    // A group without lines shows an empty scroll for half a second.
    g.frame({kEmpty}, 500.0f);
    ASSERT_TRUE(g.hints().current);
    EXPECT_TRUE(g.hints().current->lines.empty());
    EXPECT_EQ(g.hints().current->time, 30.0f);
}

namespace {

// One machine of an online game: the hints' plug-in with the lockstep
// running. A frame runs the update stage with the frame's own real time; a
// frame that runs a lockstep tick first runs the net tick, with the requests
// that tick's play made.
struct Machine {
    engine::App app;
    engine::MessageReader<audio::QueueVoice> voices_read;
    std::vector<std::pair<std::uint32_t, std::string>> spoken;  // lockstep tick, voice line
    std::uint32_t tick = 0;

    Machine() {
        app.add_message<audio::QueueVoice>();
        app.add_schedule(online::NetTick);
        app.add_plugin(HintsPlugin{});
        app.world().init_resource<message_box::MessageBox>();
        app.world().init_resource<online::Lockstep>().running = true;
        party::Party party;
        party.join(0, party::Member{"WIZ", "blu", "MERLA", {}, {}});
        app.world().insert_resource(std::move(party));
        app.world().resource_mut<Hints>().text = game_text();
        app.finish();
    }
    void frame(float sixtieths) {
        app.world().resource_mut<engine::VirtualTime>().advance_by(
            std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(sixtieths / 60.0)));
        app.world().run_schedule(engine::Update);
        for (const audio::QueueVoice& v : voices_read.read(app.world()))
            for (const std::string& line : v.lines) spoken.emplace_back(tick, line);
    }
    void tick_and_frame(std::vector<ShowHint> requests, float sixtieths) {
        for (const ShowHint& r : requests) engine::MessageWriter<ShowHint>(app.world()).write(r);
        app.world().run_schedule(online::NetTick);
        frame(sixtieths);
        ++tick;
    }
};

}  // namespace

// Two machines play the same ticks with the same requests, but the second
// waits a sixth of a second for the first's inputs once (a frame without a
// tick): the hints still end, and the next one shows and speaks, on the same
// tick on both. Spoken on one machine only, a line would hold a level change
// there alone, for the change waits for the voices.
TEST(Hints, OnlineTheHintsStepWithTheLockstepsTicksWhateverTheFramesTake) {
    Machine even, waits;
    for (std::uint32_t t = 0; t < 90; ++t) {
        std::vector<ShowHint> requests;
        if (t == 0) requests = {kGold};  // 150 sixtieths: 75 ticks
        if (t == 72) requests = {kThrow};
        even.tick_and_frame(requests, 2.0f);
        if (t == 30) waits.frame(10.0f);
        waits.tick_and_frame(requests, 2.0f);
    }
    const std::vector<std::pair<std::uint32_t, std::string>> gold = {{0, "S_COLLECTGOLD"}};
    EXPECT_EQ(even.spoken, gold);
    EXPECT_EQ(waits.spoken, even.spoken);
    EXPECT_EQ(waits.app.world().resource<Hints>().seen_by, even.app.world().resource<Hints>().seen_by);
}

TEST(Hints, ANewLevelDropsTheHintAndItsCooldownButKeepsWhatWasSeen) {
    Game g;
    g.frame({kGold});
    g.frame({}, 200.0f);
    g.frame({kKeysFull});
    g.app.world().insert_resource(population::LevelPopulation{});
    g.frame({kDoor});
    EXPECT_EQ(g.first_line(), "A key opens doors.");  // no cooldown: the level's first hint
    EXPECT_EQ(g.hints().shown, 1u);
    EXPECT_TRUE(g.hints().seen(0, {14, 0}));
}

TEST(Hints, WithoutTheGameTextNoHintShowsAndNothingIsRecorded) {
    Game none(false);
    none.frame({kGold});
    EXPECT_FALSE(none.hints().current);
    EXPECT_FALSE(none.hints().seen(0, {14, 0}));
    EXPECT_TRUE(none.voices().empty());
    // A hint whose group the text lacks is ignored as silently.
    Game g;
    g.frame({{0, 31, 37}});
    EXPECT_FALSE(g.hints().current);
    EXPECT_EQ(g.hints().shown, 0u);
    g.frame({kDoor});
    EXPECT_EQ(g.hints().cooldown, 0.0f);
}

TEST(Hints, LinesGetTheHerosColourClassAndLevel) {
    const formats::TextRom text = game_text();
    const party::Member wiz{"wiz", "Blue", "MERLA", {}, {}};
    const party::Member odd{"SUM", "PURPLE", "X", {}, {}};
    const Hint plain{3, 0};
    struct Case {
        std::string_view line;
        const party::Member* member;
        bool creature;
        Hint hint;
        std::string out;
    };
    const Case cases[] = {
        {"%s %s, take the key.", &wiz, false, plain, "Blue Wizard, take the key."},
        {"%s %s, take the key.", nullptr, false, plain, ", take the key."},
        // A class past the class names is named by its code; an unknown colour by nothing.
        {"%s %s, take the key.", &odd, false, plain, "SUM, take the key."},
        {"%s %s %s", &wiz, false, plain, "Blue Wizard %s"},
        {"No names here.", &wiz, true, plain, "No names here."},
        {"%s, beware.", &wiz, true, plain, "The creature hears you."},
        {"%s %s has the Vimo.", &wiz, true, Hint{Hint::kItem, kVimoCode}, "Blue Wizard has the Vimo."},
    };
    for (const Case& c : cases) EXPECT_EQ(fill_hero(c.line, text, c.hint, c.member, c.creature), c.out) << c.line;
    formats::TextRom bare;
    EXPECT_EQ(fill_hero("%s!", bare, plain, &wiz, true), "VIMO");
    // "%d" for a slot without a member is level 1.
    Game g;
    g.app.world().resource_mut<party::Party>().slots[0].reset();
    g.frame({kLevelUpFor0});
    EXPECT_EQ(g.first_line(), ", level 1!");  // no names: the leading blank is trimmed
}

TEST(Hints, TheScrollStaysOnScreenAboveThePanels) {
    struct Case {
        float w, h;
        std::size_t slot;
        BoxPlace place;
    };
    const Case cases[] = {
        {200, 40, 0, {0, 230, 100, 250}},     // left would be -36
        {200, 40, 3, {311, 230, 411, 250}},   // right edge pulled in to 511
        {100, 120, 1, {142, 184, 192, 244}},  // bottom would be 310
        {100, 400, 4, {206, 2, 256, 202}},    // for every hero: the screen's middle; top kept at 2
    };
    for (const Case& c : cases) EXPECT_EQ(place_box(c.w, c.h, c.slot), c.place) << c.w << " " << c.h << " " << c.slot;
}

TEST(Hints, TheLinesAreDrawnInTheSlotsInkCentredInTheBox) {
    Game g;
    g.frame({kThreeLines});
    g.app.world().init_resource<font::Draw2d>();
    g.app.world().insert_resource(font::GameFonts{});  // no fonts: 32 x 0.6 a character, 32 high
    g.app.world().init_resource<font::UiTextures>();
    g.app.world().init_resource<engine::Assets<engine::Image>>();
    draw_hint(g.app.world());
    const auto& texts = g.app.world().resource<font::Draw2d>().texts;
    ASSERT_EQ(texts.size(), 3u);
    // Box: 5 x 19.2 + 64 = 160 wide, (32 + 8) x 3 + 16 = 136 high, centred on
    // (64, 250) and pushed right to 0 and up to 304 - 136: centre (80, 236).
    // The lines, 34 apart, are laid round y 236: (2 x 34 + 32) / 2 = 50 above.
    EXPECT_EQ(texts[0].y, 186.0f);
    EXPECT_EQ(texts[1].y, 220.0f);
    EXPECT_EQ(texts[2].y, 254.0f);
    EXPECT_EQ(texts[2].x, 80.0f - 48.0f);  // "three" is 96 wide, centred on 80
    EXPECT_EQ(texts[0].colour, font::Colour::bytes(31, 31, 0));
}
