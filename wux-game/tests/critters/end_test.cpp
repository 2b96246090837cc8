// The boss's end: the rune test, the wizard's spot, his lines and messages.
#include <gtest/gtest.h>

#include "game/audio/audio.hpp"
#include "game/critters/critters.hpp"

using namespace wux;
using namespace wux::critters;

TEST(BossEnd, RunesHeld) {
    struct Case {
        std::uint32_t realm;
        std::int32_t bits;
        std::uint8_t held;
    };
    const Case cases[] = {
        {7, 0x100, 1},  // one of the two runes of mask 0x180
        {7, 0x180, 3},  // both: realm 7's full answer
        {7, 0x200, 0},  // none of its own
        {1, 0x1, 2},    {1, 0x0, 0},  {10, 0xc00, 3},
        {11, 0x2, 1},   {5, 0x0, 2},   // a mask of 0 always gives the full answer
        {0, 0xffff, 2}, {12, 0x1, 2},  // realms outside 1 to 11
    };
    for (const Case& c : cases) EXPECT_EQ(runes_held(c.realm, c.bits), c.held) << c.realm << " " << c.bits;
}

TEST(BossEnd, WizardSpot) {
    EXPECT_EQ(wizard_spot({0.0f, 5.0f, 0.0f}, std::vector<Vec3f>{{2.0f, 1.0f, 2.0f}}), (Vec3f{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(wizard_spot({3.0f, 9.0f, 3.0f}, {}), (Vec3f{3.0f, 9.0f, 3.0f}));
    // x and z: (3 + 0 + 6) / 3; y: (2 x 2 + 5) / 3, the base's height unused.
    EXPECT_EQ(wizard_spot({3.0f, 100.0f, 3.0f}, std::vector<Vec3f>{{0.0f, 2.0f, 0.0f}, {6.0f, 5.0f, 6.0f}}),
              (Vec3f{3.0f, 3.0f, 3.0f}));
}

TEST(BossEnd, WizardSpeech) {
    struct Case {
        std::uint32_t boss;
        char letter;
        std::uint64_t index;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {34, 'A', 0, "S_DEFEATVOXA"}, {35, 'C', 1, "S_RUNEVOX0C"}, {37, 'D', 2, "S_RUNEVOX1D"},
        {37, 'D', 4, "S_RUNEVOX1D"},  {38, 'F', 2, "S_RUNEVOX1F"}, {41, 'K', 3, "S_RUNEVOX2K"},
        {42, 'S', 0, "S_E2VOXA"},     {42, 'S', 1, "S_E2VOXB"},    {42, 'S', 2, std::nullopt},
        {43, 'T', 0, "S_ENDVOX"},     {43, 'T', 1, std::nullopt},  {44, 'L', 0, "S_GRMDESTVOX"},
        {44, 'L', 4, std::nullopt},   {33, 'A', 0, std::nullopt},  {35, 'C', 5, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(wizard_speech(c.boss, c.letter, c.index), c.line) << c.boss << " " << c.index;
}

TEST(BossEnd, MessagesAndLines) {
    EndModels end;
    std::vector<message_box::ShowCaption> captions;
    EXPECT_EQ(show_message(end, "KEY", captions), 0.0);  // no texts at all
    end.texts["KEY"] = {"abc", ""};
    EXPECT_EQ(show_message(end, std::nullopt, captions), 0.0);
    EXPECT_EQ(show_message(end, "OTHER", captions), 0.0);
    EXPECT_TRUE(captions.empty());
    // "abc" types in 6 steps, the empty line in 1; each stands a second.
    EXPECT_FLOAT_EQ(float(show_message(end, "KEY", captions)), 6.0f / 30.0f + 1.0f + 1.0f / 30.0f + 1.0f);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], (message_box::ShowCaption{"KEY", std::nullopt, std::nullopt, 16.0f, true, false}));

    std::array<std::optional<std::string>, 5> lines{"S_A", std::nullopt, "S_C", std::nullopt, std::nullopt};
    std::vector<audio::QueueVoice> voices;
    speak(lines, 1, voices);
    speak(lines, 9, voices);
    EXPECT_TRUE(voices.empty());
    speak(lines, 2, voices);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].lines, std::vector<std::string>{"S_C"});
    EXPECT_EQ(voices[0].queue, audio::VoiceQueue::Announcer);
}
