/*
 * Checks how options are read from text, written back and turned into live settings.
 * GameOptions::set applies one key and value; from_text and load take whole files of such lines,
 * and what text and save produce must read back as an equal object. A value that can't be used is
 * expected to leave the default standing, so many checks compare with a fresh GameOptions. The
 * last two tests also change process-wide state (environment variables, DEV_KEYS and the network
 * preset), so the order of their set, update and reset steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testkit/temp_dir.hpp"
#include "game/audio/audio.hpp"
#include "game/files/files.hpp"
#include "game/options/options.hpp"
#include "net/servers.hpp"

using namespace wux;
using namespace wux::options;
using controls::Action;
namespace fs = std::filesystem;

namespace {

// Indexes the key table directly by the action's number, so the table's rows must stay in the
// order of the Action enum. The reference points into o and is valid only as long as o is.
const std::vector<controls::Input>& keys_of(const GameOptions& o, Action a) {
    return o.bindings.keys[std::size_t(a)].second;
}

}  // namespace

TEST(Options, SetValues) {
    struct Case {
        const char* line_key;
        const char* value;
        std::function<bool(const GameOptions&)> holds;
    };
    // The untouched defaults. A case that expects o == d says that the line was ignored as a
    // whole, with no other option disturbed.
    const GameOptions d;
    // Levels and volumes treat bad numbers differently: music=300 is refused and leaves 128, while
    // master_volume=2.5 is clamped to 1; text that is not a finite number leaves 0.25. Player
    // numbers are parsed as integers, so p01 is player 1 and p+4 is player 4, but p0 and p5 are
    // out of range. Without a prefix, scheme and rumble go to player 1, whereas first_person is
    // ignored. In key.walk, w and W count as one key and the unknown name is dropped.
    const Case cases[] = {
        {"music", "300", [&](const GameOptions& o) { return o.music_level() == 128; }},
        {"music", "+7", [](const GameOptions& o) { return o.music_level() == 7; }},
        {"sfx", "-0", [](const GameOptions& o) { return o.sfx_level() == 128; }},
        {"sfx", "255", [](const GameOptions& o) { return o.sfx == 1.0f; }},
        {"master_volume", "2.5", [](const GameOptions& o) { return o.master_volume == 1.0f; }},
        {"master_volume", "-1", [](const GameOptions& o) { return o.master_volume == 0.0f; }},
        {"master_volume", "+.5", [](const GameOptions& o) { return o.master_volume == 0.5f; }},
        {"master_volume", "inf", [](const GameOptions& o) { return o.master_volume == 0.25f; }},
        {"master_volume", "NaN", [](const GameOptions& o) { return o.master_volume == 0.25f; }},
        {"master_volume", "0.5x", [](const GameOptions& o) { return o.master_volume == 0.25f; }},
        {"vsync", "yes", [](const GameOptions& o) { return o.vsync; }},
        {"vsync", "off", [](const GameOptions& o) { return !o.vsync; }},
        {"compass", "true", [](const GameOptions& o) { return o.compass; }},
        {"online_cameras", "0", [](const GameOptions& o) { return !o.online_cameras; }},
        {"p2.scheme", "7", [](const GameOptions& o) { return o.players[1].scheme == 0; }},
        {"p2.scheme", "x", [](const GameOptions& o) { return o.players[1].scheme == 0; }},
        {"p3.scheme", "2", [](const GameOptions& o) { return o.players[2].scheme == 2; }},
        {"scheme", "2", [](const GameOptions& o) { return o.players[0].scheme == 2; }},
        {"rumble", "0", [](const GameOptions& o) { return !o.players[0].rumble; }},
        {"first_person", "1", [&](const GameOptions& o) { return o == d; }},
        {"p0.rumble", "0", [&](const GameOptions& o) { return o == d; }},
        {"p5.rumble", "0", [&](const GameOptions& o) { return o == d; }},
        {"p.rumble", "0", [&](const GameOptions& o) { return o == d; }},
        {"p01.rumble", "0", [](const GameOptions& o) { return !o.players[0].rumble; }},
        {"p+4.first_person", "on", [](const GameOptions& o) { return o.players[3].first_person; }},
        {"p4.volume", "1", [&](const GameOptions& o) { return o == d; }},
        {"Vsync", "0", [&](const GameOptions& o) { return o == d; }},
        {"key.attack", "", [](const GameOptions& o) { return keys_of(o, Action::Attack).empty(); }},
        {"key.attack", "Space, Mouse Left",
         [](const GameOptions& o) {
             // Comparing vectors also pins the order: the keys stay as the line lists them, with
             // the spaces after the comma trimmed.
             return keys_of(o, Action::Attack) ==
                    std::vector{*controls::input_from_name("Space"), *controls::input_from_name("Mouse Left")};
         }},
        {"key.walk", "w,Nope,W", [](const GameOptions& o) { return keys_of(o, Action::Walk).size() == 1; }},
        {"key.jump", "W", [&](const GameOptions& o) { return o == d; }},
        {"pad.magic", "B",
         [](const GameOptions& o) { return o.bindings.pads.size() == 1 && o.bindings.pads[0].first == Action::Magic; }},
        {"pad.magic", "Start", [&](const GameOptions& o) { return o == d; }},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that a value set by one line can't make a later case
        // pass.
        GameOptions o;
        o.set(c.line_key, c.value);
        EXPECT_TRUE(c.holds(o)) << c.line_key << "=" << c.value;
    }
}

// A button belongs to one action and an action has one button. B goes to magic, then moves to
// attack, which removes magic's entry; A then replaces B on attack, leaving a single entry.
TEST(Options, PadBindingTakesTheButtonOffOtherActions) {
    GameOptions o;
    o.set("pad.magic", "B");
    o.set("pad.attack", "B");
    o.set("pad.attack", "A");
    ASSERT_EQ(o.bindings.pads.size(), 1u);
    EXPECT_EQ(o.bindings.pads[0].first, Action::Attack);
    EXPECT_EQ(controls::pad_name(o.bindings.pads[0].second), "A");
}

TEST(Options, FileText) {
    GameOptions o;
    std::string t = o.text();
    EXPECT_EQ(t.substr(0, t.find("p1.")),
              "master_volume=0.25\nmusic=128\nsfx=128\ncompass=0\nfullscreen=0\nvsync=1\ndev_keys=0\n"
              "debug_overlay=0\nframe_rate=0\ncollision=0\nonline_cameras=1\n");
    EXPECT_NE(t.find("p4.scheme=0\np4.rumble=1\np4.auto_aim=1\np4.auto_attack=1\np4.first_person=0\n"
                     "key.move_up=W\n"),
              std::string::npos);
    EXPECT_NE(t.find("key.walk=Left Shift,Right Shift\nkey.attack=J,Mouse Left\n"), std::string::npos);
    EXPECT_TRUE(t.ends_with("key.menu_right=Right Arrow\n"));
    // 11 general lines, 4 players with 5 lines each, and 16 key lines, 47 in all. The defaults
    // bind no pad buttons and set no network servers, so neither adds a line; a new option has to
    // be counted here.
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 11 + 20 + 16);
    o.master_volume = 1.0f;
    // Pad lines follow the key lines. An action whose keys were emptied still gets its line, so
    // that loading the file clears the keys again instead of leaving the default ones.
    o.set("pad.turbo", "DPad Up");
    o.set("key.combo", "");
    t = o.text();
    EXPECT_EQ(t.substr(0, 16), "master_volume=1\n");
    EXPECT_TRUE(
        t.ends_with("key.combo=\nkey.menu_up=Up Arrow\nkey.menu_down=Down Arrow\n"
                    "key.menu_left=Left Arrow\nkey.menu_right=Right Arrow\npad.turbo=DPad Up\n"));
}

TEST(Options, LoadAndSave) {
    wux::testkit::TempDir dir;
    fs::path file = GameOptions::file(dir.path() / "a" / "b");
    EXPECT_EQ(GameOptions::load(file), GameOptions{});  // missing file
    ASSERT_EQ(GameOptions{}.save(file), std::nullopt);  // creates the folders
    EXPECT_EQ(GameOptions::load(file), GameOptions{});

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // load reads it. Blanks, tabs and the carriage return around keys and values are trimmed, a
    // line without an equals sign is skipped, and the later music line wins. The split is at the
    // first equals sign, so master_volume gets "0.7=1", which is no number, and stays 0.25.
    std::ofstream(file, std::ios::binary) << "  vsync = 0 \r\nno equals sign\nmusic=9\nmusic=10\n"
                                             "master_volume=0.7=1\np2.rumble\t=\toff\nkey.walk= F1 ,F2";
    GameOptions o = GameOptions::load(file);
    EXPECT_FALSE(o.vsync);
    EXPECT_EQ(o.music_level(), 10);
    EXPECT_EQ(o.master_volume, 0.25f);
    EXPECT_FALSE(o.players[1].rumble);
    EXPECT_EQ(keys_of(o, Action::Walk).size(), 2u);
    ASSERT_EQ(o.save(file), std::nullopt);
    EXPECT_EQ(GameOptions::load(file), o);

    // One bad byte rejects the whole file: the valid vsync=0 before it is not applied either.
    std::ofstream(file, std::ios::binary) << "vsync=0\n\xff\n";
    EXPECT_EQ(GameOptions::load(file), GameOptions{});  // not UTF-8: the defaults stand
}

TEST(Options, VolumeKeysAndLevels) {
    struct Case {
        float from;
        bool minus, equals;
        float to;
        bool changed;
    };
    // The result lands on a multiple of 0.05, so 0.33 goes up to 0.4 and not 0.38. With both keys
    // down, minus wins: 0.25 becomes 0.2. A press at either end still reports a change, though the
    // value stays at 0 or 1.
    const Case cases[] = {
        {0.0f, true, false, 0.0f, true},   {0.96f, false, true, 1.0f, true}, {0.25f, true, true, 0.2f, true},
        {0.5f, false, false, 0.5f, false}, {1.0f, false, true, 1.0f, true},  {0.33f, false, true, 0.4f, true},
    };
    for (const Case& c : cases) {
        GameOptions o;
        o.master_volume = c.from;
        EXPECT_EQ(volume_keys(o, c.minus, c.equals), c.changed);
        EXPECT_EQ(o.master_volume, c.to) << c.from;
    }
    GameOptions o;
    EXPECT_EQ(o.music_level(), 128);
    o.music = 2.0f;
    EXPECT_EQ(o.music_level(), 255);
    o.music = -1.0f;
    EXPECT_EQ(o.music_level(), 0);
    o.music = 1.5f / 255.0f;
    EXPECT_EQ(o.music_level(), 2);  // halves away from zero
    // An effect plays at full gain even though the default sfx level is 128, while music goes
    // through the curve in audio::music_level.
    EXPECT_EQ(o.volume(SoundKind::Effect), 1.0f);
    o.music = 128.0f / 255.0f;
    EXPECT_EQ(o.volume(SoundKind::Music), audio::music_level(128));
    // Muting acts on the result only: the same options still give 0.25 when not muted.
    EXPECT_EQ(Mute{true}.master(o), 0.0f);
    EXPECT_EQ(Mute{false}.master(o), 0.25f);
    // The index starts at 0, so 3 is the player the file calls p4, and 4 gives an empty optional.
    EXPECT_EQ(o.player(3)->scheme, 0);
    EXPECT_FALSE(o.player(4).has_value());
}

TEST(Options, VolumeCurve) {
    EXPECT_EQ(audio::music_level(0), 0.0f);
    // The expected gains follow 10^(n/200), with n in tenths of a decibel: n = -30 is -3 dB, or
    // 0.70795. Level 0 is a case apart, since the formula never reaches exact silence.
    EXPECT_NEAR(audio::music_level(255), 0.70795f, 1e-5f);  // n = -30
    EXPECT_NEAR(audio::music_level(128), 0.50119f, 1e-5f);  // n = -60
    EXPECT_NEAR(audio::music_level(1), 0.04365f, 1e-5f);    // n = -272
}

TEST(Options, DevKeysFollowTheEnvironmentOrTheOptions) {
    const char* kept = std::getenv("WUX_DEV_KEYS");
    // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
    // Afterwards kept serves only to tell whether the variable was set.
    std::string saved = kept ? kept : "";
    GameOptions o;
    struct Case {
        const char* env;
        bool option;
        bool want;
    };
    const Case cases[] = {{nullptr, false, false}, {nullptr, true, true}, {"0", false, false},
                          {"", false, false},      {"1", false, true},    {"yes", false, true}};
    for (const Case& c : cases) {
        if (c.env)
            ::setenv("WUX_DEV_KEYS", c.env, 1);
        else
            ::unsetenv("WUX_DEV_KEYS");
        o.dev_keys = c.option;
        update_dev_keys(o);
        EXPECT_EQ(DEV_KEYS.load(), c.want) << (c.env ? c.env : "unset") << " " << c.option;
    }
    if (kept)
        ::setenv("WUX_DEV_KEYS", saved.c_str(), 1);
    else
        ::unsetenv("WUX_DEV_KEYS");
    DEV_KEYS = false;
}

// The network's servers and credentials: kept through options.txt (only
// when set), handed to the network library's public preset, and replaced by
// their environment variables.
TEST(Options, NetServersGoThroughTheFileToTheNetworkPreset) {
    // These variables would replace the values from the file, so they have to be gone before the
    // first install.
    unsetenv(net::kServersEnv);
    unsetenv(net::kRelayUserEnv);
    unsetenv(net::kRelayPasswordEnv);
    GameOptions o = GameOptions::from_text(
        "net_servers = turn:relay.example.org,stun:relay.example.org:3479\nnet_relay_user=friends\n"
        "net_relay_password=pa ss=word\n");
    EXPECT_EQ(o.net_relay_password, "pa ss=word");
    const std::string t = o.text();
    EXPECT_NE(t.find("online_cameras=1\nnet_servers=turn:relay.example.org,stun:relay.example.org:3479\n"
                     "net_relay_user=friends\nnet_relay_password=pa ss=word\np1."),
              std::string::npos);
    EXPECT_EQ(GameOptions::from_text(t), o);
    EXPECT_EQ(GameOptions{}.text().find("net_"), std::string::npos);

    install_net_servers(o);
    auto preset = net::public_servers();
    ASSERT_EQ(preset.list.size(), 2u);
    // An address without a port gets 3478, and the scheme picks the kind: turn is a relay, stun a
    // lookup server.
    EXPECT_EQ(preset.list[0], (net::NetServer{net::NetServer::Kind::Relay, "relay.example.org", 3478}));
    EXPECT_EQ(preset.list[1], (net::NetServer{net::NetServer::Kind::Lookup, "relay.example.org", 3479}));
    EXPECT_EQ(preset.user, "friends");
    EXPECT_EQ(preset.password, "pa ss=word");

    // The variables must be set before the second install, and the preset fetched again, since the
    // first one is a copy.
    setenv(net::kServersEnv, "", 1);
    setenv(net::kRelayPasswordEnv, "other", 1);
    install_net_servers(o);
    preset = net::public_servers();
    EXPECT_TRUE(preset.empty());
    EXPECT_EQ(preset.password, "other");
    // Unset before the last install, or the variables would still override the defaults and leave
    // the preset changed for later tests.
    unsetenv(net::kServersEnv);
    unsetenv(net::kRelayPasswordEnv);
    install_net_servers(GameOptions{});
    EXPECT_TRUE(net::public_servers().empty());
}
