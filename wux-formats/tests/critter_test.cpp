/*
 * Builds critter files in memory with the testkit writer, parses them with CritterFile::parse, and
 * compares the parsed lists field by field. The tests share one sample file. The error tests
 * remove chunks or records from it, overstate a count or cut it short, and expect a failure rather
 * than partial data. The remaining tests cover how a type's runs of moves, patterns and nodes are
 * cut to the lists that exist, how move codes are classed, and how names, folders and file names
 * are formed.
 */
#include <gtest/gtest.h>

#include "testkit/chunk_writer.hpp"
#include "formats/tables/critter.hpp"
#include "testkit/critter_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

// Expected values for fields that the writer fills with their own byte offset in the record.
// offsets<float, 4>(96, 4) gives 96, 100, 104, 108, so a field read from the wrong place shows up
// as a wrong number. The sum is made in size_t and then converted to T, so the values must fit T.
template <class T, std::size_t N>
std::array<T, N> offsets(std::size_t first, std::size_t step) {
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = T(first + step * i);
    return out;
}

// The tests depend on the exact counts here: 2 types, 12 moves, 3 patterns, 2 nodes, 2 damages, 1
// sound and 3 ADDA records. Changing one of them means redoing the run and count expectations
// below.
CritterFileSpec sample() {
    CritterFileSpec f;
    f.name = "dragon";
    f.name2 = "drg";
    f.kind = 3;
    // The six numbers are count and first index for moves, patterns and nodes, in that order.
    // Several are out of range on purpose (first move -3, first node 10 of 2, pattern count -1).
    // Parsing must keep them as stored; only the type_* accessors clamp.
    f.types = {CritterTypeRecord{"body", {"wing", "x", "ab"}, 5, -3, 2, 1, 4, 10},
               CritterTypeRecord{"tail", {"", "", ""}, 4, 10, -1, 0, 0, 0}};
    // Codes run 40, 50, ... 150, so a code tells which move it came from: index = (code - 40) /
    // 10. The empty middle name checks that a gap doesn't shift the third name.
    for (int i = 0; i < 12; ++i) f.moves.push_back({40 + i * 10, {"clip" + std::to_string(i), "", "node"}});
    f.patterns = {"p0", "p1", "p2"};
    f.nodes = {{"n0", "bone0"}, {"n1", "bone1"}};
    f.damages = 2;
    f.sounds = {{"roar", "stomp"}};
    f.adda = 3;
    return f;
}

}  // namespace

TEST(CritterFile, RoundTrip) {
    auto r = CritterFile::parse(critter_file(sample()));
    ASSERT_TRUE(r.ok()) << r.error().text();
    const CritterFile& c = *r;
    EXPECT_EQ(c.desc.name, "dragon");
    EXPECT_EQ(c.desc.name2, "drg");
    EXPECT_EQ(c.desc.kind, 3);

    ASSERT_EQ(c.types.size(), 2u);
    const CritterType& t = c.types[0];
    EXPECT_EQ(t.name, "body");
    EXPECT_EQ(t.names, (std::array<std::string, 3>{"wing", "", "ab"}));  // one letter counts as none
    EXPECT_EQ(t.at80, (std::array<std::int16_t, 2>{80, 82}));
    EXPECT_EQ(t.at92, 92);
    EXPECT_EQ(t.at96, (offsets<float, 4>(96, 4)));
    EXPECT_EQ(t.at112, (offsets<float, 2>(112, 4)));
    EXPECT_EQ(t.at120, (offsets<float, 2>(120, 4)));
    EXPECT_EQ(t.condition, (offsets<float, 8>(128, 4)));
    EXPECT_EQ(t.at160, (offsets<float, 6>(160, 4)));
    EXPECT_EQ(t.at188, (offsets<float, 8>(188, 4)));
    EXPECT_EQ(t.at224, 224);
    EXPECT_EQ(t.at228, (offsets<float, 3>(228, 4)));
    EXPECT_EQ(t.at244, (offsets<std::int16_t, 6>(244, 2)));
    EXPECT_EQ(t.at256, (offsets<float, 3>(256, 4)));
    EXPECT_EQ(t.at284, (std::array<std::int16_t, 2>{284, 286}));
    // The raw run numbers, still unclamped: the first move stays -3 and the first node stays 10.
    EXPECT_EQ(std::tuple(t.move_count, t.first_move, t.pattern_count, t.first_pattern, t.node_count, t.first_node),
              std::tuple(5, -3, 2, 1, 4, 10));

    ASSERT_EQ(c.moves.size(), 12u);
    const CritterMove& m = c.moves[3];
    EXPECT_EQ(m.code, 70);
    EXPECT_EQ(std::pair(m.at4, m.at8), std::pair(4, 8));
    EXPECT_EQ(m.names, (std::array<std::string, 3>{"clip3", "", "node"}));
    EXPECT_EQ(m.at64, (offsets<std::int16_t, 6>(64, 2)));
    EXPECT_EQ(m.at80, (offsets<std::int16_t, 8>(80, 2)));
    EXPECT_EQ(m.condition, (offsets<float, 8>(96, 4)));
    EXPECT_EQ(m.at128, (offsets<float, 4>(128, 4)));

    ASSERT_EQ(c.patterns.size(), 3u);
    const CritterPattern& p = c.patterns[2];
    EXPECT_EQ(p.name, "p2");
    EXPECT_EQ(p.at16, 16);
    EXPECT_EQ(p.at20, (std::array<std::int16_t, 2>{20, 22}));
    EXPECT_EQ(p.steps, (offsets<std::int16_t, 8>(32, 2)));
    EXPECT_EQ(p.condition, (offsets<float, 8>(48, 4)));

    ASSERT_EQ(c.nodes.size(), 2u);
    const CritterNode& n = c.nodes[1];
    EXPECT_EQ(std::pair(n.name, n.name2), std::pair(std::string("n1"), std::string("bone1")));
    // The third value sits at byte 22, not 20, so the list is written out instead of using
    // offsets().
    EXPECT_EQ(n.at16, (std::array<std::int16_t, 3>{16, 18, 22}));
    EXPECT_EQ(n.at24, (offsets<float, 6>(24, 4)));
    EXPECT_EQ(n.at64, (offsets<float, 2>(64, 4)));

    ASSERT_EQ(c.damages.size(), 2u);
    const CritterDamage& d = c.damages[0];
    EXPECT_EQ(d.at0, (std::array<std::int16_t, 2>{0, 2}));
    EXPECT_EQ(d.at4, 4);
    EXPECT_EQ(d.at8, (offsets<float, 14>(8, 4)));
    EXPECT_EQ(d.at64, (offsets<std::int16_t, 4>(64, 2)));
    EXPECT_EQ(d.at72, 72.0f);

    ASSERT_EQ(c.sounds.size(), 1u);
    const CritterSound& s = c.sounds[0];
    EXPECT_EQ(s.at0, (std::array<std::int32_t, 2>{0, 4}));
    EXPECT_EQ(s.names, (std::array<std::string, 2>{"roar", "stomp"}));
    // The first five values are 4 bytes apart, but the last is at 76, after a gap of 8 bytes that
    // the parser has to skip.
    EXPECT_EQ(s.values, (std::array<std::uint32_t, 6>{48, 52, 56, 60, 64, 76}));

    const RawChunk* adda = c.raw_chunk("ADDA");
    ASSERT_NE(adda, nullptr);
    ASSERT_EQ(adda->count(), 3u);
    // ADDA is checked only as raw bytes here. The record must be at least 48 bytes long for index
    // 47 to exist.
    EXPECT_EQ(adda->record(2)[47], 2);
    // A chunk that is also decoded into a list can still be fetched raw, and an unknown tag gives
    // a null pointer, so callers must test the result.
    EXPECT_EQ(c.raw_chunk("TYPE")->count(), 2u);
    EXPECT_EQ(c.raw_chunk("NONE"), nullptr);
}

TEST(CritterFile, Errors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // Takes a well-formed file and overwrites only the count of one chunk, leaving the records as
    // they were. The parser must then notice that the claimed records don't fit.
    auto lying = [](const char* tag, std::uint32_t count) {
        auto b = critter_file(sample());
        set_chunk_count(b, tag, count);
        return b;
    };
    CritterFileSpec no_types = sample();
    no_types.types.clear();
    CritterFileSpec no_desc = sample();
    no_desc.desc_record = false;
    // Copied from no_types, so both the types and the description are gone. The expected text
    // shows which of the two is reported first.
    CritterFileSpec neither = no_types;
    neither.desc_record = false;
    // The texts also fix the order of the checks. The SFXX case leaves out TYPE as well, yet SFXX
    // is the chunk named. The count 0xFFFFFFFF would overflow a 32-bit size product, and it must
    // still end in the plain truncation error.
    const std::vector<Case> cases = {
        {"seven bytes", std::vector<std::uint8_t>(7, 0), "file is truncated: needed bytes 0x0..0x8"},
        {"SFXX checked first", critter_file(sample(), {"TYPE", "SFXX"}), "chunk SFXX is missing"},
        {"no ADDA", critter_file(sample(), {"ADDA"}), "chunk ADDA is missing"},
        {"MOVE lies", lying("MOVE", 1000), "chunk MOVE is truncated"},
        {"DAMG lies hugely", lying("DAMG", 0xFFFFFFFFu), "chunk DAMG is truncated"},
        {"no types", critter_file(no_types), "the file has no critter types"},
        {"types before the description", critter_file(neither), "the file has no critter types"},
        {"no description", critter_file(no_desc), "the file has no DESC record"},
    };
    for (const Case& c : cases) {
        auto r = CritterFile::parse(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
}

TEST(CritterFile, SurvivesEveryTruncation) {
    const auto bytes = critter_file(sample());
    // n stops one short of the full size, so each strict prefix is tried, from the empty file to
    // the one missing just its last byte. None may parse.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(CritterFile::parse(Bytes(bytes).first(n)).ok()) << n;
}

TEST(CritterFile, RunsAreClampedToTheLists) {
    auto r = CritterFile::parse(critter_file(sample()));
    ASSERT_TRUE(r.ok());
    auto codes = [](std::span<const CritterMove> moves) {
        std::vector<std::int32_t> out;
        for (const CritterMove& m : moves) out.push_back(m.code);
        return out;
    };
    // First -3 with count 5: the start is clamped, the count kept.
    EXPECT_EQ(codes(r->type_moves(0)), (std::vector<std::int32_t>{40, 50, 60, 70, 80}));
    // First 10 with count 4 of 12 moves: cut short.
    EXPECT_EQ(codes(r->type_moves(1)), (std::vector<std::int32_t>{140, 150}));
    // First 1 with count 2 of 3 patterns is wholly in range, so the run is p1 and p2, unchanged.
    EXPECT_EQ(r->type_patterns(0).size(), 2u);
    EXPECT_EQ(r->type_patterns(0)[0].name, "p1");
    EXPECT_TRUE(r->type_patterns(1).empty());  // negative count
    EXPECT_TRUE(r->type_nodes(0).empty());     // starts past the end
    EXPECT_TRUE(r->type_moves(2).empty());     // no such type
    // The file's second name "drg" and the type's name "body" are joined and put in upper case.
    // Index 2 is past the two types, so it gives nullopt rather than an empty name.
    EXPECT_EQ(r->atree_name(0), "DRGBODY");
    EXPECT_EQ(r->atree_name(2), std::nullopt);
}

TEST(CritterFile, MoveKinds) {
    struct Case {
        std::int32_t code;
        bool movement, attack;
    };
    // Codes on both sides of each limit: movement is 48 to 57 and attack is 127 to 239, ends
    // included. 58 to 126 is neither.
    for (const Case& c :
         {Case{47, false, false}, Case{48, true, false}, Case{57, true, false}, Case{58, false, false},
          Case{126, false, false}, Case{127, false, true}, Case{239, false, true}, Case{240, false, false}}) {
        CritterMove m;
        m.code = c.code;
        EXPECT_EQ(m.is_movement(), c.movement) << c.code;
        EXPECT_EQ(m.is_attack(), c.attack) << c.code;
    }
}

TEST(CritterFile, NamesAndFolders) {
    // The arguments after the bytes are a start and a field length. A name ends at a zero, at a
    // control character such as 0x1F, at the field length or at the end of the bytes, whichever
    // comes first.
    const std::vector<std::uint8_t> b = {'a', 'b', 0, 'c', 0x1F, 'd', 0xFF, 'e'};
    EXPECT_EQ(critter::name_at(b, 0, 8), "ab");
    EXPECT_EQ(critter::name_at(b, 3, 1), "c");
    EXPECT_EQ(critter::name_at(b, 4, 4), "");  // control character first
    // The byte 0xFF isn't valid UTF-8 and becomes U+FFFD, which is EF BF BD. The literal is split
    // because 'e' is a hex digit and would otherwise be read as part of the \xBD escape.
    EXPECT_EQ(critter::name_at(b, 5, 3),
              "d\xEF\xBF\xBD"
              "e");
    EXPECT_EQ(critter::name_at(b, 7, 16), "e");  // cut at the end of the bytes
    // A start equal to the size gives an empty name instead of a read past the end.
    EXPECT_EQ(critter::name_at(b, 8, 4), "");

    CritterFile f;
    f.desc.name = "golem";
    // Kinds 3 and 8 use a subfolder, kind 7 adds the suffix after an underscore, and the other
    // kinds tried use the bare name.
    for (auto [kind, want] :
         {std::pair{3, "golem/sub"}, {8, "golem/sub"}, {7, "golem_suf"}, {0, "golem"}, {4, "golem"}}) {
        f.desc.kind = std::uint16_t(kind);
        EXPECT_EQ(critter::model_folder(f, "sub", "suf"), want) << kind;
    }

    struct Case {
        std::int32_t family, variant;
        std::optional<std::string> want;
    };
    // For family 29, variant 0 adds no letter and higher variants add the letter at that place in
    // the alphabet: 6 gives F, 9 gives I. Families without a file give nullopt.
    for (const Case& c : std::vector<Case>{{29, 0, "golem.wad"},
                                           {29, 6, "golemF.wad"},
                                           {29, 9, "golemI.wad"},
                                           {32, 0, "gar_b.wad"},
                                           {33, 0, "general.wad"},
                                           {44, 0, "garm.wad"},
                                           {42, 1, "vakrun1.wad"},
                                           {30, 0, std::nullopt},
                                           {45, 0, std::nullopt}}) {
        EXPECT_EQ(critter::file_for_enemy(c.family, c.variant, "b"), c.want) << c.family;
    }
}
