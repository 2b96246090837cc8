/*
 * Serialises world-data records field by field into little-endian bytes, then joins the records of
 * one kind into a chunk whose directory count is the number of records. Fixed-width names and runs
 * of zeros hold the fields at their byte positions, so a change to one field's width moves what
 * follows it. The level record is built in order to its end and then patched at given offsets.
 */
#include "testkit/world_data_writer.hpp"

#include "testkit/byte_writer.hpp"
#include "testkit/chunk_writer.hpp"

namespace wux::testkit {

std::vector<std::uint8_t> audio_record(const AudioRecord& a) {
    ByteWriter w;
    w.fixed(a.name, 16).le16(std::uint16_t(a.sound_set)).zeros(6).fixed(a.stream, 16).le16(a.tracks).zeros(2);
    // Eight parts are written whatever `tracks` says, which keeps the record at 60 bytes.
    for (std::uint16_t p : a.parts) w.le16(p);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> camera_record(const CameraRecord& c) {
    ByteWriter w;
    w.le16(c.id).zeros(6).lef32(c.value);
    for (float f : c.view) w.lef32(f);
    // The flag alone tells whether there is a view; its six floats are written either way.
    w.u8(c.has_view ? 1 : 0).zeros(7);
    for (float f : c.tail) w.lef32(f);
    w.zeros(108 - w.size());
    return std::move(w.bytes);
}

std::vector<std::uint8_t> enemy_record(const EnemyRecord& e) {
    ByteWriter w;
    w.le32(e.family).le32(e.kind).fixed(e.name, 8).fixed(e.short_name, 8);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> boss_camera_record(const BossCameraRecord& b) {
    ByteWriter w;
    w.le32(b.id).lef32(b.value).zeros(4);
    for (float f : b.floats) w.lef32(f);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> map_record(const std::array<float, 18>& floats) {
    ByteWriter w;
    for (float f : floats) w.lef32(f);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> sound_record(const std::string& name) {
    ByteWriter w;
    w.fixed(name, 16).zeros(8);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> level_record(const LevelRecord& l) {
    ByteWriter w;
    w.le32(std::uint32_t(l.number)).le16(std::uint16_t(l.flagged)).zeros(2).fixed(l.name, 16).fixed(l.movie, 16);
    w.zeros(52 - w.size()).fixed(l.label, 16).le32(std::uint32_t(l.boss_enemy)).zeros(4);
    for (std::uint16_t e : l.enemies) w.le16(e);
    w.le16(std::uint16_t(l.camera))
        .le16(std::uint16_t(l.audio))
        .le16(std::uint16_t(l.map))
        .le16(std::uint16_t(l.announcer));
    // The fields so far end at byte 96; the padding puts the boss camera at 140 and, on the next
    // line, the marks at 224.
    w.zeros(140 - w.size()).le16(std::uint16_t(l.boss_camera)).le16(l.monster_slots);
    w.zeros(224 - w.size());
    for (std::int32_t m : l.marks) w.le32(std::uint32_t(m));
    for (float f : l.light) w.lef32(f);
    // Patching comes last because the bytes must already exist; an offset needs room for four
    // bytes within the 268.
    for (auto [off, f] : l.floats) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        w.put_le32(off, u);
    }
    return std::move(w.bytes);
}

std::vector<std::uint8_t> world_data_file(const WorldDataFile& f) {
    ChunkWriter w;
    w.add("AUDS", std::uint32_t(f.audio.size()), join_records(f.audio, audio_record));
    w.add("CAMS", std::uint32_t(f.cameras.size()), join_records(f.cameras, camera_record));
    w.add("ENMY", std::uint32_t(f.enemies.size()), join_records(f.enemies, enemy_record));
    w.add("BCAM", std::uint32_t(f.boss_cameras.size()), join_records(f.boss_cameras, boss_camera_record));
    w.add("MAPS", std::uint32_t(f.maps.size()), join_records(f.maps, map_record));
    w.add("SNDS", std::uint32_t(f.sounds.size()), join_records(f.sounds, sound_record));
    w.add("LEVL", std::uint32_t(f.levels.size()), join_records(f.levels, level_record));
    return w.finish();
}

}  // namespace wux::testkit
