/*
 * Checks the parsing of an audio catalog, a little-endian file of banks, sounds and modes, and the
 * lookups made on the result. The tests describe a catalog as a CatalogSpec, turn it into bytes
 * with write_catalog and pass them to AudioCatalog::parse. small_catalog is the common starting
 * point, which tests change in one place to provoke an error or a special lookup. Banks own sounds
 * through a range in the sound table, while each sound record also names a bank and a call, and
 * the two links are tested apart.
 */
#include <gtest/gtest.h>

#include "testkit/audio/audio_writers.hpp"
#include "formats/audio/catalog.hpp"
#include "testkit/byte_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

// Two banks (the second with an alias), four sounds, one mode.
CatalogSpec small_catalog() {
    // A bank is name, alias, first sound and sound count, so COMMON covers sounds 0 and 1 and
    // LEVELA covers 2 and 3.
    CatalogSpec s;
    s.banks = {{"COMMON", "", 0, 2}, {"LEVELA", "Forest", 2, 2}};
    // The third name is 15 characters long and the last call is 4095, the largest value that fits
    // in 12 bits; both sit at the edge of their fields.
    s.sounds = {{"S_SWORD", sound_word(0, 1), 0.5f},
                {"S_STEP", sound_word(0, 2), 0.25f},
                {"ABCDEFGHIJKLMNO", sound_word(1, 0), 1.0f},
                {"S_WIND", sound_word(1, 4095), 3.0f}};
    s.modes = {{"GAME", {{"ALWAYS", {0}}, {"LEVEL", {1, 0}}}}};
    return s;
}

}  // namespace

TEST(AudioCatalog, ParsesTablesInFileOrder) {
    auto bytes = write_catalog(small_catalog());
    auto cat = AudioCatalog::parse(bytes);
    ASSERT_TRUE(cat.ok()) << cat.error().text();
    ASSERT_EQ(cat->banks.size(), 2u);
    EXPECT_EQ(cat->banks[1].name, "LEVELA");
    EXPECT_EQ(cat->banks[1].alias, "Forest");
    EXPECT_EQ(cat->banks[1].first_sound, 2);
    EXPECT_EQ(cat->banks[1].sound_count, 2);
    EXPECT_EQ(cat->banks[1].path(), "AUDIO/LEVELA.VBK");
    ASSERT_EQ(cat->sounds.size(), 4u);
    EXPECT_EQ(cat->sounds[3].name, "S_WIND");
    EXPECT_EQ(cat->sounds[3].bank, 1);
    EXPECT_EQ(cat->sounds[3].call, 4095);
    EXPECT_EQ(cat->sounds[3].length, 3.0f);
    ASSERT_EQ(cat->modes.size(), 1u);
    EXPECT_EQ(cat->modes[0].name, "GAME");
    ASSERT_EQ(cat->modes[0].groups.size(), 2u);
    EXPECT_EQ(cat->modes[0].groups[1].name, "LEVEL");
    // The order 1, 0 is kept as written, not sorted.
    EXPECT_EQ(cat->modes[0].groups[1].banks, (std::vector<std::uint32_t>{1, 0}));
    // Bank 1 starts at sound 2, so the first entry of its range is the catalog's third sound.
    auto sounds = cat->bank_sounds(1);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].name, "ABCDEFGHIJKLMNO");
}

TEST(AudioCatalog, EmptyCatalogAndFieldDetails) {
    ByteWriter empty;
    // 24 zero bytes are just a header with all counts and offsets 0, the smallest file that is
    // accepted.
    empty.zeros(24);
    auto e = AudioCatalog::parse(empty.bytes);
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(e->banks.empty() && e->sounds.empty() && e->modes.empty());

    // Bits 12-15 of the call word are dropped: 05 F0 02 00 is bank 2, call 5.
    CatalogSpec s;
    s.banks = {{"A", "", 0, 0}, {"B", "", 0, 0}, {"C", "", 0, 1}};
    // The word splits into the bank in the upper 16 bits and the call in the low 12: 0x0002F005
    // gives 2 and 5, and the F is lost. Three banks are declared so that bank 2 exists.
    s.sounds = {{"X", 0x0002F005u, 0.0f}};
    auto c = AudioCatalog::parse(write_catalog(s));
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_EQ(c->sounds[0].bank, 2);
    EXPECT_EQ(c->sounds[0].call, 5);

    // Names: all 16 bytes when there is no NUL, empty when the first is NUL,
    // invalid UTF-8 replaced.
    s.banks[0].name = "ABCDEFGHIJKLMNOP";
    // The explicit length is needed because the constructor would otherwise stop at the leading
    // NUL and drop XYZ, leaving nothing behind the terminator to ignore.
    s.banks[1].name = std::string("\0XYZ", 4);
    s.banks[2].name = "Q\xFFR";
    c = AudioCatalog::parse(write_catalog(s));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->banks[0].name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(c->banks[1].name, "");
    // The single bad byte becomes U+FFFD, three bytes in UTF-8, and the letters around it stay.
    EXPECT_EQ(c->banks[2].name, "Q\xEF\xBF\xBDR");
}

// Puts each limit next to the first value beyond it, so an off-by-one in a check fails on one side
// or the other.
TEST(AudioCatalog, LimitsOfModesGroupsAndRanges) {
    struct Case {
        const char* name;
        CatalogSpec spec;
        const char* error;  // nullptr: accepted
    };
    // Declares a group count without supplying groups, so the count alone decides whether the mode
    // is accepted.
    auto with_groups = [](std::uint32_t declared) {
        CatalogSpec s;
        s.banks = {{"A", "", 0, 0}};
        s.modes = {{"M", {}, declared}};
        return s;
    };
    // Here the group's bank count is declared without entries. Bank A is the only bank, so the
    // case of 64 passes only if the unfilled slots name bank 0.
    auto with_banks = [](std::uint32_t declared) {
        CatalogSpec s;
        s.banks = {{"A", "", 0, 0}};
        s.modes = {{"M", {{"G", {}, declared}}}};
        return s;
    };
    // The bank covers sounds 10 to 14, so the table needs 10 + 5 = 15 entries.
    auto with_range = [](std::size_t sounds) {
        CatalogSpec s;
        s.banks = {{"A", "", 10, 5}};
        for (std::size_t i = 0; i < sounds; ++i) s.sounds.push_back({"S", sound_word(0, 0), 0.0f});
        return s;
    };
    // Bank 2 equals the number of banks, which makes it the first invalid index. Bank 1 before it
    // is valid, so checking only the first entry of the group would miss the error.
    CatalogSpec bad_group_bank = small_catalog();
    bad_group_bank.modes[0].groups[1].banks = {1, 2};
    CatalogSpec bad_sound_bank = small_catalog();
    bad_sound_bank.sounds[2].word = sound_word(2, 0);
    const std::vector<Case> cases = {
        {"32 groups", with_groups(32), nullptr},
        {"33 groups (slots empty)", with_groups(33), "audio mode has more than 32 groups"},
        {"64 banks", with_banks(64), nullptr},
        {"65 banks", with_banks(65), "audio group has more than 64 banks"},
        {"bank range inside 15 sounds", with_range(15), nullptr},
        {"bank range past 14 sounds", with_range(14), "bank's sounds run past the sound table"},
        {"group names bank 2 of 2", bad_group_bank, "audio group names a bank that doesn't exist"},
        {"sound names bank 2 of 2", bad_sound_bank, "sound names a bank that doesn't exist"},
    };
    for (const Case& c : cases) {
        auto r = AudioCatalog::parse(write_catalog(c.spec));
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().text();
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
}

TEST(AudioCatalog, TruncatedAndLyingHeaders) {
    const auto good = write_catalog(small_catalog());
    // Header: modes, banks, sounds, then their offsets at 12, 16, 20.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        ByteWriter w;
        w.bytes = good;
        w.put_le32(at, v);
        return w.bytes;
    };
    // Records have fixed sizes: 44 bytes for a bank, 28 for a sound and 9364 for a mode, however
    // few groups the mode uses. That puts the sounds at 112 and the mode at 224.
    const std::uint64_t banks_at = 24, sounds_at = 24 + 2 * 44, modes_at = sounds_at + 4 * 28;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        AudioError want;
    };
    // Banks and sounds are checked as whole tables, modes one record at a time, so the missing
    // second mode is reported from its own start. The wrapping count is chosen with care: 28 *
    // 0x9249249A is 2^36 + 216, so a 32-bit product would be 216 bytes and would fit in the file.
    const std::vector<Case> cases = {
        {"23 bytes", std::vector<std::uint8_t>(23, 0), AudioError::truncated(0, 24)},
        {"bank count too large", patched(4, 0x100000), AudioError::truncated(banks_at, banks_at + 44ull * 0x100000)},
        {"bank offset near 4 GiB", patched(16, 0xFFFFFFF0u), AudioError::truncated(0xFFFFFFF0u, 0xFFFFFFF0ull + 88)},
        {"sound count wraps in 32 bits", patched(8, 0x9249249Au),
         AudioError::truncated(sounds_at, sounds_at + 28ull * 0x9249249Au)},
        {"second mode missing", patched(0, 2), AudioError::truncated(modes_at + 9364, modes_at + 2 * 9364)},
        {"file cut inside the mode", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         AudioError::truncated(modes_at, modes_at + 9364)},
    };
    for (const Case& c : cases) {
        auto r = AudioCatalog::parse(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().text();
    }
    EXPECT_EQ(AudioCatalog::parse(cases[0].bytes).error().text(), "file is truncated: needed bytes 0x0..0x18");
    // A mode count of 0 reads nothing at the mode offset, wherever it points.
    auto no_modes = patched(0, 0);
    ByteWriter w;
    w.bytes = no_modes;
    // With the count already 0, even an offset far past the end must not cause an error.
    w.put_le32(12, 0xFFFFFFFFu);
    EXPECT_TRUE(AudioCatalog::parse(w.bytes).ok());
}

TEST(AudioCatalog, FindSoundAndBank) {
    CatalogSpec s = small_catalog();
    // Sound 4 lies in no bank's range; sound 0 lies in both ranges of a third bank.
    s.sounds.push_back({"S_LOST", sound_word(0, 3), 0.0f});
    s.banks.push_back({"OVERLAP", "", 0, 3});
    auto cat = AudioCatalog::parse(write_catalog(s));
    ASSERT_TRUE(cat.ok()) << cat.error().text();
    struct Case {
        const char* ask;
        const char* found;  // nullptr: not found
    };
    // Cutting at 15 bytes lets a 17-letter request match the 15-letter name, but 14 letters don't
    // match as a prefix.
    const std::vector<Case> cases = {
        {"S_STEP", "S_STEP"},
        {"s_step", nullptr},                       // case-sensitive
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNO"},  // 15 bytes compared
        {"ABCDEFGHIJKLMN", nullptr},               // shorter names stay whole
        {"S_LOST", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const CatalogSound* got = cat->find_sound(c.ask);
        if (!c.found) {
            EXPECT_EQ(got, nullptr) << c.ask;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.ask;
        EXPECT_EQ(got->name, c.found);
    }
    // Found through the earlier bank: the same record either way.
    EXPECT_EQ(cat->find_sound("S_SWORD"), &cat->sounds[0]);

    // Unlike sound names, bank names and aliases match in any letter case, but still as a whole:
    // COMMO finds nothing.
    EXPECT_EQ(cat->find_bank("levela"), 1u);
    EXPECT_EQ(cat->find_bank("FOREST"), 1u);
    EXPECT_EQ(cat->find_bank("common"), 0u);
    EXPECT_FALSE(cat->find_bank("COMMO"));
    // Alias first, then name: a bank without an alias answers to the empty name.
    EXPECT_EQ(cat->find_bank(""), 0u);
}
