/*
 * Builds animation files in memory from plain spec structs. write_anim lays down the header, an
 * empty directory and the texture-modifier table, then appends each tree through write_tree and
 * fills in its directory entry; write_tree embeds the section that write_clips makes. Offsets are
 * summed from record sizes before the sections are written, so the sizes, the sums and the order
 * of the writes must change together. The key-data helpers and particle_words make values that fit
 * the specs' fields.
 */
#include "testkit/anim_writer.hpp"

#include <bit>

#include "testkit/byte_writer.hpp"

namespace wux::testkit {

namespace {

// Record sizes in bytes, each the sum of the fields written for it: a node is 32 for the name, 12
// for the offset and 16 for the rest. A field added to a writer must be counted here, or later
// offsets go wrong.
constexpr std::uint32_t kTreeHeader = 56, kNode = 60, kAction = 48, kParticle = 312, kClipHeader = 28;
constexpr std::uint32_t kTexMod = 88, kDirEntry = 36, kFlipEntry = 40;

void write_words(ByteWriter& w, const std::array<std::uint32_t, 78>& words) {
    for (std::uint32_t x : words) w.le32(x);
}

// One tree at file offset T.
std::vector<std::uint8_t> write_tree(const TreeSpec& t, std::uint32_t T, std::uint32_t texmod_table) {
    const std::uint32_t nodes = kTreeHeader;
    const std::uint32_t actions = nodes + kNode * std::uint32_t(t.nodes.size());
    const std::uint32_t particles = actions + kAction * std::uint32_t(t.actions.size());
    const std::uint32_t clip = particles + kParticle * std::uint32_t(t.particles.size());
    // Particle and texture-modifier references count from the action array when the tree has an
    // action table, otherwise from the tree's start. The actions themselves are written either
    // way.
    const std::uint32_t data_base = t.action_table ? actions : 0;

    const std::vector<std::uint8_t> c = t.clips ? write_clips(*t.clips) : std::vector<std::uint8_t>();
    const std::uint32_t clip_size = std::uint32_t(c.size());
    const std::uint32_t flip = clip + clip_size;
    const std::uint32_t flip_base = 8 + t.flipbook_gap;

    ByteWriter w;
    w.le32(data_base).le32(t.clips ? clip : 0).le32(t.flipbook ? flip : 0).le32(nodes);
    w.le32(std::uint32_t(t.nodes.size())).le32(std::uint32_t(t.actions.size())).fixed(t.name, 30).zeros(2);
    for (const AnimNodeSpec& n : t.nodes) {
        const std::size_t at = w.size();
        w.fixed(n.name, 32);
        // This patches bytes already written, so the name has to go in first; a name longer than
        // 20 bytes loses its tail to the floats.
        if (n.particle_position) {
            ByteWriter p;
            for (float f : *n.particle_position) p.lef32(f);
            std::copy(p.bytes.begin(), p.bytes.end(), w.bytes.begin() + std::ptrdiff_t(at + 20));
        }
        for (float f : n.offset) w.lef32(f);
        std::int64_t data = n.data;
        switch (n.ref) {
            case NodeRef::ClipBone:
                // Counts from the clip section's start, not from data_base: with per_bone 3, bone
                // 2 gives 28 + 2 * 3 * 8 = 76.
                data = kClipHeader + std::int64_t(n.data) * (t.clips ? t.clips->per_bone : 0) * 8;
                break;
            case NodeRef::Flipbook: data = flip_base + std::int64_t(n.data) * kFlipEntry; break;
            case NodeRef::Particle:
                data = std::int64_t(particles) + std::int64_t(n.data) * kParticle - data_base;
                break;
            case NodeRef::TexMod:
                // The table lies before the trees, so this is negative and stored as two's
                // complement. One tree, modifier, node and an action table give 52 - 140 - 116 =
                // -204, written as 0xFFFFFF34.
                data = std::int64_t(texmod_table) + std::int64_t(n.data) * kTexMod - T - data_base;
                break;
            default: break;
        }
        w.le16(n.raw_kind).le16(n.model_flags).le32(n.flags).le32(std::uint32_t(data)).le32(std::uint32_t(n.parent));
    }
    for (const AnimActionSpec& a : t.actions) {
        w.fixed(a.name, 32).le16(a.frames).le16(a.rate).le16(a.flags);
        for (std::uint16_t x : a.extra) w.le16(x);
        w.le32(a.value);
    }
    for (const auto& p : t.particles) write_words(w, p);
    w.raw(c);
    if (t.flipbook) {
        w.le32(flip_base).le32(std::uint32_t(t.flipbook->size())).zeros(t.flipbook_gap);
        for (const FlipEntrySpec& e : *t.flipbook) w.fixed(e.name, 32).le32(0xBBBBBBBB).le16(e.frames).le16(e.start);
    }
    return std::move(w.bytes);
}

}  // namespace

std::vector<std::uint8_t> write_clips(const ClipSpec& s) {
    ByteWriter c;
    const std::uint32_t n = s.bones * s.per_bone;
    // Space is set aside in file order, and an absent table keeps offset 0. Two entries and only
    // the first table put that table at 28 + 16 = 44 and the key data at 1068.
    std::uint32_t at = kClipHeader + 8 * n;
    std::array<std::uint32_t, 3> table_at{};
    for (int k = 0; k < 3; ++k)
        if (s.tables[k]) {
            table_at[k] = at;
            at += 1024;
        }
    const std::uint32_t key_data = at;
    c.le32(table_at[0]).le32(table_at[1]).le32(table_at[2]).le32(key_data).le32(kClipHeader);
    c.le32(s.per_bone).le32(s.bones);
    std::uint32_t key_at = 0;
    for (std::uint32_t e = 0; e < n; ++e) {
        ClipEntrySpec entry = e < s.entries.size() ? s.entries[e] : ClipEntrySpec{};
        // Only bits in 0x777 count as channels, so flags 0x4007 gives 3.
        const std::uint16_t ch = entry.channels.value_or(std::uint16_t(std::popcount(unsigned(entry.flags & 0x777))));
        c.le16(entry.flags).le16(ch).le32(entry.offset.value_or(key_at));
        // Advances by the real key size even where the spec overrides the offset, so the tracks
        // after it still point at their own keys.
        key_at += std::uint32_t(entry.keys.size());
    }
    for (int k = 0; k < 3; ++k)
        if (s.tables[k])
            for (float f : *s.tables[k]) c.lef32(f);
    for (const ClipEntrySpec& e : s.entries) c.raw(e.keys);
    return std::move(c.bytes);
}

std::vector<std::uint8_t> write_anim(const AnimSpec& s) {
    const std::uint32_t dir = 16;
    const std::uint32_t texmods = dir + kDirEntry * std::uint32_t(s.trees.size());
    ByteWriter w;
    w.le16(std::uint16_t(s.trees.size())).le16(0).le32(dir).le32(std::uint32_t(s.texmods.size())).le32(texmods);
    // A tree's offset is known only once the trees before it are written, so the directory is
    // reserved as zeros and filled in below.
    w.zeros(kDirEntry * s.trees.size());
    for (const TexModSpec& m : s.texmods) {
        w.le16(m.tag).le16(0).fixed(m.name, 32).fixed(m.kind_name, 16).zeros(16);
        w.le16(m.target).le16(0xCCCC).le32(std::uint32_t(m.kind)).le16(std::uint16_t(m.count));
        w.le16(std::uint16_t(m.first)).le32(m.step).le32(m.start);
    }
    for (std::size_t k = 0; k < s.trees.size(); ++k) {
        // Key data can end on any byte, so the next tree is brought back to a 4-byte boundary
        // before T is taken.
        w.align(4);
        const std::uint32_t T = std::uint32_t(w.size());
        const std::size_t entry = dir + kDirEntry * k;
        for (std::size_t i = 0; i < 32 && i < s.trees[k].name.size(); ++i)
            w.bytes[entry + i] = std::uint8_t(s.trees[k].name[i]);
        w.put_le32(entry + 32, T);
        w.raw(write_tree(s.trees[k], T, texmods));
    }
    return std::move(w.bytes);
}

std::vector<std::uint8_t> key_bitmap(std::uint32_t frames, const std::vector<std::uint16_t>& key_frames) {
    std::vector<std::uint32_t> words((frames + 31) / 32, 0);
    // Frame 37 sets bit 5 of word 1. Key frames must be below `frames`; a repeated one adds no
    // further bit.
    for (std::uint16_t f : key_frames) words[f / 32] |= 1u << (f % 32);
    ByteWriter w;
    for (std::uint32_t x : words) w.le32(x);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> full_keys(std::uint32_t frames, const std::vector<std::uint16_t>& key_frames,
                                    const std::vector<std::vector<float>>& keys) {
    ByteWriter w;
    w.raw(key_bitmap(frames, key_frames));
    for (const auto& k : keys)
        for (float f : k) w.lef32(f);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> delta_keys(std::uint32_t frames, const std::vector<std::uint16_t>& key_frames,
                                     const std::vector<float>& first,
                                     const std::vector<std::vector<std::uint8_t>>& deltas) {
    ByteWriter w;
    w.raw(key_bitmap(frames, key_frames));
    for (float f : first) w.lef32(f);
    for (const auto& d : deltas) w.raw(d);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> one_key(const std::vector<float>& values) {
    ByteWriter w;
    for (float f : values) w.lef32(f);
    return std::move(w.bytes);
}

std::array<std::uint32_t, 78> particle_words(std::uint32_t seed, const std::string& texture, std::uint32_t word0) {
    std::array<std::uint32_t, 78> words{};
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = seed * 1000 + std::uint32_t(i);
    words[0] = word0;
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t b = i < texture.size() ? std::uint8_t(texture[i]) : 0;
        std::uint32_t& w = words[16 + i / 4];
        const unsigned shift = 8 * (i % 4);
        // Bytes go in low end first, so that le32 later writes the text in reading order: "AB"
        // makes word 16 0x00004241, the zero padding replacing the seed value.
        w = (w & ~(0xFFu << shift)) | (std::uint32_t(b) << shift);
    }
    return words;
}

std::vector<std::uint8_t> particle_world(const std::vector<std::array<std::uint32_t, 78>>& records,
                                         std::size_t header_size, std::optional<std::uint32_t> count) {
    ByteWriter w;
    // 120 bytes is the least that holds the word at 0x74. The table offset is the buffer's size at
    // this point, so it must be taken before the records are appended.
    w.zeros(header_size < 120 ? 120 : header_size);
    w.put_le32(0x70, count.value_or(std::uint32_t(records.size())));
    w.put_le32(0x74, std::uint32_t(w.size()));
    for (const auto& r : records) write_words(w, r);
    return std::move(w.bytes);
}

}  // namespace wux::testkit
