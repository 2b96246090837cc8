#pragma once
// Writes critter files (CRITTER/*.wad) from the byte layout: SFXX 80, DAMG 80,
// MOVE 144, PTRN 80, NODE 80, DESC 48, TYPE 320 and ADDA 48 bytes per record.
// Numbers a test does not set are stamped with their own byte offset (an i16 at
// 80 holds 80, an f32 at 96 holds 96.0), so a reader that takes a field from the
// wrong place shows it.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wux::testkit {

// Values written over a record after it is stamped, at their byte offsets.
struct Pokes {
    std::vector<std::pair<std::uint32_t, std::int16_t>> i16{};
    std::vector<std::pair<std::uint32_t, std::int32_t>> i32{};
    std::vector<std::pair<std::uint32_t, float>> f32{};
    std::vector<std::pair<std::uint32_t, std::string>> text{};  // 16 bytes each, zero-padded
};
void apply_pokes(std::vector<std::uint8_t>& record, const Pokes& pokes);

struct CritterTypeRecord {
    std::string name;                  // bytes 0-31
    std::array<std::string, 3> names;  // at 32, 48, 64
    std::int16_t move_count = 0, first_move = 0;
    std::int16_t pattern_count = 0, first_pattern = 0;
    std::int16_t node_count = 0, first_node = 0;
    Pokes pokes{};
};

struct CritterMoveRecord {
    std::int32_t code = 0;
    std::array<std::string, 3> names;  // at 16, 32, 48
    Pokes pokes{};
};

std::vector<std::uint8_t> critter_type_record(const CritterTypeRecord& t);
std::vector<std::uint8_t> critter_move_record(const CritterMoveRecord& m);
std::vector<std::uint8_t> critter_pattern_record(const std::string& name);
std::vector<std::uint8_t> critter_node_record(const std::string& name, const std::string& name2);
std::vector<std::uint8_t> critter_damage_record();
std::vector<std::uint8_t> critter_sound_record(const std::string& name, const std::string& name2);
std::vector<std::uint8_t> critter_desc_record(const std::string& name, const std::string& name2, std::uint16_t kind);

struct CritterFileSpec {
    std::string name = "boss", name2 = "bs";
    std::uint16_t kind = 0;
    bool desc_record = true;  // false: an empty DESC chunk
    std::vector<CritterTypeRecord> types = {CritterTypeRecord{"walk", {}}};
    std::vector<CritterMoveRecord> moves;
    std::vector<std::string> patterns;
    std::vector<std::pair<std::string, std::string>> nodes;
    std::size_t damages = 0;
    std::vector<std::pair<std::string, std::string>> sounds;
    std::size_t adda = 0;  // records filled with their index
    // Per record, by index; records past the end are left stamped.
    std::vector<Pokes> pattern_pokes{}, node_pokes{}, damage_pokes{}, sound_pokes{};
};

// The eight chunks in the order SFXX, DAMG, MOVE, PTRN, NODE, DESC, TYPE, ADDA,
// leaving out the tags in `omit`.
std::vector<std::uint8_t> critter_file(const CritterFileSpec& f, const std::vector<std::string>& omit = {});

}  // namespace wux::testkit
