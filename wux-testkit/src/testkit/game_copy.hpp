#pragma once
// Synthetic copies of the game in the forms a user may have: an extracted disc
// folder (with its data root in any of the usual places) or a disc image with
// the data root at the disc's root or under a folder.
//
//   auto copy = GameCopy().level("levelA1");
//   write_extracted(dir.path(), copy, {.root = DataRoot::Files});
//   auto iso = disc_image(copy, "Quillmar").bytes;
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/disc_writer.hpp"

namespace wux::testkit {

struct GameFile {
    std::string path;  // relative to the data root, "/"-separated
    std::vector<std::uint8_t> bytes;
};

struct GameCopy {
    std::string game_id = "WUXE00";
    std::string title = "Test Game";
    std::uint8_t version = 0;
    std::vector<GameFile> files;

    GameCopy& add(std::string path, std::vector<std::uint8_t> bytes) {
        files.push_back({std::move(path), std::move(bytes)});
        return *this;
    }
    // A level that the install recognises: LEVELS/NAME/objects.ngc and a
    // WORLDS.PS2 (placeholder bytes, for tests that only open the copy).
    GameCopy& level(std::string_view name);
};

// Where an extracted disc keeps its data root, below the folder written to.
enum class DataRoot { Here, Quillmar, Files, FilesQuillmar };

struct ExtractedLayout {
    DataRoot root = DataRoot::Files;
    bool sys_boot_bin = true;  // sys/boot.bin in the folder written to
    bool main_dol = true;      // sys/main.dol in the folder written to
};

// The first 0x440 bytes of a disc with this header: what an extracted disc keeps as sys/boot.bin.
std::vector<std::uint8_t> boot_bin(const GameCopy& copy);
// Writes the copy as an extracted disc below `dir` and returns its data root.
std::filesystem::path write_extracted(const std::filesystem::path& dir, const GameCopy& copy,
                                      const ExtractedLayout& layout = {});
// A plain disc image of the copy; `prefix` is the folder holding the data root ("" for the disc's root).
BuiltDisc disc_image(const GameCopy& copy, const std::string& prefix = "");

}  // namespace wux::testkit
