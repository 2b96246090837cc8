// The message box in online play: stepped once per lockstep tick from the
// tick's inputs, saved into a sync snapshot and loaded from one, a peer's
// record as the reader takes it, and the desync test's box.
#include <gtest/gtest.h>

#include <bit>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "formats/ron/ron.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/session.hpp"
#include "game/party/party.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::message_box;

namespace {

formats::TextRom table() {
    formats::TextRom rom;
    for (auto [name, pages] : {std::pair{"Wizard_Talk", 3}, std::pair{"Shards", 1}}) {
        formats::TextGroup g;
        g.name = name;
        for (int i = 0; i < pages; ++i) g.strings.push_back("page " + std::to_string(i));
        g.value = std::bit_cast<std::uint32_t>(1.0f);
        rom.groups.push_back(std::move(g));
    }
    return rom;
}

// The box's plug-in with the lockstep's resources; ticks are run as the
// lockstep driver runs them: NetTick, then each slot's word kept.
struct Net {
    engine::App app;
    Net() {
        app.add_schedule(online::NetTick);
        app.init_resource<online::Lockstep>();
        app.init_resource<online::LockstepRun>();
        app.init_resource<party::Inputs>();
        app.add_plugin(MessageBoxPlugin{});
        app.world().resource_mut<MessageBox>().text = table();
        app.world().resource_mut<online::Lockstep>().running = true;
    }
    MessageBox& box() { return app.world().resource_mut<MessageBox>(); }
    void show(ShowMessage m) { app.world().resource_mut<engine::Messages<ShowMessage>>().write(std::move(m)); }
    // One tick with these button words in slots 0..3.
    void tick(std::array<std::uint32_t, 4> words = {}) {
        auto& inputs = app.world().resource_mut<party::Inputs>();
        for (std::size_t s = 0; s < 4; ++s) inputs.slots[s].buttons = words[s];
        app.world().run_schedule(online::NetTick);
        auto& run = app.world().resource_mut<online::LockstepRun>();
        for (std::size_t s = 0; s < 4; ++s) run.last_buttons[s] = words[s];
        ++app.world().resource_mut<online::Lockstep>().tick;
    }
    std::optional<std::uint64_t> page() { return box().open ? std::optional(box().open->page) : std::nullopt; }
};

constexpr std::uint32_t kBack = party::buttons::kDismiss;

}  // namespace

TEST(NetBox, APageTurnsOnTheRisingEdgeOfAnySlotsBackButtonAfterEightTicks) {
    testkit::LogCapture log("%v");
    Net n;
    n.show(ShowMessage::all("WIZARD_TALK"));
    n.tick();  // tick 0: the box opens
    ASSERT_EQ(n.page(), 0u);
    // Pressed on ticks 1..7 (rising on the odd ones): 2 units a tick, 15 needed.
    for (std::uint32_t t = 1; t <= 7; ++t) n.tick({t % 2 ? kBack : 0u, 0, 0, 0});
    EXPECT_EQ(n.page(), 0u);
    n.tick({0, kBack, kBack, 0});  // tick 8: two players at once turn one page
    EXPECT_EQ(n.page(), 1u);
    n.tick({0, kBack, kBack, 0});  // still held: nothing
    for (int t = 0; t < 8; ++t) n.tick({0, kBack, 0, 0});
    EXPECT_EQ(n.page(), 1u);
    n.tick();                  // released ...
    n.tick({0, 0, 0, kBack});  // ... and another slot presses: the next page
    EXPECT_EQ(n.page(), 2u);
    for (int t = 0; t < 8; ++t) n.tick();
    n.tick({kBack, 0, 0, 0});
    EXPECT_FALSE(n.box().is_open());
    EXPECT_EQ(n.box().quiet, kQuietSteps);
    const std::string text = log.text();
    EXPECT_NE(text.find("the box opens at lockstep tick "), std::string::npos) << text;
    EXPECT_NE(text.find("the box closes at lockstep tick "), std::string::npos) << text;
}

TEST(NetBox, SavingAndLoadingKeepWhatIsTheSameAndReplaceWhatIsNot) {
    MessageBox mine;
    mine.text = table();
    mine.open = Open{mine.text->groups[0], {0, 1, 2}, 0, std::string("V_WIZ"), 1.0f};
    mine.queue.push_back(ShowMessage{"Shards", 0, std::string("V_SHARD"), true});

    MessageBox theirs;
    theirs.text = table();
    theirs.open = Open{theirs.text->groups[0], {0, 1, 2}, 2, std::nullopt, 6.0f};
    theirs.queue.push_back(ShowMessage{"Shards", 0, std::nullopt, true});
    theirs.quiet = 0;
    const BoxSave s = save_synced(theirs);
    EXPECT_EQ(s.open, (std::tuple{std::string("Wizard_Talk"), std::vector<std::uint64_t>{0, 1, 2}, 2ull, 6.0f}));

    // The same box on page 0: kept with its voice, now on page 2 at 6.0; the
    // same queue: kept with its voice.
    ASSERT_TRUE(load_synced(mine, s));
    ASSERT_TRUE(mine.open);
    EXPECT_EQ(mine.open->page, 2u);
    EXPECT_EQ(mine.open->shown, 6.0f);
    EXPECT_EQ(mine.open->voice, "V_WIZ");
    ASSERT_EQ(mine.queue.size(), 1u);
    EXPECT_EQ(mine.queue[0].voice, "V_SHARD");

    // A queue that differs only in a letter's case replaces the whole queue,
    // whose requests lose their voices; other pages replace the box.
    BoxSave other = s;
    other.queue = {{"SHARDS", 0}};
    std::get<1>(*other.open) = {1, 2};
    std::get<2>(*other.open) = 0;
    ASSERT_TRUE(load_synced(mine, other));
    EXPECT_EQ(mine.open->pages, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_FALSE(mine.open->voice);
    ASSERT_EQ(mine.queue.size(), 1u);
    EXPECT_EQ(mine.queue[0].name, "SHARDS");
    EXPECT_FALSE(mine.queue[0].voice);
    EXPECT_FALSE(mine.queue[0].speak);

    // A group this copy lacks: no box here, the queue is still taken over.
    BoxSave missing{std::tuple{std::string("NOPE"), std::vector<std::uint64_t>{0}, 0ull, 0.0f}, {{"Nope", {}}}, 3};
    ASSERT_TRUE(load_synced(mine, missing));
    EXPECT_FALSE(mine.open);
    EXPECT_EQ(mine.queue.size(), 1u);
    EXPECT_EQ(mine.quiet, 3u);

    // busy: a box or a queue, whatever the quiet steps.
    EXPECT_FALSE((BoxSave{std::nullopt, {}, 4}.busy()));
    EXPECT_TRUE(missing.busy());
}

TEST(NetBox, APeersRecordGetsTheReadersAnswer) {
    using R = std::optional<BoxSave>;
    auto read = [](std::string_view text) -> R {
        auto r = ron::from_text<BoxSave>(text);
        return r ? R(*r) : R();
    };
    // No open: no box; an unknown field is skipped.
    EXPECT_EQ(read("BoxSave(queue: [], quiet: 2, colour: 7)"), (BoxSave{std::nullopt, {}, 2}));
    // Without quiet, or with a field twice: refused.
    EXPECT_FALSE(read("BoxSave(queue: [])"));
    EXPECT_FALSE(read("BoxSave(queue: [], quiet: 1, quiet: 2)"));
    {
        auto r = ron::from_text<BoxSave>("BoxSave(queue: [])");
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().text().find("quiet"), std::string::npos) << r.error().text();
    }
    // A page beyond its pages: the box opens, shows no page and closes at the first press.
    const R beyond = read("BoxSave(open: Some((\"Shards\", [0], 5, 20.0)), queue: [], quiet: 0)");
    ASSERT_TRUE(beyond);
    Net n;
    ASSERT_TRUE(load_synced(n.box(), *beyond));
    ASSERT_TRUE(n.box().is_open());
    n.tick({kBack, 0, 0, 0});
    EXPECT_FALSE(n.box().is_open());

    // What no machine writes is refused whole and changes nothing.
    testkit::LogCapture log("%l %v");
    n.box().queue.push_back(ShowMessage::all("Shards"));
    for (const BoxSave& bad : {
             BoxSave{std::tuple{std::string("Shards"), std::vector<std::uint64_t>{0}, 0ull, -1.0f}, {}, 0},
             BoxSave{std::tuple{std::string("Shards"), std::vector<std::uint64_t>{0}, 0ull, NAN}, {}, 0},
             BoxSave{std::nullopt, {}, kQuietSteps + 1},
             BoxSave{std::nullopt, std::vector<std::pair<std::string, std::optional<std::uint64_t>>>(kMostQueued + 1),
                     0},
         }) {
        EXPECT_FALSE(load_synced(n.box(), bad));
        EXPECT_EQ(n.box().queue.size(), 1u);
        EXPECT_FALSE(n.box().is_open());
    }
    EXPECT_NE(log.text().find("warning message box: sync point: the box's record is refused"), std::string::npos)
        << log.text();
}

TEST(NetBox, TheDesyncTestQueuesTheFirstGroupsFirstPage) {
    MessageBox box;
    test_diverge(box);  // no table: nothing
    EXPECT_TRUE(box.queue.empty());
    box.text = table();
    test_diverge(box);
    ASSERT_EQ(box.queue.size(), 1u);
    EXPECT_EQ(box.queue[0], ShowMessage::one("Wizard_Talk", 0));
}
