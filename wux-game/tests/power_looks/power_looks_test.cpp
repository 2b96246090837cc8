/*
 * Checks what a hero's active powers put on show: models on its hands and head, a creature or
 * wings on its body, and the contents of nearby chests. The Wearing tests load a sample character,
 * hand power bits to wear() tick by tick and read the result back from Worn, the Animator and the
 * entities' Visibility. The last two of them run WearLooks instead, which finds the bits through
 * the party member in the hero's slot. The Xray tests do the same for xray() with a small level of
 * their own. Spawns and removals are queued, so they show only after apply_commands, and Worn and
 * Xray carry state from tick to tick, so the order of ticks within a test matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.hpp"
#include "engine/render/material.hpp"
#include "game/billboard/billboard.hpp"
#include "game/fade/fade.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/power_looks/power_looks.hpp"
#include "game/world/world.hpp"
#include "testkit/log_capture.hpp"
#include "../bare_world.hpp"
#include "../items/fixtures.hpp"
#include "../character/sample_characters.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::power_looks;
using player_state::Power;
using player_state::PowerBits;
using player_state::SlotState;

namespace {

// The three masks are separate, so the same number means different powers depending on its
// position: 0x400000 as armour is a hand shield, while 0x400 as special is the Vimo creature.
PowerBits bits(std::uint32_t weapon, std::uint32_t armour, std::uint32_t special) {
    PowerBits b;
    b.weapon = weapon;
    b.armour = armour;
    b.special = special;
    return b;
}

// The asset stores are created in the constructor because spawn() and wear() need them in the
// world. A test calls spawn() once, then tick() as often as it needs, and reads worn() afresh
// after each tick.
class Wearing : public ::testing::Test {
protected:
    Wearing() {
        world.init_resource<Assets<Mesh>>();
        world.init_resource<Assets<Image>>();
        world.init_resource<Assets<level_material::LevelMaterial>>();
    }
    void spawn(std::string_view code) {
        auto data = character::load_player(character_testing::sample_characters(), code, "BLU");
        ASSERT_TRUE(data.ok());
        class_code = code;
        const auto s = character::spawn_character(
            *data, Transform{}, world.commands(), world.resource_mut<Assets<Mesh>>(),
            world.resource_mut<Assets<level_material::LevelMaterial>>(), world.resource_mut<Assets<Image>>());
        hero = s.root;
        // The hero's components are queued by spawn_character, so they have to be applied before
        // the tick below can find them.
        world.apply_commands();
        tick({});  // the first tick only gives the hero its Worn
    }
    // One step of 1/30 second. The defaults stand for a hero at action 0 that strikes nothing, and
    // with no power slots given there is no time left to fade by. The commands are applied at once
    // so that the caller sees the finished state.
    void tick(PowerBits b, std::uint8_t action = 0, bool struck = false, std::span<const Power> powers = {}) {
        wear(world, hero, {class_code, b, powers, action, struck, false, 1.0f / 30.0f},
             character_testing::sample_characters());
        world.apply_commands();
    }
    const Worn& worn() { return *world.get<Worn>(hero); }
    const character::Animator& animator() { return *world.get<character::Animator>(hero); }
    // The name must exist on the skeleton, because the result of the lookup is used without a
    // check.
    Entity node(std::string_view name) { return animator().nodes[*animator().node(name)]; }
    // Counts the models kept so far, which shows whether putting a look on again loaded anything.
    std::size_t loaded() { return world.resource<LookModels>().models.size(); }

    World world;
    Entity hero;
    // A view and not a copy: the text passed to spawn() has to outlive the test's ticks, as the
    // string literals here do.
    std::string_view class_code;
};

}  // namespace

TEST(PowerLookTables, PriorityFadeAndPlayTime) {
    // When several powers want the same place, the order of the table decides and not the order of
    // the masks. Here an armour bit and a special bit are both on, and a single look comes back.
    EXPECT_EQ(first_on(LEFT_HAND, bits(0, 0x20000, 0x8000))->name, "BOSSQUILLL");
    // 0x600000 is 0x400000 and 0x200000 together. Alone they give L_SHLD and FW_SHLD, as the tests
    // below show; together FW_SHLD wins.
    EXPECT_EQ(first_on(LEFT_HAND, bits(0, 0x600000, 0))->name, "FW_SHLD");
    EXPECT_EQ(first_on(HEAD, bits(0, 0x2000, 0x2))->name, "HEAD_GAS");
    EXPECT_FALSE(first_on(RIGHT_HAND, bits(0x1, 0, 0)));

    const auto on = [](std::int32_t subtype, std::uint32_t value, float time) {
        return Power{subtype, value, 0.0f, time, SlotState::On};
    };
    struct Case {
        std::vector<Power> powers;
        float want;
    };
    // The second argument of body_fade, -1 here, comes back when no power counts. A power with
    // time -1 gives 99999, so it never comes near its fade. Of several that count, the longest
    // time wins, 5 over 0.25. The last row shows that a slot that is Held and not On is passed
    // over even with 2 seconds left, and that a time that is not a number is passed over too.
    const Case cases[] = {
        {{}, -1.0f},
        {{on(9, 0x1, -1.0f)}, 99999.0f},
        {{on(9, 0x400, 0.25f), on(6, 0x200000, 5.0f)}, 5.0f},
        {{on(6, 0x400, 3.0f), on(9, 0x2, 3.0f), on(9, 0x10, 0.0f)}, -1.0f},  // wrong bits, or no time
        {{Power{9, 0x1, 0, 2.0f, SlotState::Held}, on(9, 0x80, std::nanf(""))}, -1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(body_fade(c.powers, -1.0f), c.want);

    formats::Atree clips;
    clips.actions.resize(2);
    clips.actions[0].frames = 10;  // 9.5 frames at 30 a second
    clips.actions[1].frames = 10;
    clips.actions[1].rate = 60;  // a loop of 9.5 frames at 15 a second
    clips.actions[1].flags = 1;
    // Ten frames are played as 9.5, so the first clip lasts about 0.317 seconds and the second, at
    // half the speed, about 0.633.
    EXPECT_FLOAT_EQ(play_time(clips, 0), 9.5f / 30.0f);
    EXPECT_FLOAT_EQ(play_time(clips, 1), 9.5f / 15.0f);
    // Index 2 is one past the two actions. It gives no time at all, so a missing clip cannot hold
    // a body model in place.
    EXPECT_EQ(play_time(clips, 2), 0.0f);
}

TEST_F(Wearing, HandLooksOnTheClassBones) {
    spawn("DWF");
    tick(bits(0, 0x400000, 0));
    ASSERT_EQ(worn().slots[0].look, (Look{"L_SHLD", "WEAPONS"}));
    // Copied out because the next tick changes Worn, and the old entity is needed afterwards to
    // see that it has gone.
    const Entity holder = worn().slots[0].holder;
    EXPECT_EQ(world.parent_of(holder), node("LEFTHAND"));
    // An empty holder would still have the right parent, so this checks that the model itself was
    // hung under it.
    EXPECT_FALSE(world.get<Children>(holder)->list.empty());

    // Off for one tick: the holder goes; back on: a new holder, the model not loaded again.
    const std::size_t models = loaded();
    tick({});
    EXPECT_FALSE(world.is_alive(holder));
    EXPECT_FALSE(worn().slots[0].look);
    tick(bits(0, 0x400000, 0));
    EXPECT_TRUE(worn().slots[0].look);
    EXPECT_NE(worn().slots[0].holder, holder);
    // The holder is rebuilt each time the look is put on, but its model comes from those already
    // loaded.
    EXPECT_EQ(loaded(), models);

    // A crossbow in the right hand hides the hero's own weapon while it is worn.
    tick(bits(0x100000, 0, 0));
    // Slot 1 is the right hand, as slot 0 is the left. The armour bit is off in this tick, so the
    // shield makes no claim here.
    EXPECT_EQ(world.parent_of(worn().slots[1].holder), node("RIGHTHAN"));
    for (Entity e : animator().hand_meshes) EXPECT_EQ(*world.get<Visibility>(e), Visibility::Hidden);
    tick({});
    for (Entity e : animator().hand_meshes) EXPECT_EQ(*world.get<Visibility>(e), Visibility::Inherited);
}

TEST_F(Wearing, CreatureTakesTheBodysPlace) {
    spawn("WAR");
    tick(bits(0, 0, 0x400));
    ASSERT_TRUE(worn().body_model("VIMO"));
    const Entity creature = *worn().body_model("VIMO");
    // The creature hangs on the hero's root entity and not on a bone. Hiding the hero's own nodes
    // would otherwise hide the creature with them.
    EXPECT_EQ(world.parent_of(creature), hero);
    EXPECT_TRUE(world.has<fade::Fade>(creature));
    // The hero's root nodes are hidden.
    EXPECT_EQ(*world.get<Visibility>(node("PELVIS")), Visibility::Hidden);

    // A blow plays the creature's action 2 and holds it for its play time.
    tick(bits(0, 0, 0x400), 0, true);
    const auto& a = *world.get<character::Animator>(creature);
    EXPECT_EQ(a.clip, 2u);
    // The hold starts at the full length of the clip in the same tick as the blow.
    EXPECT_FLOAT_EQ(worn().hold, play_time(*a.clips, 2));
    tick(bits(0, 0, 0x400), 17);  // walking: action 1, but the strike holds
    // One tick of 1/30 second has passed, less than the clip lasts, so action 17 must wait for its
    // turn.
    EXPECT_EQ(world.get<character::Animator>(creature)->clip, 2u);

    // The powers holding the look have 0.25 seconds left: three quarters faded.
    const Power slots[] = {{9, 0x400, 0, 0.25f, SlotState::On}};
    // The fade is taken from the power slots and not from the bits. The ticks above passed no
    // slots, so this is the first one with a remaining time: 1 - 0.25 = 0.75.
    tick(bits(0, 0, 0x400), 0, false, slots);
    EXPECT_FLOAT_EQ(world.get<fade::Fade>(creature)->amount, 0.75f);

    tick({});
    EXPECT_FALSE(world.is_alive(creature));
    // The body goes back to Inherited in the same tick as the creature goes, so the hero is never
    // left without either.
    EXPECT_EQ(*world.get<Visibility>(node("PELVIS")), Visibility::Inherited);
}

TEST_F(Wearing, ForceShieldOnlyWhileShielding) {
    spawn("KNI");
    // One armour bit drives two looks. The shield on the hand is there whatever the action, while
    // the model around the body also needs action 22.
    tick(bits(0, 0x200000, 0), 0);
    EXPECT_FALSE(worn().body);
    EXPECT_EQ(worn().slots[0].look, (Look{"FW_SHLD", "WEAPONS"}));
    tick(bits(0, 0x200000, 0), 22);
    EXPECT_TRUE(worn().body_model("FW_SHLD_ACTIVE"));
    tick(bits(0, 0x200000, 0), 21);
    // The bit is still on and the action alone has changed, which is enough to take the body model
    // away on that very tick.
    EXPECT_FALSE(worn().body);
}

TEST_F(Wearing, WingsLiftAndHangOnTheChest) {
    spawn("VAL");
    tick(bits(0, 0, 0x1));
    // The lift sits on the hero's own Animator, so it has to be set back when the wings go, as the
    // last line of this test checks; removing the wings' model would not undo it.
    EXPECT_EQ(animator().lift, 1.5f);
    ASSERT_TRUE(worn().body_model("WINGS"));
    EXPECT_EQ(world.parent_of(*worn().body_model("WINGS")), node("CHEST"));  // the first child of PELVIS
    tick({});
    EXPECT_EQ(animator().lift, 0.0f);
}

TEST_F(Wearing, SecondHeadIsPutOnOncePerPower) {
    spawn("JES");
    tick(bits(0, 0, 0x200000));
    ASSERT_EQ(worn().slots[3].look, (Look{"HEAD_HANDOFDEATH", "POWERUPS"}));
    EXPECT_EQ(world.parent_of(worn().slots[3].holder), node("HEAD"));
    // Taken off by hand (as a sync point may), it is not asked for again while the power stays on.
    Worn w = worn();
    // Edits a copy of Worn and writes it back, with the holder despawned and the slot emptied
    // together. An empty slot that still had a living holder would leave a head on the hero that
    // nothing owns.
    world.despawn(w.slots[3].holder);
    w.slots[3] = {};
    *world.get_mut<Worn>(hero) = w;
    tick(bits(0, 0, 0x200000));
    // The slot is empty and the power is on, yet nothing is put on: what counts is the power
    // switching on, not the slot being free. The tick without bits below is what makes the next
    // one count as switching on again.
    EXPECT_FALSE(worn().slots[3].look);
    // Off and on again: worn again.
    tick({});
    tick(bits(0, 0, 0x200000));
    EXPECT_TRUE(worn().slots[3].look);
}

TEST_F(Wearing, EveryHeroOfTheParty) {
    spawn("DWF");
    party::Party party;
    party::Member member;
    member.class_ = "dwf";  // any case
    member.record.bits = bits(0, 0x400000, 0);
    party.join(1, member);
    // WearLooks gets nothing but the world, so the party, the opened character files and the clock
    // all have to be there as resources before it runs.
    world.insert_resource(std::move(party));
    level::LoadedGame game;
    game.install = character_testing::open_sample_characters();
    world.insert_resource(std::move(game));
    world.init_resource<FixedTime>();
    player::Player hero_of_slot;
    // Matches the slot the member joined, which is the one link between this hero and its bits.
    // The second player entity below keeps the default slot 0, where nobody has joined.
    hero_of_slot.slot = 1;
    world.insert(hero, hero_of_slot);
    // A hero without a member in its slot is left alone.
    const Entity stranger = world.spawn(player::Player{}, character::Animator{});

    WearLooks{}(world);
    world.apply_commands();
    EXPECT_EQ(worn().slots[0].look, (Look{"L_SHLD", "WEAPONS"}));
    EXPECT_EQ(world.parent_of(worn().slots[0].holder), node("LEFTHAND"));
    // The hero already had a Worn from spawn(), so the stranger is the one that shows that
    // WearLooks adds none without a member.
    EXPECT_FALSE(world.has<Worn>(stranger));
}

TEST_F(Wearing, BlowsAndShotsOfTheTickMoveTheBodyModel) {
    spawn("WAR");
    wux::test::bare_world_messages(world);
    party::Party party;
    party::Member member;
    member.class_ = "WAR";
    member.record.bits = bits(0, 0, 0x400);
    party.join(0, member);
    world.insert_resource(std::move(party));
    level::LoadedGame game;
    game.install = character_testing::open_sample_characters();
    world.insert_resource(std::move(game));
    world.init_resource<FixedTime>();
    world.insert(hero, player::Player{});
    const Entity monster = world.spawn(Transform{});
    // One object serves all the runs below, so whatever it keeps between ticks carries over, as it
    // would in play.
    WearLooks looks;
    const auto run = [&] {
        looks(world);
        world.apply_commands();
    };
    run();
    ASSERT_TRUE(worn().body_model("VIMO"));
    const Entity creature = *worn().body_model("VIMO");
    // The first run puts the creature on. This second one, with no messages sent, shows that it
    // rests at clip 0, so a later change of clip comes from the message alone.
    run();
    EXPECT_EQ(world.get<character::Animator>(creature)->clip, 0u);

    // A blow that lands on the hero is not one it strikes.
    MessageWriter<combat::Hit> hits(world);
    // The entity that is hit comes first and the one that strikes second. This blow and the next
    // differ only in that order.
    hits.write({hero, monster, 5.0f});
    run();
    EXPECT_EQ(world.get<character::Animator>(creature)->clip, 0u);
    // The hero's own blow: the creature strikes with it.
    hits.write({monster, hero, 5.0f});
    run();
    EXPECT_EQ(world.get<character::Animator>(creature)->clip, 2u);

    // A phoenix plays its second action while the hero shoots.
    world.resource_mut<party::Party>().get(0)->record.bits = bits(0, 0, 0x80);
    run();
    ASSERT_TRUE(worn().body_model("PHOENIX"));
    const Entity phoenix = *worn().body_model("PHOENIX");
    run();
    // The phoenix must be at rest before the shot, and clip 1 afterwards is then the shot's doing.
    // Its shooting clip is 1, where the other creature strikes with clip 2.
    EXPECT_EQ(world.get<character::Animator>(phoenix)->clip, 0u);
    MessageWriter<projectiles::HeroShot>(world).write({hero});
    run();
    EXPECT_EQ(world.get<character::Animator>(phoenix)->clip, 1u);
    EXPECT_FLOAT_EQ(worn().hold, play_time(*world.get<character::Animator>(phoenix)->clips, 1));
}

namespace {

// A level with two closed chests ahead of a hero at the origin: one holding
// three keys at 5 units, one holding a ham at 8; the camera looks at both.
struct XrayLevel {
    World world;
    Entity hero;
    Entity near_chest, far_chest;
    // Kept for the whole test, so heard() returns just the sounds sent since it was last called.
    MessageReader<audio::PlaySoundAt> sounds;

    XrayLevel() {
        wux::test::bare_world_messages(world);
        auto& meshes = world.init_resource<Assets<Mesh>>();
        population::ContentModels models;
        for (const char* name : {"KEYRING", "SEETHRU", "DEATH_ICON"}) {
            population::BuiltModel m;
            m.source = 0;
            m.parts.push_back({0, {{meshes.add(Mesh{}), {}}}, std::nullopt});
            models.models.emplace(name, std::move(m));
        }
        world.insert_resource(std::move(models));
        items::LevelItems li;
        near_chest =
            chest(li, 1, {0, 0, 5}, {.kind = formats::ItemClass::Powerup, .subtype = items::kKey, .name = "KEY"}, 3);
        far_chest = chest(li, 2, {0, 0, 8}, {.kind = formats::ItemClass::Powerup, .subtype = 3, .name = "HAM"}, 1);
        world.insert_resource(std::move(li));
        party::Party party;
        party::Member member;
        // Special bit 0x2 is what turns the x-ray on; the first test ends by clearing it.
        member.record.bits = bits(0, 0, 0x2);
        party.join(0, member);
        world.insert_resource(std::move(party));
        hero = world.spawn(player::Player{});
        // The target lies between the chests at 5 and 8, which puts both of them on screen and
        // leaves the choice to distance.
        look_at({0, 0, 6});
    }
    Entity chest(items::LevelItems& li, std::uint64_t placement, items::Vec3 at, items::test::TypeSpec holds,
                 std::int16_t count) {
        // A reference to the entry held in li, so the contents, count and model set below belong
        // to the stored item.
        items::Item& c = items::test::add(
            li, placement, {.kind = formats::ItemClass::Container, .subtype = 45, .radius = 1.0f, .name = "CHEST"}, at);
        c.contents = items::test::type_of(holds);
        c.params.value = formats::PlacementParams::Container{0, count};
        // The chest needs no more than a place, since the fade is put on this entity.
        c.model = world.spawn(Transform::from_translation({at[0], at[1], at[2]}));
        return *c.model;
    }
    void look_at(glm::vec3 target) {
        play_camera::PlayCamera camera;
        camera.rig.target = target;
        camera.rig.distance = 20.0f;
        // The previous view is set equal to the current one, so the camera stands still whichever
        // of the two is read or blended.
        camera.previous = {camera.rig.eye(), camera.rig.target};
        world.insert_resource(camera);
    }
    void tick() {
        xray(world);
        world.apply_commands();
    }
    const Xray& state() { return world.resource<Xray>(); }
    // A missing Fade counts as 0, so the tests do not tell a removed fade from one set back to
    // nothing.
    float fade(Entity e) {
        const auto* f = world.get<fade::Fade>(e);
        return f ? f->amount : 0.0f;
    }
    // Call it only while something is showing: both the holder and its child list are used without
    // a check.
    std::vector<Entity> shown() { return world.get<Children>(*state().shown)->list; }
    std::vector<audio::PlaySoundAt> heard() {
        std::vector<audio::PlaySoundAt> out;
        for (const auto& m : sounds.read(world)) out.push_back(m);
        return out;
    }
};

}  // namespace

TEST(Xray, TheNearestClosedChestShowsWhatItHolds) {
    XrayLevel x;
    x.tick();
    ASSERT_TRUE(x.state().showing);
    EXPECT_EQ(x.state().item, 1u);
    EXPECT_EQ(x.state().model, std::optional<std::string>("KEYRING"));  // three keys
    EXPECT_EQ(x.fade(x.near_chest), 0.7529412f);
    ASSERT_TRUE(x.state().shown);
    const Entity holder = *x.state().shown;
    EXPECT_TRUE(x.world.has<world::LevelEntity>(holder));
    // The holder stands on the chest itself, at z = 5, while the sound checked below is placed 4.4
    // above the hero at the origin.
    EXPECT_EQ(x.world.get<Transform>(holder)->translation, glm::vec3(0, 0, 5));
    // The key ring at 0.65, then the see-through pane turned to the screen.
    const auto parts = x.shown();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(x.world.get<Transform>(parts[0])->scale, glm::vec3(0.65f));
    EXPECT_EQ(x.world.get<billboard::Billboard>(parts[1])->kind, billboard::Billboard::Kind::Screen);
    const auto heard = x.heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, "S_XRAY");
    EXPECT_EQ(heard[0].at, (std::optional<std::array<float, 3>>{{0.0f, 4.4f, 0.0f}}));

    // The same container and model: nothing new.
    x.tick();
    // The same entity and no second sound show that nothing is rebuilt while the choice stays the
    // same.
    EXPECT_EQ(x.state().shown, holder);
    EXPECT_TRUE(x.heard().empty());

    // Opened, it shows nothing more: the other chest (no ham model: the pane alone).
    testkit::LogCapture log("%v", spdlog::level::debug);
    // Adds the flag to those already set. The nearest chest then no longer qualifies, and the one
    // at 8 units takes over.
    x.world.resource_mut<items::LevelItems>().find(1)->flags |= items::kOpened;
    x.tick();
    EXPECT_EQ(x.state().item, 2u);
    // The wanted name is kept even though no such model exists. The single child below is the
    // pane, which does not depend on the model.
    EXPECT_EQ(x.state().model, std::optional<std::string>("HAM"));
    EXPECT_EQ(x.fade(x.near_chest), 0.0f);
    EXPECT_EQ(x.fade(x.far_chest), 0.7529412f);
    EXPECT_FALSE(x.world.is_alive(holder));
    EXPECT_EQ(x.shown().size(), 1u);
    EXPECT_NE(log.text().find("x-ray: no model HAM to show in container 2"), std::string::npos) << log.text();

    // Without the power: the fade is undone and the holder goes.
    const Entity second = *x.state().shown;
    x.world.resource_mut<party::Party>().get(0)->record.bits = {};
    x.tick();
    EXPECT_FALSE(x.state().showing);
    EXPECT_FALSE(x.state().model);
    EXPECT_FALSE(x.world.is_alive(second));
    EXPECT_EQ(x.fade(x.far_chest), 0.0f);
}

TEST(Xray, OnlyNearerThanTenUnitsAndOnScreen) {
    struct Row {
        const char* what;
        items::Vec3 hero;
        glm::vec3 camera;
        bool shows;
    };
    // The chest is at z = 5, so a hero at -4.9 is 9.9 away and one at -5 exactly 10: the limit
    // itself is already too far. The last row moves the camera 400 units aside and leaves the hero
    // well within reach.
    const Row rows[] = {
        {"at 9.9 units", {0, 0, -4.9f}, {0, 0, 6}, true},
        {"at 10 units", {0, 0, -5.0f}, {0, 0, 6}, false},
        {"a monster inside shows its icon", {0, 0, 0}, {0, 0, 6}, true},
        {"off screen", {0, 0, 0}, {400, 0, 6}, false},
    };
    for (const Row& r : rows) {
        XrayLevel x;
        // With the far chest gone, chest 1 alone decides the row, and nothing else can show in its
        // place.
        x.world.resource_mut<items::LevelItems>().find(2)->gone = true;
        // The row's text selects this setup, so rewording it would silently drop the monster from
        // the test.
        if (std::string_view(r.what).starts_with("a monster"))
            x.world.resource_mut<items::LevelItems>().find(1)->contents =
                items::test::type_of({.kind = formats::ItemClass::EnemyInfo, .name = "DEATH"});
        x.world.get_mut<player::Player>(x.hero)->mover.position = r.hero;
        x.look_at(r.camera);
        x.tick();
        EXPECT_EQ(x.state().showing, r.shows) << r.what;
        if (std::string_view(r.what).starts_with("a monster")) {
            EXPECT_EQ(x.state().model, std::optional<std::string>("DEATH_ICON")) << r.what;
        }
    }
    // A new level forgets what was shown without despawning it.
    XrayLevel x;
    x.tick();
    const Entity holder = *x.state().shown;
    // Clears the state without touching the entity, so whoever calls it must get rid of the holder
    // in some other way.
    forget_xray(x.world);
    EXPECT_FALSE(x.state().showing);
    EXPECT_FALSE(x.state().shown);
    EXPECT_TRUE(x.world.is_alive(holder));
}
