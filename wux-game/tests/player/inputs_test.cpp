// Every slot's controls from keyboard, pads and the test script.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "engine/time.hpp"
#include "game/frontend/screens.hpp"
#include "game/online/session.hpp"
#include "game/player/online_sample.hpp"
#include "game/player/systems.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::player;
namespace b = party::buttons;
using engine::GamepadAxis;
using engine::GamepadButton;
using engine::KeyCode;

namespace {

// The same number gives an equal entity, which is how a member's chosen pad is matched with a pad
// plugged into the Rig.
engine::Entity pad_entity(std::uint32_t n) { return {n, 0}; }

// A hero whose controls are the part under test. With skip set, gathering leaves the slot's inputs
// as they were, as for a remote player.
party::Member member(std::optional<engine::Entity> pad, bool keyboard, bool skip = false) {
    return party::Member{"WAR", "BLU", "H", {}, party::Controls{pad, keyboard, skip}};
}

// Devices the test sets up by hand.
struct Rig {
    controls::Keys keys;
    controls::Mouse mouse;
    controls::Bindings bindings = controls::Bindings::defaults();
    // A deque, because pad() hands out references and adding at the end of a deque leaves
    // references to earlier elements valid; a vector could move them.
    std::deque<engine::Gamepad> pads;
    // Runs parallel to pads: entities[i] is the entity of pads[i], so both must grow together, as
    // they do in pad().
    std::vector<engine::Entity> entities;

    // Plugs in a new pad with neutral sticks and returns it for the test to set. Calling it twice
    // with one number adds a second pad under the same entity.
    engine::Gamepad& pad(std::uint32_t n) {
        entities.push_back(pad_entity(n));
        return pads.emplace_back();
    }
    // Points into the rig and copies no device state, so the rig must outlive the result, and
    // later key presses show through it. Pads added later need a new call.
    Devices devices() const {
        Devices d;
        d.keys = &keys;
        d.mouse = &mouse;
        d.bindings = &bindings;
        for (std::size_t i = 0; i < pads.size(); ++i) d.pads.emplace_back(entities[i], &pads[i]);
        return d;
    }
};

// Auto aim and auto attack each add a button bit of their own, so they are off here to keep the
// expected masks down to what the devices pressed.
options::PlayerOptions plain() {
    options::PlayerOptions o;
    o.auto_aim = false;
    o.auto_attack = false;
    return o;
}

}  // namespace

TEST(Inputs, DeadZone) {
    // A length of 0.15 still counts as dead, and beyond it the range is stretched to start from
    // zero.
    EXPECT_EQ(dead_zone({0.09f, 0.12f}), glm::vec2(0.0f));  // length 0.15
    const glm::vec2 full = dead_zone({0.9f, 1.2f});         // length 1.5
    EXPECT_NEAR(std::sqrt(full.x * full.x + full.y * full.y), 1.0f, 1e-6f);
    // (0.575 - 0.15) / (1 - 0.15) = 0.425 / 0.85 = 0.5, so movement grows smoothly from the edge
    // of the dead zone.
    EXPECT_NEAR(dead_zone({0.575f, 0.0f}).x, 0.5f, 1e-6f);
    // One NaN axis zeroes both, so the good 0.5 is dropped and no NaN gets into the inputs.
    EXPECT_EQ(dead_zone({NAN, 0.5f}), glm::vec2(0.0f));
}

TEST(Inputs, ReadDevices) {
    // One row of the table: set prepares the devices, opt changes the plain options, and move,
    // look and buttons are the expected result. The solo flag lets a lone player use devices that
    // aren't assigned to the member.
    struct Case {
        const char* what;
        party::Controls member;
        bool solo;
        std::function<void(Rig&)> set;
        std::function<void(options::PlayerOptions&)> opt;
        glm::vec2 move, look;
        std::uint32_t buttons;
    };
    const auto none = [](options::PlayerOptions&) {};
    const Case cases[] = {
        {"keyboard member",
         {std::nullopt, true, false},
         false,
         [](Rig& r) {
             // W is forward, which is +y in move, and J is attack in the default bindings.
             r.keys.press(KeyCode::W);
             r.keys.press(KeyCode::J);
         },
         none,
         {0, 1},
         {0, 0},
         b::kAttack},
        {"keyboard ignored for a pad member",
         {pad_entity(1), false, false},
         false,
         [](Rig& r) {
             // The key is down, but the member has no keyboard and isn't solo, so move must stay
             // at zero.
             r.keys.press(KeyCode::W);
             r.pad(1);
         },
         none,
         {0, 0},
         {0, 0},
         0},
        {"solo takes the keyboard",
         {std::nullopt, false, false},
         true,
         [](Rig& r) { r.keys.press(KeyCode::Escape); },
         none,
         {0, 0},
         {0, 0},
         b::kDismiss},
        {"own pad, stick up",
         {pad_entity(1), false, false},
         false,
         [](Rig& r) {
             auto& p = r.pad(1);
             // Up on the stick reads as -1 but forward is +1 in move, so the vertical axis is
             // flipped on the way. The right stick's vertical axis is flipped for look in the same
             // way.
             p.axes[std::size_t(GamepadAxis::LeftY)] = -1.0f;
             p.buttons.press(GamepadButton::South);
         },
         none,
         {0, 1},
         {0, 0},
         b::kAttack},
        {"someone else's pad",
         {pad_entity(1), false, false},
         false,
         [](Rig& r) { r.pad(2).buttons.press(GamepadButton::South); },
         none,
         {0, 0},
         {0, 0},
         0},
        {"solo takes unclaimed pads",
         {std::nullopt, true, false},
         true,
         [](Rig& r) { r.pad(2).buttons.press(GamepadButton::West); },
         none,
         {0, 0},
         {0, 0},
         0x1800 | b::kDismiss},
        {"pad stick replaces the keyboard",
         {pad_entity(1), true, false},
         false,
         [](Rig& r) {
             // W alone would give {0, 1}. The expected {1, 0} shows that a deflected stick
             // replaces the keys' movement and isn't added to it.
             r.keys.press(KeyCode::W);
             r.pad(1).axes[std::size_t(GamepadAxis::LeftX)] = 1.0f;
         },
         none,
         {1, 0},
         {0, 0},
         0},
        {"right stick looks",
         {pad_entity(1), false, false},
         false,
         [](Rig& r) { r.pad(1).axes[std::size_t(GamepadAxis::RightY)] = 1.0f; },
         none,
         {0, 0},
         {0, -1},
         0},
        {"first person without motion",
         {pad_entity(1), true, false},
         false,
         [](Rig& r) { r.pad(1).axes[std::size_t(GamepadAxis::RightX)] = 1.0f; },
         [](options::PlayerOptions& o) { o.first_person = true; },
         {0, 0},
         {0.2f, 0},
         b::kMouseLook | b::kFirstPerson},
        {"first person on a pad member",
         {pad_entity(1), false, false},
         false,
         [](Rig& r) { r.pad(1); },
         [](options::PlayerOptions& o) { o.first_person = true; },
         {0, 0},
         {0, 0},
         b::kFirstPerson},
        {"options",
         {std::nullopt, true, false},
         false,
         [](Rig&) {},
         [](options::PlayerOptions& o) {
             // No device is touched in this row: each of these settings sets a button bit by
             // itself, and scheme 2 is the one that gives kTwinStick.
             o.auto_aim = o.auto_attack = true;
             o.scheme = 2;
         },
         {0, 0},
         {0, 0},
         b::kAutoAim | b::kAutoAttack | b::kTwinStick},
    };
    for (const Case& c : cases) {
        Rig rig;
        c.set(rig);
        // The row starts from options with both automatic aids off, so a bit from them appears
        // only where the row's own opt turns them on.
        options::PlayerOptions o = plain();
        c.opt(o);
        party::Party party;
        // The party is passed along so that claimed pads can be told from free ones. In the solo
        // row with pad 2, no member owns that pad, so the lone player may use it.
        party.join(0, party::Member{"WAR", "BLU", "H", {}, c.member});
        const party::SlotInput in = read_devices(c.member, c.solo, o, rig.devices(), {0, 0}, party);
        EXPECT_NEAR(in.move.x, c.move.x, 1e-6f) << c.what;
        EXPECT_NEAR(in.move.y, c.move.y, 1e-6f) << c.what;
        EXPECT_NEAR(in.look.x, c.look.x, 1e-6f) << c.what;
        EXPECT_NEAR(in.look.y, c.look.y, 1e-6f) << c.what;
        // The whole mask is compared, so an extra bit fails a row just as a missing one does.
        EXPECT_EQ(in.buttons, c.buttons) << c.what;
    }
}

// Covers the four kinds of slot in one run: a pad player, a keyboard player, a skipped remote
// player and an empty slot.
TEST(Inputs, TwoLocalPlayers) {
    Rig rig;
    rig.keys.press(KeyCode::J);
    rig.pad(1).buttons.press(GamepadButton::North);  // slot 0's pad: power
    party::Party party;
    party.join(0, member(pad_entity(1), false));
    party.join(1, member(std::nullopt, true));
    party.join(2, member(std::nullopt, false, true));
    party::Inputs inputs;
    inputs.slots[2].buttons = 0x77;  // a remote slot keeps what it had
    inputs.slots[3].buttons = 0x99;  // an empty slot is cleared
    party::InputGate gate;
    Controls script;
    // With no tick range after the name, the button is held on every tick.
    script.script = parse_buttons("combo");
    options::GameOptions opts;
    for (auto& p : opts.players) p = plain();
    GatherInputs gather;
    glm::vec2 motion(0.0f);
    gather.run(inputs, gate, script, party, opts, rig.devices(), motion, 1.0f / 30.0f);
    EXPECT_EQ(inputs.slots[0].buttons, b::POWER | b::kCombo);  // the script feeds the first local slot only
    // J reaches the keyboard player and not the pad player, and the scripted combo isn't repeated
    // here.
    EXPECT_EQ(inputs.slots[1].buttons, b::kAttack);
    EXPECT_EQ(inputs.slots[2].buttons, 0x77u);
    EXPECT_EQ(inputs.slots[3], party::SlotInput{});
    // The script's tick advances once per run, not once per local slot: two slots were read and it
    // stands at 1.
    EXPECT_EQ(script.tick, 1u);
}

// An armed gate holds back buttons that were already down when play began, so the press that
// closed a screen doesn't also attack. Movement and dismiss aren't held back.
TEST(Inputs, GateHoldsUntilReleased) {
    Rig rig;
    party::Party party;
    party.join(0, member(std::nullopt, true));
    party::Inputs inputs;
    party::InputGate gate{true};
    Controls script;
    options::GameOptions opts;
    opts.players[0] = plain();
    GatherInputs gather;
    glm::vec2 motion(0.0f);
    // Repeated calls share one gatherer and one gate, because what is being held back has to be
    // remembered from tick to tick.
    auto tick = [&] {
        gather.run(inputs, gate, script, party, opts, rig.devices(), motion, 1.0f / 30.0f);
        return inputs.slots[0];
    };
    rig.keys.press(KeyCode::J);
    rig.keys.press(KeyCode::W);
    rig.keys.press(KeyCode::Escape);
    auto first = tick();
    EXPECT_EQ(first.buttons, b::kDismiss);  // attack held back, dismiss passes
    EXPECT_EQ(first.move, glm::vec2(0, 1));
    // The gate disarms on its first tick, yet the attack stays held back on the next one: the set
    // of blocked buttons outlives the armed flag.
    EXPECT_FALSE(gate.armed);
    EXPECT_EQ(tick().buttons, b::kDismiss);
    // Letting go unblocks the button but presses nothing; the next press is the first to come
    // through as an attack.
    rig.keys.release(KeyCode::J);
    EXPECT_EQ(tick().buttons, b::kDismiss);
    rig.keys.press(KeyCode::J);
    EXPECT_EQ(tick().buttons, b::kAttack | b::kDismiss);
}

TEST(Inputs, MouseLookTakesTheUsedMotion) {
    Rig rig;
    party::Party party;
    party.join(0, member(std::nullopt, true));
    party::Inputs inputs;
    party::InputGate gate;
    Controls script;
    options::GameOptions opts;
    opts.players[0] = plain();
    opts.players[0].first_person = true;
    GatherInputs gather;
    glm::vec2 motion(600.0f, 100.0f);  // 0.4 / 0.003 counts is full deflection at 30 Hz
    gather.run(inputs, gate, script, party, opts, rig.devices(), motion, 1.0f / 30.0f);
    EXPECT_NEAR(inputs.slots[0].look.x, 1.0f, 1e-6f);
    // 100 counts * 0.003 = 0.3, and 0.3 / 0.4 = 0.75 of full deflection.
    EXPECT_NEAR(inputs.slots[0].look.y, 0.75f, 1e-6f);
    // Full deflection uses up about 133.3 of the 600 counts, and the remaining 466.7 stay in
    // motion for later ticks. The vertical motion was below the limit, so it is used up
    // completely.
    EXPECT_NEAR(motion.x, 600.0f - 0.4f / 0.003f, 1e-3f);
    EXPECT_NEAR(motion.y, 0.0f, 1e-3f);
}

TEST(Inputs, ScriptedButtons) {
    testkit::LogCapture log("%v");
    // Names ignore case and surrounding spaces, and a plus sign before a tick is accepted. Four
    // entries are dropped: b@x has no number, jump is no button, y@-1 is negative and the tick for
    // z is too large to hold. The rest keep their order.
    auto script = parse_buttons(" A@30, power@10-20,Left,turbo@5-3,b@x,jump@5,x@+7,y@-1,z@99999999999999999999");
    EXPECT_EQ(script, (std::vector<ScriptEntry>{{b::kAttack, std::pair{30u, 30u}},
                                                {b::POWER, std::pair{10u, 20u}},
                                                {b::kLeft, std::nullopt},
                                                {b::TURBO, std::pair{5u, 3u}},
                                                {b::MAGIC, std::pair{7u, 7u}}}));
    EXPECT_NE(log.text().find("WUX_BUTTONS: unknown button \"jump\""), std::string::npos);
    // The entry for b is dropped because of its tick, so it must not be reported as an unknown
    // button.
    EXPECT_EQ(log.text().find("\"b\""), std::string::npos);
    Controls c;
    c.script = script;
    struct Case {
        std::uint64_t tick;
        std::uint32_t bits;
    };
    // Ranges include both ends, so 30-30 is on at tick 30. The reversed 5-3 is kept by the parser
    // but matches nothing: ticks 4 and 5 show Left alone. Left has no range and is in every
    // result.
    for (Case t : {Case{0, b::kLeft}, Case{4, b::kLeft}, Case{5, b::kLeft}, Case{10, b::kLeft | b::POWER},
                   Case{30, b::kLeft | b::kAttack}, Case{7, b::kLeft | b::MAGIC}})
        EXPECT_EQ(c.scripted(t.tick), t.bits) << t.tick;

    // A stick needs two good numbers. One number, or a second part that can't be read, gives no
    // stick at all, not a half-filled one.
    EXPECT_EQ(parse_stick("0.5"), std::nullopt);
    EXPECT_EQ(parse_stick(" -1 , 0 "), glm::vec2(-1, 0));
    EXPECT_EQ(parse_stick("1,x"), std::nullopt);

    // Offline the first tick after a spawn is tick 1.
    Rig rig;
    party::Party party;
    party.join(0, member(std::nullopt, true));
    party::Inputs inputs;
    party::InputGate gate;
    Controls scripted;
    // Running the gatherer moves the tick from 0 to 1 before the script is read, so magic@1 fires
    // in the first run and attack@0 doesn't.
    scripted.script = parse_buttons("attack@0,magic@1");
    scripted.stick = glm::vec2(0.25f, -0.5f);
    options::GameOptions opts;
    opts.players[0] = plain();
    GatherInputs gather;
    glm::vec2 motion(0.0f);
    gather.run(inputs, gate, scripted, party, opts, rig.devices(), motion, 1.0f / 30.0f);
    EXPECT_EQ(inputs.slots[0].buttons, b::MAGIC);
    // The scripted stick arrives exactly as given. Its length is about 0.56, so passing it through
    // the dead zone would have changed it.
    EXPECT_EQ(inputs.slots[0].move, glm::vec2(0.25f, -0.5f));
}

TEST(Inputs, SameDevicesSameInputs) {
    // A tick's inputs are a function of the sampled devices: two gatherers fed
    // the same sequence give the same records.
    auto play = [] {
        // Everything is built anew inside play(), so the two runs share no state and a difference
        // can come only from the gathering itself.
        Rig rig;
        auto& pad = rig.pad(3);
        party::Party party;
        party.join(0, member(std::nullopt, true));
        party.join(1, member(pad_entity(3), false));
        party::Inputs inputs;
        party::InputGate gate;
        Controls script;
        script.script = parse_buttons("a@2-4");
        options::GameOptions opts;
        GatherInputs gather;
        glm::vec2 motion(0.0f);
        std::vector<party::Inputs> seen;
        for (int t = 0; t < 8; ++t) {
            // The changes fall on different steps and stay in force afterwards, so the sequence
            // covers the script, the stick, a key and a pad button alone and together.
            if (t == 1) pad.axes[std::size_t(GamepadAxis::LeftX)] = 0.7f;
            if (t == 3) rig.keys.press(KeyCode::D);
            if (t == 5) pad.buttons.press(GamepadButton::East);
            gather.run(inputs, gate, script, party, opts, rig.devices(), motion, 1.0f / 30.0f);
            // A copy is taken because the next run writes into the same inputs.
            seen.push_back(inputs);
        }
        return seen;
    };
    const auto a = play(), b2 = play();
    ASSERT_EQ(a.size(), b2.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].slots, b2[i].slots) << i;
    // Two runs that both did nothing would also match, so these lines check that input arrived.
    // Index 2 is the third run, tick 3, inside the script's 2-4. The options here aren't plain(),
    // so the attack bit is masked out from the rest.
    EXPECT_EQ(a[2].slots[0].buttons & b::kAttack, b::kAttack);
    EXPECT_NE(a[1].slots[1].move.x, 0.0f);
}

// A key pressed and released between two ticks must still count, or quick taps would be lost at 30
// ticks a second.
TEST(Inputs, TapBetweenTicksCountsOnce) {
    Rig rig;
    party::Party party;
    party.join(0, member(std::nullopt, true));
    party::Inputs inputs;
    party::InputGate gate;
    Controls script;
    options::GameOptions opts;
    opts.players[0] = plain();
    GatherInputs gather;
    glm::vec2 motion(0.0f);
    rig.keys.press(KeyCode::J);
    rig.keys.release(KeyCode::J);
    std::vector<std::uint32_t> seen;
    for (int t = 0; t < 2; ++t) {
        // Marks the tick boundary and must come before gathering: the first tick still reports the
        // tap, and by the second it is gone.
        rig.keys.begin_tick();
        gather.run(inputs, gate, script, party, opts, rig.devices(), motion, 1.0f / 30.0f);
        seen.push_back(inputs.slots[0].buttons);
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{b::kAttack, 0}));
}

TEST(Inputs, OnlineSampling) {
    Rig rig;
    rig.keys.press(KeyCode::J);
    party::Party party;
    party.join(2, member(std::nullopt, false));  // solo: the keyboard counts anyway
    party::InputGate gate;
    Controls script;
    // Sampling at lockstep tick 5 prepares the inputs of tick 6, so this entry fires in the first
    // sample and no longer in the second, when the session is at 6.
    script.script = parse_buttons("magic@6");
    options::GameOptions opts;
    opts.players[0] = plain();
    // The local hero sits in slot 2, yet the options are read from player 0, since those belong to
    // this machine.
    opts.players[0].scheme = 2;
    opts.players[2].auto_aim = true;  // only player 1's options count
    SampleOnline sample;
    // The bits to hold and the number of samples left. Each sample adds 0x4 and counts down: 2
    // becomes 1, and the second sample still carries the bits and then clears the hold.
    Hold hold = std::pair{0x4u, std::uint8_t(2)};
    OnlineSession session{2, true, false, 5};
    auto s = sample.run(session, party, gate, script, hold, opts, rig.devices(), {0, 0}, 1.0f / 30.0f);
    EXPECT_EQ(s.buttons, b::kAttack | b::kTwinStick | b::MAGIC | b::kOwnCamera | 0x4u);
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->second, 1u);
    session.lockstep_tick = 6;
    s = sample.run(session, party, gate, script, hold, opts, rig.devices(), {0, 0}, 1.0f / 30.0f);
    EXPECT_EQ(s.buttons, b::kAttack | b::kTwinStick | b::kOwnCamera | 0x4u);
    EXPECT_FALSE(hold);

    // A menu takes the sticks and buttons, but the script and the hold still come through.
    opts.online_cameras = false;
    session.menu_open = true;
    session.lockstep_tick = 5;
    rig.keys.press(KeyCode::W);
    s = sample.run(session, party, gate, script, hold, opts, rig.devices(), {0, 0}, 1.0f / 30.0f);
    // J and W are both down, but neither attack nor movement gets through the menu. The twin-stick
    // bit comes from the options and stays, the camera bit is gone with its option, and the hold
    // had already run out, so there is no 0x4.
    EXPECT_EQ(s, (OnlineSample{{0, 0}, {0, 0}, b::kTwinStick | b::MAGIC}));

    // Without a local slot, or with an empty one, nothing.
    session.local_slot = 1;
    EXPECT_EQ(sample.run(session, party, gate, script, hold, opts, rig.devices(), {0, 0}, 1.0f / 30.0f),
              OnlineSample{});
}

// The sampling system as the running game has it: the front end's open menu
// or online Manage Character takes this machine's sticks and buttons, and
// the session's own-camera switch with the option sets the own-camera bit.
TEST(Inputs, OnlineSamplingSeesTheFrontEndAndTheSessionsCameraSwitch) {
    // The four flags set up the front end, the session and the options; moves and buttons are what
    // must come out. The same two keys are down in every row.
    struct Case {
        const char* what;
        bool menu, manage, switch_on, option_on;
        bool moves;
        std::uint32_t buttons;
    };
    const Case cases[] = {
        {"in play", false, false, true, true, true, b::kAttack | b::kOwnCamera},
        {"a menu open", true, false, true, true, false, b::kOwnCamera},
        {"managing a hero", false, true, true, true, false, b::kOwnCamera},
        {"the switch off", false, false, false, true, true, b::kAttack},
        {"the option off", false, false, true, false, true, b::kAttack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A bare world without an app: the test inserts the resources by hand and calls the system
        // directly.
        engine::World world;
        online::Lockstep lockstep;
        lockstep.running = true;
        world.insert_resource(lockstep);
        online::Online o;
        o.my_slot = 0;
        o.own_cameras = c.switch_on;
        world.insert_resource(std::move(o));
        party::Party party;
        party.join(0, member(std::nullopt, true));
        world.insert_resource(std::move(party));
        options::GameOptions opts;
        opts.players[0] = plain();
        opts.online_cameras = c.option_on;
        world.insert_resource(std::move(opts));
        world.insert_resource(Controls{});
        world.insert_resource(engine::FixedTime{});
        controls::Keys keys;
        keys.press(KeyCode::J);
        keys.press(KeyCode::W);
        // No mouse, bindings or pads are inserted, so the system must manage without them and
        // still read J and W by the default bindings.
        world.insert_resource(std::move(keys));
        frontend::Frontend fe;
        // Managing a hero is the select screen opened over a running game, so it takes both the
        // screen and the select_over_game flag.
        fe.screen = c.manage ? frontend::Screen::Select : frontend::Screen::Playing;
        fe.select_over_game = c.manage;
        if (c.menu) fe.open(frontend::Menu::make(frontend::ONLINE_GAME_MENU));
        world.insert_resource(std::move(fe));
        SampleOnlineSystem sample;
        sample(world);
        // The test never inserts this resource; the system has to put it into the world.
        const auto& out = world.resource<online::LocalControls>();
        EXPECT_EQ(out.buttons, c.buttons);
        // The second stick value is forward movement, so it is nonzero exactly when W got through.
        EXPECT_EQ(out.sticks[1] != 0.0f, c.moves);
    }
}

TEST(Inputs, RememberSpots) {
    // Keeps its own state between runs, so the order of the calls below matters. The three flags
    // say whether the select screen is up, whether the game is being played and whether it is
    // online.
    RememberSpots remember;
    Resume resume;
    // The number in front is the slot, and slots 1 and 2 have no hero, so their spots must stay
    // empty.
    const std::vector<std::pair<std::size_t, Spot>> heroes = {{0, Spot{{1, 2, 3}, 0.5f}}, {3, Spot{{4, 5, 6}, 1.0f}}};
    remember.run(resume, false, true, false, "levelA1", heroes);  // playing
    remember.run(resume, true, false, false, "levelA1", heroes);  // off to the select screen
    EXPECT_EQ(resume.level, "levelA1");
    EXPECT_EQ(resume.spots[3], (Spot{{4, 5, 6}, 1.0f}));
    EXPECT_FALSE(resume.spots[1]);
    // The hero list is empty while the select screen stays up; storing again here would wipe the
    // spots, so they are taken on entering it and then left alone.
    remember.run(resume, true, false, false, "levelA1", {});  // still there: kept
    EXPECT_TRUE(resume.holds("levelA1"));
    remember.run(resume, false, true, false, "levelA1", {});  // back, not used yet
    EXPECT_TRUE(resume.holds("levelA1"));
    // Set by hand here in place of whoever puts the heroes back. Until then the spots survive in
    // play; afterwards the next run in play forgets them.
    resume.used = true;
    remember.run(resume, false, true, false, "levelA1", {});
    EXPECT_FALSE(resume.holds("levelA1"));

    remember.run(resume, true, false, true, "levelA1", heroes);  // online: nothing remembered
    EXPECT_FALSE(resume.holds("levelA1"));
    // Play and then the select screen store the spots afresh, so the last run has something to
    // forget when neither flag is set.
    remember.run(resume, false, true, false, "levelA1", heroes);
    remember.run(resume, true, false, false, "levelA1", heroes);
    remember.run(resume, false, false, false, "levelA1", heroes);  // anywhere else: forgotten
    EXPECT_FALSE(resume.holds("levelA1"));
}
