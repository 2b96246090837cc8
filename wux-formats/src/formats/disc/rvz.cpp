#include "formats/disc/rvz.hpp"

#include <fmt/format.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>

namespace wux::formats {

namespace {

constexpr std::uint8_t kMagic[4] = {'R', 'V', 'Z', 0x01};
constexpr std::uint64_t kBlock = 0x8000;  // disc blocks: raw data starts and junk seeds align to them
constexpr std::uint32_t kMaxChunkSize = 0x4000000;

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
std::uint64_t zstd_output_bound(std::size_t frame_len) {
    return (std::uint64_t(frame_len) / 3 + 1) * ZSTD_BLOCKSIZE_MAX;
}

// Decodes the first zstd frame of `in` and appends at most `limit` of its bytes
// to `out`. The buffer grows with the output, so a frame that claims much and
// holds little never reserves the claim. Bytes after the frame are ignored.
Result<Ok, RvzError> zstd_frame(ZSTD_DCtx* d, Bytes in, std::vector<std::uint8_t>& out, std::size_t limit) {
    const std::size_t frame = ZSTD_findFrameCompressedSize(in.data(), in.size());
    if (ZSTD_isError(frame)) return Err(zstd_error(frame));
    ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
    ZSTD_inBuffer ib{in.data(), frame, 0};
    const std::size_t base = out.size();
    std::size_t produced = 0;
    while (produced < limit) {
        if (base + produced == out.size())
            out.resize(base + std::min(limit, std::max<std::size_t>(produced * 2, 1 << 16)));
        ZSTD_outBuffer ob{out.data() + base, out.size() - base, produced};
        const std::size_t r = ZSTD_decompressStream(d, &ob, &ib);
        if (ZSTD_isError(r)) {
            out.resize(base);
            return Err(zstd_error(r));
        }
        produced = ob.pos;
        if (r == 0) break;
        if (ib.pos == ib.size && ob.pos < ob.size) {
            out.resize(base);
            return Err(RvzError::malformed("zstd frame truncated"));
        }
    }
    out.resize(base + produced);
    return Ok{};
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
        case Kind::Unsupported: return detail;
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
    for (std::size_t i = 0; i < kWords; ++i) {
        const std::uint32_t x = state_[i];
        out_[4 * i] = std::uint8_t(x >> 24);
        out_[4 * i + 1] = std::uint8_t(x >> 16);
        out_[4 * i + 2] = std::uint8_t(x >> 8);
        out_[4 * i + 3] = std::uint8_t(x);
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

Result<Ok, IoError> rvz::unpack(Bytes packed, std::vector<std::uint8_t>& out, std::size_t expected,
                                std::uint64_t disc_offset) {
    constexpr std::uint32_t kJunk = 0x80000000u;
    // First pass: the runs must fit the data and cover the group exactly.
    std::uint64_t q = 0, w = 0;
    while (q < packed.size()) {
        if (packed.size() - q < 4) return Err(malformed_io("packed run header"));
        const std::uint32_t head = be32(packed, std::size_t(q));
        const std::uint64_t len = head & ~kJunk;
        if (len > expected - w) return Err(malformed_io("packed data overruns the group"));
        const std::uint64_t body = (head & kJunk) ? JunkGenerator::kSeedBytes : len;
        if (packed.size() - q - 4 < body)
            return Err(malformed_io((head & kJunk) ? "packed junk seed" : "packed literal run"));
        q += 4 + body;
        w += len;
    }
    if (w != expected) return Err(malformed_io(fmt::format("packed data covers {} of {} bytes", w, expected)));

    out.resize(expected);
    q = w = 0;
    while (q < packed.size()) {
        const std::uint32_t head = be32(packed, std::size_t(q));
        const std::size_t len = head & ~kJunk;
        if (head & kJunk) {
            JunkGenerator junk(packed.subspan(std::size_t(q) + 4, JunkGenerator::kSeedBytes));
            junk.skip((disc_offset + w) % kBlock);
            junk.fill(out.data() + w, len);
            q += 4 + JunkGenerator::kSeedBytes;
        } else {
            if (len) std::memcpy(out.data() + w, packed.data() + q + 4, len);
            q += 4 + len;
        }
        w += len;
    }
    return Ok{};
}

// ---- reader

RvzReader::~RvzReader() { ZSTD_freeDCtx(zstd_); }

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
        return Err(RvzError::unsupported("RVZ of a Wii disc (only GameCube discs are supported)"));
    if (hd.compression != Compression::None && hd.compression != Compression::Zstd)
        return Err(RvzError::unsupported(fmt::format("RVZ with {} compression (only Zstandard is supported)",
                                                     compression_name(hd.compression))));
    const std::uint64_t real = file->length();
    if (real != hd.file_size)
        return Err(RvzError::malformed(
            fmt::format("file is {} bytes, header says {} (truncated download?)", real, hd.file_size)));
    r->file_ = std::move(file);
    r->zstd_ = ZSTD_createDCtx();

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
    auto bytes = read_range(*file_, offset, stored);
    if (!bytes) return Err(RvzError::from_io(std::move(bytes.error())));
    const std::uint64_t need = std::uint64_t(count) * entry_size;
    std::vector<std::uint8_t> table;
    if (header_.compression == Compression::Zstd) {
        // Decoding stops at the size the header promises.
        auto z = zstd_frame(zstd_, *bytes, table, std::size_t(need));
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

Result<RvzReader::Piece, IoError> RvzReader::next_piece(std::size_t max) {
    const std::uint64_t p = position_;
    if (max == 0 || p >= header_.iso_size) return Piece{};
    if (p < RvzHeader::kDiscHeadSize) {
        const std::size_t n = std::min<std::size_t>(max, RvzHeader::kDiscHeadSize - p);
        return Piece{header_.disc_head.data() + p, n};
    }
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
    const std::uint64_t expected = std::min<std::uint64_t>(raw->end - b, header_.chunk_size);
    auto group = load_group(std::uint32_t(raw->first_group + g), b, expected);
    if (!group) return Err(std::move(group.error()));
    const CachedGroup& c = **group;
    const std::uint64_t at = p - b;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(max, c.length - at));
    return Piece{c.zero ? nullptr : c.data.data() + at, n};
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

Result<const RvzReader::CachedGroup*, IoError> RvzReader::load_group(std::uint32_t index, std::uint64_t disc_offset,
                                                                   std::uint64_t expected) {
    // Keyed by where the group sits as well as its index: two raw-data entries may
    // name the same group, and a hit must never serve a group of another length.
    for (std::size_t i = 0; i < cache_.size(); ++i) {
        const CachedGroup& c = cache_[i];
        if (c.index == index && c.disc_offset == disc_offset && c.length == expected) {
            std::rotate(cache_.begin(), cache_.begin() + std::ptrdiff_t(i), cache_.begin() + std::ptrdiff_t(i) + 1);
            return &cache_.front();
        }
    }
    if (index >= groups_.size()) return Err(malformed_io("group index past the table"));
    if (cache_.size() == kCacheSize) {
        spare_ = std::move(cache_.back());
        cache_.pop_back();
    }
    auto d = decode_group(index, disc_offset, expected, spare_);
    if (!d) return Err(std::move(d.error()));
    ++groups_decoded_;
    spare_.index = index;
    spare_.disc_offset = disc_offset;
    spare_.length = expected;
    cache_.insert(cache_.begin(), std::move(spare_));
    spare_ = CachedGroup{};
    return &cache_.front();
}

Result<Ok, IoError> RvzReader::decode_group(std::uint32_t index, std::uint64_t disc_offset, std::uint64_t expected,
                                            CachedGroup& into) {
    const Group& g = groups_[index];
    into.zero = g.stored_size == 0;
    if (into.zero) return Ok{};
    if (g.file_offset > header_.file_size || g.stored_size > header_.file_size - g.file_offset)
        return Err(malformed_io(fmt::format("group {} lies past the end of the file", index)));

    const std::size_t target = g.packed_size ? g.packed_size : std::size_t(expected);
    std::vector<std::uint8_t>& dest = g.packed_size ? packed_ : into.data;
    if (g.compressed && header_.compression == Compression::Zstd) {
        stored_.resize(g.stored_size);
        if (auto s = file_->seek(SeekFrom::begin(g.file_offset)); !s) return Err(std::move(s.error()));
        if (auto r = read_exact(*file_, stored_); !r) return Err(std::move(r.error()));
        if (auto z = decode_zstd(index, stored_, dest, target); !z) return z;
    } else {
        const std::size_t n = std::min<std::size_t>(g.stored_size, target);
        if (n != target)
            return Err(malformed_io(fmt::format("group {} decompressed to {} bytes, expected {}", index, n, target)));
        dest.resize(target);
        if (auto s = file_->seek(SeekFrom::begin(g.file_offset)); !s) return Err(std::move(s.error()));
        if (auto r = read_exact(*file_, dest); !r) return Err(std::move(r.error()));
    }
    if (g.packed_size) return rvz::unpack(packed_, into.data, std::size_t(expected), disc_offset);
    return Ok{};
}

Result<Ok, IoError> RvzReader::decode_zstd(std::uint32_t index, Bytes in, std::vector<std::uint8_t>& out,
                                           std::size_t target) {
    const std::size_t frame = ZSTD_findFrameCompressedSize(in.data(), in.size());
    if (ZSTD_isError(frame)) return Err(into_io(zstd_error(frame)));
    const unsigned long long content = ZSTD_getFrameContentSize(in.data(), frame);
    const bool declared = content != ZSTD_CONTENTSIZE_UNKNOWN && content != ZSTD_CONTENTSIZE_ERROR;
    if (declared && content != target)
        return Err(malformed_io(fmt::format("group {} decompressed to {} bytes, expected {}", index, content, target)));
    if (declared && target <= zstd_output_bound(frame)) {
        // The common case: one call straight into the group's buffer.
        out.resize(target);
        const std::size_t r = ZSTD_decompressDCtx(zstd_, out.data(), target, in.data(), frame);
        if (ZSTD_isError(r)) return Err(into_io(zstd_error(r)));
        return Ok{};
    }
    // Size not declared: decode with the output capped one byte past the target.
    out.clear();
    auto z = zstd_frame(zstd_, in, out, target + 1);
    if (!z) return Err(into_io(std::move(z.error())));
    if (out.size() > target)
        return Err(malformed_io(
            fmt::format("group {} decompressed to more than {} bytes, expected {}", index, target, target)));
    if (out.size() != target)
        return Err(malformed_io(fmt::format("group {} decompressed to {} bytes, expected {}", index, out.size(), target)));
    return Ok{};
}

}  // namespace wux::formats
