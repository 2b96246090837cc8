// Network events and peers' messages into the lobby state, with what an
// untrusted peer may not do.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "game/online/session.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::online;
using net::NetEvent;

namespace {

// There is no session behind this Online, so the tests feed events and messages straight into the
// handlers and nothing goes out over a network.
Online client() { return Online::make(nullptr, std::string("WUXabc"), false); }

// The empty last field means a pick without a saved hero, so just the class and variant codes are
// there to be checked.
Hero knight(std::string name = "Ann") { return Hero{"KNI", "BLU", std::move(name), std::nullopt}; }

// A knight whose pick carries a saved hero, changed by `edit`.
Hero saved_knight(const std::function<void(saves::SavedCharacter&)>& edit) {
    // The baseline has to pass every check on its own, so that a refused case can be put down to
    // its one edit. Nine potions is the most that is accepted, and it also gives the edits a valid
    // potions[8] to write to.
    saves::SavedCharacter c;
    c.name = "Ann";
    c.class_ = "KNI";
    c.variant = "BLU";
    c.potions.resize(9);
    // The edit runs after the defaults and changes the saved record alone. The pick around it
    // stays KNI and BLU, which is how a case makes the two disagree.
    edit(c);
    return Hero{"KNI", "BLU", "Ann", c};
}

// The levels are the ones a restart may name, and the function decides which class and variant
// pairs exist. It says no to WAR, yet a saved hero may hold another record of class WAR, so those
// records are not judged by this function.
const LobbyRules kRules{{}, {"levelA1", "levelD1"}, [](std::string_view c, std::string_view v) {
                            return c == "KNI" && (v == "BLU" || v == "REDGIM");
                        }};

// A lobby of machines 0 (slot 0), 1 (slot 1) and 2 (slot 2); this is 1.
Online lobby_of_three() {
    // Messages in the tests below are judged by their origin against this table: origin 0 speaks
    // as the host, and origin 2 may speak for slot 2 but not for slot 0.
    Online o = client();
    o.machines = {{1, {1}}, {0, {0}}, {2, {2}}};
    o.my_slot = 1;
    return o;
}

}  // namespace

// One Online is carried through all the stages here, so each block starts from what the last one
// left. The two Lockstep values choose the path: with `off` the lobby handles joins and
// departures, with `on` a run is under way.
TEST(Lobby, EventsMakeTheLobbyState) {
    // The pattern puts the level before the text, which is why the expected strings can begin with
    // "info online:".
    testkit::LogCapture log("%l %v");
    Online o = client();
    Lockstep off;
    LockstepRun run;
    handle_events(o, off, run, &kRules,
                  {NetEvent::Welcomed{1, {1}, false}, NetEvent::Joined{{2, "Bo\x1b[31mb\n", {2}}},
                   NetEvent::Joined{{2, "Bob", {2, 3}}},  // the same machine again: replaced
                   NetEvent::Started{3}, NetEvent::DelayChanged{5}});
    EXPECT_EQ(o.phase.kind, Phase::Kind::Lobby);
    EXPECT_EQ(o.my_slot, 1u);
    EXPECT_EQ(o.machine(), 1u);
    // The second join of machine 2 overwrites its slots {2} with {2, 3}; a second entry for the
    // same machine would break this comparison.
    EXPECT_EQ(o.machines, (Machines{{1, {1}}, {2, {2, 3}}}));
    EXPECT_EQ(o.others(), (Machines{{2, {2, 3}}}));
    // Each join queues one arrival per slot, repeats included: the first gives slot 2, the second
    // gives slots 2 and 3, so three entries in all.
    EXPECT_EQ(o.lobby, (std::vector<Lobby>{lobby::Arrived{2}, lobby::Arrived{2}, lobby::Arrived{3}}));
    EXPECT_TRUE(o.roster_changed);
    EXPECT_TRUE(o.started);
    const std::string text = log.text();
    EXPECT_NE(text.find("info online: in as machine 1, slots [1]\n"), std::string::npos) << text;
    // Just the escape byte and the line break are taken out. The printable rest of the colour
    // sequence, "[31m", stays in the name.
    EXPECT_NE(text.find("online: Bo[31mb (machine 2) joined, slots [2]"), std::string::npos)
        << text;  // no escape, no line break
    EXPECT_NE(text.find("online: lockstep starts (input delay 3)"), std::string::npos);
    EXPECT_NE(text.find("online: input delay now 5 ticks"), std::string::npos);

    // Leaving: a machine never known, then two during the run.
    o.lobby.clear();
    Lockstep on;
    // This flag is what turns a departure into on-screen notices instead of lobby news.
    on.running = true;
    handle_events(o, on, run, &kRules, {NetEvent::Left{7, std::nullopt}, NetEvent::Left{2, 120}});
    EXPECT_NE(log.text().find("online: machine 7 left (slots [], from tick None)"), std::string::npos);
    EXPECT_NE(log.text().find("online: machine 2 left (slots [2, 3], from tick Some(120))"), std::string::npos);
    // There is one notice per slot, not per machine. Machine 7 holds no known slots and adds none;
    // machine 2 held slots 2 and 3, shown counted from one as players 3 and 4.
    ASSERT_EQ(o.notices.size(), 2u);
    EXPECT_EQ(o.notices[0].first, "Player 3 left");
    EXPECT_EQ(o.notices[1].first, "Player 4 left");
    EXPECT_TRUE(o.lobby.empty());  // in the run the lockstep deals with it
    // The same kind of departure outside a run goes to the queue, behind the arrival of slot 3
    // from the join just before it.
    handle_events(o, off, run, &kRules, {NetEvent::Joined{{3, "Cy", {3}}}, NetEvent::Left{3, std::nullopt}});
    EXPECT_EQ(o.lobby.back(), Lobby(lobby::Departed{3}));

    // Desyncs: one from before the last sync point is stale; the first stays.
    run.last_sync = 120;
    // With the last sync at 120, tick 90 is passed over without even a log line, 150 is recorded,
    // and 180 does not replace it.
    handle_events(o, on, run, &kRules, {NetEvent::Desync{90}, NetEvent::Desync{150}, NetEvent::Desync{180}});
    EXPECT_EQ(o.desync, 150u);
    EXPECT_EQ(log.text().find("differ at tick 90"), std::string::npos);
    // A restart gives all machines a new common start, so the recorded difference no longer
    // applies and has to be cleared.
    handle_events(o, on, run, &kRules, {NetEvent::Restarted{4}});
    EXPECT_FALSE(o.desync);
    handle_events(o, on, run, &kRules, {NetEvent::Disconnected{"gone"}});
    EXPECT_EQ(o.phase, (Phase{Phase::Kind::Ended, "gone"}));

    // Welcomed with no slots: nobody is this machine.
    Online empty = client();
    // Without a slot of its own the machine cannot find itself in the table, so others() has
    // nothing to leave out and lists machine 4 too.
    handle_events(empty, off, run, &kRules, {NetEvent::Welcomed{4, {}, true}});
    EXPECT_FALSE(empty.my_slot);
    EXPECT_FALSE(empty.machine());
    EXPECT_EQ(empty.others(), (Machines{{4, {}}}));
    EXPECT_TRUE(empty.joined_late);
}

TEST(Lobby, WhatAPeerMayNotSendIsDropped) {
    testkit::LogCapture log("%l %v");
    ColumnShow show;
    // The control character does not get the column refused. It is stripped on the way in, as the
    // end of this test checks.
    show.name = "Z\x07oe";
    show.colour = 6;
    struct Case {
        const char* what;
        std::uint8_t origin;
        Message m;
        // Whether the message should leave a trace in the state; the loop below works that out
        // from several fields.
        bool kept;
    };
    // Each refused case differs from an accepted one in as few points as possible, so a failure
    // points at a single rule. The origin matters as much as the content: 0 is the host, 1 and 2
    // are clients.
    const Case cases[] = {
        {"a column for the sender's slot", 2, msg::Column{2, show}, true},
        {"a column for another machine's slot", 2, msg::Column{0, show}, false},
        {"a column for slot 4", 2, msg::Column{4, show}, false},
        {"a hero pick", 2, msg::Hero{2, knight()}, true},
        {"a withdrawn pick", 2, msg::Hero{2, std::nullopt}, true},
        {"a hero of a class that does not exist", 2, msg::Hero{2, Hero{"ZZZ", "BLU", "x", {}}}, false},
        {"a class code with a path in it", 2, msg::Hero{2, Hero{"../KNI", "BLU", "x", {}}}, false},
        {"a variant not in the install", 2, msg::Hero{2, Hero{"KNI", "GRN", "x", {}}}, false},
        {"a variant with a path in it", 2, msg::Hero{2, Hero{"KNI", "BLU/../../x", "x", {}}}, false},
        {"a saved hero", 2, msg::Hero{2, saved_knight([](auto&) {})}, true},
        {"a saved hero of another class", 2, msg::Hero{2, saved_knight([](auto& c) { c.class_ = "ZZZ"; })}, false},
        {"a saved hero with a path for a variant", 2, msg::Hero{2, saved_knight([](auto& c) { c.variant = "../BLU"; })},
         false},
        {"a saved hero whose health is not a number", 2, msg::Hero{2, saved_knight([](auto& c) { c.health = NAN; })},
         false},
        {"a saved hero with ten potions", 2, msg::Hero{2, saved_knight([](auto& c) { c.potions.resize(10); })}, false},
        {"a saved hero with a record of an unknown class", 2, msg::Hero{2, saved_knight([](auto& c) {
                                                                            c.others.emplace_back();
                                                                            c.others.back().class_ = "X/Y";
                                                                        })},
         false},
        {"a saved hero with a bought strength that is not a number", 2,
         msg::Hero{2, saved_knight([](auto& c) { c.bought.strength = NAN; })}, false},
        {"a saved hero whose other record's health is not a number", 2, msg::Hero{2, saved_knight([](auto& c) {
                                                                               c.others.emplace_back();
                                                                               // WAR is accepted for another record, as the case at
                                                                               // every cap shows, so the health is the one thing
                                                                               // left to refuse.
                                                                               c.others.back().class_ = "WAR";
                                                                               c.others.back().health = NAN;
                                                                           })},
         false},
        {"a saved hero above the top level", 2, msg::Hero{2, saved_knight([](auto& c) { c.level = 100; })}, false},
        {"a saved hero with ten keys", 2, msg::Hero{2, saved_knight([](auto& c) { c.keys = 10; })}, false},
        {"a saved hero with a potion of kind 5", 2, msg::Hero{2, saved_knight([](auto& c) { c.potions[8] = 5; })},
         false},
        {"a saved hero with runestone 32", 2, msg::Hero{2, saved_knight([](auto& c) { c.runestones = {3, 32}; })},
         false},
        {"a saved hero with a runestone twice", 2, msg::Hero{2, saved_knight([](auto& c) { c.runestones = {3, 3}; })},
         false},
        {"a saved hero with a crystal past its goal", 2,
         msg::Hero{2, saved_knight([](auto& c) { c.quest.crystals[3] = 32767; })}, false},
        {"a saved hero at every cap", 2, msg::Hero{2, saved_knight([](auto& c) {
                                                       // This is the accepting side of the limits above:
                                                       // level 99 against 100, nine keys against ten, nine
                                                       // potions against ten, potion kind 4 against 5. A
                                                       // check that is off by one fails either here or
                                                       // there.
                                                       c.level = 99;
                                                       c.keys = 9;
                                                       c.potions.assign(9, 4);
                                                       // Runestones 0 to 31, each once, is the fullest list
                                                       // allowed; 32 or a repeat is refused above.
                                                       for (std::int32_t r = 0; r < 32; ++r) c.runestones.push_back(r);
                                                       c.realms_beaten = 0x3FFF;
                                                       c.quest.crystals[8] = 250;
                                                       c.quest.gargoyle = {-1, 20, 28};
                                                       c.gold = 4294967295u;
                                                       c.others.emplace_back();
                                                       c.others.back().class_ = "WAR";
                                                       c.others.back().level = 99;
                                                   })},
         true},
        {"the start from the host whose saved hero bought a strength that is not a number", 0,
         msg::Begin{{{0, saved_knight([](auto& c) { c.bought.strength = NAN; })}}}, false},
        {"a column of more kept classes than there are", 2,
         msg::Column{2, [&] {
                         // A copy is enlarged so that `show` stays valid for the other cases.
                         // Eighteen kept classes is one too many; the flood test below sends 17
                         // and is accepted.
                         ColumnShow many = show;
                         many.kept.resize(18);
                         return many;
                     }()},
         false},
        {"a restart whose saved hero has another class", 0,
         msg::Resync{{{0, saved_knight([](auto& c) { c.class_ = "ZZZ"; })}}, "levelD1"}, false},
        {"the start from a client", 1, msg::Begin{{{0, knight()}}}, false},
        {"the start from the host", 0, msg::Begin{{{0, knight()}, {2, knight("Bo")}}}, true},
        {"the start with slot 5", 0, msg::Begin{{{5, knight()}}}, false},
        {"the start with one slot twice", 0, msg::Begin{{{1, knight()}, {1, knight()}}}, false},
        {"a restart from a client", 2, msg::Resync{{}, "levelA1"}, false},
        {"a restart into a level not in the list", 0, msg::Resync{{}, "../../etc"}, false},
        {"a restart from the host", 0, msg::Resync{{{0, knight()}}, "levelD1"}, true},
        {"a movie skip from a client", 1, msg::SkipMovie{"levelA1"}, false},
        {"a game state from a client", 2, msg::SyncState{30, "x"}, false},
        {"a sync report on a machine that isn't the host", 2, msg::SyncReport{30, "x"}, false},
    };
    for (const Case& c : cases) {
        // A new lobby for each case keeps an accepted message from making the next one look
        // accepted.
        Online o = lobby_of_three();
        handle_message(o, c.origin, c.m, &kRules);
        // Accepted messages end up in different places: most in the lobby queue, but a game state,
        // a sync report and a movie skip have fields of their own. A new kind of message stored
        // elsewhere must be added here, or its cases will read as dropped.
        const bool kept = !o.lobby.empty() || o.sync_state || !o.sync_reports.empty() || o.skip_movie;
        EXPECT_EQ(kept, c.kept) << c.what;
        // A refused restart must not leave the machine waiting for one, so the flag may be set by
        // an accepted Resync alone.
        EXPECT_EQ(o.resyncing, c.kept && std::holds_alternative<msg::Resync>(c.m)) << c.what;
    }
    // Only the host takes sync reports.
    Online host = lobby_of_three();
    // The same report from machine 2 was dropped in the table; this flag is the one difference.
    host.host = true;
    handle_message(host, 2, msg::SyncReport{30, "x"}, &kRules);
    EXPECT_EQ(host.sync_reports.size(), 1u);
    // A kept column's name loses its control characters.
    Online o = lobby_of_three();
    handle_message(o, 2, msg::Column{2, show}, &kRules);
    ASSERT_EQ(o.lobby.size(), 1u);
    EXPECT_EQ(std::get<msg::Column>(o.lobby[0]).show.name, "Zoe");
    EXPECT_EQ(clean_name(std::string(40, 'a')).size(), kNameCap);
    EXPECT_EQ(clean_name("\xc3\xa9t\xc3"), "\xc3\xa9t");  // a broken sequence is dropped
    // Failure texts are not names: only what no screen could hold is cut.
    EXPECT_EQ(clean_text(std::string(40, 'a')), std::string(40, 'a'));
    EXPECT_EQ(clean_text(std::string(300, 'a')).size(), kTextCap);
}

TEST(Lobby, APeersFloodLeavesTheQueueBounded) {
    testkit::LogCapture log("%l %v");
    Online o = lobby_of_three();
    ColumnShow show;
    // Seventeen kept classes is the largest column that is still accepted, so the flood is made of
    // the biggest entries.
    show.kept.resize(17);
    // Columns: only the latest of a slot waits.
    for (std::uint8_t colour = 0; colour < 200; ++colour) {
        show.colour = colour;
        handle_message(o, 2, msg::Column{2, show}, &kRules);
    }
    // A column for another slot gets its own entry, so replacing goes by slot and not simply by
    // message type.
    handle_message(o, 0, msg::Column{0, show}, &kRules);
    ASSERT_EQ(o.lobby.size(), 2u);
    EXPECT_EQ(std::get<msg::Column>(o.lobby[0]).show.colour, 199);
    EXPECT_EQ(std::get<msg::Column>(o.lobby[1]).slot, 0);
    // Picks pile up to the queue's bound, and what comes after is dropped.
    for (std::size_t i = 0; i < kMostLobbyNews + 50; ++i) handle_message(o, 2, msg::Hero{2, knight()}, &kRules);
    // Two columns are waiting already. With the bound at 256, as the warning below prints it, 254
    // of the 306 picks fit and 52 are dropped.
    EXPECT_EQ(o.lobby.size(), kMostLobbyNews);
    EXPECT_NE(log.text().find("warning online: machine 2's lobby news is dropped: 256 entries wait already"),
              std::string::npos);
}

// The screens' one way into the queue: in arrival order, news nobody reads
// passed over, a stop dropping what came after it, and what a reader
// queues meanwhile kept for the next taking.
TEST(Lobby, TheNewsIsTakenOnceInOrderAndAStopDropsTheRest) {
    Online o = lobby_of_three();
    // The column has no handler in the first call, and the last hero stands behind the restart, so
    // neither should be seen, nor be left in the queue afterwards.
    o.lobby = {lobby::Arrived{2},  msg::Column{2, ColumnShow{}}, msg::Hero{2, knight()},
               lobby::Departed{0}, msg::Resync{{}, "levelA1"},   msg::Hero{0, knight("Bo")}};
    std::vector<std::string> seen;
    // Handlers are matched by the type they take. Those that return nothing let the reading go on;
    // the restart's handler returns a value so that it can stop it.
    const LobbyRead read = take_lobby(
        o, [&](const lobby::Arrived& a) { seen.push_back(fmt::format("arrived {}", a.slot)); },
        [&](const msg::Hero& h) {
            seen.push_back(fmt::format("hero {} {}", h.slot, h.hero->name));
            // This adds to the very queue being read, so take_lobby must not be walking o.lobby
            // itself while handlers run: growing a vector invalidates its iterators.
            o.lobby.push_back(lobby::Departed{h.slot});
        },
        [&](const lobby::Departed& d) { seen.push_back(fmt::format("departed {}", d.slot)); },
        [&](const msg::Resync& r) {
            seen.push_back("restart on " + r.level);
            return LobbyRead::Stop;
        });
    EXPECT_EQ(read, LobbyRead::Stop);
    EXPECT_EQ(seen, (std::vector<std::string>{"arrived 2", "hero 2 Ann", "departed 0", "restart on levelA1"}));
    // What is left is the entry queued by the handler for slot 2. The pick for slot 0 behind the
    // restart is gone, not postponed.
    EXPECT_EQ(o.lobby, (std::vector<Lobby>{lobby::Departed{2}}));
    // Without a stop everything is read, and the queue is left empty.
    seen.clear();
    // This call picks up that leftover entry, which shows it was delayed by one taking and not
    // lost.
    EXPECT_EQ(take_lobby(o, [&](const lobby::Departed& d) { seen.push_back(fmt::format("departed {}", d.slot)); }),
              LobbyRead::Next);
    EXPECT_EQ(seen, (std::vector<std::string>{"departed 2"}));
    EXPECT_TRUE(o.lobby.empty());
}

TEST(Lobby, UnreadablePayloadsAreLoggedWithTheirOrigin) {
    testkit::LogCapture log("%l %v");
    Online o = lobby_of_three();
    const std::string plain = "hello there";
    const std::string good = "Hero(slot:2,hero:None)";
    // Both payloads go in one batch, so the unreadable one must not keep the readable one after it
    // from being handled.
    handle_events(
        o, Lockstep{}, LockstepRun{}, &kRules,
        {NetEvent::Control{2, {plain.begin(), plain.end()}}, NetEvent::Control{2, {good.begin(), good.end()}}});
    EXPECT_NE(log.text().find("warning online: machine 2 sent something this build doesn't read"), std::string::npos);
    EXPECT_EQ(o.lobby, (std::vector<Lobby>{msg::Hero{2, std::nullopt}}));
    // A payload the network thread has read comes with its reading: the
    // bytes are not read again here.
    o.lobby.clear();
    // The bytes are the text that failed to parse above, paired with a valid reading. The pick can
    // reach the queue just by way of that reading.
    handle_events(o, Lockstep{}, LockstepRun{}, &kRules,
                  {NetEvent::Control{2, {plain.begin(), plain.end()}, Message{msg::Hero{2, std::nullopt}}}});
    EXPECT_EQ(o.lobby, (std::vector<Lobby>{msg::Hero{2, std::nullopt}}));
}

TEST(Lobby, TheBuildTextNamesTheDisc) {
    EXPECT_EQ(game_version("WUXE00", 1), "wux-game 0.2.5 lockstep 10 disc WUXE00 rev 1");
    // Disc and revision are both optional, and a missing one is written as a placeholder so that
    // the text keeps its shape.
    EXPECT_EQ(game_version(std::nullopt, std::nullopt), "wux-game 0.2.5 lockstep 10 disc unknown rev ?");
}
