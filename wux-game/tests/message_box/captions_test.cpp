// Captions: the typewriter, how long a caption stands, the queue with its
// held last lines and dropped requests, the online timing of a line, and
// where the typed part of a line is drawn.
#include <gtest/gtest.h>

#include <bit>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/message_box/captions.hpp"
#include "game/message_box/message_box.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/text_groups.hpp"

using namespace wux;
using namespace wux::message_box;

namespace {

Captions with_tables() {
    Captions c;
    formats::TextRom english;
    english.groups.push_back(testkit::text_group("Ten_Then_Three", {"abcdefghij", "xyz"}, 1.5f));
    english.groups.push_back(testkit::text_group("TWO", {"ab", "cd"}));
    english.groups.push_back(testkit::text_group("NONE", {}));
    c.english = std::move(english);
    return c;
}

ShowCaption group_request(std::string name, bool hold = false) {
    return ShowCaption{std::move(name), std::nullopt, std::nullopt, 312.0f, true, hold};
}

}  // namespace

TEST(Captions, TheTypewriterSpendsItsBudgetCharacterByCharacter) {
    struct Case {
        std::string_view text;
        float budget;
        std::vector<TypedLine> lines;
        bool done;
    };
    const Case cases[] = {
        {"abc", 0.0f, {}, false},
        {"abc", 1.75f, {{"a", "abc"}}, false},
        {"abc", 5.25f, {{"abc", "abc"}}, false},  // nothing left over: not done
        {"abc", 5.26f, {{"abc", "abc"}}, true},
        // A carriage return waits 30 and then types the line over.
        {"a\rb", 40.0f, {{"b", "b"}}, true},
        {"a\rb", 20.0f, {{"a", "a"}}, false},
        // A line feed starts a new line; the partial line is placed by its whole.
        {"one\ntwo", 7.0f, {{"one", "one"}, {"t", "two"}}, false},
        {"one\n\ntwo", 100.0f, {{"one", "one"}, {"", ""}, {"two", "two"}}, true},
        // A comma or full stop costs 3.75, a tab 5 and adds nothing.
        {"a,b", 5.5f, {{"a,", "a,b"}}, false},
        {"a\tb", 6.75f, {{"a", "a\tb"}}, false},
        {"a\tb", 8.6f, {{"ab", "ab"}}, true},
        // A character of several bytes is one character.
        {"\xc3\xa9t\xc3\xa9", 3.5f, {{"\xc3\xa9t", "\xc3\xa9t\xc3\xa9"}}, false},
    };
    for (const Case& c : cases) {
        const Typed t = typed(c.text, c.budget);
        EXPECT_EQ(t.lines, c.lines) << c.text << " " << c.budget;
        EXPECT_EQ(t.done, c.done) << c.text << " " << c.budget;
    }
}

TEST(Captions, ACaptionStandsItsTypingTimeAndASecondALine) {
    const std::vector<std::string> abc{"abc"};
    EXPECT_FLOAT_EQ(caption_seconds(abc), 6.0f / 30.0f + 1.0f);
    // Six characters, a comma and a full stop: 18 exactly is not enough.
    const std::vector<std::string> stops{"ab,cdef."};
    EXPECT_FLOAT_EQ(caption_seconds(stops), 19.0f / 30.0f + 1.0f);
    const std::vector<std::string> empty{""};
    EXPECT_FLOAT_EQ(caption_seconds(empty), 1.0f / 30.0f + 1.0f);
    EXPECT_EQ(caption_seconds({}), 0.0f);
}

TEST(Captions, OnlineALineTypesAtOneCharacterAndThreeQuartersATickAndStandsThirtyTicks) {
    Captions c = with_tables();
    step_captions(c, {group_request("ten_then_three")}, 2.0f);  // opens
    ASSERT_TRUE(c.showing);
    EXPECT_FLOAT_EQ(c.showing->scale, 1.5f * kCaptionScale);
    auto shown = [&] {
        const Typed t = typed(c.showing->lines[c.showing->at], c.showing->budget);
        return t.lines.empty() ? std::string() : t.lines[0].typed;
    };
    int tick = 0;
    int all_ten = 0, typed_out = 0, turned = 0, second_first = 0;
    while (tick < 100 && c.showing) {
        step_captions(c, {}, 2.0f);
        ++tick;
        if (!all_ten && c.showing->at == 0 && shown() == "abcdefghij") all_ten = tick;
        if (!typed_out && c.showing->at == 0 && typed(c.showing->lines[0], c.showing->budget).done) typed_out = tick;
        if (!turned && c.showing->at == 1) turned = tick;
        if (!second_first && c.showing->at == 1 && shown() == "x") second_first = tick;
    }
    EXPECT_EQ(all_ten, 16);
    EXPECT_EQ(typed_out, 18);
    EXPECT_EQ(turned, 47);
    EXPECT_EQ(second_first, 48);
}

TEST(Captions, AHeldLastLineStaysAndTheQueueWaitsUntilCleared) {
    Captions c = with_tables();
    step_captions(c, {group_request("TWO", true), group_request("TWO")}, 2.0f);
    ASSERT_TRUE(c.showing);
    EXPECT_FALSE(c.done());
    for (int i = 0; i < 200; ++i) step_captions(c, {}, 2.0f);
    ASSERT_TRUE(c.showing);
    EXPECT_EQ(c.showing->at, 1u);
    EXPECT_TRUE(c.showing->finished);
    EXPECT_TRUE(c.done());
    EXPECT_TRUE(c.last_line_out());
    EXPECT_EQ(c.queue.size(), 1u);
    c.clear();
    EXPECT_TRUE(c.queue.empty());
    EXPECT_FALSE(c.showing);
    EXPECT_TRUE(c.english);  // the tables stay
    // Without hold the caption ends after its last line has stood a second,
    // and the next request opens at the following step.
    step_captions(c, {group_request("TWO")}, 2.0f);
    int steps = 0;
    while (c.showing && steps < 200) {
        step_captions(c, {}, 2.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 2 * (4 + 29));  // "ab" is typed at the fourth step and stands 30 counting it
}

TEST(Captions, ACaptionThatCannotShowIsDroppedAndCountsAsShown) {
    testkit::LogCapture log;
    Captions c = with_tables();
    // No scroll table, an unknown group, a line past the group, a group without
    // lines: each dropped in the same step, and the explicit text opens.
    ShowCaption past = group_request("TWO");
    past.line = 2;
    ShowCaption scroll = group_request("TWO");
    scroll.english = false;
    step_captions(c, {scroll}, 2.0f);
    EXPECT_FALSE(c.showing);
    EXPECT_TRUE(c.done());
    EXPECT_TRUE(c.last_line_out());  // nothing waits on it for ever
    EXPECT_NE(log.text().find("no caption group TWO"), std::string::npos) << log.text();
    c.clear();
    EXPECT_FALSE(c.last_line_out());
    step_captions(c, {group_request("NOBODY", true), past, group_request("NONE", true)}, 2.0f);
    EXPECT_FALSE(c.showing);
    EXPECT_TRUE(c.last_line_out());
    step_captions(c, {ShowCaption{"", std::nullopt, std::string("Hail\theroes"), 312.0f, true, true}}, 2.0f);
    ASSERT_TRUE(c.showing);
    EXPECT_FALSE(c.last_line_out());
    EXPECT_FLOAT_EQ(c.showing->scale, kCaptionScale);
    EXPECT_NE(log.text().find("caption: Hail heroes"), std::string::npos) << log.text();
    // Empty words type out at once and stand as a held last line.
    c.clear();
    step_captions(c, {ShowCaption{"", std::nullopt, std::string(), 312.0f, true, true}}, 2.0f);
    step_captions(c, {}, 2.0f);
    EXPECT_TRUE(c.last_line_out());
}

TEST(Captions, TheTypedPartGrowsFromTheLeftEdgeOfItsCentredWholeLine) {
    engine::App app;
    app.world().init_resource<Captions>();
    app.world().init_resource<font::Draw2d>();
    app.world().insert_resource(font::GameFonts{});  // no fonts: 32 x 0.6 x scale a character
    Captions& c = app.world().resource_mut<Captions>();
    c.showing = Caption{{"one\ntwo"}, 0, 312.0f, 1.0f, 7.0f, 0.0f, false, false};
    draw_captions(app.world());
    const auto& texts = app.world().resource<font::Draw2d>().texts;
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "one");
    EXPECT_EQ(texts[0].x, 256.0f - std::trunc(0.5f * 3.0f * 32.0f * 0.6f));
    EXPECT_EQ(texts[0].y, 312.0f);
    EXPECT_EQ(texts[1].text, "t");
    EXPECT_EQ(texts[1].x, texts[0].x);  // "two" is as wide as "one"
    EXPECT_EQ(texts[1].y, 344.0f);
    // Hidden while the front end shows another screen than play or game over.
    app.world().resource_mut<font::Draw2d>().clear();
    frontend::Frontend fe;
    fe.screen = frontend::Screen::Shop;
    app.world().insert_resource(std::move(fe));
    draw_captions(app.world());
    EXPECT_TRUE(app.world().resource<font::Draw2d>().texts.empty());
}

TEST(Captions, OfflineTheyStepOnThePlayClockAndShowWhatIsWritten) {
    engine::App app;
    MessageBoxPlugin{}.build(app);
    engine::MessageWriter<ShowCaption>(app.world()).write({"", std::nullopt, std::string("abc"), 16.0f, true, false});
    auto& time = app.world().resource_mut<engine::VirtualTime>();
    time.advance_by(std::chrono::milliseconds(100));  // 6 sixtieths: budget 3 a step
    RunCaptions run;
    run(app.world());
    ASSERT_TRUE(app.world().resource<Captions>().showing);
    run(app.world());
    run(app.world());
    EXPECT_FLOAT_EQ(app.world().resource<Captions>().showing->budget, 6.0f);
    EXPECT_TRUE(app.world().resource<Captions>().done());
}
