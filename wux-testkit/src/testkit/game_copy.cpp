/*
 * Turns a GameCopy into either an extracted folder tree or a disc image. Both take the same header
 * fields and file list, so a test can compare the two forms of one copy. The image work is left to
 * DiscImage, which also supplies the boot header for the extracted form.
 */
#include "testkit/game_copy.hpp"

#include <fstream>
#include <stdexcept>

namespace wux::testkit {
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& at, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(at.parent_path());
    std::ofstream out(at, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + at.string());
}

}  // namespace

GameCopy& GameCopy::level(std::string_view name) {
    const std::string dir = "LEVELS/" + std::string(name) + "/";
    add(dir + "objects.ngc", file_bytes(1, 64));
    add(dir + "WORLDS.PS2", file_bytes(2, 64));
    return *this;
}

std::vector<std::uint8_t> boot_bin(const GameCopy& copy) {
    // No files are added, so the table size in this header is that of a lone root entry, 12 bytes,
    // whatever copy.files holds.
    auto disc = DiscImage().game_id(copy.game_id).title(copy.title).version(copy.version).build().bytes;
    disc.resize(0x440);
    return disc;
}

fs::path write_extracted(const fs::path& dir, const GameCopy& copy, const ExtractedLayout& layout) {
    fs::path root = dir;
    switch (layout.root) {
        case DataRoot::Here: break;
        case DataRoot::Quillmar: root = dir / "Quillmar"; break;
        case DataRoot::Files: root = dir / "files"; break;
        case DataRoot::FilesQuillmar: root = dir / "files" / "Quillmar"; break;
    }
    fs::create_directories(root);
    for (const GameFile& f : copy.files) write_file(root / f.path, f.bytes);
    // The sys files go under dir rather than root, so they stay put whichever data root is chosen.
    if (layout.sys_boot_bin) write_file(dir / "sys" / "boot.bin", boot_bin(copy));
    if (layout.main_dol) write_file(dir / "sys" / "main.dol", file_bytes(3, 256));
    return root;
}

BuiltDisc disc_image(const GameCopy& copy, const std::string& prefix) {
    DiscImage disc;
    disc.game_id(copy.game_id).title(copy.title).version(copy.version).prefix(prefix);
    for (const GameFile& f : copy.files) disc.add_file(f.path, f.bytes);
    return disc.build();
}

}  // namespace wux::testkit
