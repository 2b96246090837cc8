#pragma once
// RVZ compressed disc images (GameCube discs, stored or Zstandard only),
// presented as the plain disc: a readable, seekable stream of `iso_size` bytes.
//
// Groups are decoded on demand and the last four are kept, so reading a file
// that lies inside one group decodes it once; a read that covers a whole
// group has it decoded straight into the caller's buffer instead. Bytes below 0x80 come from the
// header's copy of the disc head without touching the file. Whole-disc reads
// and batches of files go through `visit`, which decodes groups on several
// cores.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/stream.hpp"

namespace wux::formats {

enum class Compression : std::uint8_t { None, Purge, Bzip2, Lzma, Lzma2, Zstd };
std::optional<Compression> compression_from_u32(std::uint32_t v);
std::string_view compression_name(Compression c);

struct RvzError {
    enum class Kind { Io, NotRvz, Unsupported, Malformed };
    Kind kind = Kind::NotRvz;
    IoError io;  // Kind::Io
    // Kind::Unsupported: what the image is ("of a Wii disc", "with Lzma
    // compression"); Kind::Malformed: the reason.
    std::string detail;
    // Kind::Unsupported: what is read instead ("GameCube discs are", "Zstandard is").
    std::string supported;
    // "io error: {}", "not an RVZ file", "RVZ {} (only {} supported)", "RVZ is malformed: {}".
    std::string text() const;

    static RvzError from_io(IoError e) { return {Kind::Io, std::move(e), {}, {}}; }
    static RvzError not_rvz() { return {Kind::NotRvz, {}, {}, {}}; }
    static RvzError unsupported(std::string what, std::string supported) {
        return {Kind::Unsupported, {}, std::move(what), std::move(supported)};
    }
    static RvzError malformed(std::string s) { return {Kind::Malformed, {}, std::move(s), {}}; }
};

// The fields of the file header and disc struct that the reader uses
// (big-endian; offsets in the comments).
struct RvzHeader {
    static constexpr std::size_t kMinSize = 0x11D;   // up to the disc struct's byte 0xD4
    static constexpr std::size_t kReadSize = 0x124;  // what the reader reads at most
    static constexpr std::size_t kDiscHeadSize = 0x80;

    std::uint32_t version = 0;                            // 0x04
    std::uint32_t compatible_version = 0;                 // 0x08
    std::uint32_t disc_struct_size = 0;                   // 0x0C
    std::uint64_t iso_size = 0;                           // 0x24: the stored disc's size
    std::uint64_t file_size = 0;                          // 0x2C: this file's size
    std::uint32_t disc_type = 0;                          // 0x48: 1 = GameCube
    Compression compression = Compression::None;          // 0x4C
    std::uint32_t compression_level = 0;                  // 0x50
    std::uint32_t chunk_size = 0;                         // 0x54: disc bytes per group (0x8000 to 64 MiB)
    std::array<std::uint8_t, kDiscHeadSize> disc_head{};  // 0x58
    std::uint32_t partition_count = 0;                    // 0xD8
    std::uint32_t raw_data_count = 0;                     // 0xFC
    std::uint64_t raw_data_offset = 0;                    // 0x100
    std::uint32_t raw_data_size = 0;                      // 0x108 (stored size of the table)
    std::uint32_t group_count = 0;                        // 0x10C
    std::uint64_t group_offset = 0;                       // 0x110
    std::uint32_t group_size = 0;                         // 0x118 (stored size of the table)

    // `first` is the start of the file (at most kReadSize bytes are looked at).
    static Result<RvzHeader, RvzError> parse(Bytes first);
};

// A stretch of the disc stored as groups of `chunk_size` bytes from `start`.
struct RawData {
    std::uint64_t start = 0;  // data offset rounded down to 0x8000
    std::uint64_t end = 0;
    std::uint32_t first_group = 0;
};

struct Group {
    std::uint64_t file_offset = 0;
    std::uint32_t stored_size = 0;
    bool compressed = false;
    std::uint32_t packed_size = 0;  // 0: not packed
};

// The junk-data generator of GameCube discs (lagged Fibonacci, 521 words, lag 32),
// seeded with 17 big-endian words. Packed groups regenerate junk runs with it.
class JunkGenerator {
public:
    static constexpr std::size_t kSeedBytes = 68;
    explicit JunkGenerator(Bytes seed);  // seed.size() == kSeedBytes
    void skip(std::uint64_t n);
    void fill(std::uint8_t* out, std::size_t n);

private:
    static constexpr std::size_t kWords = 521;
    void advance();
    void refresh();
    std::array<std::uint32_t, kWords> state_{};
    std::array<std::uint8_t, kWords * 4> out_{};
    std::size_t pos_ = 0;
};

namespace rvz {
// Expands packed group data run by run into a group's bytes (`out`, whose size
// is the group's). The packed data may arrive in pieces of any size, so it is
// never held whole. Errors are invalid-data I/O errors "RVZ is malformed: {}";
// after one, `out` holds partial bytes and is to be dropped.
class Unpacker {
public:
    Unpacker(std::span<std::uint8_t> out, std::uint64_t disc_offset) : out_(out), disc_offset_(disc_offset) {}
    Result<Ok, IoError> feed(Bytes in);
    // The packed data has ended: its runs must have covered the group exactly.
    Result<Ok, IoError> finish() const;

private:
    enum class Part { Header, Seed, Literal };
    std::span<std::uint8_t> out_;
    std::uint64_t disc_offset_ = 0;
    std::size_t w_ = 0;
    Part part_ = Part::Header;
    std::array<std::uint8_t, 4 + JunkGenerator::kSeedBytes> held_{};  // a run header and seed as they arrive
    std::size_t have_ = 0;
    std::size_t run_ = 0;  // output bytes of the current run still to come
};

// Expands packed group data into `out` (resized to `expected`) for a group that
// starts at `disc_offset`; on failure `out` is left as it was.
Result<Ok, IoError> unpack(Bytes packed, std::vector<std::uint8_t>& out, std::size_t expected,
                           std::uint64_t disc_offset);
}  // namespace rvz

// Reads are safe from several threads at once through `read_exact_at` and
// `visit` (the stream's own read and seek move its position and are for one
// caller). Decoded groups are shared through a small cache; only looking into
// it is serial, decoding is not.
class RvzReader final : public DiscSource {
public:
    // Checks the header and reads the raw-data and group tables of `file`,
    // which must offer positioned reads.
    static Result<std::unique_ptr<RvzReader>, RvzError> open(std::unique_ptr<DiscSource> file);
    ~RvzReader() override;

    // One call copies from one place only (the disc head or one group); errors
    // are I/O errors whose text says what is malformed. A failed read leaves the
    // position unchanged and caches nothing.
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override;
    Result<std::size_t, IoError> append(std::vector<std::uint8_t>& out, std::size_t max) override;
    Result<std::uint64_t, IoError> seek(SeekFrom from) override;
    std::uint64_t length() const override { return header_.iso_size; }
    Result<Ok, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;
    // Decodes the groups under the ranges on up to `parallel.threads` threads,
    // ahead of the sink by at most `parallel.in_flight` groups (by default eight
    // per thread, at most 64 MiB of them and no fewer than two), so memory
    // stays within that many groups plus each thread's scratch. These groups
    // bypass the cache.
    void visit(std::span<const ByteRange> ranges, const PieceSink& sink, const Parallel& parallel) const override;

    // Decodes the groups under `ranges` that start at or past disc offset
    // `from`, each once, on this thread, and drops their bytes: the least that
    // reading the ranges can cost, to measure reads against. Returns how many
    // were decoded; errors as reads give them.
    Result<std::size_t, IoError> decode_groups(std::span<const ByteRange> ranges, std::uint64_t from = 0) const;

    const RvzHeader& header() const { return header_; }
    // How many groups have been decoded so far (cache misses and visits).
    std::uint64_t groups_decoded() const { return groups_decoded_.load(); }

    struct Decoder;  // one thread's zstd decoder and scratch buffers

private:
    // Where a group lies on the disc.
    struct Slice {
        std::uint32_t index = 0;
        std::uint64_t disc_offset = 0;
        std::uint64_t length = 0;
        bool operator==(const Slice&) const = default;
    };
    struct CachedGroup {
        Slice slice;
        bool zero = false;  // a group of stored size 0: `data` is unused
        std::vector<std::uint8_t> data;
    };
    static constexpr std::size_t kCacheSize = 4;

    // Where the stream's next bytes come from (data null: zeros), without moving.
    struct Piece {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    RvzReader() = default;
    Result<Piece, IoError> next_piece(std::size_t max);
    Result<std::vector<std::uint8_t>, RvzError> read_table(std::uint64_t offset, std::uint32_t stored,
                                                           std::uint32_t count, std::size_t entry_size);
    // The group holding disc offset `p` (at least 0x80, below `iso_size`).
    Result<Slice, IoError> locate(std::uint64_t p) const;
    // A decoded group from the cache, decoded and cached when missing.
    Result<std::shared_ptr<const CachedGroup>, IoError> fetch(const Slice& s) const;
    // Fills `out` (the group's length) with the whole group.
    Result<Ok, IoError> read_whole(const Slice& s, std::span<std::uint8_t> out) const;
    // Decodes a group into `out` (resized to its length); false for a group of
    // zeros, which leaves `out` alone.
    Result<bool, IoError> decode(const Slice& s, Decoder& d, std::vector<std::uint8_t>& out) const;
    // Where decoded bytes go: a buffer given its size only once the stored
    // bytes have passed their checks (so a bad group makes nothing), or
    // caller's memory that is already large enough.
    struct Output {
        std::vector<std::uint8_t>* grow = nullptr;
        std::span<std::uint8_t> fixed;
        std::span<std::uint8_t> take(std::size_t n) const;
    };
    Result<bool, IoError> decode_into(const Slice& s, Decoder& d, const Output& out) const;
    Result<Ok, IoError> decode_zstd(std::uint32_t index, Bytes in, Decoder& d, const Output& out,
                                    std::size_t target) const;

    std::unique_ptr<DiscSource> file_;
    RvzHeader header_;
    std::vector<RawData> raw_;
    std::vector<Group> groups_;

    mutable std::mutex mutex_;  // guards the cache, the spare buffer and the idle decoders
    mutable std::vector<std::shared_ptr<CachedGroup>> cache_;  // most recently used first
    mutable std::vector<std::uint8_t> spare_;                  // the buffer of an evicted group
    mutable std::vector<std::unique_ptr<Decoder>> idle_;
    mutable std::atomic<std::uint64_t> groups_decoded_{0};

    std::uint64_t position_ = 0;
    std::shared_ptr<const CachedGroup> current_;  // the group the stream read last
};

}  // namespace wux::formats
