// The victory sequence after a boss: its steps and their timing worked out
// from the sequence's rules, the key and its second look, the wizard's place,
// lines and messages, the wait for the voices and the way out to the tower.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "../bare_world.hpp"
#include "../drain.hpp"
#include "engine/engine.hpp"
#include "game/audio/sound.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

std::shared_ptr<const character::CharacterModel> model() {
    static const auto m = std::make_shared<const character::CharacterModel>();
    return m;
}

struct Scene {
    engine::World world;
    std::map<std::uint8_t, int> entered;  // the tick each step was first seen after
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<audio::QueueVoice> voices;
    std::vector<exits::ChangeLevelTo> changes;
    std::vector<message_box::ShowCaption> captions;
    std::optional<int> changed_at;
    int ticks = 0;

    // Level `n` of realm 3 (letter C); heroes in slots 0 and 2 holding the
    // runestones given, standing at (2, 1, 4) and (4, 3, -2).
    explicit Scene(std::int32_t n = 35, std::vector<std::int32_t> runes = {6}, bool models = true) {
        test::bare_world_messages(world);
        engine::register_message<message_box::ShowCaption>(world);
        world.insert_resource(audio::VoiceQueues{});
        party::Party party;
        for (std::size_t slot : {0u, 2u}) {
            party::Member m;
            m.record.alive = true;
            m.record.runestones = runes;
            party.join(slot, std::move(m));
        }
        world.insert_resource(std::move(party));
        world.spawn(player::Player::spawned(0, {2, 1, 4}, 0.0f, {}));
        world.spawn(player::Player::spawned(2, {4, 3, -2}, 0.0f, {}));
        CritterLevel level;
        level.level_number = n;
        level.letter = 'C';
        level.realm = 3;
        level.anchor = {0.0f, 0.0f, 0.0f};
        level.now = 10.0f;
        if (models) {
            level.end_models.key = model();
            level.end_models.second_key = model();
            level.end_models.wizard = model();
        }
        level.end_models.key_seconds = 2.0f;
        for (std::uint64_t i = 0; i < 5; ++i) level.end_models.messages[i] = wizard_speech(std::uint32_t(n), 'C', i);
        // "abc": 6 typing steps, one second standing: 1.2 s.
        if (auto key = first_message(n)) level.end_models.texts[*key] = {"abc"};
        level.meters.list.push_back(Meter{});
        Victory v;
        v.key_at = {1.0f, 0.0f, 2.0f};
        level.victory = v;
        world.insert_resource(std::move(level));
    }
    CritterLevel& level() { return world.resource_mut<CritterLevel>(); }
    const Victory& victory() { return *level().victory; }
    // One fixed tick: the critter tick's clock, then the sequence.
    void tick() {
        if (ticks > 0) level().now += 1.0f / 30.0f;
        run_victory(world);
        world.apply_commands();
        for (auto& s : test::drain<audio::PlaySoundAt>(world)) sounds.push_back(std::move(s));
        for (auto& v : test::drain<audio::QueueVoice>(world)) voices.push_back(std::move(v));
        for (auto& c : test::drain<message_box::ShowCaption>(world)) captions.push_back(std::move(c));
        for (auto& c : test::drain<exits::ChangeLevelTo>(world)) {
            changes.push_back(std::move(c));
            changed_at = ticks;
        }
        entered.try_emplace(victory().step, ticks);
        ++ticks;
    }
    void run(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    void run_to(std::uint8_t step) {
        for (int i = 0; i < 2000 && victory().step != step; ++i) tick();
    }
    std::vector<Vec3f> lights() {
        std::vector<Vec3f> out;
        world.query<const player::Player>().each([&](engine::Entity, const player::Player& p) {
            if (p.light && p.light->counter == -0.5f && p.light->step == 0.5f && p.light->repeats == 1)
                out.push_back(p.mover.position);
        });
        return out;
    }
};

}  // namespace

// Level 35 (realm 3, whose rune mask 0x40 the party holds whole): by hand,
// the wizard comes 5 s (150 ticks) after the wait starts, fades in over 64
// ticks, his message stands 1.2 s + 0.5 s (51 ticks), the rune message is
// missing (no time), the countdown of 2 s runs 60 ticks and the light starts
// when 7/12 s are left (43 ticks in).
TEST(BossVictory, TheStepsTakeTheirTimes) {
    Scene s;
    s.run(400);
    const std::map<std::uint8_t, int> expected = {
        {kStepWait, 0},    {kStepWaiting, 1},  {kStepWizard, 151}, {kStepSpeech, 152}, {kStepRunes, 216},
        {kStepCount, 267}, {kStepVoices, 268}, {kStepLight, 269},  {kStepOver, 311},
    };
    for (const auto& [step, tick] : expected) {
        ASSERT_TRUE(s.entered.contains(step)) << int(step);
        EXPECT_NEAR(s.entered.at(step), tick, 1) << "step " << int(step);
    }
    // The realm is beaten for every hero; the meters hide at once.
    for (const auto& [slot, m] : s.world.resource<party::Party>().members())
        EXPECT_EQ(m->record.realms_beaten, 1u << 3);
    EXPECT_TRUE(s.level().meters.hidden);
    // The key's sound, then the wizard's lines: the defeat line and, for a
    // whole realm rune answer (2), line 3.
    ASSERT_EQ(s.sounds.size(), 1u);
    EXPECT_EQ(s.sounds[0], audio::PlaySoundAt::panned("S_BOSSKEYC", {1.0f, 0.0f, 2.0f}, 224));
    ASSERT_EQ(s.voices.size(), 2u);
    EXPECT_EQ(s.voices[0].lines, std::vector<std::string>{"S_DEFEATVOXC"});
    EXPECT_EQ(s.voices[1].lines, std::vector<std::string>{"S_RUNEVOX1C"});
    for (const audio::QueueVoice& v : s.voices) {
        EXPECT_EQ(v.queue, audio::VoiceQueue::Announcer);
        EXPECT_EQ(v.max_wait, std::optional<float>(10.0f));
    }
    EXPECT_TRUE(s.world.resource<audio::VoiceQueues>().closed);
    // His message as a caption at the top, from the game's text; the rune
    // message the level lacks asks for none.
    EXPECT_EQ(
        s.captions,
        (std::vector<message_box::ShowCaption>{{"CHIMERA_SPEECH", std::nullopt, std::nullopt, 16.0f, true, false}}));
    // The wizard between the anchor and the heroes, 3 up: x (0 + 2 + 4) / 3,
    // y (1 + 1 + 3) / 3 + 3, z (0 + 4 - 2) / 3.
    const Vec3f at = s.victory().wizard_at;
    EXPECT_FLOAT_EQ(at[0], 2.0f);
    EXPECT_FLOAT_EQ(at[1], 5.0f / 3.0f + 3.0f);
    EXPECT_FLOAT_EQ(at[2], 2.0f / 3.0f);
    EXPECT_TRUE(s.victory().wizard);
    // Both heroes go out in the light; one change of level, finishing, to the tower.
    EXPECT_EQ(s.lights().size(), 2u);
    ASSERT_EQ(s.changes.size(), 1u);
    EXPECT_EQ(s.changes[0], exits::ChangeLevelTo::finishing_at("levelL1"));
    ASSERT_TRUE(s.changed_at);
    EXPECT_NEAR(*s.changed_at - s.entered.at(kStepVoices), 60, 1);  // 2 s into the countdown
    EXPECT_TRUE(s.victory().over);
    EXPECT_LT(s.victory().countdown, 0.0f);
}

// The key shows for its clip's length (2 s), then its second look for 30 s,
// then nothing.
TEST(BossVictory, TheKeyTurnsThenGoes) {
    Scene s(35, {}, true);
    s.tick();
    ASSERT_TRUE(s.victory().key);
    const engine::Entity first = s.victory().key->entity;
    EXPECT_FALSE(s.victory().key->second);
    s.run(61);
    ASSERT_TRUE(s.victory().key);
    EXPECT_TRUE(s.victory().key->second);
    EXPECT_FALSE(s.world.is_alive(first));
    EXPECT_NEAR(s.victory().key->until, 42.0f, 0.05f);
    s.level().now = 42.5f;
    run_victory(s.world);
    s.world.apply_commands();
    EXPECT_FALSE(s.victory().key);
}

// Without the end models the steps keep their timing: no key, no key sound,
// no wizard entity; the realm still counts as beaten.
TEST(BossVictory, WithoutModelsTheStepsStillRun) {
    Scene s(35, {}, false);
    s.run(200);
    EXPECT_TRUE(s.sounds.empty());
    EXPECT_FALSE(s.victory().key);
    EXPECT_FALSE(s.victory().wizard);
    EXPECT_NEAR(s.entered.at(kStepWizard), 151, 1);
    for (const auto& [slot, m] : s.world.resource<party::Party>().members())
        EXPECT_EQ(m->record.realms_beaten, 1u << 3);
}

// Level 42 with runes 0 to 11: 10 s before the wizard, who stands at a fixed
// spot and speaks line 1; a 10 s countdown. One rune short: line 0, 2 s.
TEST(BossVictory, TheLastRealmsLevelWeighsTheRunes) {
    std::vector<std::int32_t> all;
    for (std::int32_t r = 0; r < 12; ++r) all.push_back(r);
    struct Case {
        std::vector<std::int32_t> runes;
        const char* line;
        float countdown;
    };
    const Case cases[] = {{all, "S_E2VOXB", 10.0f}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "S_E2VOXA", 2.0f}};
    for (const Case& c : cases) {
        Scene s(42, c.runes);
        s.run_to(kStepVoices);
        EXPECT_NEAR(s.entered.at(kStepWizard), 301, 1);
        EXPECT_EQ(s.victory().wizard_at, kWizardFixed);
        ASSERT_EQ(s.voices.size(), 1u);
        EXPECT_EQ(s.voices[0].lines, std::vector<std::string>{c.line});
        EXPECT_FLOAT_EQ(s.victory().countdown, c.countdown);
        EXPECT_TRUE(s.sounds.size() == 1u);  // the key sound only
    }
}

// Voices still playing when the countdown runs out: the change comes in
// step 9, before the light; once the queues are empty the light follows at once.
TEST(BossVictory, TheLightWaitsForTheVoices) {
    Scene s;
    s.run_to(kStepCount);
    s.world.resource_mut<audio::VoiceQueues>().queues[1].waiting.push_back(audio::Line{"S_LONG", 600.0f, {}});
    s.run(80);
    EXPECT_EQ(s.victory().step, kStepVoices);
    EXPECT_EQ(s.changes.size(), 1u);
    EXPECT_TRUE(s.lights().empty());
    s.world.resource_mut<audio::VoiceQueues>().queues[1].waiting.clear();
    s.tick();
    EXPECT_EQ(s.victory().step, kStepOver);
    EXPECT_EQ(s.lights().size(), 2u);
    EXPECT_EQ(s.changes.size(), 1u);
}

// No living hero in step 3: the wizard stands 3 above the anchor.
TEST(BossVictory, WithoutLivingHeroesTheWizardStandsOverTheAnchor) {
    Scene s;
    for (auto& slot : s.world.resource_mut<party::Party>().slots)
        if (slot) slot->record.alive = false;
    s.level().anchor = {5.0f, 1.0f, -3.0f};
    s.run_to(kStepSpeech);
    EXPECT_EQ(s.victory().wizard_at, (Vec3f{5.0f, 4.0f, -3.0f}));
}

TEST(BossVictory, MessagesByLevel) {
    struct Case {
        std::int32_t n;
        std::uint8_t r;
        std::uint32_t runes;
        std::optional<std::string> first, second;
    };
    const Case cases[] = {
        {34, 0, 0, "DRAGON_SPEECH", "RUNE_PHRASE0"},
        {35, 2, 0, "CHIMERA_SPEECH", "RUNE_PHRASE1B"},
        {41, 3, 0, "LICH_SPEECH", "RUNE_PHRASE2"},
        {42, 2, 0xFFF, "VAKRUN1_SPEECH", "VAKRUN1_RUNE_YES"},
        {42, 2, 0x7FF, "VAKRUN1_SPEECH", "VAKRUN1_RUNE_NO"},
        {43, 2, 0, "VAKRUN2_SPEECH", std::nullopt},
        {44, 2, 0, "GARM2_SPEECH", std::nullopt},
        {33, 2, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_message(c.n), c.first) << c.n;
        EXPECT_EQ(second_message(c.n, c.r, c.runes), c.second) << c.n;
    }
}
