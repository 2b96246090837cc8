// The online screens: Join Game from the title, Connecting, the lobby where
// each machine drives its own column and sees the others', the host's start,
// and during play the players who join at the tower and the host's restarts.
// The sessions here have no network: what the machines would send each other
// is put into the lobby queue by hand.
#include <gtest/gtest.h>

#include <SDL_keycode.h>
#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "game/exits/exits.hpp"
#include "game/files/files.hpp"
#include "game/frontend/screens.hpp"
#include "game/frontend/online_start.hpp"
#include "front_end_game.hpp"
#include "game/level/level.hpp"
#include "game/online/session.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player_state/player_state.hpp"
#include "net/invite.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::frontend;
using engine::KeyCode;

namespace {

// The front end with the lockstep's resources, on no level yet.
struct Game : test::FrontEndGame {
    Game()
        : FrontEndGame({"levelL1", "levelA1"}, party::Party{}, false, [](engine::App& a) {
              a.init_resource<online::Lockstep>();
              a.init_resource<online::LockstepRun>();
              a.add_message<online::NewGame>();
          }) {
        frame();
    }
    online::Online& online() { return world().resource_mut<online::Online>(); }
    // A key pressed for a frame and released for the next.
    void key(SDL_Keycode k) {
        FrontEndGame::key(k);
        frame();
    }
    // A session of this machine in its lobby, without a network.
    void session(bool host, std::uint8_t slot) {
        online::Online o = online::Online::make(nullptr, std::string("WUX2-ABCDEFGH"), host);
        o.phase = {online::Phase::Kind::Lobby, {}};
        o.my_slot = slot;
        o.machines = {{0, {0}}, {1, {1}}};
        world().insert_resource(std::move(o));
    }
    void put(online::Lobby event) { online().lobby.push_back(std::move(event)); }
};

online::Hero hero(std::string cls, std::string name) { return {std::move(cls), "BLU", std::move(name), std::nullopt}; }

}  // namespace

TEST(OnlineScreens, JoinGameNeedsAnInviteThatJoins) {
    testkit::TempDir dir;
    const auto invite = dir.path() / "invite.txt";
    testkit::ScopedEnv file("WUX_INVITE_FILE", invite.string().c_str());
    Game g;
    g.key(SDLK_RETURN);  // the title menu
    g.key(SDLK_RETURN);  // Start
    g.key(SDLK_DOWN);
    g.key(SDLK_RETURN);  // Online Game
    g.key(SDLK_DOWN);
    g.key(SDLK_RETURN);  // Join Game, nothing to paste
    ASSERT_TRUE(g.fe().notice);
    EXPECT_EQ(g.fe().notice->first, "Copy your friend's invite code first");
    ASSERT_FALSE(files::write_whole(invite, "WUX2-AAAA"));
    g.key(SDLK_RETURN);
    ASSERT_TRUE(g.fe().notice);
    EXPECT_TRUE(g.fe().notice->first.starts_with("Can't join, ")) << g.fe().notice->first;
    EXPECT_EQ(g.fe().screen, Screen::Title);
    EXPECT_FALSE(g.world().has_resource<online::Online>());
}

TEST(OnlineScreens, ConnectingShowsAFailureUntilItIsAcknowledgedAndBackCancels) {
    Game g;
    g.world().insert_resource(online::OnlineFailed{"no route"});
    g.fe().go(Screen::Connecting);
    g.frame();
    EXPECT_EQ(g.fe().screen, Screen::Connecting);
    g.key(SDLK_RETURN);
    EXPECT_EQ(g.fe().screen, Screen::Title);
    EXPECT_FALSE(g.world().has_resource<online::OnlineFailed>());
    ASSERT_EQ(g.fe().menus.size(), 3u);  // back at Host Game / Join Game
    EXPECT_EQ(g.fe().menus.back().def, &ONLINE_MENU);

    // A session that fails while connecting: its text is kept for the screen.
    g.session(false, 1);
    g.online().phase = {online::Phase::Kind::Ended, "the host went away"};
    g.fe().go(Screen::Connecting);
    g.frame();
    ASSERT_TRUE(g.world().has_resource<online::OnlineFailed>());
    EXPECT_EQ(g.world().resource<online::OnlineFailed>().text, "the host went away");
    EXPECT_FALSE(g.world().has_resource<online::Online>());
    g.key(SDLK_ESCAPE);
    EXPECT_EQ(g.fe().screen, Screen::Title);
}

TEST(OnlineScreens, AFailureTextLongerThanANameReachesTheScreenWhole) {
    testkit::LogCapture log("%v");
    const std::string why = "couldn't reach the host: timed out\x1b (the relay at 127.0.0.1:3478 did not answer)";
    const std::string shown = "couldn't reach the host: timed out (the relay at 127.0.0.1:3478 did not answer)";
    ASSERT_GT(shown.size(), online::kNameCap);
    Game g;
    g.session(false, 1);
    g.online().phase = {online::Phase::Kind::Ended, why};
    g.fe().go(Screen::Connecting);
    g.frame();
    ASSERT_TRUE(g.world().has_resource<online::OnlineFailed>());
    EXPECT_EQ(online::clean_text(g.world().resource<online::OnlineFailed>().text), shown);

    // Ended in play: the notice holds it whole, without its control character.
    g.world().remove_resource<online::OnlineFailed>();
    g.session(false, 1);
    begin_online(g.world(), {{0, hero("KNI", "ANN")}, {1, hero("WIZ", "BO")}}, std::string("levelA1"));
    g.frames(3);
    g.online().phase = {online::Phase::Kind::Ended, why};
    g.frame();
    ASSERT_TRUE(g.fe().notice);
    EXPECT_EQ(g.fe().notice->first, "Online game ended, " + shown);
    EXPECT_NE(log.text().find("online: online game over: " + shown), std::string::npos) << log.text();
}

TEST(OnlineLobby, EachMachineDrivesItsColumnSeesTheOthersAndTheHostStarts) {
    testkit::ScopedEnv pick("WUX_ONLINE_HERO", "kni:ANN");
    testkit::ScopedEnv players("WUX_ONLINE_PLAYERS", "2");
    testkit::LogCapture log("%v");
    Game g;
    g.session(true, 0);
    g.fe().go(Screen::Connecting);
    g.frames(3);
    ASSERT_EQ(g.fe().screen, Screen::Select);
    ASSERT_TRUE(g.fe().columns[0]);
    EXPECT_TRUE(g.fe().columns[0]->input.keyboard);
    EXPECT_FALSE(g.fe().columns[1]);

    // Events about this machine's own slot are ignored; a peer's show makes its column.
    online::ColumnShow show;
    show.step = std::uint8_t(Step::Class);
    show.class_ = 40;  // limited to the guide
    show.colour = 6;   // two bits
    show.name = "B\x01O";
    g.put(online::lobby::Arrived{0});
    g.put(online::msg::Column{0, show});
    g.put(online::msg::Column{1, show});
    g.frame();
    ASSERT_TRUE(g.fe().columns[1]);
    EXPECT_EQ(g.fe().columns[1]->class_, kGuideClass);
    EXPECT_EQ(g.fe().columns[1]->colour, 2u);
    EXPECT_EQ(g.fe().columns[1]->name, "BO");
    EXPECT_FALSE(g.fe().columns[1]->ready);
    EXPECT_FALSE(g.fe().columns[0]->ready);  // the script waits half a second
    EXPECT_FALSE(g.fe().columns[1]->input.keyboard);

    // The scripted pick readies this column; the peer's pick readies its own; then the host starts.
    g.frames(30);
    ASSERT_TRUE(g.fe().columns[0]->ready);
    EXPECT_EQ(hero_of(*g.fe().columns[0]), (online::Hero{"KNI", "YEL", "ANN", std::nullopt}));
    EXPECT_EQ(g.fe().screen, Screen::Select);
    g.put(online::msg::Hero{1, hero("WIZ", "BO")});
    g.frame();
    EXPECT_NE(log.text().find("online: the host starts with 2 players"), std::string::npos) << log.text();
    EXPECT_EQ(g.fe().screen, Screen::LoadingGame);
    EXPECT_TRUE(g.world().resource<online::Lockstep>().running);
    EXPECT_EQ(g.online().phase.kind, online::Phase::Kind::Playing);
    const party::Party& party = g.world().resource<party::Party>();
    ASSERT_TRUE(party.get(0) && party.get(1));
    EXPECT_EQ(party.get(0)->name, "ANN");
    EXPECT_TRUE(party.get(0)->controls.keyboard);
    EXPECT_EQ(party.get(1)->class_, "WIZ");
    EXPECT_TRUE(party.get(1)->controls.skip_input);
    g.requested();
    g.frames(3);
    EXPECT_EQ(g.requested(), std::vector<std::string>{"levelL1"});  // no WUX_ONLINE_LEVEL: the tower
    EXPECT_EQ(g.fe().screen, Screen::Playing);
}

TEST(OnlinePlay, PlayersJoinAtTheTowerAndTheHostStartsAgainForEverybody) {
    testkit::LogCapture log("%v");
    Game g;
    g.session(true, 0);
    begin_online(g.world(), {{0, hero("KNI", "ANN")}, {1, hero("WIZ", "BO")}}, std::string("levelL1"));
    g.frames(3);
    ASSERT_EQ(g.fe().screen, Screen::Playing);

    // Level A1: the newcomer waits; a pick like the member's changes nothing.
    g.world().resource_mut<level::LoadedGame>().current = 1;
    g.put(online::lobby::Arrived{2});
    g.put(online::msg::Hero{2, hero("ARC", "CY_D")});
    g.put(online::msg::Hero{1, hero("WIZ", "BO")});
    g.frame();
    EXPECT_EQ(g.fe().screen, Screen::Playing);
    ASSERT_EQ(g.online().newcomers.size(), 1u);
    ASSERT_EQ(g.online().notices.size(), 2u);
    EXPECT_EQ(g.online().notices[0].first, "Player 3 is joining");
    EXPECT_EQ(g.online().notices[1].first, "CY D joins at the tower");

    // A second pick for that slot replaces the first; at the tower the host starts again with it.
    g.put(online::msg::Hero{2, hero("VAL", "CY")});
    g.world().resource_mut<level::LoadedGame>().current = 0;
    g.frame();
    EXPECT_NE(log.text().find("online: the host starts again on levelL1 with 3 players"), std::string::npos)
        << log.text();
    EXPECT_TRUE(g.online().newcomers.empty());
    EXPECT_TRUE(g.online().resyncing);
    EXPECT_EQ(g.fe().screen, Screen::LoadingGame);
    g.frames(3);
    const party::Party& party = g.world().resource<party::Party>();
    ASSERT_TRUE(party.get(2));
    EXPECT_EQ(party.get(2)->class_, "VAL");
    ASSERT_TRUE(party.get(0));
    EXPECT_EQ(party.get(0)->name, "ANN");

    // Out of sync on a level named in another case: the same level starts again.
    g.online().resyncing = false;
    g.online().resync_level = "LEVELL1";
    g.frame();
    EXPECT_FALSE(g.online().resync_level);
    EXPECT_EQ(g.online().notices.back().first, "Out of sync, the level starts again");
    EXPECT_EQ(g.fe().screen, Screen::LoadingGame);
}

TEST(OnlinePlay, AClientFollowsTheHostsRestartAndPlaysOnAloneWhenTheGameEnds) {
    testkit::LogCapture log("%v");
    Game g;
    g.session(false, 1);
    begin_online(g.world(), {{0, hero("KNI", "ANN")}, {1, hero("WIZ", "BO")}}, std::string("levelA1"));
    g.frames(3);
    ASSERT_EQ(g.fe().screen, Screen::Playing);
    g.put(online::lobby::Arrived{3});
    g.put(online::msg::Resync{{{0, hero("KNI", "ANN")}, {1, hero("WIZ", "BO")}, {3, hero("DWF", "DOT")}}, "levelL1"});
    g.put(online::msg::Hero{2, hero("VAL", "LATE")});  // dropped behind the restart
    g.frame();
    EXPECT_NE(log.text().find("online: the host starts again on levelL1"), std::string::npos) << log.text();
    EXPECT_TRUE(g.online().newcomers.empty());
    g.requested();
    g.frames(3);
    EXPECT_EQ(g.requested(), std::vector<std::string>{"levelL1"});
    ASSERT_TRUE(g.world().resource<party::Party>().get(3));

    g.online().phase = {online::Phase::Kind::Ended, "the host left"};
    g.frame();
    EXPECT_NE(log.text().find("online: online game over: the host left"), std::string::npos) << log.text();
    EXPECT_FALSE(g.world().has_resource<online::Online>());
    EXPECT_FALSE(g.world().resource<online::Lockstep>().running);
    ASSERT_TRUE(g.fe().notice);
    EXPECT_EQ(g.fe().notice->first, "Online game ended, the host left");
    EXPECT_EQ(g.fe().screen, Screen::LoadingGame);  // alone, from the tower
}

TEST(OnlineLobby, TheInviteCodeAsTheLobbyDrawsItIsACodeThatJoins) {
    // A real Ed25519 public key (the first test key of RFC 8032) at a loopback address.
    const net::EndpointId key = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                 0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
    net::EndpointAddr addr{key, {}};
    addr.addrs.insert(net::SocketAddr::v4({127, 0, 0, 1}, 40123));
    const std::string code = net::invite::encode(addr);
    ASSERT_NE(code.find('-'), std::string::npos);
    // The font shows the hyphen as a blank: typed or pasted that way, the code still reads.
    const std::string drawn = font32_text(fmt::format("Invite code {}", code)).substr(12);
    EXPECT_EQ(drawn.find('-'), std::string::npos);
    testkit::TempDir dir;
    const auto file = dir.path() / "invite.txt";
    testkit::ScopedEnv env("WUX_INVITE_FILE", file.string().c_str());
    ASSERT_FALSE(files::write_whole(file, drawn));
    const auto pasted = online::paste_invite();
    ASSERT_TRUE(pasted);
    const auto back = net::invite::decode(*pasted);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, addr);
}

TEST(OnlineCamera, TheScreenFollowsTheLocalHeroElseAnotherStillInPlay) {
    using Slots = std::vector<std::size_t>;
    struct Case {
        const char* what;
        std::optional<std::size_t> local;
        Slots in_play;
        bool following;
        std::optional<std::size_t> followed;
        bool r, l;
        std::optional<std::size_t> want;
    };
    const std::optional<std::size_t> none;
    const Case cases[] = {
        {"the local hero plays, whoever was followed", 1, {0, 1, 3}, true, 3, true, false, 1},
        {"out: the first still in play", 1, {0, 3}, false, 1, false, false, 0},
        {"out: the one followed so far stays", 1, {0, 2, 3}, true, 2, false, false, 2},
        {"r: the next", 1, {0, 2, 3}, true, 2, true, false, 3},
        {"r after the last: the first", 1, {0, 2, 3}, true, 3, true, false, 0},
        {"l: the one before", 1, {0, 2, 3}, true, 2, false, true, 0},
        {"l before the first: the last", 1, {0, 2, 3}, true, 0, false, true, 3},
        {"r and l together: it stays", 1, {0, 2, 3}, true, 2, true, true, 2},
        {"the one followed left play: the first", 1, {2, 3}, true, 0, true, false, 2},
        {"r without the follow on: the first", 1, {2, 3}, false, 3, true, false, 2},
        {"nobody in play: the local slot", 1, {}, true, 2, true, false, 1},
        {"no local slot: the first in play", none, {2}, false, none, false, false, 2},
        {"no local slot, nobody in play", none, {}, true, 2, false, false, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(follow_slot(c.local, c.in_play, c.following, c.followed, c.r, c.l), c.want) << c.what;
}

TEST(OnlineCamera, InPlayTheFrontEndSetsTheFollowedSlotAndTheScreenShowsItsView) {
    Game g;
    g.session(false, 1);
    begin_online(g.world(), {{0, hero("KNI", "ANN")}, {1, hero("WIZ", "BO")}, {2, hero("VAL", "CY")}},
                 std::string("levelA1"));
    g.frames(3);
    ASSERT_EQ(g.fe().screen, Screen::Playing);
    play_camera::PlayCamera camera;
    for (std::size_t s = 0; s < 3; ++s) {
        play_camera::OwnCamera own;
        own.rig.target = play_camera::Vec3(float(s + 1) * 10.0f, 0.0f, 0.0f);
        camera.own[s] = own;
    }
    g.world().insert_resource(std::move(camera));
    auto cam = [&]() -> const play_camera::PlayCamera& { return g.world().resource<play_camera::PlayCamera>(); };
    auto shows = [&](std::size_t slot) { return cam().screen_view() == cam().own_of(slot)->previous; };
    for (std::size_t s = 0; s < 3; ++s) {
        auto& own = *g.world().resource_mut<play_camera::PlayCamera>().own[s];
        own.previous = {own.rig.eye(), own.rig.target};
    }

    g.frame();
    EXPECT_TRUE(cam().follow);
    EXPECT_EQ(cam().screen, 1u);
    EXPECT_TRUE(shows(1));

    // This machine's hero falls: the screen goes to the first hero still in play, r and l step round.
    g.world().resource_mut<party::Party>().get(1)->record.alive = false;
    g.frame();
    EXPECT_EQ(cam().screen, 0u);
    EXPECT_TRUE(shows(0));
    g.key(SDLK_e);
    EXPECT_EQ(cam().screen, 2u);
    EXPECT_TRUE(shows(2));
    g.key(SDLK_e);
    EXPECT_EQ(cam().screen, 0u);
    g.key(SDLK_q);
    EXPECT_EQ(cam().screen, 2u);
    // The one followed is out of the level: back to the first; back in play, this machine's own.
    g.fe().deaths[2].fallen = true;
    g.frame();
    EXPECT_EQ(cam().screen, 0u);
    g.world().resource_mut<party::Party>().get(1)->record.alive = true;
    g.frame();
    EXPECT_EQ(cam().screen, 1u);

    // The session no longer in play: the follow ends.
    g.online().phase = {online::Phase::Kind::Lobby, {}};
    g.frame();
    EXPECT_FALSE(cam().follow);
    EXPECT_FALSE(cam().screen);
}

TEST(OnlineScreens, QuittingTheLobbyOrTheOnlineManageCharacterLeavesForTheTitle) {
    for (const bool managing : {false, true}) {
        SCOPED_TRACE(managing ? "Manage Character" : "the lobby");
        Game g;
        engine::MessageReader<player_state::PartyChange> changes;
        g.session(false, 1);
        if (managing) g.online().phase = {online::Phase::Kind::Playing, {}};
        Column col = Column::make(party::Controls{std::nullopt, true, false}, false);
        col.step = Step::QuitAsk;
        col.menu = Menu::make(YES_NO);  // on Yes
        g.fe().columns[1] = std::move(col);
        g.fe().select_over_game = managing;
        g.fe().go(Screen::Select);
        changes.read(g.world());
        g.key(SDLK_RETURN);
        EXPECT_EQ(g.fe().screen, Screen::Title);
        EXPECT_FALSE(g.world().has_resource<online::Online>());
        EXPECT_FALSE(g.fe().select_over_game);
        EXPECT_FALSE(g.fe().columns[1]);
        bool cleared = false;
        for (const auto& c : changes.read(g.world()))
            cleared = cleared || std::holds_alternative<player_state::PartyChange::Clear>(c.change);
        EXPECT_TRUE(cleared);
    }
}

// The Camera line of the in-play menu: on the host it opens the online camera
// choice, on the current value, and the choice is the session's own-camera
// switch; any other machine gets the notice and nothing else.
TEST(OnlinePlay, TheHostsCameraLineChoosesWhetherEachPlayerHasAnOwnCamera) {
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "client");
        Game g;
        g.session(host, host ? 0 : 1);
        begin_online(g.world(), {{0, hero("KNI", "ANN")}, {1, hero("WIZ", "BO")}}, std::string("levelA1"));
        g.frames(3);
        ASSERT_EQ(g.fe().screen, Screen::Playing);
        g.world().resource_mut<level::LoadedGame>().current = 1;  // levelA1: the game menu
        EXPECT_EQ(g.online().own_cameras, host);
        g.key(SDLK_ESCAPE);
        ASSERT_EQ(g.fe().menus.size(), 1u);
        ASSERT_EQ(g.fe().menus.back().def, &ONLINE_GAME_MENU);
        g.key(SDLK_DOWN);
        g.key(SDLK_RETURN);  // Camera
        if (!host) {
            ASSERT_EQ(g.fe().menus.size(), 1u);
            ASSERT_FALSE(g.online().notices.empty());
            EXPECT_EQ(g.online().notices.back().first, "Only the host can change the camera");
            EXPECT_TRUE(g.world().resource<options::GameOptions>().online_cameras);
            continue;
        }
        ASSERT_EQ(g.fe().menus.size(), 2u);
        EXPECT_EQ(g.fe().menus.back().def, &ONLINE_CAMERA_MENU);
        EXPECT_EQ(g.fe().menus.back().cursor, 0u);  // "Each Player": the option is on
        g.key(SDLK_DOWN);
        g.key(SDLK_RETURN);  // "Overhead"
        EXPECT_FALSE(g.world().resource<options::GameOptions>().online_cameras);
        EXPECT_FALSE(g.online().own_cameras);
        ASSERT_EQ(g.fe().menus.size(), 1u);
        g.key(SDLK_RETURN);  // Camera again (the cursor stayed on it): now on "Overhead"
        ASSERT_EQ(g.fe().menus.size(), 2u);
        ASSERT_EQ(g.fe().menus.back().def, &ONLINE_CAMERA_MENU);
        EXPECT_EQ(g.fe().menus.back().cursor, 1u);
        g.key(SDLK_UP);
        g.key(SDLK_RETURN);  // "Each Player"
        EXPECT_TRUE(g.world().resource<options::GameOptions>().online_cameras);
        EXPECT_TRUE(g.online().own_cameras);
    }
}

// One player managing a hero at the tower holds nobody's lockstep; the
// screens that are not play hold it.
TEST(OnlinePlay, TheOnlineManageCharacterDoesNotHoldTheLockstep) {
    Game g;
    g.session(false, 1);
    begin_online(g.world(), {{0, hero("KNI", "ANN")}, {1, hero("WIZ", "BO")}}, std::string("levelL1"));
    g.frame();
    EXPECT_EQ(g.fe().screen, Screen::LoadingGame);
    EXPECT_TRUE(g.world().resource<online::LockstepRun>().blocked);
    g.frames(2);
    ASSERT_EQ(g.fe().screen, Screen::Playing);
    EXPECT_FALSE(g.world().resource<online::LockstepRun>().blocked);
    g.key(SDLK_ESCAPE);
    ASSERT_EQ(g.fe().menus.back().def, &ONLINE_TOWER_MENU);
    for (int i = 0; i < 3; ++i) g.key(SDLK_DOWN);
    g.key(SDLK_RETURN);  // Manage Character
    ASSERT_EQ(g.fe().screen, Screen::Select);
    EXPECT_TRUE(g.fe().in_online_manage());
    EXPECT_TRUE(g.fe().columns[1]);
    g.frame();
    EXPECT_FALSE(g.world().resource<online::LockstepRun>().blocked);
}
