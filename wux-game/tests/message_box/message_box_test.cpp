// The scroll message box: its queue, paging and closing, the voice it
// starts and stops, the drawn lines and the box's size, and the front end's
// pause while a box shows.
#include <gtest/gtest.h>

#include <bit>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/audio/sound.hpp"
#include "game/font/font.hpp"
#include "game/message_box/message_box.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/text_groups.hpp"

using namespace wux;
using namespace wux::message_box;

namespace {

struct Box {
    MessageBox box;
    std::vector<audio::QueueVoice> voices;
    std::vector<audio::StopSound> stops;
    Box() {
        formats::TextRom rom;
        rom.groups.push_back(testkit::text_group("Wizard_Talk", {"one", "two", "three"}));
        rom.groups.push_back(testkit::text_group("EMPTY", {}));
        box.text = std::move(rom);
    }
    // One step of `dt` sixtieths.
    void step(bool pressed, std::vector<ShowMessage> requests = {}, float dt = 1.0f) {
        step_box(box, pressed, requests, voices, stops, dt);
    }
    std::optional<std::uint64_t> page() const {
        return box.open ? std::optional(box.open->pages[box.open->page]) : std::nullopt;
    }
};

}  // namespace

TEST(MessageBox, RequestsOpenOneAtATimeAndTheNextWaitsAStepAfterTheClose) {
    Box b;
    b.step(false, {ShowMessage::one("wizard_talk", 2), ShowMessage::one("WIZARD_TALK", 0)});
    ASSERT_TRUE(b.box.is_open());  // the group's name ignores case
    EXPECT_EQ(b.page(), 2u);
    EXPECT_EQ(b.box.queue.size(), 1u);
    for (int i = 0; i < 14; ++i) b.step(true);  // 15 units shown only at the 15th step
    EXPECT_EQ(b.page(), 2u);
    b.step(true);
    EXPECT_FALSE(b.box.is_open());  // the last page closed it
    EXPECT_EQ(b.box.quiet, kQuietSteps);
    EXPECT_TRUE(b.box.holds_input());
    b.step(false);  // the next request opens at the step after the close
    EXPECT_EQ(b.page(), 0u);
    EXPECT_EQ(b.box.quiet, kQuietSteps - 1);
}

TEST(MessageBox, APressBeforeAQuarterSecondIsIgnoredAndForgotten) {
    // Offline a step adds the frame's real time: 0.2 s is 12 units, 0.25 s 15.
    struct Case {
        float first, second;
        bool turned;
    };
    for (const Case& c : {Case{12.0f, 0.0f, false}, Case{12.0f, 3.0f, false}, Case{15.0f, 0.0f, true}}) {
        Box b;
        b.step(false, {ShowMessage::all("WIZARD_TALK")}, 0.0f);
        b.step(true, {}, c.first);
        if (c.second > 0.0f) b.step(false, {}, c.second);  // the early press is not remembered
        EXPECT_EQ(b.page() != 0u, c.turned) << c.first;
    }
}

TEST(MessageBox, AVoiceIsQueuedOnOpeningAndStoppedAtEveryTurn) {
    Box b;
    ShowMessage m = ShowMessage::all("WIZARD_TALK");
    m.voice = "S_WIZARD1";
    b.step(false, {m});
    ASSERT_EQ(b.voices.size(), 1u);
    EXPECT_EQ(b.voices[0], audio::QueueVoice::announcer("S_WIZARD1", kVoiceWait));
    for (int page = 1; page <= 3; ++page) {
        b.step(false, {}, 15.0f);
        b.step(true, {}, 0.0f);
        EXPECT_EQ(b.stops.size(), std::size_t(page));
    }
    EXPECT_FALSE(b.box.is_open());
    EXPECT_EQ(b.box.quiet, 4u);
    EXPECT_EQ(b.stops.back().name, "S_WIZARD1");
    // Without speak the voice is only stopped: its writer queued it itself.
    Box quiet;
    m.speak = false;
    quiet.step(false, {m});
    EXPECT_TRUE(quiet.voices.empty());
}

TEST(MessageBox, BadRequestsAreDroppedAndTheNextIsTriedInTheSameStep) {
    Box b;
    testkit::LogCapture log;
    b.step(false, {ShowMessage::one("WIZARD_TALK", 5), ShowMessage::all("NOBODY"), ShowMessage::one("Wizard_Talk", 1)});
    EXPECT_NE(log.text().find("message WIZARD_TALK has no page 5"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("no message group NOBODY"), std::string::npos) << log.text();
    EXPECT_EQ(b.page(), 1u);
    // A group without strings opens with no page; the first accepted press closes it.
    Box e;
    e.step(false, {ShowMessage::all("empty")}, 15.0f);
    ASSERT_TRUE(e.box.is_open());
    EXPECT_TRUE(e.box.open->pages.empty());
    e.step(true, {}, 15.0f);
    EXPECT_FALSE(e.box.is_open());
}

TEST(MessageBox, SkipBoxesTurnsEveryPageByItself) {
    for (const auto& [value, turns] : {std::pair{"1", true}, std::pair{"0", false}, std::pair{"", false}}) {
        testkit::ScopedEnv skip("WUX_SKIP_BOXES", value);
        Box b;
        b.step(false, {ShowMessage::all("WIZARD_TALK")}, 0.0f);
        b.step(false, {}, 15.0f);
        EXPECT_EQ(b.page() == 1u, turns) << value;
    }
}

TEST(MessageBox, LinesBreakAtEveryLineEndAndDropTabs) {
    EXPECT_EQ(lines("one\r\ntw\to\r"), (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(lines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(lines("a\n"), (std::vector<std::string>{"a", ""}));
}

TEST(MessageBox, TheBoxIsSizedByItsWidestLineAndThePrompt) {
    // No fonts: slot 6 is measured at 32 x 0.6 a character and 32 high.
    const font::GameFonts none;
    const Layout two = layout(none, "ab\ncd", 1.0f);
    EXPECT_EQ(two.pitch, 36.0f);
    EXPECT_EQ(two.h, 168.0f);
    EXPECT_EQ(two.y0, 76.0f);
    EXPECT_EQ(two.prompt_y, 188.0f);  // the lines at 108 and 144
    // The prompt is 27 characters at scale 0.5: 259.2 + 32 wide, more than a short line + 96.
    EXPECT_FLOAT_EQ(two.w, 27.0f * 32.0f * 0.6f * 0.5f + 32.0f);
    const Layout wide = layout(none, std::string(40, 'x'), 1.0f);  // 768 units
    EXPECT_EQ(wide.w, 512.0f);
    EXPECT_EQ(wide.x0, 0.0f);
}
