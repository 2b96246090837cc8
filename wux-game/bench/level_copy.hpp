#pragma once
// The large copy of the start-up check's benchmarks, also written by the
// tool that times the check in a fresh process: `levels` levels of about
// 1.6 MB each (40 to 46 textured props placed 25 times each, thirty 128 x 128
// textures, a 3 200-triangle collision floor, 150 placements) in an RVZ image.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/rvz_writer.hpp"

namespace wux::bench {

// Writes the image to `path`; returns the bytes of the levels' files.
inline std::uint64_t write_level_copy(const std::filesystem::path& path, std::size_t levels) {
    testkit::GameCopy copy;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < levels; ++i) {
        const testkit::RoomLevel spec{.half = 120.0f,
                                      .colour = std::uint16_t(0x8000 | (i * 2654435761u & 0x7FFF)),
                                      .texture_size = 128,
                                      .textures = 30,
                                      .props = 40 + std::uint32_t(i % 7),
                                      .copies = 25,
                                      .detail = 8,
                                      .floor_cells = 40,
                                      .items = 150};
        const auto files = testkit::room_level(spec);
        bytes += files.objects.size() + files.textures.size() + files.world.size() + files.anim->size();
        testkit::add_level_files(copy, "level" + std::string(1, char('A' + i / 10)) + std::to_string(i % 10), files);
    }
    const auto rvz = testkit::rvz_from_iso(testkit::disc_image(copy).bytes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rvz.data()), std::streamsize(rvz.size()));
    return bytes;
}

}  // namespace wux::bench
