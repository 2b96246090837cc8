#pragma once
// Writes GameCube disc images: the boot header, a file-system table with nested
// folders, and the file data.
//
//   auto disc = DiscImage().game_id("WUXE00").title("Test")
//                   .add_file("LEVELS/A1/objects.ngc", bytes).build();
//   disc.bytes  // the whole image
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wux::testkit {

// A stretch of the disc filled with junk data (see `junk_at`).
struct JunkRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t seed = 0;
};

// The 17 seed words of the junk generator for the 0x8000-byte disc block `block`
// of a junk stretch with base seed `seed`.
std::array<std::uint32_t, 17> junk_seed(std::uint32_t seed, std::uint64_t block);
// The first `n` output bytes of the disc junk generator seeded with `words`.
std::vector<std::uint8_t> junk_stream(const std::array<std::uint32_t, 17>& words, std::size_t n);
// Junk bytes as they lie on the disc from `offset` for `n` bytes: each byte at
// disc offset x is the generator's byte x % 0x8000 for seed junk_seed(seed, x / 0x8000).
std::vector<std::uint8_t> junk_at(std::uint32_t seed, std::uint64_t offset, std::size_t n);

// `n` bytes of file content that compress to about half (seeded, repeatable).
std::vector<std::uint8_t> file_bytes(std::uint32_t seed, std::size_t n);

struct PlacedFile {
    std::string path;  // full path on the disc, prefix included
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct BuiltDisc {
    std::vector<std::uint8_t> bytes;
    std::vector<PlacedFile> files;  // in file-table order
    std::vector<JunkRange> junk;    // where add_junk_file put junk
    std::uint32_t fst_offset = 0;
    std::uint32_t fst_size = 0;
};

class DiscImage {
public:
    static constexpr std::uint32_t kFstOffset = 0x2440;

    DiscImage& game_id(std::string id) {
        game_id_ = std::move(id);
        return *this;
    }  // 6 bytes written as given
    DiscImage& title(std::string t) {
        title_ = std::move(t);
        return *this;
    }  // cut at 64 bytes
    DiscImage& disc_number(std::uint8_t n) {
        disc_number_ = n;
        return *this;
    }
    DiscImage& version(std::uint8_t v) {
        version_ = v;
        return *this;
    }
    // Every path added afterwards and before lies under this folder ("" for none).
    DiscImage& prefix(std::string folder) {
        prefix_ = std::move(folder);
        return *this;
    }
    // "/"-separated path; folders are made as needed, in the order first named.
    DiscImage& add_file(std::string_view path, std::vector<std::uint8_t> bytes);
    // A file whose bytes are disc junk (seeded with `seed`), for packed RVZ groups.
    DiscImage& add_junk_file(std::string_view path, std::size_t size, std::uint32_t seed);
    // Bytes of zeros after the last file (a padded disc).
    DiscImage& tail_padding(std::size_t n) {
        tail_ = n;
        return *this;
    }

    BuiltDisc build() const;

private:
    struct File {
        std::string path;
        std::vector<std::uint8_t> bytes;
        bool junk = false;
        std::size_t junk_size = 0;
        std::uint32_t seed = 0;
    };
    std::string game_id_ = "WUXE00";
    std::string title_ = "Test Disc";
    std::uint8_t disc_number_ = 0;
    std::uint8_t version_ = 0;
    std::string prefix_;
    std::vector<File> files_;
    std::size_t tail_ = 0;
};

// A few bytes that carry the magic of an image kind the disc layer refuses:
// "WIA", "GCZ", "CISO" or "WBFS".
std::vector<std::uint8_t> unsupported_image(std::string_view kind);

}  // namespace wux::testkit
