/*
 * Checks party slots, button masks and the rules that hand gamepads to players. The first tests
 * build a Party by hand and call its lookups or attach_pads directly, with made-up pad reports.
 * The last two run an App with the input and party plugins, where pads are entities and
 * app.update() does the attaching, so each change to a pad needs an update before its effect is
 * checked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/input.hpp"
#include "game/party/party.hpp"

using namespace wux::party;

namespace {

PadEntity pad(std::uint32_t n) { return {n, 0}; }

// The keyboard flag is set just when no pad is given, so hero() is a keyboard player. skip marks
// the slot as remote in the cases below.
Member hero(std::optional<PadEntity> attached = std::nullopt, bool skip = false) {
    Member m;
    m.class_ = "war";
    m.controls = Controls{attached, attached == std::nullopt, skip};
    return m;
}

// Both sticks are centred, so a pad made here can attach through its button alone.
PadSeen pressed(PadEntity e) { return PadSeen{e, true, {0, 0}, {0, 0}}; }

}  // namespace

TEST(Party, JoinAndLookUp) {
    Party p;
    p.join(1, hero(pad(7)));
    // Slot 4 is past the end: the join is dropped, the member count stays 1 and get(4) is null.
    p.join(4, hero());
    EXPECT_EQ(p.members().size(), 1u);
    // Slots 1 and 3 now both hold pad 7, and the lookup gives the lower one. Once slot 1 is joined
    // again with pad 9, the same lookup gives 3.
    p.join(3, hero(pad(7)));
    EXPECT_EQ(p.slot_of_pad(pad(7)), 1u);
    EXPECT_EQ(p.slot_of_pad(pad(8)), std::nullopt);
    Member other = hero(pad(9));
    other.name = "second";
    p.join(1, other);
    EXPECT_EQ(p.get(1)->name, "second");
    EXPECT_EQ(p.slot_of_pad(pad(7)), 3u);
    EXPECT_EQ(p.get(0), nullptr);
    EXPECT_EQ(p.get(4), nullptr);
    EXPECT_EQ(p.slot_of_pad(pad(0)), std::nullopt);  // members without pads never match
}

TEST(Party, ButtonWordMasks) {
    EXPECT_EQ(buttons::kFree, 0x0f0000feu);
    EXPECT_EQ(buttons::kGated & buttons::kDismiss, 0u);
    // Comparing with the full union fails if even one bit of the three is left out of the gated
    // mask.
    EXPECT_EQ(buttons::kGated & (buttons::kAttack | buttons::TURBO | buttons::kDown),
              buttons::kAttack | buttons::TURBO | buttons::kDown);
    EXPECT_EQ(sizeof(SlotInput), 20u);
}

TEST(Party, AttachPads) {
    struct Case {
        const char* what;
        std::vector<Member> slots;  // slot 0, 1, ...
        std::vector<PadSeen> pads;
        std::optional<PadEntity> slot0_pad;
        // Checked only when the case has a second slot.
        std::optional<PadEntity> slot1_pad;
    };
    // The stick limit is strict: (0.3, 0.4) has length 0.5 and does not attach, while 0.51 does.
    // With two local players a press is ambiguous, so neither gets the pad.
    const Case cases[] = {
        {"pressed pad attaches", {hero()}, {pressed(pad(5))}, pad(5), std::nullopt},
        {"start only", {hero()}, {PadSeen{pad(5), false, {0, 0}, {0, 0}}}, std::nullopt, std::nullopt},
        {"stick at 0.5", {hero()}, {PadSeen{pad(5), false, {0.3f, 0.4f}, {0, 0}}}, std::nullopt, std::nullopt},
        {"stick at 0.51", {hero()}, {PadSeen{pad(5), false, {0, 0}, {0.0f, -0.51f}}}, pad(5), std::nullopt},
        {"last used wins", {hero(pad(2))}, {pressed(pad(5)), pressed(pad(6))}, pad(6), std::nullopt},
        {"two local players", {hero(), hero()}, {pressed(pad(5))}, std::nullopt, std::nullopt},
        {"remote slot does not count", {hero(), hero(std::nullopt, true)}, {pressed(pad(5))}, pad(5), std::nullopt},
        {"remote slot is never chosen", {hero(std::nullopt, true), hero()}, {pressed(pad(5))}, std::nullopt, pad(5)},
        {"claimed pad skipped", {hero(), hero(pad(5), true)}, {pressed(pad(5))}, std::nullopt, pad(5)},
    };
    for (const Case& c : cases) {
        Party p;
        for (std::size_t s = 0; s < c.slots.size(); ++s) p.join(s, c.slots[s]);
        attach_pads(p, c.pads);
        EXPECT_EQ(p.get(0)->controls.pad, c.slot0_pad) << c.what;
        // Gaining a pad must not take the keyboard away from the player.
        EXPECT_EQ(p.get(0)->controls.keyboard, c.slots[0].controls.keyboard) << c.what;
        if (c.slots.size() > 1) {
            EXPECT_EQ(p.get(1)->controls.pad, c.slot1_pad) << c.what;
        }
    }
}

TEST(PartyPlugin, AttachesTheConnectedPadThePlayerUses) {
    using namespace wux::engine;
    App app;
    app.add_plugin(InputPlugin{}).add_plugin(PartyPlugin{});
    int party_changes = 0;
    // Counts in Last, so it sees what the frame's earlier systems did to the party. A system that
    // wrote the resource without need would raise the count.
    app.add_systems(Last, system("count", [&](World& w) { party_changes += w.resource_changed<Party>(); }));
    World& w = app.world();
    Party party;
    party.join(0, hero());
    w.insert_resource(std::move(party));
    const Entity start_only = gamepad_connected(w, 1, "first");
    const Entity steered = gamepad_connected(w, 2, "second");
    w.get_mut<Gamepad>(start_only)->buttons.press(GamepadButton::Start);
    app.update();
    EXPECT_EQ(w.resource<Party>().get(0)->controls.pad, std::nullopt);
    EXPECT_EQ(party_changes, 1);  // inserted; not touched since
    w.get_mut<Gamepad>(steered)->axes[std::size_t(GamepadAxis::LeftY)] = -0.6f;
    app.update();
    EXPECT_EQ(w.resource<Party>().get(0)->controls.pad, steered);
    EXPECT_TRUE(w.resource<Party>().get(0)->controls.keyboard);
    EXPECT_EQ(party_changes, 2);
}

TEST(Party, ReturningPadsFindTheirMembers) {
    wux::engine::App app;
    app.add_plugin(wux::engine::InputPlugin{});
    app.add_plugin(PartyPlugin{});
    auto& w = app.world();
    const PadEntity a = wux::engine::gamepad_connected(w, 1, "Pad A");
    const PadEntity b = wux::engine::gamepad_connected(w, 2, "Pad B");
    Party p;
    p.join(0, hero(a));
    p.join(1, hero(b));
    app.insert_resource(p);
    app.update();
    // The same pad comes back under a new number, 4, so only its name can link it to member 0. Pad
    // C, with another name, must not take the place.
    wux::engine::gamepad_disconnected(w, 1);
    app.update();
    EXPECT_EQ(w.resource<Party>().get(0)->controls.pad, a);  // stale, matches no connected pad
    const PadEntity other = wux::engine::gamepad_connected(w, 3, "Pad C");
    app.update();
    EXPECT_EQ(w.resource<Party>().get(0)->controls.pad, a);
    const PadEntity back = wux::engine::gamepad_connected(w, 4, "Pad A");
    app.update();
    EXPECT_EQ(w.resource<Party>().get(0)->controls.pad, back);
    EXPECT_EQ(w.resource<Party>().get(1)->controls.pad, b);
    EXPECT_EQ(w.resource<Party>().slot_of_pad(other), std::nullopt);
}
