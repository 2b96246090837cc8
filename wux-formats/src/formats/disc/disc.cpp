/*
 * Opens a GameCube disc image and reads files from it by path or by position. open_image()
 * recognises the container from its first bytes and, for RVZ, wraps the source in a decoding
 * reader; from_reader() then loads the header and the file table it points to, whatever the
 * container was. Path reads look up an entry in that table and fetch its bytes through the shared
 * reader, with read_many() spreading larger batches over threads.
 */
#include "formats/disc/disc.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace wux::formats {

namespace {
constexpr std::uint8_t kGameCubeMagic[4] = {0xC2, 0x33, 0x9F, 0x3D};
}

std::string disc::ascii_str(Bytes bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            // Bytes from 0x80 up are taken as code points of the same value and written as two
            // UTF-8 bytes: 0xE9 becomes C3 A9.
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

ImageKind sniff_image(Bytes b) {
    // The disc magic sits at 0x1C, so this test needs 32 bytes; the container tags below need only
    // the first four.
    if (b.size() >= 32 && std::memcmp(b.data() + 0x1C, kGameCubeMagic, 4) == 0) return ImageKind::GameCube;
    if (b.size() < 4) return ImageKind::Unknown;
    struct Tag {
        std::uint8_t bytes[4];
        ImageKind kind;
    };
    static constexpr Tag kTags[] = {
        {{'R', 'V', 'Z', 0x01}, ImageKind::Rvz},    {{'W', 'I', 'A', 0x01}, ImageKind::Wia},
        {{0x01, 0xC0, 0x0B, 0xB1}, ImageKind::Gcz}, {{'C', 'I', 'S', 'O'}, ImageKind::Ciso},
        {{'W', 'B', 'F', 'S'}, ImageKind::Wbfs},
    };
    for (const Tag& t : kTags)
        if (std::memcmp(b.data(), t.bytes, 4) == 0) return t.kind;
    return ImageKind::Unknown;
}

std::string_view image_kind_name(ImageKind k) {
    switch (k) {
        case ImageKind::GameCube: return "GameCube";
        case ImageKind::Rvz: return "RVZ";
        case ImageKind::Wia: return "WIA";
        case ImageKind::Gcz: return "GCZ";
        case ImageKind::Ciso: return "CISO";
        case ImageKind::Wbfs: return "WBFS";
        case ImageKind::Unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "unknown";
}

// Needs at least 0x430 bytes, the end of the last field read. The maker code is the tail of the
// game id, so "ABCD12" has maker "12".
DiscHeader DiscHeader::parse(Bytes b) {
    DiscHeader h;
    h.game_id = disc::ascii_str(b.subspan(0, 6));
    h.maker = disc::ascii_str(b.subspan(4, 2));
    h.disc_number = b[6];
    h.version = b[7];
    h.title = cstr_lossy(b.subspan(0x20, 64));
    h.dol_offset = be32(b, 0x420);
    h.fst_offset = be32(b, 0x424);
    h.fst_size = be32(b, 0x428);
    h.fst_max_size = be32(b, 0x42C);
    return h;
}

Result<DiscHeader, DiscError> DiscHeader::read_from(DiscSource& src) {
    std::array<std::uint8_t, kSize> buf{};
    if (auto s = src.seek(SeekFrom::begin(0)); !s) return Err(DiscError{DiscError::Kind::Io, std::move(s.error())});
    auto r = read_exact(src, buf);
    if (!r) {
        // Running out of data means the image is too short to be a disc, and is kept apart from a
        // failing read.
        if (r.error().kind == IoError::Kind::UnexpectedEof) return Err(DiscError{DiscError::Kind::TooShort, {}});
        return Err(DiscError{DiscError::Kind::Io, std::move(r.error())});
    }
    return parse(buf);
}

Result<Disc, FstError> Disc::open(const std::filesystem::path& path) {
    auto file = FileSource::open(path);
    if (!file) return Err(FstError::from_io(std::move(file.error())));
    return open_image(std::move(*file));
}

Result<Disc, FstError> Disc::open_image(std::unique_ptr<DiscSource> image) {
    std::array<std::uint8_t, 32> first{};
    if (auto s = image->seek(SeekFrom::begin(0)); !s) return Err(FstError::from_io(std::move(s.error())));
    // A short read is accepted here, so a tiny file is reported as having no disc magic rather
    // than as an I/O error.
    auto got = read_up_to(*image, first);
    if (!got) return Err(FstError::from_io(std::move(got.error())));
    const ImageKind kind = sniff_image(Bytes(first.data(), *got));
    switch (kind) {
        case ImageKind::GameCube: return from_reader(std::move(image), kind);
        case ImageKind::Rvz: {
            auto rvz = RvzReader::open(std::move(image));
            if (!rvz) return Err(FstError::from_rvz(std::move(rvz.error())));
            // The reader now presents decoded disc bytes, while kind still records the container
            // they came from.
            return from_reader(std::move(*rvz), kind);
        }
        case ImageKind::Unknown: return Err(FstError::malformed("no GameCube disc magic"));
        default: return Err(FstError::unsupported(std::string(image_kind_name(kind))));
    }
}

// Takes ownership of a reader that yields plain disc bytes. The header must come first because it
// locates the file table, and the Disc is filled only once both have parsed, so a failure never
// returns a half-built one.
Result<Disc, FstError> Disc::from_reader(std::unique_ptr<DiscSource> reader, ImageKind kind) {
    auto header = DiscHeader::read_from(*reader);
    if (!header) return Err(FstError::from_header(std::move(header.error())));
    auto table = read_range(*reader, header->fst_offset, header->fst_size);
    if (!table) return Err(FstError::from_io(std::move(table.error())));
    auto fst = Fst::parse(*table);
    if (!fst) return Err(std::move(fst.error()));
    Disc d;
    d.header_ = std::move(*header);
    d.fst_ = std::move(*fst);
    d.reader_ = std::move(reader);
    d.kind_ = kind;
    return d;
}

Result<std::vector<std::uint8_t>, FstError> Disc::read(std::string_view path) const {
    auto e = fst_.get(path);
    if (!e) return Err(FstError::not_found(std::string(path)));
    return read_at(e->offset, e->size);
}

Result<Ok, FstError> Disc::read_into(std::string_view path, std::vector<std::uint8_t>& out) const {
    auto e = fst_.get(path);
    if (!e) return Err(FstError::not_found(std::string(path)));
    if (auto r = read_range_at_into(*reader_, e->offset, e->size, out); !r)
        return Err(FstError::from_io(std::move(r.error())));
    return Ok{};
}

Result<std::vector<std::uint8_t>, FstError> Disc::read_at(std::uint64_t offset, std::uint64_t length) const {
    auto r = read_range_at(*reader_, offset, length);
    if (!r) return Err(FstError::from_io(std::move(r.error())));
    // The error type differs from that of r, so the bytes must be moved out explicitly; returning
    // *r would copy the whole buffer.
    return std::move(*r);
}

// Results keep the order of paths, although reading follows disc order. A path that isn't found,
// or a read that fails, puts an error in its own slot and doesn't stop the others.
std::vector<Result<std::vector<std::uint8_t>, FstError>> Disc::read_many(std::span<const std::string> paths,
                                                                         const Parallel& parallel) const {
    std::vector<Result<std::vector<std::uint8_t>, FstError>> out;
    out.reserve(paths.size());
    std::vector<std::size_t> todo;  // the paths found, in disc order
    std::vector<FileEntry> entries(paths.size());
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto e = fst_.get(paths[i]);
        if (!e) {
            out.emplace_back(Err(FstError::not_found(paths[i])));
            continue;
        }
        // A placeholder gives every path its slot before threads start, so workers assign to
        // separate elements of a vector that no longer grows and need no lock.
        out.emplace_back(std::vector<std::uint8_t>());
        entries[i] = *e;
        todo.push_back(i);
        bytes += e->size;
    }
    std::stable_sort(todo.begin(), todo.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].offset < entries[b].offset; });
    // Each thread takes the next file in disc order and reads it whole: its
    // buffer is made, its fresh pages touched and its groups decoded on that
    // thread, and neighbouring files meet in the reader's group cache.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each position to exactly one thread, and a thread stops once
        // its position passes the end.
        for (std::size_t k; (k = next.fetch_add(1)) < todo.size();) {
            const std::size_t i = todo[k];
            out[i] = read_at(entries[i].offset, entries[i].size);
        }
    };
    // Batches under 1 MiB stay on the calling thread, and there are never more threads than files.
    // Three files totalling 2 MiB with a thread count of 8 give 3.
    const unsigned threads =
        unsigned(std::min<std::uint64_t>(bytes >= (std::uint64_t(1) << 20) ? parallel.thread_count() : 1, todo.size()));
    std::vector<std::thread> helpers;
    // Helpers stop and are joined however the reads end.
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (std::thread& t : threads) t.join();
        }
    } joiner{helpers};
    // Counting starts at 1 because the calling thread also runs work(); if no helper can be
    // started, it reads everything itself.
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads, same bytes
        }
    }
    work();
    return out;
}

// Goes straight to the reader, bypassing the file table and the FstError wrapping used by the read
// methods.
void Disc::visit(std::span<const ByteRange> ranges, const PieceSink& sink, const Parallel& parallel) const {
    reader_->visit(ranges, sink, parallel);
}

}  // namespace wux::formats
