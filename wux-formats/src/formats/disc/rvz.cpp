#include "formats/disc/rvz.hpp"

#include <fmt/format.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

namespace wux::formats {

namespace {

constexpr std::uint8_t kMagic[4] = {'R', 'V', 'Z', 0x01};
constexpr std::uint64_t kBlock = 0x8000;  // disc blocks: raw data starts and junk seeds align to them
constexpr std::uint32_t kMaxChunkSize = 0x4000000;
constexpr std::uint64_t kMaxDiscSize = std::uint64_t(1) << 32;

IoError malformed_io(std::string reason) {
    return IoError{IoError::Kind::InvalidData, fmt::format("RVZ is malformed: {}", reason)};
}

IoError into_io(RvzError e) {
    if (e.kind == RvzError::Kind::Io) return std::move(e.io);
    return IoError{IoError::Kind::InvalidData, e.text()};
}

RvzError zstd_error(std::size_t code) {
    if (ZSTD_getErrorCode(code) == ZSTD_error_srcSize_wrong) return RvzError::malformed("zstd frame truncated");
    return RvzError::malformed(fmt::format("zstd: {}", ZSTD_getErrorName(code)));
}

// The most a zstd frame of `frame_len` bytes can decode to: every block has a
// 3-byte header and yields at most 128 KiB.
std::uint64_t zstd_output_bound(std::uint64_t frame_len) { return (frame_len / 3 + 1) * ZSTD_BLOCKSIZE_MAX; }

struct FrameOutput {
    std::uint64_t bytes = 0;  // handed over
    bool more = false;        // the frame holds more than the limit
};

// Decodes the first zstd frame of `in` through `window`, handing each stretch
// of output to `each`, and stops once `limit` bytes are out. Nothing the size
// of the frame's output is ever held. Bytes after the frame are ignored.
template <class Each>
Result<FrameOutput, RvzError> stream_frame(ZSTD_DCtx* d, Bytes in, std::vector<std::uint8_t>& window,
                                           std::uint64_t limit, Each&& each) {
    const std::size_t frame = ZSTD_findFrameCompressedSize(in.data(), in.size());
    if (ZSTD_isError(frame)) return Err(zstd_error(frame));
    ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
    window.resize(ZSTD_DStreamOutSize());
    ZSTD_inBuffer ib{in.data(), frame, 0};
    FrameOutput out;
    for (;;) {
        ZSTD_outBuffer ob{window.data(), window.size(), 0};
        const std::size_t r = ZSTD_decompressStream(d, &ob, &ib);
        if (ZSTD_isError(r)) return Err(zstd_error(r));
        const std::size_t n = std::size_t(std::min<std::uint64_t>(ob.pos, limit - out.bytes));
        if (n > 0) {
            if (auto e = each(Bytes(window.data(), n)); !e) return Err(std::move(e.error()));
        }
        out.bytes += n;
        if (n < ob.pos) {
            out.more = true;
            return out;
        }
        if (r == 0) return out;
        if (ib.pos == ib.size && ob.pos < ob.size) return Err(RvzError::malformed("zstd frame truncated"));
    }
}

// Appends at most `limit` bytes of the first zstd frame of `in` to `out`. The
// buffer grows with the output, so a frame that claims much and holds little
// never reserves the claim.
Result<Ok, RvzError> zstd_frame(ZSTD_DCtx* d, Bytes in, std::vector<std::uint8_t>& out, std::size_t limit) {
    std::vector<std::uint8_t> window;
    const std::size_t base = out.size();
    auto r = stream_frame(d, in, window, limit, [&](Bytes piece) -> Result<Ok, RvzError> {
        out.insert(out.end(), piece.begin(), piece.end());
        return Ok{};
    });
    if (!r) {
        out.resize(base);
        return Err(std::move(r.error()));
    }
    return Ok{};
}

Result<Ok, RvzError> table_bound(std::uint32_t count, std::uint64_t most, std::uint64_t disc) {
    if (count > most)
        return Err(RvzError::malformed(
            fmt::format("entry table has {} entries, a disc of {} bytes needs at most {}", count, disc, most)));
    return Ok{};
}

IoError group_size_error(std::uint32_t index, std::uint64_t got, std::uint64_t target) {
    return malformed_io(fmt::format("group {} decompressed to {} bytes, expected {}", index, got, target));
}
IoError group_overrun_error(std::uint32_t index, std::uint64_t target) {
    return malformed_io(fmt::format("group {} decompressed to more than {} bytes, expected {}", index, target, target));
}

}  // namespace

std::optional<Compression> compression_from_u32(std::uint32_t v) {
    if (v > 5) return std::nullopt;
    return Compression(v);
}

std::string_view compression_name(Compression c) {
    switch (c) {
        case Compression::None: return "None";
        case Compression::Purge: return "Purge";
        case Compression::Bzip2: return "Bzip2";
        case Compression::Lzma: return "Lzma";
        case Compression::Lzma2: return "Lzma2";
        case Compression::Zstd: return "Zstd";
    }
    return "?";
}

std::string RvzError::text() const {
    switch (kind) {
        case Kind::Io: return fmt::format("io error: {}", io.text());
        case Kind::NotRvz: return "not an RVZ file";
        case Kind::Unsupported: return fmt::format("RVZ {} (only {} supported)", detail, supported);
        case Kind::Malformed: return fmt::format("RVZ is malformed: {}", detail);
    }
    return {};
}

Result<RvzHeader, RvzError> RvzHeader::parse(Bytes b) {
    if (b.size() < 4 || std::memcmp(b.data(), kMagic, 4) != 0) return Err(RvzError::not_rvz());
    if (b.size() < kMinSize) return Err(RvzError::malformed("header truncated"));
    RvzHeader h;
    h.version = be32(b, 0x04);
    h.compatible_version = be32(b, 0x08);
    h.disc_struct_size = be32(b, 0x0C);
    if (h.disc_struct_size < 0xD5)
        return Err(RvzError::malformed(fmt::format("disc struct is only {:#x} bytes", h.disc_struct_size)));
    const std::uint32_t method = be32(b, 0x4C);
    auto c = compression_from_u32(method);
    if (!c) return Err(RvzError::malformed(fmt::format("unknown compression method {}", method)));
    h.chunk_size = be32(b, 0x54);
    const bool pow2 = (h.chunk_size & (h.chunk_size - 1)) == 0;
    // Groups are decoded whole, so a chunk size past any real image's is refused
    // too rather than letting a few header bytes claim gigabytes of buffer.
    if (h.chunk_size < 0x8000 || h.chunk_size > kMaxChunkSize || (!pow2 && h.chunk_size % 0x200000 != 0))
        return Err(RvzError::malformed(fmt::format("chunk size {:#x}", h.chunk_size)));
    h.compression = *c;
    h.iso_size = be64(b.data() + 0x24);
    h.file_size = be64(b.data() + 0x2C);
    h.disc_type = be32(b, 0x48);
    h.compression_level = be32(b, 0x50);
    std::memcpy(h.disc_head.data(), b.data() + 0x58, kDiscHeadSize);
    h.partition_count = be32(b, 0xD8);
    h.raw_data_count = be32(b, 0xFC);
    h.raw_data_offset = be64(b.data() + 0x100);
    h.raw_data_size = be32(b, 0x108);
    h.group_count = be32(b, 0x10C);
    h.group_offset = be64(b.data() + 0x110);
    h.group_size = be32(b, 0x118);
    return h;
}

// ---- junk generator

JunkGenerator::JunkGenerator(Bytes seed) {
    for (std::size_t i = 0; i < 17; ++i) state_[i] = be32(seed, 4 * i);
    for (std::size_t i = 17; i < kWords; ++i)
        state_[i] = (state_[i - 17] << 23) ^ (state_[i - 16] >> 9) ^ state_[i - 1];
    for (std::uint32_t& x : state_) x = (x & 0xFF00FFFFu) | ((x >> 2) & 0x00FF0000u);
    for (int i = 0; i < 4; ++i) advance();
    refresh();
}

void JunkGenerator::advance() {
    for (std::size_t i = 0; i < 32; ++i) state_[i] ^= state_[i + kWords - 32];
    for (std::size_t i = 32; i < kWords; ++i) state_[i] ^= state_[i - 32];
}

void JunkGenerator::refresh() {
    // Big-endian words, written so that the compiler turns the loop into byte shuffles.
    for (std::size_t i = 0; i < kWords; ++i) {
        const std::uint32_t x = __builtin_bswap32(state_[i]);
        std::memcpy(out_.data() + 4 * i, &x, 4);
    }
    pos_ = 0;
}

void JunkGenerator::skip(std::uint64_t n) {
    while (n > 0) {
        if (pos_ == out_.size()) {
            advance();
            refresh();
        }
        const std::size_t k = std::size_t(std::min<std::uint64_t>(n, out_.size() - pos_));
        pos_ += k;
        n -= k;
    }
}

void JunkGenerator::fill(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        if (pos_ == out_.size()) {
            advance();
            refresh();
        }
        const std::size_t k = std::min(n, out_.size() - pos_);
        std::memcpy(out, out_.data() + pos_, k);
        pos_ += k;
        out += k;
        n -= k;
    }
}

// ---- packed groups

Result<Ok, IoError> rvz::Unpacker::feed(Bytes in) {
    constexpr std::uint32_t kJunk = 0x80000000u;
    while (!in.empty()) {
        if (part_ == Part::Literal) {
            const std::size_t n = std::min(run_, in.size());
            std::memcpy(out_.data() + w_, in.data(), n);
            w_ += n;
            run_ -= n;
            in = in.subspan(n);
            if (run_ == 0) part_ = Part::Header;
            continue;
        }
        const std::size_t want = part_ == Part::Header ? 4 : held_.size();
        const std::size_t n = std::min(want - have_, in.size());
        std::memcpy(held_.data() + have_, in.data(), n);
        have_ += n;
        in = in.subspan(n);
        if (have_ < want) break;
        if (part_ == Part::Seed) {
            JunkGenerator junk(Bytes(held_).subspan(4));
            junk.skip((disc_offset_ + w_) % kBlock);
            junk.fill(out_.data() + w_, run_);
            w_ += run_;
            part_ = Part::Header;
            have_ = 0;
            continue;
        }
        const std::uint32_t head = be32(held_.data());
        run_ = head & ~kJunk;
        // A run of nothing would let a tiny group walk its packed data forever.
        if (run_ == 0) return Err(malformed_io("packed run of 0 bytes"));
        if (run_ > out_.size() - w_) return Err(malformed_io("packed data overruns the group"));
        if (head & kJunk) {
            part_ = Part::Seed;
        } else {
            part_ = Part::Literal;
            have_ = 0;
        }
    }
    return Ok{};
}

Result<Ok, IoError> rvz::Unpacker::finish() const {
    if (part_ == Part::Seed) return Err(malformed_io("packed junk seed"));
    if (part_ == Part::Literal) return Err(malformed_io("packed literal run"));
    if (have_ > 0) return Err(malformed_io("packed run header"));
    if (w_ != out_.size()) return Err(malformed_io(fmt::format("packed data covers {} of {} bytes", w_, out_.size())));
    return Ok{};
}

Result<Ok, IoError> rvz::unpack(Bytes packed, std::vector<std::uint8_t>& out, std::size_t expected,
                                std::uint64_t disc_offset) {
    std::vector<std::uint8_t> group(expected);
    Unpacker u(group, disc_offset);
    if (auto r = u.feed(packed); !r) return r;
    if (auto r = u.finish(); !r) return r;
    out = std::move(group);
    return Ok{};
}

// ---- reader

struct RvzReader::Decoder {
    Decoder() : zstd(ZSTD_createDCtx()) {}
    ~Decoder() { ZSTD_freeDCtx(zstd); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ZSTD_DCtx* zstd;
    std::vector<std::uint8_t> stored;  // a group's stored bytes
    std::vector<std::uint8_t> packed;  // a group's packed data, when it is decoded in one call
    std::vector<std::uint8_t> window;  // streamed zstd output
};

RvzReader::~RvzReader() = default;

Result<std::unique_ptr<RvzReader>, RvzError> RvzReader::open(std::unique_ptr<DiscSource> file) {
    std::array<std::uint8_t, RvzHeader::kReadSize> head{};
    if (auto s = file->seek(SeekFrom::begin(0)); !s) return Err(RvzError::from_io(std::move(s.error())));
    auto got = read_up_to(*file, head);
    if (!got) return Err(RvzError::from_io(std::move(got.error())));
    auto h = RvzHeader::parse(Bytes(head.data(), *got));
    if (!h) return Err(std::move(h.error()));

    std::unique_ptr<RvzReader> r(new RvzReader());
    r->header_ = *h;
    const RvzHeader& hd = r->header_;
    if (hd.disc_type != 1 || hd.partition_count != 0)
        return Err(RvzError::unsupported("of a Wii disc", "GameCube discs are"));
    if (hd.compression != Compression::None && hd.compression != Compression::Zstd)
        return Err(RvzError::unsupported(fmt::format("with {} compression", compression_name(hd.compression)),
                                         "Zstandard is"));
    const std::uint64_t real = file->length();
    if (real != hd.file_size)
        return Err(RvzError::malformed(
            fmt::format("file is {} bytes, header says {} (truncated download?)", real, hd.file_size)));
    r->file_ = std::move(file);

    // Table counts are bounded by the disc before anything is read or made for
    // them: no table needs more entries than the disc has 0x8000-byte blocks
    // (the smallest chunk), plus one group per raw-data entry for its start
    // rounded down. A disc's file table addresses it with 32-bit offsets, so a
    // larger disc would lend these bounds nothing.
    if (hd.iso_size > kMaxDiscSize)
        return Err(
            RvzError::malformed(fmt::format("disc of {} bytes is larger than a GameCube disc can be", hd.iso_size)));
    const std::uint64_t blocks = hd.iso_size / kBlock + (hd.iso_size % kBlock != 0);
    if (auto e = table_bound(hd.raw_data_count, blocks + 1, hd.iso_size); !e) return Err(std::move(e.error()));
    if (auto e = table_bound(hd.group_count, blocks + hd.raw_data_count, hd.iso_size); !e)
        return Err(std::move(e.error()));

    auto raw = r->read_table(hd.raw_data_offset, hd.raw_data_size, hd.raw_data_count, 24);
    if (!raw) return Err(std::move(raw.error()));
    for (std::uint32_t i = 0; i < hd.raw_data_count; ++i) {
        const std::uint8_t* e = raw->data() + 24 * std::size_t(i);
        const std::uint64_t offset = be64(e), size = be64(e + 8);
        const std::uint32_t first = be32(e + 16), count = be32(e + 20);
        if (size == 0) continue;
        if (offset > UINT64_MAX - size || offset + size > hd.iso_size)
            return Err(RvzError::malformed("raw data past the end of the disc"));
        RawData d{offset / kBlock * kBlock, offset + size, first};
        const std::uint64_t span = d.end - d.start;
        const std::uint64_t groups = span / hd.chunk_size + (span % hd.chunk_size != 0);
        if (groups != count || std::uint64_t(first) + count > hd.group_count)
            return Err(RvzError::malformed("raw data group range"));
        r->raw_.push_back(d);
    }
    std::stable_sort(r->raw_.begin(), r->raw_.end(),
                     [](const RawData& a, const RawData& b) { return a.start < b.start; });

    auto groups = r->read_table(hd.group_offset, hd.group_size, hd.group_count, 12);
    if (!groups) return Err(std::move(groups.error()));
    r->groups_.reserve(hd.group_count);
    for (std::uint32_t i = 0; i < hd.group_count; ++i) {
        const std::uint8_t* e = groups->data() + 12 * std::size_t(i);
        const std::uint32_t size = be32(e + 4);
        r->groups_.push_back(Group{std::uint64_t(be32(e)) * 4, size & 0x7FFFFFFFu, (size >> 31) != 0, be32(e + 8)});
    }
    return r;
}

Result<std::vector<std::uint8_t>, RvzError> RvzReader::read_table(std::uint64_t offset, std::uint32_t stored,
                                                                  std::uint32_t count, std::size_t entry_size) {
    if (offset > header_.file_size || stored > header_.file_size - offset)
        return Err(RvzError::malformed("entry table past the end of the file"));
    auto bytes = read_range_at(*file_, offset, stored);
    if (!bytes) return Err(RvzError::from_io(std::move(bytes.error())));
    const std::uint64_t need = std::uint64_t(count) * entry_size;
    std::vector<std::uint8_t> table;
    if (header_.compression == Compression::Zstd) {
        // Decoding stops at the size the header promises.
        Decoder d;
        auto z = zstd_frame(d.zstd, *bytes, table, std::size_t(need));
        if (!z) return Err(std::move(z.error()));
    } else {
        table = std::move(*bytes);
    }
    if (table.size() < need)
        return Err(RvzError::malformed(fmt::format("entry table is {} bytes, need {}", table.size(), need)));
    table.resize(std::size_t(need));
    return table;
}

Result<std::uint64_t, IoError> RvzReader::seek(SeekFrom from) {
    auto p = resolve_seek(from, position_, header_.iso_size);
    if (p) position_ = *p;
    return p;
}

Result<RvzReader::Slice, IoError> RvzReader::locate(std::uint64_t p) const {
    const RawData* raw = nullptr;
    for (const RawData& r : raw_) {
        if (r.start <= p && p < r.end) {
            raw = &r;
            break;
        }
    }
    if (!raw) return Err(malformed_io(fmt::format("disc offset {:#x} is not stored in the RVZ", p)));
    const std::uint64_t g = (p - raw->start) / header_.chunk_size;
    const std::uint64_t b = raw->start + g * header_.chunk_size;
    const std::uint64_t index = raw->first_group + g;
    if (index >= groups_.size()) return Err(malformed_io("group index past the table"));
    return Slice{std::uint32_t(index), b, std::min<std::uint64_t>(raw->end - b, header_.chunk_size)};
}

Result<std::shared_ptr<const RvzReader::CachedGroup>, IoError> RvzReader::fetch(const Slice& s) const {
    std::unique_ptr<Decoder> d;
    auto group = std::make_shared<CachedGroup>();
    group->slice = s;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < cache_.size(); ++i) {
            if (cache_[i]->slice == s) {
                // Keyed by where the group sits as well as its index: two raw-data
                // entries may name the same group, and a hit must never serve a
                // group of another length.
                std::rotate(cache_.begin(), cache_.begin() + std::ptrdiff_t(i), cache_.begin() + std::ptrdiff_t(i) + 1);
                return std::shared_ptr<const CachedGroup>(cache_.front());
            }
        }
        if (!idle_.empty()) {
            d = std::move(idle_.back());
            idle_.pop_back();
        }
        group->data = std::move(spare_);
    }
    if (!d) d = std::make_unique<Decoder>();
    // Decoding runs outside the lock, so readers on other threads decode their groups at the same time.
    auto zero = decode(s, *d, group->data);

    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(d));
    if (!zero) {
        if (spare_.capacity() < group->data.capacity()) spare_ = std::move(group->data);
        return Err(std::move(zero.error()));
    }
    group->zero = !*zero;
    ++groups_decoded_;
    const bool cached = std::any_of(cache_.begin(), cache_.end(), [&](const auto& c) { return c->slice == s; });
    if (!cached) {
        cache_.insert(cache_.begin(), group);
        if (cache_.size() > kCacheSize) {
            // A buffer nobody else still reads is kept for the next group.
            if (cache_.back().use_count() == 1) spare_ = std::move(cache_.back()->data);
            cache_.pop_back();
        }
    }
    return std::shared_ptr<const CachedGroup>(std::move(group));
}

Result<Ok, IoError> RvzReader::read_whole(const Slice& s, std::span<std::uint8_t> out) const {
    // A read that covers the whole group is decoded straight into place: the
    // cache would only cost a copy, as such a read leaves nothing of the
    // group for a neighbouring one (unless one has just left it there).
    std::unique_ptr<Decoder> d;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : cache_) {
            if (c->slice != s) continue;
            if (c->zero) {
                std::memset(out.data(), 0, out.size());
            } else {
                std::memcpy(out.data(), c->data.data(), out.size());
            }
            return Ok{};
        }
        if (!idle_.empty()) {
            d = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!d) d = std::make_unique<Decoder>();
    auto filled = decode_into(s, *d, Output{nullptr, out});
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(d));
    if (!filled) return Err(std::move(filled.error()));
    if (!*filled) std::memset(out.data(), 0, out.size());
    ++groups_decoded_;
    return Ok{};
}

Result<std::size_t, IoError> RvzReader::decode_groups(std::span<const ByteRange> ranges, std::uint64_t from) const {
    Decoder d;
    std::vector<std::uint8_t> scratch;
    std::optional<Slice> last;
    std::size_t decoded = 0;
    for (const ByteRange& range : ranges) {
        if (!fits(range.offset, range.length, header_.iso_size))
            return Err(IoError{IoError::Kind::UnexpectedEof, "unexpected end of file"});
        for (std::uint64_t p = std::max<std::uint64_t>(range.offset, RvzHeader::kDiscHeadSize);
             p < range.offset + range.length;) {
            auto s = locate(p);
            if (!s) return Err(std::move(s.error()));
            p = s->disc_offset + s->length;
            if (s->disc_offset < from || (last && *last == *s)) continue;
            last = *s;
            auto r = decode(*s, d, scratch);
            if (!r) return Err(std::move(r.error()));
            decoded += *r ? 1 : 0;
        }
    }
    return decoded;
}

Result<bool, IoError> RvzReader::decode(const Slice& s, Decoder& d, std::vector<std::uint8_t>& out) const {
    return decode_into(s, d, Output{&out, {}});
}

std::span<std::uint8_t> RvzReader::Output::take(std::size_t n) const {
    if (!grow) return fixed.first(n);
    grow->resize(n);
    return *grow;
}

Result<bool, IoError> RvzReader::decode_into(const Slice& s, Decoder& d, const Output& out) const {
    const Group& g = groups_[s.index];
    if (g.stored_size == 0) return false;
    if (g.file_offset > header_.file_size || g.stored_size > header_.file_size - g.file_offset)
        return Err(malformed_io(fmt::format("group {} lies past the end of the file", s.index)));
    const std::size_t expected = std::size_t(s.length);
    const bool zstd = g.compressed && header_.compression == Compression::Zstd;
    if (g.packed_size) {
        // Sizes that no packed data can have are refused before anything is made
        // for them: each run covers at least one byte with at most a header and
        // a junk seed, and zstd expands at most so far.
        const std::uint64_t most = s.length * (4 + JunkGenerator::kSeedBytes);
        if (g.packed_size > most)
            return Err(malformed_io(
                fmt::format("group {} claims {} bytes of packed data, more than runs covering {} bytes can take",
                            s.index, g.packed_size, s.length)));
        if (zstd && g.packed_size > zstd_output_bound(g.stored_size))
            return Err(malformed_io(
                fmt::format("group {} claims {} bytes of packed data, more than its {} stored bytes can expand to",
                            s.index, g.packed_size, g.stored_size)));
    }

    if (!zstd) {
        const std::size_t target = g.packed_size ? g.packed_size : expected;
        if (g.stored_size < target) return Err(group_size_error(s.index, g.stored_size, target));
        if (!g.packed_size) {
            if (auto r = file_->read_exact_at(g.file_offset, out.take(expected)); !r) return Err(std::move(r.error()));
            return true;
        }
        d.packed.resize(target);
        if (auto r = file_->read_exact_at(g.file_offset, d.packed); !r) return Err(std::move(r.error()));
        rvz::Unpacker u(out.take(expected), s.disc_offset);
        if (auto r = u.feed(d.packed); !r) return Err(std::move(r.error()));
        if (auto r = u.finish(); !r) return Err(std::move(r.error()));
        return true;
    }

    // The scratch only grows, so that it is not zero-filled again for every group.
    if (d.stored.size() < g.stored_size) d.stored.resize(g.stored_size);
    const std::span<std::uint8_t> stored(d.stored.data(), g.stored_size);
    if (auto r = file_->read_exact_at(g.file_offset, stored); !r) return Err(std::move(r.error()));
    if (!g.packed_size) {
        if (auto z = decode_zstd(s.index, stored, d, out, expected); !z) return Err(std::move(z.error()));
        return true;
    }
    rvz::Unpacker u(out.take(expected), s.disc_offset);
    if (g.packed_size <= expected + expected / 8 + 0x1000) {
        // Packed data about the size of the group (the usual case): one call.
        if (auto z = decode_zstd(s.index, stored, d, Output{&d.packed, {}}, g.packed_size); !z)
            return Err(std::move(z.error()));
        if (auto r = u.feed(d.packed); !r) return Err(std::move(r.error()));
    } else {
        // Much more packed data than group (many short runs): unpacked as it is
        // decoded, so it is never held whole.
        auto z = stream_frame(d.zstd, stored, d.window, g.packed_size, [&](Bytes piece) -> Result<Ok, RvzError> {
            if (auto r = u.feed(piece); !r) return Err(RvzError::from_io(std::move(r.error())));
            return Ok{};
        });
        if (!z) return Err(into_io(std::move(z.error())));
        if (z->more) return Err(group_overrun_error(s.index, g.packed_size));
        if (z->bytes != g.packed_size) return Err(group_size_error(s.index, z->bytes, g.packed_size));
    }
    if (auto r = u.finish(); !r) return Err(std::move(r.error()));
    return true;
}

Result<Ok, IoError> RvzReader::decode_zstd(std::uint32_t index, Bytes in, Decoder& d, const Output& out,
                                           std::size_t target) const {
    const std::size_t frame = ZSTD_findFrameCompressedSize(in.data(), in.size());
    if (ZSTD_isError(frame)) return Err(into_io(zstd_error(frame)));
    const unsigned long long content = ZSTD_getFrameContentSize(in.data(), frame);
    const bool declared = content != ZSTD_CONTENTSIZE_UNKNOWN && content != ZSTD_CONTENTSIZE_ERROR;
    if (declared && content != target) return Err(group_size_error(index, content, target));
    if (target > zstd_output_bound(frame)) {
        // The frame cannot hold the group: decode what it does hold, to say how much.
        std::vector<std::uint8_t> held;
        if (auto z = zstd_frame(d.zstd, in, held, target + 1); !z) return Err(into_io(std::move(z.error())));
        if (held.size() > target) return Err(group_overrun_error(index, target));
        return Err(group_size_error(index, held.size(), target));
    }
    // One call straight into a buffer of the expected size, whether or not the
    // frame declares it; output that does not fit is more than was promised.
    const std::size_t r = ZSTD_decompressDCtx(d.zstd, out.take(target).data(), target, in.data(), frame);
    if (ZSTD_isError(r)) {
        if (ZSTD_getErrorCode(r) == ZSTD_error_dstSize_tooSmall) return Err(group_overrun_error(index, target));
        return Err(into_io(zstd_error(r)));
    }
    if (r != target) return Err(group_size_error(index, r, target));
    return Ok{};
}

// ---- reading

Result<RvzReader::Piece, IoError> RvzReader::next_piece(std::size_t max) {
    const std::uint64_t p = position_;
    if (max == 0 || p >= header_.iso_size) return Piece{};
    if (p < RvzHeader::kDiscHeadSize) {
        const std::size_t n = std::min<std::size_t>(max, RvzHeader::kDiscHeadSize - p);
        return Piece{header_.disc_head.data() + p, n};
    }
    auto s = locate(p);
    if (!s) return Err(std::move(s.error()));
    auto group = fetch(*s);
    if (!group) return Err(std::move(group.error()));
    current_ = std::move(*group);
    const std::uint64_t at = p - s->disc_offset;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(max, s->length - at));
    return Piece{current_->zero ? nullptr : current_->data.data() + at, n};
}

Result<std::size_t, IoError> RvzReader::read(std::span<std::uint8_t> out) {
    auto piece = next_piece(out.size());
    if (!piece) return Err(std::move(piece.error()));
    if (piece->data) {
        std::memcpy(out.data(), piece->data, piece->size);
    } else {
        std::memset(out.data(), 0, piece->size);
    }
    position_ += piece->size;
    return piece->size;
}

Result<std::size_t, IoError> RvzReader::append(std::vector<std::uint8_t>& out, std::size_t max) {
    auto piece = next_piece(max);
    if (!piece) return Err(std::move(piece.error()));
    if (piece->data) {
        out.insert(out.end(), piece->data, piece->data + piece->size);
    } else {
        out.resize(out.size() + piece->size);
    }
    position_ += piece->size;
    return piece->size;
}

Result<Ok, IoError> RvzReader::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (!fits(offset, out.size(), header_.iso_size))
        return Err(IoError{IoError::Kind::UnexpectedEof, "unexpected end of file"});
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t p = offset + done;
        std::size_t n = 0;
        if (p < RvzHeader::kDiscHeadSize) {
            n = std::min<std::size_t>(out.size() - done, RvzHeader::kDiscHeadSize - p);
            std::memcpy(out.data() + done, header_.disc_head.data() + p, n);
        } else {
            auto s = locate(p);
            if (!s) return Err(std::move(s.error()));
            const std::uint64_t at = p - s->disc_offset;
            n = std::size_t(std::min<std::uint64_t>(out.size() - done, s->length - at));
            if (at == 0 && n == s->length) {
                if (auto whole = read_whole(*s, out.subspan(done, n)); !whole) return Err(std::move(whole.error()));
                done += n;
                continue;
            }
            auto group = fetch(*s);
            if (!group) return Err(std::move(group.error()));
            if ((*group)->zero) {
                std::memset(out.data() + done, 0, n);
            } else {
                std::memcpy(out.data() + done, (*group)->data.data() + at, n);
            }
        }
        done += n;
    }
    return Ok{};
}

void RvzReader::visit(std::span<const ByteRange> ranges, const PieceSink& sink, const Parallel& parallel) const {
    // The pieces of ranges wait in a window of jobs in disc order: a group to
    // decode, a group of zeros, the disc head, or a failure found on the way.
    // Threads decode the pending jobs of the window; the calling thread hands
    // over the front job's pieces, then drops it and plans the next.
    struct Part {
        std::size_t range;
        std::uint64_t at;      // within the range
        std::uint64_t in_job;  // within the job's bytes
        std::size_t size;
    };
    enum class Kind { Head, Group, Zero, Failed };
    enum class State { Pending, Running, Done };
    struct Job {
        Kind kind = Kind::Group;
        State state = State::Done;
        bool backup = false;  // the calling thread decodes it too
        Slice slice;
        std::vector<std::uint8_t> data;
        std::optional<IoError> error;
        std::vector<Part> parts;
    };
    using JobPtr = std::shared_ptr<Job>;  // a thread decoding a job keeps it alive past its drop
    // Left to us, the window holds eight groups per thread (slack for threads
    // that a busy system runs late, so the others keep working) within 64 MiB.
    const unsigned asked = parallel.thread_count();
    const std::size_t window_max =
        parallel.in_flight ? parallel.in_flight
                           : std::size_t(std::clamp<std::uint64_t>((std::uint64_t(64) << 20) / header_.chunk_size, 2,
                                                                   8 * std::uint64_t(asked)));
    const unsigned threads = unsigned(std::min<std::size_t>(asked, window_max));
    const std::size_t refill = std::max<std::size_t>(1, window_max / 4);

    std::mutex m;
    std::condition_variable work;  // workers wait here for a pending job
    std::condition_variable done;  // the calling thread waits here for the front job
    std::deque<JobPtr> window;
    std::vector<std::vector<std::uint8_t>> buffers;  // of dropped jobs, for the next ones
    bool stop = false;

    std::size_t r = 0;     // the range being planned
    std::uint64_t at = 0;  // the next byte of it to plan
    auto push = [&](Kind kind) -> Job& {
        Job& j = *window.emplace_back(std::make_shared<Job>());
        j.kind = kind;
        return j;
    };
    auto fail = [&](IoError e) {
        Job& j = push(Kind::Failed);
        j.error = std::move(e);
        j.parts.push_back({r, at, 0, 0});
        ++r;
        at = 0;
    };
    // Plans pieces until the window is full (with `m` held).
    auto plan = [&] {
        while (r < ranges.size()) {
            const ByteRange& range = ranges[r];
            if (at >= range.length) {
                ++r;
                at = 0;
                continue;
            }
            const bool full = window.size() >= window_max;
            const std::uint64_t p = range.offset + at;
            if (at == 0 && !fits(range.offset, range.length, header_.iso_size)) {
                if (full) return;
                fail(IoError{IoError::Kind::UnexpectedEof, "unexpected end of file"});
                continue;
            }
            if (p < RvzHeader::kDiscHeadSize) {
                if (full) return;
                const std::size_t n =
                    std::size_t(std::min<std::uint64_t>(range.length - at, RvzHeader::kDiscHeadSize - p));
                push(Kind::Head).parts.push_back({r, at, p, n});
                at += n;
                continue;
            }
            auto s = locate(p);
            if (!s) {
                if (full) return;
                fail(std::move(s.error()));
                continue;
            }
            Job* job = nullptr;
            if (!window.empty() && (window.back()->kind == Kind::Group || window.back()->kind == Kind::Zero) &&
                window.back()->slice == *s)
                job = window.back().get();
            if (!job) {
                if (full) return;
                const bool zero = groups_[s->index].stored_size == 0;
                job = &push(zero ? Kind::Zero : Kind::Group);
                job->slice = *s;
                if (!zero) job->state = State::Pending;
            }
            const std::uint64_t in_job = p - s->disc_offset;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(range.length - at, s->length - in_job));
            job->parts.push_back({r, at, in_job, n});
            at += n;
        }
    };
    // Decodes a job (called with `lock` held, which it lets go meanwhile). The
    // first decode of a job to finish is the one kept.
    auto run = [&](const JobPtr& j, Decoder& d, std::unique_lock<std::mutex>& lock) {
        if (j->state == State::Pending) j->state = State::Running;
        std::vector<std::uint8_t> buf;
        if (!buffers.empty()) {
            buf = std::move(buffers.back());
            buffers.pop_back();
        }
        lock.unlock();
        auto res = decode(j->slice, d, buf);
        ++groups_decoded_;
        lock.lock();
        if (j->state == State::Done) {
            buffers.push_back(std::move(buf));
            return;
        }
        if (res) {
            j->data = std::move(buf);
        } else {
            j->error = std::move(res.error());
            buffers.push_back(std::move(buf));
        }
        j->state = State::Done;
        if (j == window.front()) done.notify_one();  // the only job the calling thread waits for
    };
    auto pending = [&]() -> JobPtr {
        for (const JobPtr& j : window)
            if (j->state == State::Pending) return j;
        return nullptr;
    };

    plan();  // no other thread yet
    if (window.empty()) return;
    std::vector<std::thread> workers;
    // Workers stop and are joined however the visit ends, a throwing sink
    // included (the lock is never held when that happens).
    struct Joiner {
        std::vector<std::thread>& workers;
        std::mutex& m;
        std::condition_variable& work;
        bool& stop;
        ~Joiner() {
            {
                std::lock_guard g(m);
                stop = true;
            }
            work.notify_all();
            for (std::thread& t : workers) t.join();
        }
    };
    Joiner joiner{workers, m, work, stop};
    for (unsigned i = 1; i < threads; ++i) {
        try {
            workers.emplace_back([&] {
                Decoder d;
                std::unique_lock wl(m);
                for (;;) {
                    JobPtr j;
                    work.wait(wl, [&] { return stop || (j = pending()) != nullptr; });
                    if (stop) return;
                    run(j, d, wl);
                }
            });
        } catch (const std::system_error&) {
            break;  // fewer threads, same result
        }
    }

    Decoder mine;
    std::vector<std::uint8_t> zeros;
    std::vector<bool> failed(ranges.size());
    std::unique_lock lock(m);
    while (!window.empty()) {
        const JobPtr j = window.front();
        // Rather than wait for the front job, help with the jobs behind it. A
        // front job that stays unfinished for long (its thread held up by a
        // busy system) is decoded here as well, so the window moves on.
        while (j->state != State::Done) {
            if (JobPtr next = pending()) {
                run(next, mine, lock);
            } else if (!done.wait_for(lock, std::chrono::milliseconds(2), [&] { return j->state == State::Done; }) &&
                       !j->backup) {
                j->backup = true;
                run(j, mine, lock);
            }
        }
        lock.unlock();
        bool more = true;
        for (const Part& part : j->parts) {
            if (failed[part.range]) continue;
            RangePiece piece{part.range, part.at, {}, nullptr};
            if (j->error) {
                failed[part.range] = true;
                piece.error = &*j->error;
            } else if (j->kind == Kind::Head) {
                piece.bytes = Bytes(header_.disc_head.data() + part.in_job, part.size);
            } else if (j->kind == Kind::Zero) {
                if (zeros.size() < part.size) zeros.resize(part.size);
                piece.bytes = Bytes(zeros.data(), part.size);
            } else {
                piece.bytes = Bytes(j->data.data() + part.in_job, part.size);
            }
            if (!sink(piece)) {
                more = false;
                break;
            }
        }
        lock.lock();
        if (j->data.capacity()) buffers.push_back(std::move(j->data));
        window.pop_front();
        if (!more) break;
        // The window is refilled a quarter at a time, so that a worker woken
        // for new jobs finds several to do before it sleeps again.
        if (window.size() + refill <= window_max) {
            const std::size_t before = window.size();
            plan();
            for (std::size_t i = before; i < window.size(); ++i) work.notify_one();
        }
    }
    lock.unlock();
}

}  // namespace wux::formats
