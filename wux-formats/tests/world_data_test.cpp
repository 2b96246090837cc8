/*
 * Builds small world data files in memory, reads them back with WorldData::parse and compares the
 * result with values worked out by hand. The tests share sample(), which returns a fresh record
 * set on each call; a test changes its own copy, turns it into bytes with world_data_file and
 * parses those, so no state passes between tests. Many numbers in the sample are their own byte
 * offsets, so a field read from the wrong place shows up as a recognisable wrong number. The later
 * tests need no file: they call the path check, the stream names and the realm helpers directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "testkit/chunk_writer.hpp"
#include "formats/world/world_data.hpp"
#include "testkit/world_data_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

// Every float of the tuning block holds its own byte offset.
std::vector<std::pair<std::uint32_t, float>> stamped_tuning() {
    std::vector<std::pair<std::uint32_t, float>> out;
    // Seventeen floats, 156 up to and including 220. The tuning takes fourteen of them; 164, 168
    // and 184 belong to no tuning field, so a read that slips onto one of those gives itself away.
    for (std::uint32_t off = 156; off < 224; off += 4) out.push_back({off, float(off)});
    return out;
}

// Unfilled floats stay 0, and 0 isn't negative, so a short list needs its own negative or NaN to
// end the points; without it the zeros would be read as points at (0, 0). At most 18 values may be
// given, since std::copy has no bound of its own.
std::array<float, 18> map_floats(std::initializer_list<float> fs) {
    std::array<float, 18> out{};
    std::copy(fs.begin(), fs.end(), out.begin());
    return out;
}

// Level A1 points at valid records, while A2 holds the odd indexes: a negative camera, audio -1
// and a map past the end. Tests edit records by position and expect messages with these level
// names, so the order and the names matter.
WorldDataFile sample() {
    WorldDataFile f;
    f.audio = {{"quiet", -1, "calm", 1, {}}, {"battle", 1, "war", 3, {2, 0, 3}}};
    f.cameras = {{7, 1.5f, true, {1, 2, 3, 4, 5, 6}, {8, 9}}, {8, 2.5f, false, {1, 1, 1, 1, 1, 1}, {0, 0}}};
    for (std::uint32_t i = 0; i < 10; ++i) f.enemies.push_back({i + 1, i, "name" + std::to_string(i), "s"});
    BossCameraRecord b{3, 0.5f, {}};
    for (std::size_t i = 0; i < 18; ++i) b.floats[i] = float(12 + 4 * i);  // each float its own offset
    f.boss_cameras = {b};
    // Float 10 sits at 12 + 4 * 10 = 52, inside the point at 48. Record 0 was copied before this
    // change and keeps its point; record 1 loses it.
    b.floats[10] = 999999.0f;  // byte 52: the point at 48 is unset
    f.boss_cameras.push_back(b);
    // The -1 at float 8 ends the list after the start (1, 2) and three points. 40 and 41 come
    // later and must not be read as a point.
    f.maps = {map_floats({1, 2, 10, 11, 12, 13, 20, 21, -1.0f, 0, 40, 41}),
              map_floats({-1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})};
    f.sounds = {"ambient", "drums"};
    LevelRecord a1;
    a1.number = 11;
    // 2 rather than 1 shows that the level flag doesn't need to be exactly 1.
    a1.flagged = 2;
    a1.name = "A1";
    a1.label = "first";
    a1.boss_enemy = 33;
    a1.enemies = {2, 0xFFFF, 99, 9, 0x8001, 0};
    a1.camera = 1;
    a1.audio = 1;
    a1.map = 0;
    a1.boss_camera = 1;
    a1.monster_slots = 12;
    a1.light = {1, 2, 3, 4, 5, 6, 7, 8};
    a1.floats = stamped_tuning();
    LevelRecord a2;
    a2.name = "A2__ab";
    a2.camera = -4;
    a2.audio = -1;
    a2.map = 2;  // past the maps: none
    a2.boss_camera = 0;
    f.levels = {a1, a2};
    return f;
}

}  // namespace

// Level fields come out resolved, not as raw indexes: A1's audio index 1 leads to the "battle"
// record, whose sound index 1 leads to "drums". A1 covers values that pass through, A2 those
// replaced by a default or left out.
TEST(WorldData, RoundTrip) {
    const auto bytes = world_data_file(sample());
    auto r = WorldData::parse(bytes);
    ASSERT_TRUE(r.ok()) << r.error().text();
    const WorldData& w = *r;
    ASSERT_EQ(w.audio.size(), 2u);
    EXPECT_EQ(w.audio[1], (LevelAudio{"battle", 1, "war", 3, {2, 0, 3}}));
    ASSERT_EQ(w.cameras.size(), 2u);
    EXPECT_EQ(w.cameras[0], (LevelCamera{7, 1.5f, std::array<float, 6>{1, 2, 3, 4, 5, 6}, {8, 9}}));
    EXPECT_FALSE(w.cameras[1].view);
    ASSERT_EQ(w.enemies.size(), 10u);
    EXPECT_EQ(w.enemies[3], (RealmEnemy{4, 3, "name3", "s"}));

    ASSERT_EQ(w.levels.size(), 2u);
    const WorldLevel& l = w.levels[0];
    EXPECT_EQ(l.number, 11);
    EXPECT_TRUE(l.flagged);
    EXPECT_EQ(l.name, "A1");
    EXPECT_EQ(l.folder(), "levelA1");
    // "A1" ends before name bytes 4 and 5, so nothing is stored there.
    EXPECT_EQ(l.short_code, 0);
    EXPECT_EQ(l.label, "first");
    // 0xFFFF, 99 (with 10 realm enemies) and 0x8001 are left out.
    EXPECT_EQ(l.enemies, (std::vector<std::uint16_t>{2, 9, 0}));
    // The kept indexes lead into the enemy table. The second one is 9, and the sample gives that
    // record family 9 + 1 = 10.
    auto listed = w.level_enemies(l);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].family, 10u);
    EXPECT_EQ(l.camera, 1u);
    EXPECT_EQ(l.audio, 1u);
    EXPECT_EQ(l.sounds, "drums");
    EXPECT_EQ(l.light, (LevelLight{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(l.map, (LevelMap{Vec2f{1, 2}, {{10, 11}, {12, 13}, {20, 21}}}));
    ASSERT_TRUE(l.boss_camera);
    // The point at 48 is unset (999999 at byte 52), so the one at 36 stands in.
    EXPECT_EQ(l.boss_camera->point, (Vec3f{36, 40, 44}));
    EXPECT_EQ(l.boss_camera->point2, (Vec3f{60, 64, 68}));
    EXPECT_EQ(l.boss_camera->point3, (Vec3f{72, 76, 80}));
    EXPECT_EQ(l.boss_camera->a, (std::array<float, 4>{12, 16, 20, 24}));
    // These bytes run from 28 to 44, so the last three floats are the same ones that stand in for
    // the unset point.
    EXPECT_EQ(l.boss_camera->b, (std::array<float, 5>{28, 32, 36, 40, 44}));

    const WorldLevel& m = w.levels[1];
    EXPECT_EQ(m.short_code, 0x6261);  // name bytes 4 and 5, as stored
    EXPECT_EQ(m.camera, 0u);          // -4 counts as 0
    EXPECT_EQ(m.audio, 0u);           // -1 uses the first record
    EXPECT_FALSE(m.sounds);           // its sound set is -1
    EXPECT_FALSE(m.map);
    ASSERT_TRUE(m.boss_camera);
    EXPECT_EQ(m.boss_camera->point, (Vec3f{48, 52, 56}));
}

// The first value, 12, is monster_slots and the last, 33, is boss_enemy; the floats between them
// must equal their offsets. They aren't in file order: 156 and 160 come after 212.
TEST(WorldData, TuningFieldsComeFromTheirOffsets) {
    const auto bytes = world_data_file(sample());
    auto r = WorldData::parse(bytes);
    ASSERT_TRUE(r.ok());
    const LevelTuning& t = r->levels[0].tuning;
    EXPECT_EQ(t, (LevelTuning{12, 172, 176, 180, 188, 192, 196, 200, 204, 208, 212, 156, 160, 216, 220, 33}));
    // rfind with position 0 can match only at the very start, so this tests the prefix.
    EXPECT_EQ(t.debug().rfind("LevelTuning { monster_slots: 12, monster_hit_points: 172.0, monster_speed: 176.0,", 0),
              0u);
    EXPECT_NE(t.debug().find("hazard_damage: 220.0, boss_enemy: 33 }"), std::string::npos);
}

// Floats are read in pairs: a start, then up to eight points, 2 + 16 = 18. A negative or NaN start
// removes only the start, and the points after it still count. In a later pair it ends the list:
// in the first case -1 is float 6, byte 6 * 4 = 24, so (7, 7) isn't reached.
TEST(WorldData, MapPointsStopAtTheFirstNegativeOrNaN) {
    struct Case {
        const char* name;
        std::array<float, 18> floats;
        LevelMap want;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"byte 24 negative", map_floats({0, 5, 1, 2, 3, 4, -1, 9, 7, 7}), {Vec2f{0, 5}, {{1, 2}, {3, 4}}}},
        {"NaN ends too", map_floats({nan, 5, 1, 2, nan, 4}), {std::nullopt, {{1, 2}}}},
        {"all eight",
         map_floats({-0.5f, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}),
         {std::nullopt, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}}},
    };
    for (const Case& c : cases) {
        WorldDataFile f = sample();
        f.maps = {c.floats};
        // Keeps just A1, whose map index 0 is the one map left.
        f.levels.resize(1);
        auto r = WorldData::parse(world_data_file(f));
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r->levels[0].map, c.want) << c.name;
    }
}

TEST(WorldData, Errors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    auto with = [](auto change) {
        WorldDataFile f = sample();
        change(f);
        return world_data_file(f);
    };
    const auto wd = sample();
    // Files assembled chunk by chunk, to leave some out or lie about counts.
    auto chunks = [&](std::vector<std::string> tags, std::string lie = "", std::uint32_t count = 0) {
        ChunkWriter w;
        for (const std::string& t : tags) {
            std::vector<std::uint8_t> data;
            std::uint32_t n = 0;
            if (t == "AUDS") data = join_records(wd.audio, audio_record), n = 2;
            if (t == "CAMS") data = join_records(wd.cameras, camera_record), n = 2;
            if (t == "ENMY") data = join_records(wd.enemies, enemy_record), n = 10;
            if (t == "SNDS") data = join_records(wd.sounds, sound_record), n = 2;
            if (t == "LEVL") data = join_records(wd.levels, level_record), n = 2;
            // A lying tag changes the count and leaves the data alone, so the reader has to hold
            // count times record size against the file. For AUDS that is 1000 * 60 = 0xEA60 bytes
            // from 0x8, ending at 0xEA68. For ENMY, 0x10000000 * 24 doesn't fit in 32 bits, so the
            // end must be computed wider.
            w.add(t, t == lie ? count : n, data);
        }
        return w.finish();
    };
    // Track counts are read as signed 16-bit numbers, which is why 0xFFFF is reported as -1.
    const std::vector<Case> cases = {
        {"seven bytes", std::vector<std::uint8_t>(7, 0), "file is truncated: needed bytes 0x0..0x8"},
        {"no AUDS", chunks({"CAMS", "LEVL"}), "no AUDS chunk"},
        {"no CAMS", chunks({"AUDS", "LEVL"}), "no CAMS chunk"},
        {"no LEVL", chunks({"AUDS", "CAMS"}), "no LEVL chunk"},
        {"AUDS lies", chunks({"AUDS", "CAMS", "LEVL"}, "AUDS", 1000), "file is truncated: needed bytes 0x8..0xEA68"},
        {"ENMY lies", chunks({"AUDS", "CAMS", "ENMY", "LEVL"}, "ENMY", 0x10000000),
         "file is truncated: needed bytes 0x158..0x180000158"},
        {"SNDS lies", chunks({"AUDS", "CAMS", "SNDS", "LEVL"}, "SNDS", 100),
         "file is truncated: needed bytes 0x158..0xAB8"},
        {"no tracks", with([](WorldDataFile& f) { f.audio[1].tracks = 0; }), "audio record 1 has 0 tracks (at most 8)"},
        {"nine tracks", with([](WorldDataFile& f) { f.audio[1].tracks = 9; }),
         "audio record 1 has 9 tracks (at most 8)"},
        {"huge tracks", with([](WorldDataFile& f) { f.audio[0].tracks = 0xFFFF; }),
         "audio record 0 has -1 tracks (at most 8)"},
        {"no audio records", with([](WorldDataFile& f) {
             // Index -1 falls back to the first record, and here there is none. The message still
             // shows the stored -1.
             f.audio.clear();
             f.levels[0].audio = -1;
         }),
         "level A1 uses audio record -1, but there are 0"},
        {"audio past the end", with([](WorldDataFile& f) { f.levels[1].audio = 2; }),
         "level A2__ab uses audio record 2, but there are 2"},
        {"camera past the end", with([](WorldDataFile& f) { f.levels[0].camera = 5; }),
         "level A1 uses camera record 5, but there are 2"},
    };
    for (const Case& c : cases) {
        auto r = WorldData::parse(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
    // The audio check comes before the camera check.
    auto both = WorldData::parse(with([](WorldDataFile& f) {
        f.levels[0].camera = 5;
        f.levels[0].audio = 5;
    }));
    ASSERT_FALSE(both.ok());
    EXPECT_TRUE(std::holds_alternative<WorldDataError::BadAudio>(both.error().v));
}

// Tries each shorter prefix, from empty to one byte short; the full length is left out because it
// parses. Even the last missing byte must lead to an error with a text.
TEST(WorldData, SurvivesEveryTruncation) {
    const auto bytes = world_data_file(sample());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto r = WorldData::parse(Bytes(bytes).first(n));
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_FALSE(r.error().text().empty());
    }
}

// Letter case is ignored and the stem may be empty, but the folder with its slash and the exact
// ending are both needed.
TEST(WorldData, PathTest) {
    for (const char* yes : {"wdata/levels.wad", "WData/X.Wad", "WDATA/.WAD"})
        EXPECT_TRUE(world_data::is_world_data_path(yes)) << yes;
    for (const char* no : {"WDATA/", "WDATA.WAD", "XWDATA/A.WAD", "WDATA/A.WADX", ""})
        EXPECT_FALSE(world_data::is_world_data_path(no)) << no;
}

// The letter counts from 'a' by track, so track 1 is 'b', and is left out when the record has one
// track. The number is the part plus one, left out when the track has one part. Track 8 is past
// the eight stored counts, so it counts as one part: 'i' and no number.
TEST(WorldData, Music) {
    const LevelAudio one{"", 0, "calm", 1, {}};
    const LevelAudio three{"", 0, "war", 3, {0, 3, 1, 0, 0, 0, 0, 9}};
    EXPECT_EQ(one.stream_path(0, 0), "STREAMS/calm.ads");
    EXPECT_EQ(three.stream_path(1, 0), "STREAMS/warb_1.ads");
    EXPECT_EQ(three.stream_path(1, 2), "STREAMS/warb_3.ads");
    EXPECT_EQ(three.stream_path(0, 0), "STREAMS/wara.ads");
    EXPECT_EQ(three.stream_path(8, 4), "STREAMS/wari.ads");
    EXPECT_EQ(three.part_count(0), 1);  // stored 0 counts as 1
    EXPECT_EQ(three.part_count(1), 3);
    EXPECT_EQ(three.part_count(7), 9);
    EXPECT_EQ(three.part_count(9), 1);
}

// The first letter picks the realm in either case, but not in plain alphabet order: S is 12, L is
// 13 and T is 0. The parser also needs a number of at least 1 and stores it less one, so "a7"
// gives 6. 4294967295 is the largest 32-bit value; one more is refused, not wrapped.
TEST(Realms, RealmOfAndTheLevelNameParser) {
    using world_data::realm_of;
    EXPECT_EQ(realm_of("s2"), 12u);
    EXPECT_EQ(realm_of("l1"), 13u);
    EXPECT_EQ(realm_of("A"), 1u);
    EXPECT_EQ(realm_of("k9"), 11u);
    EXPECT_EQ(realm_of("T1"), 0u);
    EXPECT_FALSE(realm_of(""));
    EXPECT_FALSE(realm_of("M1"));

    struct Case {
        const char* text;
        std::optional<RealmLevel> want;
    };
    for (const Case& c : std::vector<Case>{
             {"A1", RealmLevel{'A', 1, 0}},
             {"a7", RealmLevel{'a', 1, 6}},
             {"L1", RealmLevel{'L', 13, 0}},
             {"T1", RealmLevel{'T', 0, 0}},
             {"S+12", RealmLevel{'S', 12, 11}},
             {"B4294967295", RealmLevel{'B', 2, 4294967294u}},
             {"B4294967296", std::nullopt},
             {"A0", std::nullopt},
             {"A", std::nullopt},
             {"A+", std::nullopt},
             {"A-1", std::nullopt},
             {"A1x", std::nullopt},
             {"M1", std::nullopt},
         }) {
        EXPECT_EQ(world_data::parse_realm_level(c.text), c.want) << c.text;
    }
}

TEST(Realms, LevelOrder) {
    LevelOrder o;
    const std::vector<std::string> names = {"a1", "A2", "x9", "L1", "a3"};
    // "x9" is dropped because its letter names no realm. The others are grouped by realm, in the
    // order given and with their spelling kept.
    o.add(names);
    ASSERT_EQ(o.realms.size(), 2u);
    EXPECT_EQ(o.realms[1], (std::vector<std::string>{"a1", "A2", "a3"}));

    using Id = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* folder;
        Id want;
    };
    for (const Case& c : std::vector<Case>{
             {"LEVELA1", Id{{1, 0}}},
             {"levela2", Id{{1, 1}}},
             {"levelA7", std::nullopt},  // realm 1 has a list without it
             {"levelB7", Id{{2, 6}}},    // no list: the number counts
             {"levelB0", std::nullopt},
             {"levelL1", Id{{13, 0}}},
             {"levelT3", Id{{0, 2}}},
             {"leve", std::nullopt},
             {"level", std::nullopt},
             {"levexA1", std::nullopt},
         }) {
        EXPECT_EQ(o.id(c.folder), c.want) << c.folder;
    }
    EXPECT_EQ(LevelOrder{}.id("levela7"), (Id{{1, 6}}));
    EXPECT_EQ(LevelOrder{}.id("levela0"), std::nullopt);

    EXPECT_EQ(o.folder(1, 2), "levela3");
    EXPECT_EQ(o.folder(1, 99), "levela1");  // past the end: the first
    EXPECT_EQ(o.folder(0, 2), "levelT3");
    EXPECT_EQ(o.folder(12, 0), "levelS1");
    EXPECT_EQ(o.folder(14, 0), std::nullopt);
    // operator[] adds the key with an empty vector, which isn't the same as no entry: realm 12 has
    // no list and gets a name made from the number, while an empty list gives none.
    o.realms[5];  // an empty list
    EXPECT_EQ(o.folder(5, 0), std::nullopt);
}
