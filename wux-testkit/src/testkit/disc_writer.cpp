/*
 * Builds whole disc images in memory from a list of named files, and makes the repeatable bytes
 * that fill them. Files gather in files_ through chained calls; build() then turns their paths
 * into a folder tree, the tree into a flat file table, and the sizes into data offsets. Writing
 * comes last, because the table holds offsets that depend on its own size. A junk file is kept as
 * a size and a seed, and its bytes are generated once its disc offset is known.
 */
#include "testkit/disc_writer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "testkit/byte_writer.hpp"
#include "formats/detmath.hpp"

namespace wux::testkit {

std::array<std::uint32_t, 17> junk_seed(std::uint32_t seed, std::uint64_t block) {
    std::array<std::uint32_t, 17> w{};
    XorShift32 rng{seed * 0x9E3779B9u ^ std::uint32_t(block) * 0x85EBCA6Bu ^ 0x2545F491u};
    for (auto& v : w) v = rng.next();
    return w;
}

std::vector<std::uint8_t> junk_stream(const std::array<std::uint32_t, 17>& words, std::size_t n) {
    // Lagged Fibonacci generator of disc junk: 521 words, lag 32. The seed fills
    // the first 17 words and a shift-xor recurrence the rest; every word then has
    // bits 18-25 folded into 16-23, and the state steps four times before output.
    constexpr std::size_t K = 521, J = 32;
    std::uint32_t s[K];
    for (std::size_t i = 0; i < K; ++i) s[i] = i < 17 ? words[i] : (s[i - 17] << 23) ^ (s[i - 16] >> 9) ^ s[i - 1];
    for (std::uint32_t& v : s) v = (v & 0xFF00FFFFu) | ((v >> 2) & 0x00FF0000u);
    auto step = [&s] {
        // The update is in place and must run upward: the first 32 words mix with the old tail,
        // the rest with words already changed in this same pass.
        for (std::size_t i = 0; i < K; ++i) s[i] ^= i < J ? s[i + K - J] : s[i - J];
    };
    for (int i = 0; i < 4; ++i) step();
    ByteWriter out;
    while (out.size() < n) {
        for (std::uint32_t v : s) out.be32(v);
        step();
    }
    // Whole rounds of 521 words (2084 bytes) were written, so the surplus is cut off here.
    out.bytes.resize(n);
    return std::move(out.bytes);
}

std::vector<std::uint8_t> junk_at(std::uint32_t seed, std::uint64_t offset, std::size_t n) {
    constexpr std::uint64_t kBlock = 0x8000;
    std::vector<std::uint8_t> out;
    out.reserve(n);
    std::uint64_t x = offset;
    while (out.size() < n) {
        const std::uint64_t in_block = x % kBlock;
        const std::size_t take = std::size_t(std::min<std::uint64_t>(kBlock - in_block, n - out.size()));
        // The generator can't start mid-block, so it runs from the block's start and the first
        // in_block bytes are dropped. Offset 0x7FF0 with n 0x20 takes 16 bytes from the end of
        // block 0, then 16 from the start of block 1.
        const auto block = junk_stream(junk_seed(seed, x / kBlock), std::size_t(in_block) + take);
        out.insert(out.end(), block.begin() + std::ptrdiff_t(in_block), block.end());
        x += take;
    }
    return out;
}

std::vector<std::uint8_t> file_bytes(std::uint32_t seed, std::size_t n) {
    XorShift32 rng{seed * 0x9E3779B9u + 0x6D2B79F5u};
    std::vector<std::uint8_t> out(n);
    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t x = rng.next();
        // About one draw in 32 becomes a repeat of 16 to 140 bytes. The source starts 1 to 64
        // bytes back, so waiting for i >= 64 keeps `from` from going below zero.
        if ((x & 0x1F) == 0 && i >= 64) {
            // A repeat of an earlier stretch, as real files have.
            const std::size_t len = std::min<std::size_t>(16 + (x >> 27) * 4, n - i);
            const std::size_t from = i - 1 - ((x >> 5) & 63);
            // Copying byte by byte matters: when len exceeds the distance, the source runs into
            // bytes written by this same loop.
            for (std::size_t k = 0; k < len; ++k, ++i) out[i] = out[from + k];
            continue;
        }
        // Literals use only 0x40 to 0x4F, four bits of the draw per byte, which keeps them
        // compressible.
        for (int k = 0; k < 4 && i < n; ++k, ++i) out[i] = std::uint8_t(0x40 + ((x >> (8 * k)) & 0x0F));
    }
    return out;
}

DiscImage& DiscImage::add_file(std::string_view path, std::vector<std::uint8_t> bytes) {
    // The prefix is joined at this moment, so a later prefix() call doesn't move paths already
    // added.
    std::string full = prefix_.empty() ? std::string(path) : prefix_ + "/" + std::string(path);
    files_.push_back({std::move(full), std::move(bytes)});
    return *this;
}

DiscImage& DiscImage::add_junk_file(std::string_view path, std::size_t size, std::uint32_t seed) {
    add_file(path, {});
    files_.back().junk = true;
    files_.back().junk_size = size;
    files_.back().seed = seed;
    return *this;
}

BuiltDisc DiscImage::build() const {
    struct Node {
        std::string name;
        bool dir = true;
        std::vector<std::size_t> children;
        std::size_t file = 0;
    };
    // Node 0 is the root. Nodes refer to each other by index because push_back may move the
    // vector's storage.
    std::vector<Node> nodes(1);
    for (std::size_t f = 0; f < files_.size(); ++f) {
        std::size_t at = 0;
        std::string_view rest = files_[f].path;
        for (;;) {
            const std::size_t slash = rest.find('/');
            const std::string seg(rest.substr(0, slash));
            if (slash == std::string_view::npos) {
                nodes.push_back({seg, false, {}, f});
                nodes[at].children.push_back(nodes.size() - 1);
                break;
            }
            // Zero means "not found", which works because the root is never anyone's child. Only
            // folders are matched, so adding the same file path twice gives two entries.
            std::size_t next = 0;
            for (std::size_t c : nodes[at].children)
                if (nodes[c].dir && nodes[c].name == seg) next = c;
            if (!next) {
                nodes.push_back({seg, true, {}, 0});
                nodes[at].children.push_back(nodes.size() - 1);
                next = nodes.size() - 1;
            }
            at = next;
            rest.remove_prefix(slash + 1);
        }
    }

    // File-table entries in pre-order; a folder's end index is the index after its last descendant.
    struct Entry {
        std::size_t node, parent, end = 0;
        std::uint32_t name_offset = 0;
    };
    std::vector<Entry> entries;
    ByteWriter strings;
    auto visit = [&](auto&& self, std::size_t n, std::size_t parent) -> void {
        const std::size_t index = entries.size();
        entries.push_back({n, parent, 0, std::uint32_t(strings.size())});
        if (n != 0) strings.str(nodes[n].name).u8(0);
        for (std::size_t c : nodes[n].children) self(self, c, index);
        // Set after the children are visited, and through the index, as recursion may have moved
        // the entries. For A/x, A/y and b the order is root 0, A 1, x 2, y 3, b 4, so A ends at 4
        // and the root at 5.
        entries[index].end = entries.size();
    };
    visit(visit, 0, 0);

    BuiltDisc out;
    out.fst_offset = kFstOffset;
    out.fst_size = std::uint32_t(entries.size() * 12 + strings.size());
    std::vector<std::uint32_t> offsets(files_.size());
    std::uint64_t pos = kFstOffset + out.fst_size;
    for (std::size_t f = 0; f < files_.size(); ++f) {
        // Data follows the order of adding, not table order, and each file starts on a 32-byte
        // boundary. Those five entries with 8 name bytes make a 68-byte table ending at 0x2484, so
        // the first file lies at 0x24A0.
        pos = (pos + 31) / 32 * 32;
        offsets[f] = std::uint32_t(pos);
        pos += files_[f].junk ? files_[f].junk_size : files_[f].bytes.size();
    }
    // Offsets were already narrowed to 32 bits above, but pos only grows, so this one check
    // rejects the image before a wrapped offset is used.
    if (pos > 0xFFFFFFFFu) throw std::length_error("disc image beyond 4 GiB");

    ByteWriter w;
    // The eight bytes before the gap are counted in it, which puts the magic word at 0x1C and the
    // title at 0x20.
    w.fixed(game_id_, 6).u8(disc_number_).u8(version_).zeros(0x1C - 8).be32(0xC2339F3Du);
    w.fixed(title_, 64);
    w.zeros(0x420 - w.size()).be32(0).be32(kFstOffset).be32(out.fst_size).be32(out.fst_size);
    w.zeros(kFstOffset - w.size());
    for (const Entry& e : entries) {
        const Node& n = nodes[e.node];
        w.u8(n.dir ? 1 : 0)
            .u8(std::uint8_t(e.name_offset >> 16))
            .u8(std::uint8_t(e.name_offset >> 8))
            .u8(std::uint8_t(e.name_offset));
        if (e.node == 0) {
            w.be32(0).be32(std::uint32_t(entries.size()));
        } else if (n.dir) {
            w.be32(std::uint32_t(e.parent)).be32(std::uint32_t(e.end));
        } else {
            const File& f = files_[n.file];
            w.be32(offsets[n.file]).be32(std::uint32_t(f.junk ? f.junk_size : f.bytes.size()));
            out.files.push_back({f.path, offsets[n.file], std::uint32_t(f.junk ? f.junk_size : f.bytes.size())});
        }
    }
    w.raw(strings.bytes);
    for (std::size_t f = 0; f < files_.size(); ++f) {
        // Fills the alignment gap. The writer's size equals the disc offset throughout, so the
        // sizes written must match those used for the layout above.
        w.zeros(offsets[f] - w.size());
        if (files_[f].junk) {
            w.raw(junk_at(files_[f].seed, offsets[f], files_[f].junk_size));
            out.junk.push_back({offsets[f], files_[f].junk_size, files_[f].seed});
        } else {
            w.raw(files_[f].bytes);
        }
    }
    w.zeros(tail_);
    out.bytes = std::move(w.bytes);
    return out;
}

std::vector<std::uint8_t> unsupported_image(std::string_view kind) {
    ByteWriter w;
    if (kind == "WIA")
        w.str("WIA").u8(1);
    else if (kind == "GCZ")
        w.u8(0x01).u8(0xC0).u8(0x0B).u8(0xB1);
    else if (kind == "CISO")
        w.str("CISO");
    else if (kind == "WBFS")
        w.str("WBFS");
    else
        throw std::invalid_argument("unknown image kind");
    // Gives a reader more than the bare magic to read, so the file isn't turned down just for
    // being tiny.
    w.zeros(0x200);
    return std::move(w.bytes);
}

}  // namespace wux::testkit
