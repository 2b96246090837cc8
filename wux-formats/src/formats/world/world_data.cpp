/*
 * Reads a chunked world data file into levels whose audio, camera, map and sound references are
 * already looked up, and converts between level folder names and pairs of realm and index.
 * WorldData::parse loads the tables that levels point into before the levels themselves, because
 * each level record is resolved as it is read. A bad audio or camera index fails the whole file,
 * while other bad indices just leave the level's field unset or drop the entry. LevelOrder prefers
 * the names added for a realm and falls back on the letter and number in the folder name when the
 * realm has none.
 */
#include "formats/world/world_data.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formats/chunk.hpp"

namespace wux::formats {

namespace {

// Record sizes in bytes, passed to the chunk reader with each tag. The fixed offsets in the
// parsers below have to stay inside them.
constexpr std::size_t kAudioSize = 60;
constexpr std::size_t kCameraSize = 108;
constexpr std::size_t kEnemySize = 24;
constexpr std::size_t kBossCameraSize = 84;
constexpr std::size_t kMapSize = 72;
constexpr std::size_t kSoundSize = 24;
constexpr std::size_t kLevelSize = 268;

// The caller must keep off + max within the record.
std::string name_at(Bytes rec, std::size_t off, std::size_t max) { return cstr_lossy(rec.subspan(off, max)); }

template <std::size_t N>
std::array<float, N> floats_at(Bytes rec, std::size_t off) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = lef32(rec, off + 4 * i);
    return out;
}

// Float text of the debug listing: integral values keep a ".0".
std::string float_text(float f) {
    std::string s = fmt::format("{}", f);
    // "3" becomes "3.0", while "0.5", "1e+20", "inf" and "nan" stay as they are: the "n" in the
    // search set catches the last two.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

LevelAudio parse_audio(Bytes r) {
    LevelAudio a;
    a.name = name_at(r, 0, 16);
    a.sound_set = le16s(r.data() + 16);
    a.stream = name_at(r, 24, 16);
    a.tracks = le16(r, 40);
    // One part count per track; the eight counts from 44 end exactly at the record's 60 bytes.
    for (std::size_t i = 0; i < 8; ++i) a.parts[i] = le16(r, 44 + 2 * i);
    return a;
}

LevelCamera parse_camera(Bytes r) {
    LevelCamera c;
    c.id = le16(r, 0);
    c.value = lef32(r, 8);
    // The byte at 36 tells whether the six floats before it count; when it is zero the view stays
    // unset.
    if (r[36] != 0) c.view = floats_at<6>(r, 12);
    c.tail = floats_at<2>(r, 44);
    return c;
}

RealmEnemy parse_enemy(Bytes r) { return RealmEnemy{le32(r, 0), le32(r, 4), name_at(r, 8, 16), name_at(r, 16, 8)}; }

BossCamera parse_boss_camera(Bytes r) {
    BossCamera b;
    b.id = le32(r, 0);
    b.value = lef32(r, 4);
    b.a = floats_at<4>(r, 12);
    // The last three of these five floats, at 36, 40 and 44, are the same ones that stand in for
    // an unset point. The height tested for that, at 52, is the middle float of the point at 48.
    b.b = floats_at<5>(r, 28);
    // A stored height this large marks the point as unset: the one at 36 stands in.
    b.point = lef32(r, 52) >= 999998.0f ? floats_at<3>(r, 36) : floats_at<3>(r, 48);
    b.point2 = floats_at<3>(r, 60);
    b.point3 = floats_at<3>(r, 72);
    return b;
}

LevelMap parse_map(Bytes r) {
    LevelMap m;
    if (lef32(r, 0) >= 0.0f) m.first = floats_at<2>(r, 0);
    // Room for at most eight points, in pairs of floats from 8 up to 72. The list ends at the
    // first pair whose first value is negative.
    for (std::size_t off = 8; off < kMapSize; off += 8) {
        const Vec2f p = floats_at<2>(r, off);
        // Written as a negation so that a NaN ends the list too.
        if (!(p[0] >= 0.0f)) break;
        m.points.push_back(p);
    }
    return m;
}

// Keeps the records' order and number, so stored indices remain valid for the converted vector.
template <class T, class F>
std::vector<T> convert(const Records& recs, F f) {
    std::vector<T> out;
    out.reserve(recs.size());
    for (Bytes r : recs) out.push_back(f(r));
    return out;
}

// A required chunk's records, or the error for a missing or overlong one.
Result<Records, WorldDataError> required(const ChunkFile& f, std::string_view tag, std::size_t size) {
    // The result has two layers: the outer one is empty when the chunk is missing, the inner one
    // holds either the records or the range that runs too far.
    auto r = f.required_records(tag, size);
    if (!r) return Err(WorldDataError::MissingChunk{std::string(tag)});
    if (!r->ok()) return Err(WorldDataError::RecordsTruncated{r->error().start, r->error().end, std::uint32_t(size)});
    return r->value();
}

// An optional chunk's records (empty when absent); overlong is still an error.
Result<Records, WorldDataError> optional(const ChunkFile& f, std::string_view tag, std::size_t size) {
    auto r = f.required_records(tag, size);
    // With an empty list every index is out of range, so levels that refer to an absent chunk
    // simply get nothing from it.
    if (!r) return Records{};
    if (!r->ok()) return Err(WorldDataError::RecordsTruncated{r->error().start, r->error().end, std::uint32_t(size)});
    return r->value();
}

// A stored index counted from 0, values below 1 counting as 0.
std::uint32_t clamped_index(std::int16_t v) { return v < 1 ? 0u : std::uint32_t(v); }

}  // namespace

// Takes the whole level record, not a part of it: the offsets count from the record's start, and
// the last read, at 220, needs 224 bytes.
LevelTuning LevelTuning::parse(Bytes r) {
    LevelTuning t;
    t.monster_slots = le16(r, 142);
    t.monster_hit_points = lef32(r, 172);
    t.monster_speed = lef32(r, 176);
    t.monster_awareness = lef32(r, 180);
    t.monster_damage = lef32(r, 188);
    t.throw_timing = lef32(r, 192);
    t.missile_speed = lef32(r, 196);
    t.missile_spread = lef32(r, 200);
    t.generator_hit_points = lef32(r, 204);
    t.generator_rate = lef32(r, 208);
    t.generator_max = lef32(r, 212);
    t.experience_level = lef32(r, 156);
    t.experience_scale = lef32(r, 160);
    t.tile_time = lef32(r, 216);
    t.hazard_damage = lef32(r, 220);
    // Kept signed as stored, without a check against the enemy table.
    t.boss_enemy = le32s(r.data() + 68);
    return t;
}

std::string LevelTuning::debug() const {
    // The placeholders are filled by position, so the arguments must stay in the order of the
    // labels. Doubled braces print as single ones.
    return fmt::format(
        "LevelTuning {{ monster_slots: {}, monster_hit_points: {}, monster_speed: {}, monster_awareness: {}, "
        "monster_damage: {}, throw_timing: {}, missile_speed: {}, missile_spread: {}, generator_hit_points: {}, "
        "generator_rate: {}, generator_max: {}, experience_level: {}, experience_scale: {}, tile_time: {}, "
        "hazard_damage: {}, boss_enemy: {} }}",
        monster_slots, float_text(monster_hit_points), float_text(monster_speed), float_text(monster_awareness),
        float_text(monster_damage), float_text(throw_timing), float_text(missile_speed), float_text(missile_spread),
        float_text(generator_hit_points), float_text(generator_rate), float_text(generator_max),
        float_text(experience_level), float_text(experience_scale), float_text(tile_time), float_text(hazard_damage),
        boss_enemy);
}

std::uint16_t LevelAudio::part_count(std::uint32_t track) const {
    // Tracks past the eight stored counts have one part, and a stored 0 counts as 1 too, so the
    // result is at least 1.
    if (track > 7) return 1;
    return std::max<std::uint16_t>(parts[track], 1);
}

// With stream "CAVE", 3 tracks and 2 parts for track 1, track 1 and part 0 give
// "STREAMS/CAVEb_1.ads". Tracks and parts are counted from 0 here, though the part number in the
// path starts at 1.
std::string LevelAudio::stream_path(std::uint32_t track, std::uint32_t part) const {
    std::string stem = stream;
    // A record with a single track has no letter in its file name.
    if (tracks != 1) stem.push_back(char(std::uint8_t('a' + track)));
    // The suffix appears only for a track of several parts. The part is widened before adding 1 so
    // the largest value can't wrap to 0.
    if (track < 8 && parts[track] > 1) stem += fmt::format("_{}", std::uint64_t(part) + 1);
    return fmt::format("STREAMS/{}.ads", stem);
}

std::string WorldDataError::text() const {
    struct Visit {
        std::string operator()(const ChunkTruncated& e) const { return e.at.text(); }
        std::string operator()(const RecordsTruncated& e) const { return Truncated{e.start, e.end}.text(); }
        std::string operator()(const MissingChunk& e) const { return fmt::format("no {} chunk", e.tag); }
        std::string operator()(const BadAudio& e) const {
            return fmt::format("level {} uses audio record {}, but there are {}", e.level, e.index, e.count);
        }
        std::string operator()(const BadCamera& e) const {
            return fmt::format("level {} uses camera record {}, but there are {}", e.level, e.index, e.count);
        }
        std::string operator()(const TooManyTracks& e) const {
            return fmt::format("audio record {} has {} tracks (at most 8)", e.record, e.tracks);
        }
    };
    return std::visit(Visit{}, v);
}

Result<WorldData, WorldDataError> WorldData::parse(Bytes data) {
    auto file = ChunkFile::parse(data);
    if (!file) return Err(WorldDataError::ChunkTruncated{file.error()});
    const ChunkFile& f = file.value();

    WorldData w;
    auto auds = required(f, "AUDS", kAudioSize);
    if (!auds) return Err(std::move(auds.error()));
    w.audio.reserve(auds->size());
    for (std::size_t i = 0; i < auds->size(); ++i) {
        LevelAudio a = parse_audio((*auds)[i]);
        // The limit matches the eight part counts of an audio record. A stored 0xFFFF is refused
        // as well and reported as -1.
        if (a.tracks < 1 || a.tracks > 8) return Err(WorldDataError::TooManyTracks{i, std::int16_t(a.tracks)});
        w.audio.push_back(std::move(a));
    }

    auto cams = required(f, "CAMS", kCameraSize);
    if (!cams) return Err(std::move(cams.error()));
    w.cameras = convert<LevelCamera>(*cams, parse_camera);

    auto enmy = optional(f, "ENMY", kEnemySize);
    if (!enmy) return Err(std::move(enmy.error()));
    w.enemies = convert<RealmEnemy>(*enmy, parse_enemy);
    // Boss cameras, maps and sounds stay raw records here; one is decoded only when a level or an
    // audio record points to it.
    auto bcam = optional(f, "BCAM", kBossCameraSize);
    if (!bcam) return Err(std::move(bcam.error()));
    auto maps = optional(f, "MAPS", kMapSize);
    if (!maps) return Err(std::move(maps.error()));
    auto snds = optional(f, "SNDS", kSoundSize);
    if (!snds) return Err(std::move(snds.error()));

    // The sound-set name of every audio record.
    std::vector<std::optional<std::string>> audio_sounds;
    audio_sounds.reserve(w.audio.size());
    for (const LevelAudio& a : w.audio) {
        // Each audio record adds exactly one entry, empty if its index is negative or too large,
        // so that a level's audio index fits both lists.
        if (a.sound_set >= 0 && std::size_t(a.sound_set) < snds->size())
            audio_sounds.push_back(name_at((*snds)[std::size_t(a.sound_set)], 0, 16));
        else
            audio_sounds.push_back(std::nullopt);
    }

    auto levl = required(f, "LEVL", kLevelSize);
    if (!levl) return Err(std::move(levl.error()));
    w.levels.reserve(levl->size());
    for (Bytes r : *levl) {
        WorldLevel l;
        l.name = name_at(r, 8, 16);
        const std::int16_t audio = le16s(r.data() + 90);
        // A level storing -1 uses record 0, so the check below can still fail if the table is
        // empty. The error reports the stored value, not the clamped one.
        l.audio = clamped_index(audio);
        if (l.audio >= w.audio.size()) return Err(WorldDataError::BadAudio{l.name, audio, w.audio.size()});
        const std::int16_t camera = le16s(r.data() + 88);
        l.camera = clamped_index(camera);
        if (l.camera >= w.cameras.size()) return Err(WorldDataError::BadCamera{l.name, camera, w.cameras.size()});
        l.number = le32s(r.data() + 0);
        l.flagged = le16(r, 4) != 0;
        l.short_code = le16(r, 12);
        for (std::size_t i = 0; i < 6; ++i) {
            const std::uint16_t e = le16(r, 76 + 2 * i);
            // Six slots, of which those with the top bit set or an index past the enemy table are
            // skipped. With 5 enemies, slots 2, 0xFFFF and 7 leave just 2. Order and repeats are
            // kept.
            if (!(e & 0x8000) && e < w.enemies.size()) l.enemies.push_back(e);
        }
        l.tuning = LevelTuning::parse(r);
        l.label = name_at(r, 52, 16);
        const std::int16_t map = le16s(r.data() + 92);
        if (map >= 0 && std::size_t(map) < maps->size()) l.map = parse_map((*maps)[std::size_t(map)]);
        const std::int16_t boss = le16s(r.data() + 140);
        if (boss >= 0 && std::size_t(boss) < bcam->size())
            l.boss_camera = parse_boss_camera((*bcam)[std::size_t(boss)]);
        // Needs no check of its own: the audio index was tested above and this list has one entry
        // per audio record.
        l.sounds = audio_sounds[l.audio];
        const std::int16_t announcer = le16s(r.data() + 94);
        if (announcer >= 0 && std::size_t(announcer) < snds->size())
            l.announcer = name_at((*snds)[std::size_t(announcer)], 0, 16);
        // An empty name leaves the movie unset instead of storing an empty string.
        if (std::string movie = name_at(r, 24, 16); !movie.empty()) l.movie = std::move(movie);
        // The last field of the record: eight floats from 236 end at 268, the full level size.
        l.light = floats_at<8>(r, 236);
        w.levels.push_back(std::move(l));
    }
    return w;
}

std::vector<RealmEnemy> WorldData::level_enemies(const WorldLevel& level) const {
    std::vector<RealmEnemy> out;
    // Returns copies in the level's slot order. Indices past this object's enemy table are
    // skipped, which covers a level that came from other data.
    for (std::uint16_t i : level.enemies)
        if (i < enemies.size()) out.push_back(enemies[i]);
    return out;
}

namespace world_data {

bool is_world_data_path(std::string_view path) {
    // Compares without regard to ASCII case. The second text must be upper case and at least as
    // long as the first, whose length alone drives the loop.
    auto upper_eq = [](std::string_view s, std::string_view up) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (c != up[i]) return false;
        }
        return true;
    };
    // Ten is the prefix plus the extension, so the two can't overlap and the substr calls stay in
    // range. The shortest match is "wdata/.wad".
    return path.size() >= 10 && upper_eq(path.substr(0, 6), "WDATA/") && upper_eq(path.substr(path.size() - 4), ".WAD");
}

// Looks at the first letter alone, in either case: "B3" gives realm 2. S and L are out of
// alphabetical order, as 12 and 13, and T is 0.
std::optional<std::uint32_t> realm_of(std::string_view name) {
    if (name.empty()) return std::nullopt;
    char c = name[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'K') return std::uint32_t(c - 'A' + 1);
    if (c == 'L') return 13u;
    if (c == 'S') return 12u;
    if (c == 'T') return 0u;
    return std::nullopt;
}

std::optional<char> realm_letter(std::uint32_t realm) {
    // A letter's position is its realm number, so this string must agree with realm_of: T at 0, K
    // at 11, S at 12, L at 13.
    static constexpr std::string_view kLetters = "TABCDEFGHIJKSL";
    if (realm >= kLetters.size()) return std::nullopt;
    return kLetters[realm];
}

// "B3" gives the letter B, realm 2 and index 2, since the numbers in names start at 1 and indices
// at 0. The letter keeps the case it was given in.
std::optional<RealmLevel> parse_realm_level(std::string_view s) {
    auto realm = realm_of(s);
    if (!realm) return std::nullopt;
    std::string_view digits = s.substr(1);
    // One leading plus is accepted, so "B+3" reads like "B3"; a plus with nothing after it is
    // refused.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
        // Tested after each digit, so the 64-bit total stays far from overflowing however long the
        // text is.
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    // Zero would wrap around when 1 is taken off below.
    if (n < 1) return std::nullopt;
    return RealmLevel{s[0], *realm, std::uint32_t(n - 1)};
}

}  // namespace world_data

// The order of adding decides each level's index within its realm. Further calls append, names
// without a realm letter are dropped, and repeats keep their place, though id finds the first one.
void LevelOrder::add(std::span<const std::string> names) {
    for (const std::string& n : names)
        if (auto realm = world_data::realm_of(n)) realms[*realm].push_back(n);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> LevelOrder::id(std::string_view folder) const {
    if (folder.size() < 5 || !ascii_iequal(folder.substr(0, 5), "level")) return std::nullopt;
    const std::string_view rest = folder.substr(5);
    auto realm = world_data::realm_of(rest);
    if (!realm) return std::nullopt;
    auto it = realms.find(*realm);
    // A realm with added names is looked up only there. If realm 2 holds "B1" and "B3", "levelb3"
    // gives index 1, while without a list its number would give index 2. A name that isn't listed
    // gives none, with no fallback on the number.
    if (it != realms.end()) {
        const auto& list = it->second;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (ascii_iequal(list[i], rest)) return std::pair{*realm, std::uint32_t(i)};
        return std::nullopt;
    }
    auto parsed = world_data::parse_realm_level(rest);
    if (!parsed) return std::nullopt;
    return std::pair{parsed->realm, parsed->index};
}

std::optional<std::string> LevelOrder::folder(std::uint32_t realm, std::uint32_t index) const {
    auto it = realms.find(realm);
    if (it != realms.end()) {
        const auto& list = it->second;
        // Must come before the line below, which reads the first element.
        if (list.empty()) return std::nullopt;
        // An index past the end gives the realm's first level instead of none.
        return "level" + (index < list.size() ? list[index] : list.front());
    }
    auto letter = world_data::realm_letter(realm);
    if (!letter) return std::nullopt;
    // Realm 2 and index 2 give "levelB3", which id turns back into the same pair while the realm
    // has no list. The index is widened so that adding 1 can't wrap.
    return fmt::format("level{}{}", *letter, std::uint64_t(index) + 1);
}

}  // namespace wux::formats
