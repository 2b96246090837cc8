/*
 * Turns an AVI file into frame ranges, sound bytes and stream settings, and turns frame data into
 * pixels. Movie::parse walks the RIFF chunks once; Movie::frame then hands out a frame's bytes for
 * MvdvDecoder::decode, which unpacks them with movie::lzss when needed and passes them to picture.
 * The decoder keeps full-size Y, Cb and Cr planes between calls and a partial frame rewrites only
 * its coded cells, so skipping a frame leaves stale cells behind. rgba converts the planes as they
 * stand. Sound goes its own way through Movie::audio.
 */
#include "formats/movie.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "formats/audio/stream.hpp"

namespace wux::formats {

std::string MovieError::text() const {
    // std::visit needs an overload for each alternative of MovieError::Variant, so adding an error
    // kind without its text here fails to compile.
    struct Visitor {
        std::string operator()(const NotAvi&) const { return "not an AVI file"; }
        std::string operator()(const NoVideo&) const { return "the AVI has no video stream"; }
        std::string operator()(const Truncated&) const { return "frame data runs out"; }
        std::string operator()(const BadVector& b) const {
            return fmt::format("a frame's vector index {} is past its {} vectors", b.index, b.count);
        }
        std::string operator()(const BadCopy&) const { return "a packed frame copies from outside itself"; }
        std::string operator()(const BadSize& s) const {
            return fmt::format("the movie's picture size {}x{} is not an even size up to {}", s.width, s.height,
                               MvdvDecoder::kMaxSide);
        }
    };
    return std::visit(Visitor{}, v);
}

namespace {

// Little-endian fields of the container, defaulted when past the end of the file.
struct Fields {
    Bytes file;
    std::uint32_t u32(std::uint64_t at, std::uint32_t def) const {
        return fits(at, 4, file.size()) ? le32(file.data() + at) : def;
    }
    std::uint16_t u16(std::uint64_t at, std::uint16_t def) const {
        return fits(at, 2, file.size()) ? le16(file.data() + at) : def;
    }
    bool tag(std::uint64_t at, const char* t) const {
        return fits(at, 4, file.size()) && std::memcmp(file.data() + at, t, 4) == 0;
    }
};

// The stream number named by a chunk id's first two characters: ASCII digits,
// a leading plus sign accepted.
std::optional<std::uint32_t> stream_number(const std::uint8_t* id) {
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    if (id[0] == '+') {
        if (!digit(id[1])) return std::nullopt;
        return std::uint32_t(id[1] - '0');
    }
    // "01dc" gives 0 * 10 + 1 = 1, and "+1dc" gives 1 as well. Without a number, parse passes over
    // the chunk.
    if (!digit(id[0]) || !digit(id[1])) return std::nullopt;
    return std::uint32_t((id[0] - '0') * 10 + (id[1] - '0'));
}

}  // namespace

Result<Movie, MovieError> Movie::parse(std::vector<std::uint8_t> bytes) {
    const Bytes file(bytes);
    const std::uint64_t len = file.size();
    // The size field at offset 4 is not consulted; the real file length bounds the walk.
    if (len < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "AVI ", 4) != 0)
        return Err(MovieError::NotAvi{});

    Movie m;
    const Fields f{file};
    std::array<std::uint8_t, 4> stream_type = {' ', ' ', ' ', ' '};
    std::uint32_t stream_counter = 0;
    std::optional<std::uint32_t> video, audio;

    // Lists are walked with an explicit stack so that deep nesting cannot
    // exhaust the call stack.
    struct Range {
        std::uint64_t p, end;
    };
    std::vector<Range> stack{{12, len}};
    while (!stack.empty()) {
        Range& r = stack.back();
        // Fewer than 8 bytes cannot hold a chunk header. This also ends a list whose last chunk
        // claims more bytes than the list has, since p then lies past end.
        if (r.p + 8 > r.end) {
            stack.pop_back();
            continue;
        }
        const std::uint64_t p = r.p;
        const std::uint8_t* id = file.data() + p;
        const std::uint64_t size = le32(id + 4);
        // Clipping to the enclosing range keeps nested ends within the file, so the header reads
        // above stay in bounds at any depth.
        const std::uint64_t chunk_end = std::min(p + 8 + size, r.end);
        // Chunks are padded to an even length: one at 12 with size 5 is followed by one at 12 + 8
        // + 5 + 1 = 26. The advance must come before the push_back below, which may reallocate the
        // stack and leave r dangling.
        r.p = p + 8 + size + (size & 1);
        if (std::memcmp(id, "LIST", 4) == 0) {
            // The contents start after the 8-byte header and the 4-byte list type. If that is past
            // chunk_end, the range is popped at once.
            stack.push_back({p + 12, chunk_end});
            continue;
        }
        const std::uint64_t d = p + 8;
        if (std::memcmp(id, "avih", 4) == 0) {
            m.width = f.u32(d + 32, 0);
            m.height = f.u32(d + 36, 0);
        } else if (std::memcmp(id, "strh", 4) == 0) {
            std::array<std::uint8_t, 4> type = {' ', ' ', ' ', ' '};
            if (fits(d, 4, len)) std::memcpy(type.data(), file.data() + d, 4);
            // A scale of 0 is raised to 1 so that the frame rate division stays finite.
            const std::uint32_t scale = std::max<std::uint32_t>(f.u32(d + 20, 1), 1);
            const std::uint32_t rate = f.u32(d + 24, 30);
            // Streams of other types are counted too, because chunk ids number the streams in the
            // order of their headers.
            const std::uint32_t number = stream_counter++;
            if (std::memcmp(type.data(), "vids", 4) == 0) {
                m.fps = float(rate) / float(scale);
                video = number;
            } else if (std::memcmp(type.data(), "auds", 4) == 0) {
                audio = number;
            }
            // Remembered for the strf chunk that follows, whose layout depends on the stream type.
            stream_type = type;
        } else if (std::memcmp(id, "strf", 4) == 0) {
            if (std::memcmp(stream_type.data(), "auds", 4) == 0) {
                m.channels = f.u16(d + 2, 1);
                m.sample_rate = f.u32(d + 4, 22050);
                m.bits = f.u16(d + 14, 8);
            }
        } else if (auto n = stream_number(id)) {
            const bool frame = std::memcmp(id + 2, "dc", 2) == 0 || std::memcmp(id + 2, "db", 2) == 0;
            const bool sound = std::memcmp(id + 2, "wb", 2) == 0;
            if (video && *n == *video && frame) {
                // An empty chunk still becomes a frame, so later frames keep their index; decode
                // answers Truncated for it.
                m.frames.emplace_back(std::size_t(d), std::size_t(std::max(chunk_end, d)));
            } else if (audio && *n == *audio && sound && chunk_end > d) {
                m.sound.insert(m.sound.end(), file.begin() + d, file.begin() + chunk_end);
            }
        }
    }
    if (!video || m.width == 0 || m.height == 0) return Err(MovieError::NoVideo{});
    // frames holds offsets and sound is a copy, so neither is disturbed by the move.
    m.bytes = std::move(bytes);
    return m;
}

std::optional<Bytes> Movie::frame(std::size_t i) const {
    if (i >= frames.size()) return std::nullopt;
    const auto [start, end] = frames[i];
    // The view points into this Movie's bytes, and is good only while the Movie lives and bytes is
    // left unchanged.
    return Bytes(bytes).subspan(start, end - start);
}

std::optional<MovieAudio> Movie::audio() const {
    if (sound.empty()) return std::nullopt;
    MovieAudio a;
    // An embedded stream brings its own rate and channel count, which replace those of the AVI
    // header.
    if (sound.size() >= 4 && std::memcmp(sound.data(), "dhSS", 4) == 0) {
        auto s = AdsStream::parse(sound);
        if (!s) return std::nullopt;
        a.samples = s->decode();
        a.channels = std::uint16_t(s->channel_count());
        a.sample_rate = s->rate;
        return a;
    }
    if (bits == 16) {
        // An odd last byte is dropped.
        a.samples.resize(sound.size() / 2);
        for (std::size_t i = 0; i < a.samples.size(); ++i) a.samples[i] = le16s(sound.data() + 2 * i);
    } else {
        a.samples.resize(sound.size());
        // Any depth other than 16 is read as unsigned 8-bit. Flipping the top bit centres it: 0x80
        // becomes 0, 0 becomes -32768 and 255 becomes 0x7F00 = 32512.
        for (std::size_t i = 0; i < sound.size(); ++i)
            a.samples[i] = std::int16_t(std::uint16_t((sound[i] << 8) ^ 0x8000));
    }
    a.sample_rate = sample_rate;
    a.channels = std::max<std::uint16_t>(channels, 1);
    return a;
}

// ---- Picture decoding ----

Result<MvdvDecoder, MovieError> MvdvDecoder::make(std::uint32_t width, std::uint32_t height) {
    // Even sides let picture write whole 2x2 cells without a bounds check for each pixel.
    auto good = [](std::uint32_t side) { return side != 0 && side % 2 == 0 && side <= kMaxSide; };
    if (!good(width) || !good(height)) return Err(MovieError::BadSize{width, height});
    return MvdvDecoder(width, height);
}

// Chroma is stored at full resolution, while keep_ has one entry per 2x2 cell. The planes start at
// zero, which rgba shows as green (0, 135, 0) rather than black.
MvdvDecoder::MvdvDecoder(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      y_(std::size_t(width) * height),
      cb_(std::size_t(width) * height),
      cr_(std::size_t(width) * height),
      keep_(std::size_t(width / 2) * (height / 2)) {}

namespace movie {

Result<std::size_t, MovieError> lzss(Bytes in, std::vector<std::uint8_t>& out) {
    const std::size_t n = in.size();
    const std::size_t capacity = 16 * n;
    // Clearing matters as well as sizing: out is reused from frame to frame, and copies with
    // distance 0 rely on finding zeros here.
    out.assign(capacity, 0);
    auto at = [&](std::size_t i) -> std::uint8_t { return i < n ? in[i] : 0; };
    std::size_t ip = 0, op = 0;
    // A group is 16 flag bits, lowest first, then 16 items. The last group also runs to 16 items,
    // with input past the end read as 0, so 00 00 41 unpacks to 0x41 and 15 zeros.
    while (ip + 3 <= n) {
        const std::uint16_t flags = std::uint16_t(at(ip) | (at(ip + 1) << 8));
        ip += 2;
        for (int bit = 0; bit < 16; ++bit) {
            if (flags & (1u << bit)) {
                const std::uint8_t b0 = at(ip), b1 = at(ip + 1);
                ip += 2;
                const std::size_t length = (b0 & 0x0F) + 3;
                // The high nibble of b0 supplies bits 8 to 11 of the distance: b0 = 0x12, b1 =
                // 0x34 means length 2 + 3 = 5 and distance 0x134 = 308.
                const std::size_t distance = (std::size_t(b0 & 0xF0) << 4) + b1;
                if (op + length > capacity || distance > op) return Err(MovieError::BadCopy{});
                if (distance != 0) {
                    std::uint8_t* o = out.data();
                    // Copying bytewise from front to back lets source and target overlap; distance
                    // 1 repeats the last byte.
                    for (std::size_t k = 0; k < length; ++k) o[op + k] = o[op + k - distance];
                }
                op += length;
            } else {
                if (op >= capacity) return Err(MovieError::BadCopy{});
                out[op++] = at(ip++);
            }
        }
    }
    return op;
}

}  // namespace movie

Result<bool, MovieError> MvdvDecoder::decode(Bytes frame) {
    if (frame.size() <= 13) return Err(MovieError::Truncated{});
    const Bytes payload = frame.subspan(12);
    // A nonzero field means that the payload is stored as it is. For an unpacked one, picture
    // reads a view of scratch_, which must not be resized until it returns.
    if (le32(frame, 8) != 0) return picture(payload);
    auto n = movie::lzss(payload, scratch_);
    if (!n) return Err(n.error());
    return picture(Bytes(scratch_).first(*n));
}

Result<bool, MovieError> MvdvDecoder::picture(Bytes p) {
    const std::size_t len = p.size();
    auto byte = [&](std::size_t i) -> std::uint32_t { return i < len ? p[i] : 0; };
    const std::uint32_t vectors = byte(0) | (byte(1) << 8);
    const bool whole = (byte(2) | (byte(3) << 8)) != 0;
    const std::size_t w = width_, h = height_;
    const std::size_t cells_wide = w / 2;

    std::uint64_t coded_count = 0;
    std::size_t at = 0;
    if (whole) {
        coded_count = std::uint64_t(w / 2) * (h / 2);
        at = 4;
    } else {
        coded_count = byte(4) | (byte(5) << 8) | (byte(6) << 16) | (std::uint64_t(byte(7)) << 24);
        // Bitmap rows are padded to a width that is a multiple of 32 pixels, with one bit per 4x4
        // block: width 40 rounds up to 64 and takes 16 bits, 10 of them used.
        const std::size_t row_bits = ((w + 31) / 32 * 32) / 4;  // S
        const std::size_t bitmap_bytes = row_bits * (h / 4) / 8;
        if (len < 8 || len - 8 < bitmap_bytes) return Err(MovieError::Truncated{});
        const std::uint8_t* bitmap = p.data() + 8;
        const std::size_t blocks_wide = w / 4;
        const std::size_t stride = blocks_wide + ((w + 31) / 32 * 32 - w) / 4;
        for (std::size_t by = 0; by < h / 4; ++by) {
            for (std::size_t bx = 0; bx < blocks_wide; ++bx) {
                const std::size_t bit = by * stride + bx;
                // Bits run from the highest down here, unlike the index high bits further on. A
                // set bit means the block is coded.
                const bool set = bit / 8 < bitmap_bytes && (bitmap[bit / 8] & (0x80 >> (bit % 8)));
                const std::uint8_t keep = set ? 0 : 1;
                std::uint8_t* row0 = keep_.data() + (2 * by) * cells_wide + 2 * bx;
                std::uint8_t* row1 = row0 + cells_wide;
                // One block covers four cells. When a side is not a multiple of 4, its last column
                // or row of cells has no bit; those entries keep the 0 from the constructor and so
                // count as coded in each frame.
                row0[0] = row0[1] = row1[0] = row1[1] = keep;
            }
        }
        at = 8 + bitmap_bytes;
    }

    auto left = [&] { return at < len ? len - at : 0; };
    const std::size_t codebook_bytes = 12 * std::size_t(vectors);
    if (left() < codebook_bytes) return Err(MovieError::Truncated{});
    // at can exceed len when a very short payload names no vectors; the min keeps the pointer
    // within the payload.
    const std::uint8_t* codebook = p.data() + std::min(at, len);
    at += codebook_bytes;

    const std::uint8_t* high = nullptr;
    std::uint64_t high_bytes = 0;
    if (vectors > 256) {
        // Above 256 vectors an index needs a ninth bit, stored in a separate run before the index
        // bytes. coded_count only sizes this run; the cells visited are decided by keep_.
        high_bytes = whole ? coded_count / 8 : (coded_count + 7) / 8;
        if (left() < high_bytes) return Err(MovieError::Truncated{});
        high = p.data() + at;
        at += std::size_t(high_bytes);
    }
    const std::size_t index_count = left();
    const std::uint8_t* index = index_count ? p.data() + at : nullptr;

    std::size_t next_index = 0;
    std::uint64_t high_bit = 0;
    std::size_t m = 0;
    // Bands go from the bottom of the picture up, so cell 0 of keep_ is the bottom left one.
    // Stopping at r >= 2 keeps the unsigned band from wrapping.
    for (std::size_t r = h; r >= 2; r -= 2) {
        const std::size_t band = r - 2;
        std::uint8_t* y_lo = y_.data() + (band + 1) * w;  // the band's lower row
        std::uint8_t* y_hi = y_.data() + band * w;
        std::uint8_t* cb_lo = cb_.data() + (band + 1) * w;
        std::uint8_t* cb_hi = cb_.data() + band * w;
        std::uint8_t* cr_lo = cr_.data() + (band + 1) * w;
        std::uint8_t* cr_hi = cr_.data() + band * w;
        for (std::size_t x = 0; x < w; x += 2, ++m) {
            // A kept cell advances m but uses up neither an index byte nor a high bit.
            if (!whole && keep_[m]) continue;
            // Errors inside this loop leave the cells already written in the planes.
            if (next_index >= index_count) return Err(MovieError::Truncated{});
            std::uint32_t v = index[next_index++];
            if (high) {
                // Lowest bit first; a bit past the run counts as 0. Low byte 5 with its bit set
                // selects vector 261.
                if (high_bit / 8 < high_bytes && ((high[high_bit / 8] >> (high_bit % 8)) & 1)) v += 256;
                ++high_bit;
            }
            if (v >= vectors) return Err(MovieError::BadVector{v, vectors});
            const std::uint8_t* c = codebook + 12 * std::size_t(v);
            // A vector is four Y, Cb, Cr triples: lower left, lower right, upper left, upper
            // right.
            y_lo[x] = c[0], cb_lo[x] = c[1], cr_lo[x] = c[2];
            y_lo[x + 1] = c[3], cb_lo[x + 1] = c[4], cr_lo[x + 1] = c[5];
            y_hi[x] = c[6], cb_hi[x] = c[7], cr_hi[x] = c[8];
            y_hi[x + 1] = c[9], cb_hi[x + 1] = c[10], cr_hi[x + 1] = c[11];
        }
    }
    return whole;
}

namespace {

// Rounds half away from zero and clamps to 0..255, without branches. Anything
// not above zero rounds to zero or below and clamps to 0; above, the fraction
// x - trunc(x) is exact in single precision, so the half test is exact too.
inline std::uint8_t to_byte(float x) {
    x = x > 0.0f ? x : 0.0f;
    x = x < 255.0f ? x : 255.0f;
    const int t = int(x);
    return std::uint8_t(t + int(x - float(t) >= 0.5f));
}

// BT.601 limited range in single precision. Red depends on (Y, Cr) and blue
// on (Y, Cb) only, so both are tabulated whole, each entry computed by the
// very formula; green keeps its per-pixel sum over tabulated products.
struct ColourTables {
    float l[256], gv[256], gu[256];
    std::uint8_t red[256 * 256], blue[256 * 256];  // [Y * 256 + Cr], [Y * 256 + Cb]
    ColourTables() {
        for (int i = 0; i < 256; ++i) {
            // Y 16 gives 0 and Y 235 gives 219 * 1.164 = 254.916, which to_byte rounds to 255.
            l[i] = float(i - 16) * 1.164f;
            const float d = float(i - 128);
            gv[i] = 0.813f * d;
            gu[i] = 0.391f * d;
        }
        for (int y = 0; y < 256; ++y)
            for (int c = 0; c < 256; ++c) {
                const float d = float(c - 128);
                red[y * 256 + c] = to_byte(d * 1.596f + l[y]);
                blue[y * 256 + c] = to_byte(l[y] + 2.018f * d);
            }
    }
};

const ColourTables& colour_tables() {
    // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe.
    static const ColourTables t;
    return t;
}

}  // namespace

void MvdvDecoder::rgba(std::vector<std::uint8_t>& out) const {
    const ColourTables& t = colour_tables();
    const std::size_t n = std::size_t(width_) * height_;
    out.resize(n * 4, 255);
    // Plain pointers: byte stores could otherwise alias the planes' own pointers.
    const std::uint8_t* py = y_.data();
    const std::uint8_t* pu = cb_.data();
    const std::uint8_t* pv = cr_.data();
    const std::uint8_t* red = t.red;
    const std::uint8_t* blue = t.blue;
    const float* l = t.l;
    const float* gv = t.gv;
    const float* gu = t.gu;
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < n; ++i, o += 4) {
        const std::uint8_t y = py[i], u = pu[i], v = pv[i];
        o[0] = red[y * 256 + v];
        o[1] = to_byte((l[y] - gv[v]) - gu[u]);
        o[2] = blue[y * 256 + u];
        o[3] = 255;
    }
}

}  // namespace wux::formats
