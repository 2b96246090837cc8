#pragma once
// GameCube disc images: recognising the image kind, the boot header, and
// reading files of the disc by path through the file-system table.
//
//   auto disc = Disc::open("game.iso");          // plain or RVZ image
//   for (const std::string& p : disc->paths()) ...
//   auto bytes = disc->read("levels/a1/objects.ngc");  // any ASCII case
//
// Reads are safe from several threads at once (they never move a position).
// `read_many` and `visit` decode the groups of an RVZ image on several cores.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/disc/fst.hpp"
#include "formats/result.hpp"
#include "formats/stream.hpp"

namespace wux::formats {

enum class ImageKind : std::uint8_t { GameCube, Rvz, Wia, Gcz, Ciso, Wbfs, Unknown };

// Recognises an image by its first bytes (up to 32 are looked at): the GameCube
// magic at 0x1C first, then the four-byte tags of the other kinds.
ImageKind sniff_image(Bytes first);
// "WIA", "GCZ", "CISO", "WBFS" for the refused kinds; "GameCube", "RVZ", "unknown" otherwise.
std::string_view image_kind_name(ImageKind k);

// The boot header fields that are read (the header is 0x440 bytes).
struct DiscHeader {
    static constexpr std::size_t kSize = 0x440;
    std::string game_id;  // 6 characters, one per byte (bytes above 0x7F become U+0080..U+00FF)
    std::string maker;    // the last two characters of the game ID
    std::uint8_t disc_number = 0;
    std::uint8_t version = 0;  // the disc revision
    std::string title;         // up to 64 bytes before the first zero, lossy UTF-8
    std::uint32_t dol_offset = 0;
    std::uint32_t fst_offset = 0;
    std::uint32_t fst_size = 0;
    std::uint32_t fst_max_size = 0;

    // Decodes the fields from the first kSize bytes of `bytes` (which must hold them).
    static DiscHeader parse(Bytes bytes);
    // Seeks to 0 and reads kSize bytes: a disc image's stream or a boot.bin file.
    static Result<DiscHeader, DiscError> read_from(DiscSource& src);
};

class Disc {
public:
    // Opens an image file: a plain GameCube image or an RVZ image. WIA, GCZ,
    // CISO and WBFS images are refused (FstError::Kind::Unsupported), an RVZ of a
    // kind the RVZ reader does not read gives FstError::Kind::Rvz, anything
    // without a known magic "FST is malformed: no GameCube disc magic".
    static Result<Disc, FstError> open(const std::filesystem::path& path);
    // As `open`, for an image that is already a stream (an opened file, bytes in memory).
    static Result<Disc, FstError> open_image(std::unique_ptr<DiscSource> image);
    // A stream of the plain disc (`kind` GameCube or Rvz): reads the boot header
    // and the file table.
    static Result<Disc, FstError> from_reader(std::unique_ptr<DiscSource> reader, ImageKind kind);

    // A file's whole bytes by its path, compared ignoring ASCII case.
    // NotFound carries the path as passed.
    Result<std::vector<std::uint8_t>, FstError> read(std::string_view path) const;
    // As `read` into `out`, whose memory is used again (see read_range_at_into).
    Result<Ok, FstError> read_into(std::string_view path, std::vector<std::uint8_t>& out) const;
    // `length` bytes at disc offset `offset`; a short disc is an Io error.
    Result<std::vector<std::uint8_t>, FstError> read_at(std::uint64_t offset, std::uint64_t length) const;
    // Several files at once, each result as `read` gives it, in the order of
    // `paths`. Up to `parallel.threads` threads each read whole files, taking
    // them in disc order (`in_flight` does not apply: the files are held whole).
    std::vector<Result<std::vector<std::uint8_t>, FstError>> read_many(std::span<const std::string> paths,
                                                                       const Parallel& parallel = {}) const;
    // Hands the bytes of disc ranges to `sink` piece by piece, in order, without
    // holding more than `parallel.in_flight` groups (see DiscSource::visit).
    void visit(std::span<const ByteRange> ranges, const PieceSink& sink, const Parallel& parallel = {}) const;

    const DiscHeader& header() const { return header_; }
    const Fst& fst() const { return fst_; }
    // Every file's path in file-table order.
    const std::vector<std::string>& paths() const { return fst_.paths(); }
    ImageKind kind() const { return kind_; }
    // The disc's bytes as the image holds them, and the bytes its header and
    // file table need (the table's end, the farthest file's end): less held
    // than needed is a truncated image.
    std::uint64_t length() const { return reader_->length(); }
    std::uint64_t needed_length() const {
        return std::max(std::uint64_t(header_.fst_offset) + header_.fst_size, fst_.end());
    }

private:
    Disc() = default;
    DiscHeader header_;
    Fst fst_;
    std::unique_ptr<DiscSource> reader_;
    ImageKind kind_ = ImageKind::GameCube;
};

namespace disc {
// Bytes to text one character per byte (Latin-1 into UTF-8).
std::string ascii_str(Bytes bytes);
}  // namespace disc

}  // namespace wux::formats
