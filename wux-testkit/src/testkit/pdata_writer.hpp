#pragma once
// Writes player-data files (PDATA/<class>.WAD): a chunk file whose PDAT chunk
// holds the class's floats.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wux::testkit {

// A PDAT chunk of `length` bytes whose every whole 4-byte slot holds its own
// offset as an f32 (the slot at 40 holds 40.0).
std::vector<std::uint8_t> pdat_chunk(std::size_t length);
// A player-data file with one PDAT chunk of `length` bytes.
std::vector<std::uint8_t> pdata_file(std::size_t length);

}  // namespace wux::testkit
