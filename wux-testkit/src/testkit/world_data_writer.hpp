#pragma once
// Writes world-data files (WDATA/*.WAD) and their records, from the byte layout:
// AUDS 60, CAMS 108, ENMY 24, BCAM 84, MAPS 72, SNDS 24 and LEVL 268 bytes.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wux::testkit {

struct AudioRecord {
    std::string name;
    std::int16_t sound_set = -1;
    std::string stream;
    std::uint16_t tracks = 1;
    std::array<std::uint16_t, 8> parts{};
};

struct CameraRecord {
    std::uint16_t id = 0;
    float value = 0;
    bool has_view = false;
    std::array<float, 6> view{};
    std::array<float, 2> tail{};
};

struct EnemyRecord {
    std::uint32_t family = 0;
    std::uint32_t kind = 0;
    std::string name;        // bytes 8-15
    std::string short_name;  // bytes 16-23
};

struct BossCameraRecord {
    std::uint32_t id = 0;
    float value = 0;
    std::array<float, 18> floats{};  // bytes 12-83
};

struct LevelRecord {
    std::int32_t number = 0;
    std::int16_t flagged = 0;
    std::string name;   // bytes 8-23
    std::string movie;  // bytes 24-39
    std::string label;
    std::int32_t boss_enemy = -1;
    std::array<std::uint16_t, 6> enemies = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::int16_t camera = 0, audio = 0, map = -1, boss_camera = -1;
    std::int16_t announcer = -1;  // the SNDS name of the first announcer line
    std::uint16_t monster_slots = 0;
    std::array<float, 8> light{};
    std::array<std::int32_t, 3> marks{};  // the tally marks: gold, kills, experience (224-235)
    // Floats written last at their byte offset (the tuning block, 156-223).
    std::vector<std::pair<std::uint32_t, float>> floats;
};

std::vector<std::uint8_t> audio_record(const AudioRecord& a);
std::vector<std::uint8_t> camera_record(const CameraRecord& c);
std::vector<std::uint8_t> enemy_record(const EnemyRecord& e);
std::vector<std::uint8_t> boss_camera_record(const BossCameraRecord& b);
// 18 floats: the first pair, then eight pairs of points.
std::vector<std::uint8_t> map_record(const std::array<float, 18>& floats);
std::vector<std::uint8_t> sound_record(const std::string& name);
std::vector<std::uint8_t> level_record(const LevelRecord& l);

struct WorldDataFile {
    std::vector<AudioRecord> audio;
    std::vector<CameraRecord> cameras;
    std::vector<EnemyRecord> enemies;
    std::vector<BossCameraRecord> boss_cameras;
    std::vector<std::array<float, 18>> maps;
    std::vector<std::string> sounds;
    std::vector<LevelRecord> levels;
};

// Every chunk, in the order AUDS, CAMS, ENMY, BCAM, MAPS, SNDS, LEVL.
std::vector<std::uint8_t> world_data_file(const WorldDataFile& f);

}  // namespace wux::testkit
