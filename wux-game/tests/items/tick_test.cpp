// The item tick: upkeep, touching, taking, teleporters, exits, falling items
// and ambient sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "fixtures.hpp"
#include "formats/world/world.hpp"
#include "game/items/items.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"
#include "testkit/hero_course.hpp"

using namespace wux;
using namespace wux::items;
using namespace wux::items::test;

namespace {

// Each step lasts a thirtieth of a second, so a clip of rate 30 advances one frame per step. The
// leaving timer, the pick-up delay and the pending exit's timer each drop by 2 per step, which is
// where tick counts such as 8 / 2 = 4 and 50 / 2 = 25 come from.
constexpr float kDt = 1.0f / 30.0f;

// Keeps only the hint numbers, in the order they were sent, so that a case can be compared with a
// plain list. Whatever else a hint carries is not compared here.
std::vector<std::uint8_t> hint_ids(const TickOutput& out) {
    std::vector<std::uint8_t> ids;
    for (const auto& h : out.hints) ids.push_back(h.hint);
    return ids;
}

// The same for sounds. Tests that care about a sound's place or level compare the whole entry in
// `out.sounds` instead.
std::vector<std::string> sound_names(const TickOutput& out) {
    std::vector<std::string> names;
    for (const auto& s : out.sounds) names.push_back(s.name);
    return names;
}

// A level's items and up to four heroes standing in it.
struct Level {
    LevelItems li;
    // The party holds each hero's record (health, keys, gold) and `bodies` holds where the hero
    // stands. The slot number is what ties the two together.
    party::Party party;
    std::array<player::Player, party::kSlots> bodies{};
    // Points into `bodies` of this same object. A Level that has heroes must therefore not be
    // copied or moved, or the tick would go on working on the old bodies.
    std::vector<player::Player*> heroes;
    // Requests to leave the level, handed to the next step only.
    std::vector<GoOut> go_outs;
    // Stays null unless a test needs a floor, as the teleporter and the kill height do.
    const formats::LevelCollision* ground = nullptr;
    // By default everything is on screen. A test can replace this between steps, because `step`
    // calls through to whatever is set at that moment.
    std::function<bool(const Vec3&)> screen = [](const Vec3&) { return true; };

    // Puts a default member into the party and a body at `at`, and returns the record the tick
    // will read and change. `slot` must be below party::kSlots, and joining one slot twice would
    // list its body twice.
    player_state::PlayerState& join(std::size_t slot, Vec3 at) {
        party::Member m;
        party.join(slot, m);
        bodies[slot].slot = slot;
        bodies[slot].mover.position = at;
        heroes.push_back(&bodies[slot]);
        return party.get(slot)->record;
    }
    // The slot must have joined, since the result of the lookup is used without a check.
    player_state::PlayerState& hero(std::size_t slot = 0) { return party.get(slot)->record; }
    Vec3& at(std::size_t slot = 0) { return bodies[slot].mover.position; }

    TickOutput step() {
        auto on = [this](const Vec3& p) { return screen(p); };
        // `now` is 1.0 in every step, so what changes from one step to the next comes from `dt`
        // and from state kept in the items, not from a running clock.
        const TickContext c{.dt = kDt,
                            .now = 1.0,
                            .party = &party,
                            .heroes = heroes,
                            .ground = ground,
                            .on_screen = on,
                            .go_outs = go_outs};
        TickOutput out = tick_items(li, c);
        // Cleared after the tick, so that a request is acted on once and not again by the
        // following step.
        go_outs.clear();
        return out;
    }
    // The hero stands at `from` for one tick, then walks to `to`.
    TickOutput walk(Vec3 from, Vec3 to, std::size_t slot = 0) {
        // The first step makes `from` the hero's previous position, and the second sweeps from
        // there to `to`. Only the second step's output is returned, so `from` should lie out of
        // reach of everything, or its effects would be missing from the result.
        at(slot) = from;
        step();
        at(slot) = to;
        return step();
    }
};

// An upright cylinder of radius 1 at the origin, reach 2.5 to a hero.
TypeSpec thing(formats::ItemClass::Kind kind, std::int32_t subtype, std::uint16_t amount = 0) {
    return {.kind = kind,
            .subtype = subtype,
            .shape = Shape::kCylinder,
            .radius = 1.0f,
            .half_height = 1.0f,
            .amount = amount,
            .name = "THING"};
}

// Builds a clip tree with one action for each pair. The position in the list is the number that
// `Item::action` and `play` use, so the first pair is clip 0.
std::shared_ptr<const formats::Atree> clips(std::vector<std::pair<std::uint16_t, bool>> frames_loops) {
    auto tree = std::make_shared<formats::Atree>();
    for (auto [frames, loops] : frames_loops) {
        formats::Action a;
        a.frames = frames;
        a.rate = 30;  // 30 frames a second: one frame a tick
        // Bit 0 of the flags makes a clip loop. An exit goes by the clip's number instead, as the
        // opening test below shows.
        a.flags = loops ? 1 : 0;
        tree->actions.push_back(a);
    }
    return tree;
}

}  // namespace

// No hero joins this level, so all that happens here comes from the upkeep and nothing from a
// touch.
TEST(ItemTick, LeavingChestsAndDoorsOpening) {
    Level l;
    Item& leaving = add(l.li, 1, thing(ItemClass::Powerup, kGold), {50, 0, 0});
    leaving.leaving = true;
    leaving.timer = 8;
    // With no tree a clip counts as finished, so each step of the opening passes at once instead
    // of waiting for frames.
    add(l.li, 2, thing(ItemClass::Door, 0), {60, 0, 0}).flags = kOpened;  // no clips
    for (std::int32_t sub : {46, 43, 44, 47})
        add(l.li, std::uint64_t(sub), thing(ItemClass::Container, sub), {70, 0, 0}).state = 2;
    // 8 -> 6 -> 4 -> 2 -> 0: gone on the fourth tick.
    for (int tick = 1; tick <= 3; ++tick) {
        l.step();
        EXPECT_FALSE(l.li.items[0].gone) << tick;
    }
    // The fourth step takes the timer from 2 to 0, and the item goes in that same step, not one
    // later.
    l.step();
    EXPECT_TRUE(l.li.items[0].gone);
    // The door without clips opened on the first tick and went on the second.
    EXPECT_EQ(l.li.items[1].state, 2u);
    EXPECT_TRUE(l.li.items[1].gone);
    // An open chest holding nothing goes, except the subtypes 43, 44 and 47.
    EXPECT_EQ((std::vector<bool>{l.li.items[2].gone, l.li.items[3].gone, l.li.items[4].gone, l.li.items[5].gone}),
              (std::vector<bool>{true, false, false, false}));
}

// Drives `advance` and `open_step` directly, without a level, so that the clip and state after
// each tick can be listed.
TEST(ItemTick, OpeningStepsThroughTheClips) {
    // A door with three clips of 2, 3 and 2 frames (one frame a tick; a
    // clip of F frames ends at F - 0.5).
    Item door;
    door.item_type = type_of(thing(ItemClass::Door, 0));
    door.anim = clips({{2, false}, {3, false}, {2, false}});
    door.flags = kOpened;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // (action, state) after each step
    for (int tick = 0; tick < 8; ++tick) {
        // `advance` has to come first: `open_step` looks at whether the current clip has finished
        // and may start the next one. A clip started in this tick therefore gets its first frame
        // in the next.
        door.advance(kDt);
        open_step(door);
        // The ticks after the last clip are recorded too. They show that the door rests at clip 2
        // and state 2 and does not ask for a clip the tree lacks.
        seen.emplace_back(door.action, door.state);
    }
    // Tick 1 plays clip 1; it ends on its third advance (2.5 frames), which
    // records state 1 and plays clip 2; that ends two ticks later: state 2.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{1, 0}, {1, 0}, {1, 0}, {2, 1},
                                                                        {2, 1}, {2, 2}, {2, 2}, {2, 2}};
    EXPECT_EQ(seen, expected);

    // An exit's clip 2 plays once and stops at its end; clips 0, 1 and 3 loop.
    Item exit;
    exit.item_type = type_of(thing(ItemClass::Exit, 0));
    // All four clips are built without the loop flag, so any looping seen below comes from the
    // item being an exit.
    exit.anim = clips({{2, false}, {2, false}, {2, false}, {2, false}});
    for (std::uint64_t a : {0, 1, 2, 3}) {
        exit.play(a);
        // For a looping clip of 2 frames the four advances give 1, 0, 1, 0. The clip that plays
        // once gives 1 and then stays at 1.5.
        for (int i = 0; i < 4; ++i) exit.advance(kDt);
        EXPECT_EQ(exit.loops(), a != 2) << a;
        // Looping: the loop length is 2 ticks, so 4 frames wrap to 0.
        EXPECT_FLOAT_EQ(exit.frame, a == 2 ? 1.5f : 0.0f) << a;
        // A looping clip is done when it wraps, though it goes on playing. The opening of an exit
        // relies on this, because its clip 1 loops and would otherwise never hand over to clip 2.
        EXPECT_TRUE(exit.done) << a;
    }
    // Without a tree a clip counts as finished.
    Item bare;
    bare.advance(kDt);
    EXPECT_TRUE(bare.done);
}

// A table of single touches. Each case gets a fresh level with one hero and one item at the
// origin, walks the hero into the item, then compares the hero's place, the hints and whatever
// else `check` looks at.
TEST(ItemTouch, EachClass) {
    struct Case {
        const char* name;
        TypeSpec spec;
        // Runs after the item and hero exist and before the first step. It also gets the level's
        // items, because the realm and the number of doors change what a touch does. Null means
        // the defaults will do.
        std::function<void(Item&, player_state::PlayerState&, LevelItems&)> setup;
        bool held;  // the hero is put back where it was
        std::vector<std::uint8_t> hints;
        // Sees the item, the hero and the output as the touching tick left them. Null where the
        // place and the hints already say enough.
        std::function<void(const Item&, const player_state::PlayerState&, const TickOutput&)> check;
    };
    const std::vector<Case> cases = {
        {"gold",
         thing(ItemClass::Powerup, kGold, 30),
         nullptr,
         false,
         {14},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput& o) {
             EXPECT_EQ(h.gold, 30u);
             // Taking an item only marks it as leaving and starts its timer. The upkeep removes it
             // some ticks later, so it is still in the list here.
             EXPECT_TRUE(i.leaving);
             EXPECT_EQ(i.timer, 8);
             // The second number of a notice is the category that `pick_up` works with: 1 for
             // gold, 2 for keys, 3 for food.
             EXPECT_EQ(o.notices, (std::vector<pickup_notices::PickupNotice>{{0, 1, 30}}));
             EXPECT_EQ(sound_names(o), std::vector<std::string>{"S_PICKUPMAGIC"});
         }},
        {"a pile of 3 keys, 8 held: one taken, the pile stays",
         thing(ItemClass::Powerup, kKey, 3),
         [](Item& i, player_state::PlayerState& h, LevelItems&) {
             i.amount = 3;
             h.keys = 8;
         },
         false,
         {1},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput& o) {
             // Nine keys are the most a hero holds. With 8 held, only 1 of the 3 fits, so 2 stay
             // in the pile and the pile must not be marked as leaving.
             EXPECT_EQ(h.keys, 9u);
             EXPECT_EQ(i.amount, 2);
             EXPECT_FALSE(i.leaving);
             EXPECT_EQ(o.notices, (std::vector<pickup_notices::PickupNotice>{{0, 2, 2}}));
         }},
        {"a key with doors in the level saves keys",
         thing(ItemClass::Powerup, kKey, 1),
         [](Item& i, player_state::PlayerState&, LevelItems& li) {
             i.amount = 1;
             // With a door in the level a key sends hint 8. The pile above, in a level without
             // doors, sent hint 1.
             li.doors = 1;
         },
         false,
         {8},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput&) {
             EXPECT_EQ(h.keys, 1u);
             EXPECT_TRUE(i.leaving);
         }},
        {"keys full",
         thing(ItemClass::Powerup, kKey, 1),
         [](Item& i, player_state::PlayerState& h, LevelItems&) {
             i.amount = 1;
             // A hero already at the limit takes nothing, so the key stays for someone else and
             // only the refusal's hint is sent.
             h.keys = 9;
         },
         false,
         {3},
         [](const Item& i, const player_state::PlayerState&, const TickOutput&) { EXPECT_FALSE(i.leaving); }},
        {"food at full health",
         thing(ItemClass::Powerup, kFood, 60),
         nullptr,
         false,
         {19},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput& o) {
             EXPECT_FALSE(i.leaving);
             // A new hero starts at 500 health, which is also the most, so the food is refused and
             // kept.
             EXPECT_EQ(h.health, 500.0f);
             EXPECT_TRUE(o.notices.empty());
         }},
        {"food heals up to the most",
         thing(ItemClass::Powerup, kFood, 150),
         [](Item&, player_state::PlayerState& h, LevelItems&) { h.health = 400.0f; },
         false,
         {11},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput& o) {
             EXPECT_TRUE(i.leaving);
             EXPECT_EQ(h.health, 500.0f);
             // 400 + 150 is held at 500, yet the notice reports the food's full 150, not the 100
             // that was gained.
             EXPECT_EQ(o.notices, (std::vector<pickup_notices::PickupNotice>{{0, 3, 150}}));
         }},
        {"food of amount 0 is taken even at full health",
         thing(ItemClass::Powerup, kFood, 0),
         nullptr,
         false,
         {},
         [](const Item& i, const player_state::PlayerState&, const TickOutput&) { EXPECT_TRUE(i.leaving); }},
        {"a locked chest without a key",
         thing(ItemClass::Container, 46),
         [](Item& i, player_state::PlayerState&, LevelItems&) { i.flags = kLocked; },
         true,
         {1},
         [](const Item& i, const player_state::PlayerState&, const TickOutput&) { EXPECT_FALSE(i.flags & kOpened); }},
        {"a locked chest opened with a key",
         thing(ItemClass::Container, 46),
         [](Item& i, player_state::PlayerState& h, LevelItems&) {
             // The lock is a flag on the item. The same chest is tried with no key in the case
             // before and with one key here.
             i.flags = kLocked;
             h.keys = 1;
         },
         true,
         {},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput& o) {
             // The key is spent in the same tick that marks the chest opened. The hero is still
             // put back, because opening a chest does not make it passable.
             EXPECT_EQ(h.keys, 0u);
             EXPECT_TRUE(i.flags & kOpened);
             EXPECT_EQ(sound_names(o), std::vector<std::string>{"S_CHEST"});
         }},
        {"an open gold heap",
         thing(ItemClass::Container, kGoldChest),
         [](Item& i, player_state::PlayerState&, LevelItems&) {
             // State 2 is where the opening ends, so this heap can be emptied at once. The amount
             // of 25 is the item's own and not its type's.
             i.state = 2;
             i.amount = 25;
         },
         true,
         {14},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput&) {
             EXPECT_EQ(h.gold, 25u);
             // Gold is counted twice: `gold` is what the hero has now, and `gold_found` is a
             // separate running total.
             EXPECT_EQ(h.gold_found, 25u);
             EXPECT_TRUE(i.leaving);
         }},
        {"a door opened with a key is passed",
         thing(ItemClass::Door, 1),
         [](Item&, player_state::PlayerState& h, LevelItems& li) {
             h.keys = 2;
             li.realm = 1;
         },
         false,
         {},
         [](const Item& i, const player_state::PlayerState& h, const TickOutput& o) {
             // One of the two keys is spent, and the hero walks on in the same tick. In this a
             // door differs from a chest, which still holds the hero back.
             EXPECT_EQ(h.keys, 1u);
             EXPECT_TRUE(i.flags & kOpened);
             EXPECT_EQ(sound_names(o), std::vector<std::string>{"S_GATEA2"});
         }},
        {"a door without a key", thing(ItemClass::Door, 0), nullptr, true, {0}, nullptr},
        {"a generator", thing(ItemClass::Generator, 0), nullptr, true, {}, nullptr},
        {"a trigger is only tested", thing(ItemClass::Trigger, 0), nullptr, false, {}, nullptr},
        {"a safe rock with stages left",
         thing(ItemClass::Obstacle, kSafeRock),
         [](Item& i, player_state::PlayerState&, LevelItems&) { i.stage = 2; },
         true,
         {},
         nullptr},
        {"a safe rock at stage 0",
         thing(ItemClass::Obstacle, kSafeRock),
         [](Item& i, player_state::PlayerState&, LevelItems&) { i.stage = 0; },
         false,
         {},
         nullptr},
        {"another obstacle", thing(ItemClass::Obstacle, 45), nullptr, true, {}, nullptr},
        {"a falling rock is set off",
         thing(ItemClass::Obstacle, kFallingRock),
         [](Item&, player_state::PlayerState&, LevelItems& li) { li.realm = 2; },
         false,
         {},
         [](const Item& i, const player_state::PlayerState&, const TickOutput& o) {
             // The touch only sets the flag and plays the sound, and the hero is not held. The
             // fall itself is covered by the Falling tests, which start from this flag.
             EXPECT_TRUE(i.flags & kOpened);
             ASSERT_EQ(o.sounds.size(), 1u);
             EXPECT_EQ(o.sounds[0], (audio::PlaySoundAt{"S_ROCKBREAK", Vec3{0, 0, 0}, true, 224}));
         }},
        {"a falling rock already set off does nothing",
         thing(ItemClass::Obstacle, kFallingRock),
         [](Item& i, player_state::PlayerState&, LevelItems& li) {
             li.realm = 2;
             // The flag is what keeps a rock from being set off twice: a second touch makes no
             // sound and does not hold the hero.
             i.flags = kOpened;
         },
         false,
         {},
         [](const Item&, const player_state::PlayerState&, const TickOutput& o) { EXPECT_TRUE(o.sounds.empty()); }},
    };
    for (const Case& c : cases) {
        Level l;
        player_state::PlayerState& hero = l.join(0, {0, 0, -4});
        Item& item = add(l.li, 0, c.spec, {0, 0, 0});
        if (c.setup) c.setup(item, hero, l.li);
        // From the item's centre, `from` is 4 away and `to` is 2, with a reach of 2.5. The first
        // step of the walk touches nothing and the second does, so the returned output holds the
        // whole touch.
        const Vec3 from{0, 0, -4}, to{0, 0, -2};
        const TickOutput out = l.walk(from, to);
        // Compared exactly: a held hero that walked straight at the item is back on `from` itself,
        // not merely near it.
        EXPECT_EQ(l.at() == from, c.held) << c.name;
        EXPECT_EQ(hint_ids(out), c.hints) << c.name;
        if (c.check) c.check(l.li.items[0], hero, out);
        // An ASSERT inside a `check` leaves only that lambda, so the failure has to be looked for
        // here. HasFailure stays true for the rest of the test, and going on would blame the later
        // cases as well.
        if (HasFailure()) {
            ADD_FAILURE() << "in case: " << c.name;
            return;
        }
    }
}

TEST(ItemTouch, PickupsOneATickAndAfterTheirDelay) {
    Level l;
    player_state::PlayerState& hero = l.join(0, {0, 0, -4});
    add(l.li, 0, thing(ItemClass::Powerup, kGold, 5), {0, 0, 0});
    // With the hero at z = -2, the first gold is 2.0 away and this one 2.5, just within reach.
    // Both could be taken, which is what makes the limit of one a tick visible.
    add(l.li, 1, thing(ItemClass::Powerup, kGold, 7), {0, 0, 0.5f});
    l.walk({0, 0, -4}, {0, 0, -2});
    EXPECT_EQ(hero.gold, 5u);  // only the first
    // The first gold is leaving by now and must not be taken again: the total is 5 + 7 = 12.
    l.step();
    EXPECT_EQ(hero.gold, 12u);

    Item& late = add(l.li, 2, thing(ItemClass::Powerup, kGold, 100), {10, 0, 0});
    late.delay = 4;  // 4 -> 2 -> 0 in the upkeep, before the touch
    l.at() = {10, 0, -2};
    l.step();
    EXPECT_EQ(hero.gold, 12u);
    // The upkeep of this step brings the delay from 2 to 0, and the touch that follows in the same
    // step already takes the gold.
    l.step();
    EXPECT_EQ(hero.gold, 112u);
}

TEST(ItemTouch, WalkingAwayFromADoorPastItsCornerSpendsNoKey) {
    // A box door 2 by 0.5 half wide: a hero of radius 1.5 grows it to 3.5 by 2.
    Level l;
    player_state::PlayerState& hero = l.join(0, {3.55f, 0, 1.5f});
    hero.keys = 1;
    TypeSpec spec = thing(ItemClass::Door, 0);
    spec.shape = Shape::kBox;
    spec.radius = 5.0f;
    ItemType t = type_of(spec);
    // The half extents are written straight into the type's record: 2.0 for the first, and 0.5
    // four bytes further on for the one that counts along z here.
    put_f32(t, record::kHalfExtents, 2.0f);
    put_f32(t, record::kHalfExtents + 4, 0.5f);
    // Released directly instead of through `add`, because the type was altered after `type_of` had
    // built it.
    l.li.release_as(0, t, {0, 0, 0}, kIdentity, false, 0, 0);
    // From outside the grown box, into its corner while moving away from the
    // door's centre: held (pushed out along z by 0.01), the key kept.
    const TickOutput out = l.walk({3.55f, 0, 1.5f}, {3.45f, 0, 1.99f});
    // The step is (-0.1, +0.49) and the way to the door's centre is (-3.45, -1.99). Their product
    // is 0.345 - 0.975, below zero, so the hero is moving away, and touching the door does not
    // count as wanting it open.
    EXPECT_EQ(hero.keys, 1u);
    EXPECT_FALSE(l.li.items[0].flags & kOpened);
    EXPECT_TRUE(hint_ids(out).empty());
    // Leaving by z takes 0.01 (1.99 to 2.0) and leaving by x would take 0.05 (3.45 to 3.5). The
    // hero is pushed out the shorter way.
    EXPECT_FLOAT_EQ(l.at()[2], 2.0f);
}

TEST(ItemTouch, DeadHeroesKeepTheirTrackAndFirstPersonSeesOffScreen) {
    Level l;
    player_state::PlayerState& hero = l.join(0, {0, 0, -4});
    add(l.li, 0, thing(ItemClass::Powerup, kGold, 5), {0, 0, 0});
    // The dead hero is walked right onto the gold, so only being dead can keep it from being
    // taken.
    hero.alive = false;
    l.walk({0, 0, -4}, {0, 0, 0});
    EXPECT_EQ(hero.gold, 0u);
    // The previous position is recorded for the dead too. Otherwise a hero brought back to life
    // would sweep from an old place and touch everything in between.
    EXPECT_EQ(l.li.heroes[0].previous, (Vec3{0, 0, 0}));
    // Off screen nothing is touched, unless the hero looks in first person.
    hero.alive = true;
    l.screen = [](const Vec3&) { return false; };
    l.step();
    EXPECT_EQ(hero.gold, 0u);
    // The hero and the gold have not moved since the last step, so looking in first person is the
    // one thing that changes the outcome.
    l.bodies[0].look.on = true;
    l.step();
    EXPECT_EQ(hero.gold, 5u);
}

TEST(ItemTouch, TheHopFlagIsTakenAndClearsTheSweep) {
    // A hero put across a pick-up by a hop does not sweep through it: its
    // path this tick starts where it landed.
    Level l;
    player_state::PlayerState& hero = l.join(0, {0, 0, -10});
    add(l.li, 0, thing(ItemClass::Door, 0), {0, 0, 0});
    // Makes z = -10 the previous position. Without the flag set next, the path from -10 to 1 would
    // run through the door, and the hero would be stopped by it.
    l.step();
    l.bodies[0].teleported = true;
    l.at() = {0, 0, 1.0f};  // inside the door's reach
    l.step();
    // The tick clears the flag itself, so one hop skips the sweep of one tick and the following
    // ticks sweep as usual.
    EXPECT_FALSE(l.bodies[0].teleported);
    EXPECT_EQ(l.at(), (Vec3{0, 0, 1.0f}));  // standing still against it: not moved
    EXPECT_EQ(hero.keys, 0u);
}

// Follows one hero through a whole teleport: start, freeze, move, release, and the wait before the
// teleporters work for it again.
TEST(Teleporter, CarriesTheHeroAndWaitsUntilItStepsOff) {
    const auto ground = course_ground(testkit::hero_course());
    ASSERT_TRUE(ground);
    Level l;
    // The floor is needed for the destination: the partner stands at height 1, and the hero is to
    // arrive on the floor under it, at 0.
    l.ground = &*ground;
    l.li.realm = 3;
    l.join(0, {0, 0, -4});
    Item& a = add(l.li, 0, thing(ItemClass::Transporter, 0), {0, 1, 0});
    a.params.value = formats::PlacementParams::Transporter{1, 2};
    Item& b = add(l.li, 1, thing(ItemClass::Transporter, 0), {-20, 1, 10});
    // The pair here is the first one's pair reversed, so the two teleporters lead to each other.
    b.params.value = formats::PlacementParams::Transporter{2, 1};

    const TickOutput start = l.walk({0, 0, -4}, {0, 0, -1});
    EXPECT_EQ(l.li.heroes[0].transport, 1u);
    // The countdown falls by 4 a tick. It lasts 60 / 4 = 15 ticks, and the eighth begins at 60 - 7
    // x 4 = 32, which is when the hero is moved.
    EXPECT_EQ(l.li.heroes[0].countdown, 60);
    // The destination: the partner's place on the floor under it.
    EXPECT_EQ(l.li.heroes[0].destination, (Vec3{-20, 0, 10}));
    EXPECT_EQ(sound_names(start), std::vector<std::string>{"S_TRANSPORTC"});
    // Frozen for seven ticks, moved on the eighth (the one beginning at 32),
    // free again after the fifteenth.
    for (int tick = 1; tick <= 15; ++tick) {
        l.at() = {0.5f, 0, -1};  // the stick pushes; the teleport holds the hero
        const TickOutput out = l.step();
        EXPECT_EQ(l.at(), (tick < 8 ? Vec3{0, 0, -1} : Vec3{-20, 0, 10})) << tick;
        // Hint 9 belongs to the arrival: it is sent in the tick that moves the hero and in no
        // other of the fifteen.
        EXPECT_EQ(hint_ids(out) == std::vector<std::uint8_t>{9}, tick == 8) << tick;
        EXPECT_EQ(l.li.heroes[0].transport, tick < 15 ? 1u : 0u) << tick;
    }
    // Standing on the partner does not send the hero back.
    for (int tick = 0; tick < 5; ++tick) l.step();
    EXPECT_EQ(l.li.heroes[0].transport, 0u);
    // The cooldown stays at 1 for as long as the hero stands on the partner. Without it the two
    // teleporters would pass the hero back and forth.
    EXPECT_EQ(l.li.heroes[0].cooldown, 1);
    // Stepping off, the cooldown runs out and the teleporter works again.
    l.at() = {-20, 0, 16};
    // At z = 16 the hero is 6 from the partner, well out of its reach. Two steps there are enough
    // to bring the cooldown to 0.
    l.step();
    l.step();
    EXPECT_EQ(l.li.heroes[0].cooldown, 0);
    l.at() = {-20, 0, 11};
    l.step();
    // `transport` is 1 again although this is the other teleporter, so it says that a teleport is
    // running and not which one.
    EXPECT_EQ(l.li.heroes[0].transport, 1u);
}

// Calls `pick_up` directly, with no item and no tick, so that each category's rules can be read
// from the hero's record and from `Out`.
TEST(PickUp, EachCategory) {
    struct Case {
        const char* name;
        std::uint32_t category;
        // Tells kinds apart within a category, such as the kind of potion or the bit of a power.
        // Runestones, gems and scrolls leave it at 0 and use `amount` for their number.
        std::uint32_t value;
        std::int32_t amount;
        std::function<void(player_state::PlayerState&, Out&)> setup;
        bool taken;
        std::vector<std::uint8_t> hints;
        // The last argument is the amount as `pick_up` leaves it, which shows how much would
        // remain lying.
        std::function<void(const player_state::PlayerState&, const Out&, std::int32_t amount)> check;
    };
    const std::vector<Case> cases = {
        {"gold is held at 99999",
         1,
         0,
         40,
         [](player_state::PlayerState& h, Out&) {
             // 99990 + 40 would be 100030 and is held at 99999. The total found would run past 32
             // bits (0xFFFFFFF0 + 40) and is held at its largest value instead of wrapping to a
             // small one. The gold is taken even though part of it is lost.
             h.gold = 99990;
             h.gold_found = 0xFFFFFFF0u;
         },
         true,
         {14},
         [](const player_state::PlayerState& h, const Out&, std::int32_t) {
             EXPECT_EQ(h.gold, 99999u);
             EXPECT_EQ(h.gold_found, 0xFFFFFFFFu);
         }},
        {"a coin of 50 in the secret realm",
         1,
         0,
         50,
         [](player_state::PlayerState&, Out& o) { o.realm = 12; },
         true,
         {},
         [](const player_state::PlayerState&, const Out& o, std::int32_t) {
             // In realm 12 the gold is counted as one coin with a sound of its own, and hint 14,
             // which gold sends elsewhere, stays away.
             EXPECT_EQ(o.coins, 1u);
             ASSERT_EQ(o.sounds.size(), 1u);
             EXPECT_EQ(o.sounds[0].name, "S_PKUPBRONZE1");
         }},
        {"poisoned chicken",
         3,
         0,
         30,
         [](player_state::PlayerState& h, Out&) {
             h.bits.special = 0x400;
             h.class_ = "VAL";
         },
         true,
         {18},
         [](const player_state::PlayerState& h, const Out& o, std::int32_t) {
             // The harm is handed out as a blow of 100 for the caller to deal. `pick_up` does not
             // take it from the health itself, so the health still reads 500.
             EXPECT_EQ(o.blows, std::vector<float>{100.0f});
             EXPECT_EQ(h.health, 500.0f);
             // The hero's class, VAL here, is worked into the name of the spoken line.
             EXPECT_EQ(o.lines, std::vector<std::string>{"S_VALPOISON"});
             EXPECT_EQ(o.notices, (std::vector<pickup_notices::PickupNotice>{{0, 3, -100}}));
         }},
        {"potions refused at 9",
         4,
         2,
         1,
         [](player_state::PlayerState& h, Out&) { h.potions.assign(9, 0); },
         false,
         {2},
         nullptr},
        {"a surplus of potions is lost",
         4,
         2,
         5,
         [](player_state::PlayerState& h, Out&) { h.potions.assign(7, 0); },
         true,
         {5},
         [](const player_state::PlayerState& h, const Out& o, std::int32_t amount) {
             // Seven potions and 5 more would make 12, but 9 is the most, so two are added. Each
             // entry holds the potion's kind, the 2 passed as `value`.
             EXPECT_EQ(h.potions, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 2, 2}));
             // Unlike a pile of keys, the amount is left as it was: what does not fit is lost and
             // does not stay behind.
             EXPECT_EQ(amount, 5);
             EXPECT_EQ(o.notices, (std::vector<pickup_notices::PickupNotice>{{0, 4, 0}}));
         }},
        {"a speed power",
         7,
         0x10000,
         2,
         nullptr,
         true,
         {31},
         [](const player_state::PlayerState&, const Out& o, std::int32_t) {
             // Growth sends hint 31 as well, so the number of the hint alone does not say which
             // power was taken, and the parameter is checked too.
             EXPECT_EQ(o.hints[0].parameter, 32);
             EXPECT_EQ(o.sounds[0].name, "S_PICKUPSPECIAL");
         }},
        {"a second giant's power is refused",
         9,
         0x1000,
         1,
         [](player_state::PlayerState& h, Out&) { h.bits.special = 0x2000; },
         false,
         {},
         nullptr},
        {"growth",
         9,
         0x100,
         1,
         nullptr,
         true,
         {31},
         [](const player_state::PlayerState&, const Out& o, std::int32_t) {
             EXPECT_EQ(o.sounds[0], audio::PlaySoundAt::centred("S_GROW", 180));
         }},
        {"a runestone held already",
         10,
         0,
         3,
         [](player_state::PlayerState& h, Out&) { h.runestones = {3}; },
         false,
         {},
         nullptr},
        {"a new runestone is shared",
         10,
         0,
         4,
         nullptr,
         true,
         {},
         [](const player_state::PlayerState& h, const Out& o, std::int32_t) {
             EXPECT_EQ(h.runestones, std::vector<std::int32_t>{4});
             // `pick_up` changes only the taker's record. What the others should get is listed as
             // category and number, and `share_pickup` carries it out.
             EXPECT_EQ(o.shared, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{10, 4}}));
             EXPECT_EQ(o.sparkle_name, std::optional<std::string_view>("GETRUNE"));
         }},
        {"a legendary item",
         13,
         0,
         5,
         nullptr,
         true,
         {30},
         [](const player_state::PlayerState& h, const Out& o, std::int32_t) {
             // Legendary items are kept as bits: item 5 sets bit 5, which is 0x20.
             EXPECT_EQ(h.quest.legendary, 0x20);
             EXPECT_EQ(o.hints[0].parameter, 5);
         }},
        {"a scroll",
         14,
         0,
         3,
         [](player_state::PlayerState&, Out& o) { o.scrolls = "SCROLLSA1"; },
         true,
         {},
         [](const player_state::PlayerState&, const Out& o, std::int32_t) {
             // The scroll's number is 3 and the message asked for is 2, one less.
             EXPECT_EQ(o.messages,
                       (std::vector<message_box::ShowMessage>{message_box::ShowMessage::one("SCROLLSA1", 2)}));
         }},
        {"a gem of code 1 is red",
         15,
         0,
         1,
         nullptr,
         true,
         {},
         [](const player_state::PlayerState& h, const Out& o, std::int32_t) {
             // A gem's code is not its place in `crystals`: code 1 counts in place 2, and code 0,
             // in a case below, belongs to place 4.
             EXPECT_EQ(h.quest.crystals[2], 1);
             EXPECT_EQ(h.popup, (std::optional<std::pair<std::uint16_t, float>>{{2, 0.0f}}));
             EXPECT_EQ(o.sparkle_name, std::optional<std::string_view>("GETGEMRED"));
         }},
        {"a gem of code 8 counts nowhere",
         15,
         0,
         8,
         nullptr,
         true,
         {},
         [](const player_state::PlayerState& h, const Out& o, std::int32_t) {
             // A code without a colour adds to none of the nine counts, but the gem is still
             // taken, with the plain pick-up sound and a notice.
             EXPECT_EQ(h.quest.crystals, (std::array<std::int16_t, 9>{}));
             EXPECT_EQ(o.sounds[0].name, "S_PICKUPMAGIC");
             EXPECT_EQ(o.notices, (std::vector<pickup_notices::PickupNotice>{{0, 15, 8}}));
         }},
        {"a completed colour stays",
         15,
         0,
         0,
         [](player_state::PlayerState& h, Out&) { h.quest.crystals[4] = -1; },
         true,
         {},
         [](const player_state::PlayerState& h, const Out&, std::int32_t) { EXPECT_EQ(h.quest.crystals[4], -1); }},
        {"a gargoyle piece at its maximum",
         16,
         0,
         0,
         [](player_state::PlayerState& h, Out&) { h.quest.gargoyle[0] = 12; },
         true,
         {},
         [](const player_state::PlayerState& h, const Out& o, std::int32_t) {
             // At 12 the count stands still, but the piece is taken all the same, with its popup
             // and sparkle.
             EXPECT_EQ(h.quest.gargoyle[0], 12);
             // A popup's number is the gem's place for a gem, and 0x100 plus the piece for a
             // gargoyle. Piece 0 gives 0x100 here, and piece 2 gives 0x102 in the sharing test.
             EXPECT_EQ(h.popup->first, 0x100);
             EXPECT_EQ(o.sparkle_name, std::optional<std::string_view>("GETGARG"));
         }},
        {"category 11 is never taken", 11, 0, 1, nullptr, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        player_state::PlayerState hero;
        Out out;
        if (c.setup) c.setup(hero, out);
        // A copy, because the case itself is const and `check` wants to see the amount after the
        // call.
        std::int32_t amount = c.amount;
        EXPECT_EQ(pick_up(hero, c.category, c.value, "chicken", amount, 10.0f, 0, out), c.taken) << c.name;
        std::vector<std::uint8_t> ids;
        for (const auto& h : out.hints) ids.push_back(h.id);
        EXPECT_EQ(ids, c.hints) << c.name;
        if (c.check) c.check(hero, out, amount);
        if (HasFailure()) {
            ADD_FAILURE() << "in case: " << c.name;
            return;
        }
    }
}

// One sharing with a hero for each rule: slot 0 took the items, slot 1 is alive, slot 2 is dead.
// The random draw at the end is a separate matter.
TEST(PickUp, SharingAndTheEatingDraw) {
    party::Party party;
    for (std::size_t s : {0, 1, 2}) party.join(s, party::Member{});
    party.get(2)->record.alive = false;
    party.get(1)->record.quest.crystals[5] = -1;
    // The same pairs of category and number that `pick_up` puts into `shared`: runestone 7, gem
    // code 9 and gargoyle piece 2.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> shared{{10, 7}, {15, 9}, {16, 2}};
    share_pickup(shared, party, 0, 3.0f);
    EXPECT_TRUE(party.get(0)->record.runestones.empty());  // the taker has its own
    EXPECT_EQ(party.get(1)->record.runestones, std::vector<std::int32_t>{7});
    EXPECT_EQ(party.get(1)->record.quest.crystals[5], -1);  // complete: never changed
    EXPECT_EQ(party.get(1)->record.quest.gargoyle[2], 1);
    // The popup shows the gargoyle piece, the last entry in the list, stamped with the time of 3.0
    // passed to `share_pickup`.
    EXPECT_EQ(party.get(1)->record.popup, (std::optional<std::pair<std::uint16_t, float>>{{0x102, 3.0f}}));
    EXPECT_TRUE(party.get(2)->record.runestones.empty());  // dead

    // state = state x 1103515245 + 12345 from 0x12345678: 0x0B719151,
    // 0x6F47BDB6, 0x2E1D6AB7, 0x99946224, whose bits 16-17 are 1, 3, 1, 0.
    QuarterDraw draw;
    std::vector<bool> got;
    for (int i = 0; i < 4; ++i) got.push_back(draw.next());
    // Of these four draws only the one whose two bits are 0 gives false. The sequence is fixed by
    // the starting state, so it must come out the same in every run.
    EXPECT_EQ(got, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(draw.state, 0x99946224u);
}

TEST(Exits, DestinationsAndWhereOrdinaryExitsLead) {
    using D = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // The letter chooses the realm, in either case, and the digit less one is the level's index:
    // "c3" gives realm 3, index 2. Text after the digit is ignored, as "T2x" shows.
    EXPECT_EQ(exit_destination("c3"), (D{{3, 2}}));
    EXPECT_EQ(exit_destination("L1"), (D{{13, 0}}));
    EXPECT_EQ(exit_destination("s9"), (D{{12, 8}}));
    EXPECT_EQ(exit_destination("T2x"), (D{{0, 1}}));
    // No destination comes from a letter without a realm (M), from the digit 0, which would be
    // index -1, from a missing digit or from empty text.
    for (const char* none : {"M1", "A0", "A", ""}) EXPECT_EQ(exit_destination(none), D{}) << none;

    LevelItems li;
    Item exit;
    exit.item_type = type_of(thing(ItemClass::Exit, 0));
    // The same exit, naming B2, is asked in every realm below, so the answers show where the name
    // is followed and where it is not.
    exit.params.value = formats::PlacementParams::Exit{"B2"};
    std::vector<std::string> s_levels{"S1", "S2"}, b_levels{"B1", "B2"}, e_levels{"E1", "E2"};
    li.level_order.add(s_levels);
    li.level_order.add(b_levels);
    li.level_order.add(e_levels);
    li.realm = 12;
    EXPECT_EQ(exit_goes_to(exit, li), "levelS2");  // the next of the realm, whatever the name says
    li.realm = 13;
    // In realm 13 the exit's own text decides.
    EXPECT_EQ(exit_goes_to(exit, li), "levelB2");
    li.realm = 5;
    // Realm 5 leads to the second level of its own list, and again the name B2 has no say.
    EXPECT_EQ(exit_goes_to(exit, li), "levelE2");
    li.realm = 2;
    // Leaving realm 2 leads to L1, although the exit names another level and no L list was added.
    EXPECT_EQ(exit_goes_to(exit, li), "levelL1");
}

// Follows an ordinary exit from its first opening clip to the change of level, with two heroes and
// two exits side by side.
TEST(Exits, TheWholePartyOpensAnExitAndLeaves) {
    Level l;
    // In realm 13 exits follow their own text, which lets the two exits lead to different levels.
    l.li.realm = 13;
    const std::vector<std::string> a_levels{"A1", "A2"};
    l.li.level_order.add(a_levels);
    l.join(0, {0, 0, -10});
    l.join(1, {20, 0, -10});
    const auto three = clips({{4, true}, {2, false}, {2, false}});  // m = 2 opening clips
    add(l.li, 0, thing(ItemClass::Exit, 0), {0, 0, 0}).params.value = formats::PlacementParams::Exit{"A1"};
    add(l.li, 1, thing(ItemClass::Exit, 0), {20, 0, 0}).params.value = formats::PlacementParams::Exit{"A2"};
    for (Item& e : l.li.items) e.anim = three;
    // One hero in each exit: nothing opens.
    l.at(0) = {0, 0, 0};
    l.at(1) = {20, 0, 0};
    // Three steps would be enough for the opening to begin. Clip 0 still playing shows that heroes
    // spread over two exits do not add up to a whole party.
    for (int i = 0; i < 3; ++i) l.step();
    EXPECT_EQ(l.li.items[0].action, 0u);
    EXPECT_TRUE(l.li.in_exit);
    EXPECT_FALSE(l.li.pending_exit);
    // Both in the first: clip 1, then clip 2, then taken.
    l.at(1) = {0, 0, 0.5f};
    std::vector<std::uint64_t> actions;
    TickOutput out;
    // The limit of 8 ends the loop if the exit does not open, so the test then fails on its
    // expectations instead of hanging.
    for (int i = 0; i < 8 && !l.li.pending_exit; ++i) {
        out = l.step();
        actions.push_back(l.li.items[0].action);
    }
    // Clip 1 loops (an exit's clips 0, 1 and 3 do): it ends at its first
    // wrap, two ticks after it began; clip 2 ends at 1.5 frames.
    EXPECT_EQ(actions, (std::vector<std::uint64_t>{1, 1, 2, 2, 2}));
    ASSERT_TRUE(l.li.pending_exit);
    // An ordinary exit waits with a timer of 50, and the flag is false. A secret exit and a GoOut,
    // tested below, start at 0 with the flag true.
    EXPECT_EQ(*l.li.pending_exit, (PendingExit{"levelA1", 50, false}));
    EXPECT_TRUE(l.li.items[0].flags & kOpened);
    EXPECT_EQ(sound_names(out), std::vector<std::string>{"S_TUNNEL"});
    ASSERT_TRUE(l.bodies[0].going_out);
    // The heroes' walk out starts from the same 50 as the pending exit, so both run over the same
    // time.
    EXPECT_EQ(l.bodies[0].going_out->start, 50);
    // The exit flame sounds; nothing is touched; the change comes 25 ticks on.
    EXPECT_EQ(out.loops.back().channel, "exit_flame");
    int ticks = 0;
    while (++ticks < 40) {
        out = l.step();
        if (!out.changes.empty()) break;
    }
    // The timer of 50 falls by 2 a tick: 50 / 2 = 25 ticks until the change is sent.
    EXPECT_EQ(ticks, 25);
    EXPECT_EQ(out.changes, std::vector<exits::ChangeLevelTo>{exits::ChangeLevelTo::finishing_at("levelA1")});
    EXPECT_TRUE(l.li.exit_fired);
    // The pending exit is cleared when the change is sent, so the same change does not go out
    // again in the next tick.
    EXPECT_FALSE(l.li.pending_exit);
}

TEST(Exits, DeadHeroesSecretExitsAndGoOut) {
    // Only the living count: one hero dead, the other in an exit without
    // clips, which therefore never opens (m = 0, never negative).
    Level l;
    l.li.realm = 2;
    const std::vector<std::string> s_levels{"S1", "S2", "S3"};
    l.li.level_order.add(s_levels);
    l.join(0, {0, 0, 0});
    l.join(1, {50, 0, 0}).alive = false;
    add(l.li, 0, thing(ItemClass::Exit, 0), {0, 0, 0});
    // With the other hero dead, this one is the whole living party and stands in the exit, so the
    // missing clips are the only thing that keeps it shut.
    for (int i = 0; i < 5; ++i) l.step();
    EXPECT_FALSE(l.li.pending_exit);
    EXPECT_EQ(l.li.items[0].action, 0u);
    // A secret exit takes one hero at once, for the whole party.
    Item& secret = add(l.li, 1, thing(ItemClass::Exit, kSecretExit), {50, 0, 0});
    secret.params.value = formats::PlacementParams::Exit{"S3"};
    // Placed far from the hero. It is here only to be in a changed state when the secret exit is
    // taken.
    add(l.li, 2, thing(ItemClass::Powerup, kGold), {90, 0, 0}).leaving = true;
    l.at(0) = {50, 0, 0};
    l.bodies[0].mover.facing = 0.5f;
    TickOutput out = l.step();
    ASSERT_TRUE(l.li.pending_exit);
    // With a timer of 0 there is no wait: the change of level goes out in the very next step.
    EXPECT_EQ(*l.li.pending_exit, (PendingExit{"levelS3", 0, true}));
    ASSERT_EQ(out.secret_exits.size(), 1u);
    // Lists what differs from an untouched level: the secret exit, now used, and the gold that is
    // leaving. The ordinary exit, 0, was never opened and is not in the list.
    EXPECT_EQ(out.secret_exits[0].changed, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(out.secret_exits[0].position, (Vec3{50, 0, 0}));
    // The hero's facing is passed on together with the position.
    EXPECT_EQ(out.secret_exits[0].yaw, 0.5f);
    out = l.step();
    EXPECT_EQ(out.changes, std::vector<exits::ChangeLevelTo>{exits::ChangeLevelTo::finishing_at("levelS3")});

    // GoOut leads the party out on the next tick; one during a pending exit is dropped.
    Level g;
    g.join(0, {0, 0, 0});
    g.go_outs = {{"levelA1"}, {"levelB1"}};
    out = g.step();
    // Two requests arrived in the same tick and the later one stands.
    EXPECT_EQ(*g.li.pending_exit, (PendingExit{"levelB1", 0, true}));
    EXPECT_EQ(sound_names(out), std::vector<std::string>{"S_TUNNEL"});
    g.go_outs = {{"levelC1"}};
    out = g.step();
    EXPECT_EQ(out.changes, std::vector<exits::ChangeLevelTo>{exits::ChangeLevelTo::finishing_at("levelB1")});
    EXPECT_FALSE(g.li.pending_exit);
}

namespace {

// An exit placement of `subtype` at `x` whose destination text is `to`.
formats::Placement exit_to(std::uint16_t type, float x, const char* to) {
    formats::Placement p;
    // An index into the population's `item_types`, not a subtype. The test below has a single
    // type, so it passes 0.
    p.item_type = type;
    p.position = formats::Vec3(x, 0.0f, 0.0f);
    // The destination text begins four bytes into the parameters. It is copied without its
    // terminating zero and must fit in what is left after those four bytes.
    std::copy_n(to, std::strlen(to), p.param_bytes.begin() + 4);
    return p;
}

}  // namespace

// Goes through `build_items` instead of `add`, because it is the building of the items that
// decides which exits are shut.
TEST(Exits, ProgressShutsExitsOnlyInTheHub) {
    // Built by the items' system from the population, the party and the
    // level order; the one hero has finished nothing.
    struct Case {
        const char* level;
        std::int32_t subtype;
        const char* to;
        bool shut;
    };
    const Case cases[] = {
        {"levelb2", kSecretExit, "S2", false},                              // a secret exit in an ordinary level
        {"levelb2", 0, "C2", false},           {"levell1", 0, "C2", true},  // C1 not finished
        {"levell1", 0, "C1", false},           {"levell1", kSecretExit, "S2", true},
    };
    for (const Case& c : cases) {
        engine::World world;
        party::Party party;
        party.join(0, party::Member{});
        world.insert_resource(std::move(party));
        exits::LevelIds ids;
        const std::vector<std::string> names{"S1", "S2", "C1", "C2", "B1", "B2", "L1"};
        ids.order.add(names);
        world.insert_resource(std::move(ids));
        population::LevelPopulation level;
        level.name = c.level;
        level.population.item_types.push_back(type_of(thing(ItemClass::Exit, c.subtype)));
        level.population.placements.push_back(exit_to(0, 0.0f, c.to));
        world.insert_resource(std::move(level));
        // Reads the party, the level order and the population from the world and leaves the
        // LevelItems there, so all three have to be inserted first.
        build_items(world);
        const LevelItems& li = world.resource<LevelItems>();
        ASSERT_EQ(li.items.size(), 1u);
        EXPECT_EQ((li.items[0].flags & kShut) != 0, c.shut) << c.level << " " << c.to;
        // Only the secret exit that was left open goes on to be taken. The other cases end with
        // the check of the flag.
        if (c.shut || c.subtype != kSecretExit) continue;
        // The secret exit is taken by the one hero stepping into it.
        Level l;
        // The built items are copied into a Level so that the usual step can run them. The hero
        // already stands in the exit, so one step is enough.
        l.li = li;
        l.join(0, {0, 0, 0});
        const TickOutput out = l.step();
        ASSERT_TRUE(l.li.pending_exit) << c.level;
        EXPECT_EQ(*l.li.pending_exit, (PendingExit{"levelS2", 0, true}));
        EXPECT_EQ(out.secret_exits.size(), 1u);
    }
}

// Tries each way an exit's destination can be missing: by name, for a secret level, and by
// counting on within a realm.
TEST(Exits, ALevelTheOrderLacksStartsNothing) {
    // Each exit below leads to a level the level order does not hold: it
    // is marked used, and nothing else happens.
    struct Case {
        const char* what;
        std::uint64_t realm;
        std::uint64_t index;
        std::int32_t subtype;
        const char* to;
    };
    const Case cases[] = {
        {"past the end of the realm's list", 13, 0, 0, "A3"},
        {"a realm without a list", 13, 0, 0, "D1"},
        {"a secret level the secret realm lacks", 2, 0, kSecretExit, "S4"},
        {"past the secret realm's last level", 12, 1, 0, "A1"},
        {"the second level of realm 5 missing", 5, 0, 0, ""},
    };
    for (const Case& c : cases) {
        Level l;
        l.li.realm = c.realm;
        // Counts in the secret realm: from index 1 the next level would be the third, and the list
        // below holds only S1 and S2.
        l.li.level_index = c.index;
        const std::vector<std::string> names{"A1", "A2", "S1", "S2", "E1"};
        l.li.level_order.add(names);
        l.join(0, {0, 0, 0});
        Item& exit = add(l.li, 0, thing(ItemClass::Exit, c.subtype), {0, 0, 0});
        // With empty text the exit is left without any destination of its own.
        if (*c.to) exit.params.value = formats::PlacementParams::Exit{c.to};
        exit.anim = clips({{2, false}, {2, false}});  // one opening clip
        TickOutput out;
        // Steps until the exit is marked used, so `out` is the output of exactly the tick in which
        // a secret exit would have been reported.
        for (int i = 0; i < 10 && !(l.li.items[0].flags & kOpened); ++i) out = l.step();
        EXPECT_TRUE(l.li.items[0].flags & kOpened) << c.what;
        EXPECT_FALSE(l.li.pending_exit) << c.what;
        EXPECT_TRUE(out.secret_exits.empty()) << c.what;
        EXPECT_FALSE(l.bodies[0].going_out) << c.what;
        // A valid ordinary exit sends its change after 25 ticks, so 30 quiet ticks rule out one
        // that is merely late.
        for (int i = 0; i < 30; ++i) EXPECT_TRUE(l.step().changes.empty()) << c.what;
    }
}

TEST(Falling, RocksTumbleAndDropOutOfTheLevel) {
    Level l;
    // Placements 3 and 11 differ only above the low 3 bits.
    for (std::uint64_t p : {3, 11}) add(l.li, p, thing(ItemClass::Obstacle, kFallingRock), {0, 0, 0}).flags = kOpened;
    add(l.li, 5, thing(ItemClass::Obstacle, kFallingLog), {0, 0, 0}).flags = kOpened;
    l.step();
    const Item &a = l.li.items[0], &b = l.li.items[1], &log = l.li.items[2];
    // The tumbling is chosen from the low 3 bits of the placement number. 11 is 8 + 3, so it turns
    // exactly as 3 does, and the same rock tumbles alike in every run.
    EXPECT_EQ(a.rotation, b.rotation);
    // The first falling tick moves down by g x dt only.
    EXPECT_EQ(a.falling, (std::optional<Vec3>{{0.0f, -2.0f, 0.0f}}));
    EXPECT_FLOAT_EQ(a.position[1], -2.0f * kDt);
    // After one tick of a thirtieth of a second the log falls at 1 and the rock at 2, so they gain
    // 30 and 60 a second for each second of falling.
    EXPECT_EQ(log.falling, (std::optional<Vec3>{{0.0f, -1.0f, 0.0f}}));
    // Placement 3: factors -1 and +1 at 20 degrees a second; the log's
    // placement 5: +2 and -2 at 10 degrees a second.
    const float turn = 0.34906584f * kDt;
    EXPECT_NEAR(a.rotation[0], std::cos(turn), 1e-6f);
    EXPECT_NEAR(log.rotation[0], std::cos(2.0f * 0.17453292f * kDt), 1e-6f);
    // Off screen a rock without 0x0040 waits in mid-air.
    l.screen = [](const Vec3&) { return false; };
    // A copy is needed, since `a` refers to the live item and would change along with it.
    const Vec3 held = a.position;
    l.step();
    EXPECT_EQ(l.li.items[0].position, held);
    l.li.items[0].flags |= kOffScreen;
    l.step();
    // The speed is -4, two falling ticks' worth. The tick spent waiting off screen added nothing
    // to it.
    EXPECT_FLOAT_EQ(l.li.items[0].falling->at(1), -4.0f);
}

TEST(Falling, GoneBelowTheKillHeight) {
    const auto ground = course_ground(testkit::hero_course());
    ASSERT_TRUE(ground);
    Level l;
    l.ground = &*ground;
    // A falling item goes only when it is 200 below the height that kills, not at that height.
    const float limit = ground->kill_height() - 200.0f;
    // Starts 0.01 above the limit. The first tick falls 2 / 30, about 0.067, which takes the rock
    // past it at once.
    Item& rock = add(l.li, 0, thing(ItemClass::Obstacle, kFallingRock), {0, limit + 0.01f, 0});
    rock.flags = kOpened;
    rock.model = engine::Entity{7, 0};
    const TickOutput out = l.step();
    EXPECT_TRUE(l.li.items[0].gone);
    // The tick does not remove the model itself but lists it, so an item that goes has to hand
    // over its entity here.
    EXPECT_EQ(out.despawns, (std::vector<engine::Entity>{engine::Entity{7, 0}}));
}

TEST(Ambient, LevelsVolumesAndTheirLoops) {
    // The level is 1 within the radius and fades to 0 at 1.5 times the radius: for a radius of 10
    // it starts to drop at 10 and ends at 15.
    EXPECT_EQ(ambient_near(5.0f, 10.0f), 1.0f);
    EXPECT_EQ(ambient_near(500.0f, 2.0f), 1.0f);         // small sources play everywhere
    EXPECT_EQ(ambient_near(12.0f, 10.0f), 0.6f);         // 2 x (15 - 12) / 10
    EXPECT_EQ(ambient_volume(0.6f, false, false), 134);  // 0.6 x 224 = 134.4
    EXPECT_EQ(ambient_volume(0.6f, true, false), 16);
    EXPECT_EQ(ambient_volume(0.01f, false, true), 64);  // 2 x 4 = 8, raised to 64
    // 4 x 224 would be 896 and is held at 255.
    EXPECT_EQ(ambient_volume(1.0f, false, true), 255);

    Level l;
    l.li.ambient = {{"WIND", {0, 0, 0}, 800.0f, false}, {"DRIP", {0, 0, 0}, 10.0f, false}};
    // No hero alive: the distance counts as 1000, beyond 1.5 x 10 but not 1.5 x 800.
    TickOutput out = l.step();
    // DRIP is out of range, and a loop that is not heard sends no entry at all, so WIND is the
    // only one.
    ASSERT_EQ(out.loops.size(), 1u);
    // 2 x (1200 - 1000) / 800 = 0.5: volume 112.
    EXPECT_EQ(out.loops[0], (audio::LoopSoundAt{"WIND", Vec3{0, 0, 0}, "ambient", 0, true, 112}));
    // With a pending exit every loop that played stops once.
    l.li.pending_exit = PendingExit{"levelA1", 40, true};
    out = l.step();
    // A stop is an entry with no name and no place, sent on the loop's own channel and number.
    // DRIP had not been playing, so it gets none.
    EXPECT_EQ(out.loops, (std::vector<audio::LoopSoundAt>{{std::nullopt, std::nullopt, "ambient", 0, false, 0}}));
    out = l.step();
    // The level's items remember which loops are playing. After the stop nothing is left to end,
    // and the entry is not repeated.
    EXPECT_TRUE(out.loops.empty());
}

// Runs the tick as a system: heroes come from entities, the rest from resources, and the results
// go out as messages instead of a returned TickOutput.
TEST(ItemTickSystem, ReadsTheWorldAndWritesItsMessages) {
    engine::App app;
    app.add_plugin(ItemsPlugin{});
    wux::test::bare_world_messages(app.world());
    app.world().insert_resource(engine::FixedTime{});
    party::Party party;
    party.join(0, party::Member{});
    party.get(0)->record.keys = 0;
    app.world().insert_resource(std::move(party));
    app.world().insert_resource(hints::Hints{});
    LevelItems li;
    add(li, 0, thing(ItemClass::Powerup, kKey, 1), {0, 0, 0}).amount = 1;
    app.world().insert_resource(std::move(li));
    player::Player body;
    body.mover.position = {0, 0, -1};
    // Set so that the test can see the tick's change reach the entity in the world and not just a
    // copy of it.
    body.teleported = true;
    const engine::Entity hero = app.world().spawn(std::move(body));

    engine::World& world = app.world();
    ItemTick tick;
    // The system is called directly, which gives exactly one tick without running the app's
    // schedule.
    tick(world);
    EXPECT_FALSE(world.get<player::Player>(hero)->teleported);
    EXPECT_EQ(world.resource<party::Party>().get(0)->record.keys, 1u);
    engine::MessageReader<pickup_notices::PickupNotice> notices;
    std::vector<pickup_notices::PickupNotice> got;
    for (const auto& n : notices.read(world)) got.push_back(n);
    EXPECT_EQ(got, (std::vector<pickup_notices::PickupNotice>{{0, 2, 1}}));
    engine::MessageReader<hints::ShowHint> hints_read;
    std::vector<hints::ShowHint> hints;
    for (const auto& h : hints_read.read(world)) hints.push_back(h);
    // The same hint 1 that the pile of keys sent in a level without doors, now read back as a
    // message with slot 0 and parameter 0.
    EXPECT_EQ(hints, (std::vector<hints::ShowHint>{{0, 1, 0}}));
}
