#include "formats/disc/disc.hpp"

#include <algorithm>
#include <array>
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
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

ImageKind sniff_image(Bytes b) {
    if (b.size() >= 32 && std::memcmp(b.data() + 0x1C, kGameCubeMagic, 4) == 0) return ImageKind::GameCube;
    if (b.size() < 4) return ImageKind::Unknown;
    struct Tag {
        std::uint8_t bytes[4];
        ImageKind kind;
    };
    static constexpr Tag kTags[] = {
        {{'R', 'V', 'Z', 0x01}, ImageKind::Rvz},  {{'W', 'I', 'A', 0x01}, ImageKind::Wia},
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
    return "unknown";
}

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
    auto got = read_up_to(*image, first);
    if (!got) return Err(FstError::from_io(std::move(got.error())));
    const ImageKind kind = sniff_image(Bytes(first.data(), *got));
    switch (kind) {
        case ImageKind::GameCube: return from_reader(std::move(image), kind);
        case ImageKind::Rvz: {
            auto rvz = RvzReader::open(std::move(image));
            if (!rvz) return Err(FstError::from_rvz(std::move(rvz.error())));
            return from_reader(std::move(*rvz), kind);
        }
        case ImageKind::Unknown: return Err(FstError::malformed("no GameCube disc magic"));
        default: return Err(FstError::unsupported(std::string(image_kind_name(kind))));
    }
}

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

Result<std::vector<std::uint8_t>, FstError> Disc::read_at(std::uint64_t offset, std::uint64_t length) const {
    auto r = read_range_at(*reader_, offset, length);
    if (!r) return Err(FstError::from_io(std::move(r.error())));
    return std::move(*r);
}

std::vector<Result<std::vector<std::uint8_t>, FstError>> Disc::read_many(std::span<const std::string> paths,
                                                                         const Parallel& parallel) const {
    // A size within the disc is trusted this far; past it a buffer grows as bytes arrive.
    constexpr std::uint64_t kTrusted = std::uint64_t(64) << 20;
    std::vector<Result<std::vector<std::uint8_t>, FstError>> out;
    out.reserve(paths.size());
    std::vector<ByteRange> ranges;
    std::vector<std::size_t> owner;  // the path of each range
    std::uint64_t trusted = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto e = fst_.get(paths[i]);
        if (!e) {
            out.emplace_back(Err(FstError::not_found(paths[i])));
            continue;
        }
        out.emplace_back(std::vector<std::uint8_t>());
        if (!fits(e->offset, e->size, reader_->length())) {
            out.back() = Err(FstError::from_io(IoError{IoError::Kind::UnexpectedEof, "unexpected end of file"}));
            continue;
        }
        ranges.push_back({e->offset, e->size});
        owner.push_back(i);
        trusted += std::min<std::uint64_t>(e->size, kTrusted);
    }

    // The buffers are made, and their fresh pages touched, on several threads,
    // so that handing the bytes over below only copies them.
    const unsigned threads = trusted >= (std::uint64_t(1) << 20) ? parallel.thread_count() : 1;
    auto make = [&](unsigned first) {
        for (std::size_t r = first; r < ranges.size(); r += threads)
            out[owner[r]]->resize(std::size_t(std::min(ranges[r].length, kTrusted)));
    };
    std::vector<std::thread> makers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            makers.emplace_back(make, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    for (unsigned t = unsigned(makers.size()) + 1; t <= threads; ++t) make(t % threads);
    for (std::thread& t : makers) t.join();

    // In disc order, so that files sharing a group share one decode of it.
    std::vector<std::size_t> order(ranges.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ranges[a].offset < ranges[b].offset; });
    std::vector<ByteRange> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(ranges[i]);
    reader_->visit(
        sorted,
        [&](const RangePiece& piece) {
            auto& result = out[owner[order[piece.range]]];
            if (piece.error) {
                result = Err(FstError::from_io(*piece.error));
                return true;
            }
            std::vector<std::uint8_t>& v = *result;
            const std::size_t in = std::min<std::size_t>(piece.bytes.size(), v.size() - std::size_t(piece.at));
            if (in) std::memcpy(v.data() + piece.at, piece.bytes.data(), in);
            v.insert(v.end(), piece.bytes.begin() + std::ptrdiff_t(in), piece.bytes.end());
            return true;
        },
        parallel);
    return out;
}

void Disc::visit(std::span<const ByteRange> ranges, const PieceSink& sink, const Parallel& parallel) const {
    reader_->visit(ranges, sink, parallel);
}

}  // namespace wux::formats
