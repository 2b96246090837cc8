/*
 * Reads animation trees out of a file's bytes and turns their key data into poses. AnimFile::parse
 * makes one shared copy of the bytes and runs parse_atree for each directory entry, which fills
 * the nodes, actions, clip tables and flip-book entries. Key data stay undecoded: Atree::track
 * works out the entry for a bone and action, Clips::track decodes its keys from the shared bytes,
 * and Track::sample blends them at a clock. Tables are checked against the file's length before
 * they are read, and the first failure ends the parse with an error. Particle and texture-modifier
 * links that don't resolve are skipped instead.
 */
#include "formats/models/anim.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "formats/detmath.hpp"

namespace wux::formats {

namespace {

// Record sizes in bytes. They serve both as strides and as the lengths the range checks use, so a
// size must reach past the last field read from its record.
constexpr std::uint64_t kTreeHeader = 56;
constexpr std::uint64_t kNodeSize = 60;
constexpr std::uint64_t kActionSize = 48;
constexpr std::uint64_t kClipHeader = 28;
constexpr std::uint64_t kEntrySize = 8;
constexpr std::uint64_t kDeltaTableSize = 1024;
constexpr std::uint64_t kFlipHeader = 8;
constexpr std::uint64_t kFlipEntrySize = 40;
constexpr std::uint64_t kDirEntrySize = 36;
constexpr std::uint64_t kTexModSize = 88;

using detmath::kPi;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kHalfPi = kPi / 2.0f;

// The error a range check returns: none when the range lies in the file, else the range that was
// needed.
std::optional<Truncated> missing(std::uint64_t offset, std::uint64_t size, std::uint64_t len) {
    if (fits(offset, size, len)) return std::nullopt;
    return Truncated{offset, offset + size};
}

// Reads 12 bytes unchecked; the caller has already checked the record that holds them.
std::array<float, 3> vec3(const std::uint8_t* p) { return {lef32(p), lef32(p + 4), lef32(p + 8)}; }

// Slot of a pose value (rotation 0-2, translation 3-5, scale 6-8) for each set
// channel bit, in channel order.
struct Channels {
    std::array<std::uint8_t, 9> slot{};
    unsigned count = 0;
    explicit Channels(std::uint16_t flags) {
        // Each group of three channels takes four bits, the fourth unused and masked out by kMask.
        // Bit 9 gives (9 / 4) * 3 + 9 % 4 = 7, the y scale. At most nine bits pass the mask, so
        // `slot` can't overflow.
        for (unsigned bit = 0; bit < 11; ++bit)
            if ((channel::kMask >> bit) & (flags >> bit) & 1) slot[count++] = std::uint8_t((bit / 4) * 3 + bit % 4);
    }
};

// A reference, so that callers can both store a value and add a delta to it; `s` must be 0 to 8.
float& pose_slot(Pose& p, unsigned s) { return s < 3 ? p.rotation[s] : s < 6 ? p.translation[s - 3] : p.scale[s - 6]; }

}  // namespace

std::string AnimError::text() const {
    switch (kind) {
        case Kind::BadParent: return fmt::format("node {} has parent {}, which isn't an earlier node", node, parent);
        case Kind::Track: return fmt::format("track for bone {}, action {}: {}", bone, action, message);
        default: return truncated.text();
    }
}

// ---------------------------------------------------------------- tracks

Result<std::optional<Track>, std::string> Clips::track(std::uint64_t entry, std::uint32_t frames) const {
    if (entry >= entries.size()) return std::optional<Track>();
    const ClipEntry& e = entries[entry];
    if ((e.flags & 0xFFF) == 0) return std::optional<Track>();
    const Channels ch(e.flags);
    // The size of a key follows from the channel count, so an entry whose two accounts of it
    // disagree can't be decoded.
    if (ch.count != e.channels)
        return Err(fmt::format("flags 0x{:04X} name {} channels, entry says {}", e.flags, ch.count, e.channels));
    const Bytes all = key_data();
    // An offset equal to the size passes, since subspan allows it; the empty rest then fails in
    // the reads below.
    if (e.offset > all.size()) return Err(std::string("offset past key data"));
    const Bytes data = all.subspan(e.offset);
    // Keys store only the channels that are set, a float for each: flags 0x4007 mean three
    // channels and 12 bytes.
    const std::uint64_t key_bytes = std::uint64_t(ch.count) * 4;

    Track t;
    t.flags = e.flags;
    auto read_key = [&](std::uint64_t p, std::uint16_t frame) -> bool {
        if (!fits(p, key_bytes, data.size())) return false;
        // Starts from the default pose, so channels the track lacks stay at rotation 0,
        // translation 0 and scale 1.
        Key k{frame, {}};
        for (unsigned c = 0; c < ch.count; ++c) pose_slot(k.pose, ch.slot[c]) = lef32(data.data() + p + 4 * c);
        t.keys.push_back(k);
        return true;
    };

    // A single key has no bitmap before it. Its frame doesn't matter: with one key, sample returns
    // that key's pose at any clock.
    if (e.flags & channel::kOneKey) {
        if (!read_key(0, 0)) return Err(std::string("key data truncated"));
        return std::optional<Track>(std::move(t));
    }

    // One bit per frame, rounded up to whole 32-bit words: 33 frames take 2 words, so the first
    // key starts 8 bytes in.
    const std::uint64_t bitmap_words = (std::uint64_t(frames) + 31) / 32;
    const std::uint64_t bitmap_len = bitmap_words * 4;
    if (bitmap_len > data.size()) return Err(std::string("keyframe bitmap truncated"));
    std::vector<std::uint16_t> key_frames;
    for (std::uint64_t w = 0; w < bitmap_words; ++w) {
        std::uint32_t bits = le32(data.data() + 4 * w);
        while (bits) {
            const unsigned b = unsigned(std::countr_zero(bits));
            // Clears the lowest set bit. Taking bits from the lowest up gives rising frames, which
            // the binary search in first_not_counted depends on.
            bits &= bits - 1;
            const std::uint64_t f = w * 32 + b;
            // Bits in the last word beyond the frame count are padding and name no key.
            if (f < frames) key_frames.push_back(std::uint16_t(f));
        }
    }
    // The first key is stored in full and is read even when the bitmap is empty, then as frame 0,
    // so a decoded track has at least one key.
    if (!read_key(bitmap_len, key_frames.empty() ? 0 : key_frames[0])) return Err(std::string("key data truncated"));

    if (!(e.flags & channel::kDelta)) {
        for (std::size_t j = 1; j < key_frames.size(); ++j)
            if (!read_key(bitmap_len + j * key_bytes, key_frames[j])) return Err(std::string("key data truncated"));
        return std::optional<Track>(std::move(t));
    }

    // Later keys are sums of steps from the first, so they must be decoded in order, and each
    // stored key is a copy of the running pose.
    Pose running = t.keys[0].pose;
    for (std::size_t j = 1; j < key_frames.size(); ++j) {
        // A delta key is one byte per channel, packed after the full first key. With three
        // channels, key 2 lies at bitmap_len + 12 + 3.
        const std::uint64_t p = bitmap_len + key_bytes + (j - 1) * ch.count;
        if (!fits(p, ch.count, data.size())) return Err(std::string("delta keys truncated"));
        for (unsigned c = 0; c < ch.count; ++c) {
            const unsigned slot = ch.slot[c];
            // Slots 0-2, 3-5 and 6-8 use the rotation, translation and scale tables. A byte can't
            // index past a table's 256 steps.
            const auto& table = tables[slot / 3];
            if (!table) return Err(std::string("delta keys without a delta table"));
            pose_slot(running, slot) += (*table)[data[p + c]];
        }
        t.keys.push_back({key_frames[j], running});
    }
    return std::optional<Track>(std::move(t));
}

namespace {

// The order keys are searched by: a key counts when its frame is not past the
// clock (so a NaN clock counts no key).
bool counts(const Key& k, float t) { return float(k.frame) <= t; }

// The pose at clock t, where `next` is the first key that does not count.
Pose pose_before(const std::vector<Key>& keys, std::size_t next, float t) {
    Pose out;
    // Outside the keys the nearest one is held, with no wrap from last to first; a caller that
    // loops must wrap the clock itself.
    if (next == 0) {
        out = keys.front().pose;
    } else if (next == keys.size()) {
        out = keys.back().pose;
    } else {
        const Key& prev = keys[next - 1];
        const Key& key = keys[next];
        const float nf = float(key.frame), pf = float(prev.frame);
        // Within an eighth of a frame of the next key its pose is taken whole, including rotations
        // that the blend below would hold back.
        if (nf - t <= 0.125f) {
            out = key.pose;
        } else {
            // The previous key counts and the next doesn't, so pf <= t < nf and the divisor is
            // above zero. Keys at 10 and 20 with t = 15 give u = 0.5.
            const float u = (t - pf) / (nf - pf);
            for (int c = 0; c < 3; ++c) {
                // A rotation that differs by a quarter turn or more isn't blended but held at the
                // previous key. From 3.1 to -3.1 the difference is -6.2, so 3.1 stays until the
                // next key takes over, rather than spinning back through zero.
                const float a = prev.pose.rotation[c], d = key.pose.rotation[c] - a;
                out.rotation[c] = std::fabs(d) < kHalfPi ? a + d * u : a;
                const float tr = prev.pose.translation[c];
                out.translation[c] = tr + (key.pose.translation[c] - tr) * u;
                const float s = prev.pose.scale[c];
                out.scale[c] = s + (key.pose.scale[c] - s) * u;
            }
        }
    }
    // Brings angles back towards (-pi, pi] by one turn at most: 4.0 becomes about -2.28, while
    // 10.0 only comes down to about 3.72. Summed deltas can leave that range.
    for (float& a : out.rotation) {
        if (a > kPi)
            a -= kTwoPi;
        else if (a <= -kPi)
            a += kTwoPi;
    }
    return out;
}

std::size_t first_not_counted(const std::vector<Key>& keys, float t) {
    // Gives the number of keys when all of them count, which pose_before takes as past the last
    // key.
    return std::size_t(std::partition_point(keys.begin(), keys.end(), [t](const Key& k) { return counts(k, t); }) -
                       keys.begin());
}

}  // namespace

Pose Track::sample(float t) const {
    if (keys.empty()) return Pose{};
    return pose_before(keys, first_not_counted(keys, t), t);
}

Pose Track::sample(float t, std::uint32_t& cursor) const {
    if (keys.empty()) return Pose{};
    const std::size_t n = keys.size();
    // Whether `next` parts the keys that count from those that do not.
    auto parts = [&](std::size_t next) {
        // The test of `next` against n comes first, so a stale cursor from a longer track never
        // indexes past the keys.
        return next <= n && (next == 0 || counts(keys[next - 1], t)) && (next == n || !counts(keys[next], t));
    };
    std::size_t next = cursor;
    // Tries the cursor, then the place after it, then a full search. With keys at 0, 10 and 20 and
    // a cursor of 1, t = 12 is settled by the second try. Rising frames have only one parting
    // place, so the pose matches the one from the other overload.
    if (!parts(next)) next = parts(next + 1) ? next + 1 : first_not_counted(keys, t);
    cursor = std::uint32_t(next);
    return pose_before(keys, next, t);
}

// ---------------------------------------------------------------- tree lookups

std::optional<std::size_t> Atree::node_index(std::string_view n) const {
    // With duplicate names the first node wins.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == n) return i;
    return std::nullopt;
}

std::optional<std::uint32_t> Atree::clip_bone(std::size_t node) const {
    if (node >= nodes.size() || !clips) return std::nullopt;
    // Bytes in one bone's row of the key table, 8 per entry.
    const std::int64_t row = std::int64_t(clips->per_bone) * 8;
    if (row == 0 || nodes[node].kind != NodeKind::Bone) return std::nullopt;
    // The node's data is an offset from the clip section, as entry_table is. With 4 entries per
    // bone, a table at 28 and data 92, r is 64 and the bone 64 / 32 = 2. Signed arithmetic keeps
    // data below the table negative instead of wrapping to a large row.
    const std::int64_t r = std::int64_t(nodes[node].data) - std::int64_t(clips->entry_table);
    if (r < 0 || r % row != 0) return std::nullopt;
    const std::int64_t bone = r / row;
    if (bone >= std::int64_t(clips->bones)) return std::nullopt;
    return std::uint32_t(bone);
}

Result<std::optional<Track>, AnimError> Atree::track(std::uint64_t bone, std::uint64_t action) const {
    if (!clips) return std::optional<Track>();
    // An action past the list has 0 frames, so a track with a bitmap decodes to its first key
    // alone.
    const std::uint32_t frames = action < actions.size() ? actions[action].frames : 0;
    // 128 bits, so that a huge bone number can't wrap round to a valid entry. The action should be
    // below per_bone, or the index falls in a later bone's row.
    const unsigned __int128 entry = (unsigned __int128)bone * clips->per_bone + action;
    if (entry >= clips->entries.size()) return std::optional<Track>();
    auto r = clips->track(std::uint64_t(entry), frames);
    if (!r.ok()) return Err(AnimError::bad_track(bone, action, std::move(r).error()));
    return std::move(r).value();
}

Action::TexModRange Action::texmods() const {
    // Both words are stored unsigned but read as signed: a count of 0xFFFF is -1 and gives the
    // empty range.
    const std::int16_t count = std::int16_t(extra[1]);
    const std::int32_t first = std::int32_t(value);
    if (count <= 0 || first < 0) return {};
    return {std::uint32_t(first), std::uint32_t(count)};
}

const FlipbookEntry* Atree::flipbook_entry(std::size_t node, std::size_t action) const {
    if (node >= nodes.size() || nodes[node].kind != NodeKind::Flipbook) return nullptr;
    // Same scheme as clip_bone: the node's data names its first entry, and the action counts on
    // from there. With a base of 8, data 88 and action 3, the index is 80 / 40 + 3 = 5. The
    // pointer lasts only while `flipbook` is unchanged.
    const std::int64_t r = std::int64_t(nodes[node].data) - std::int64_t(flipbook_base);
    if (r < 0 || r % std::int64_t(kFlipEntrySize) != 0) return nullptr;
    const std::uint64_t i = std::uint64_t(r) / kFlipEntrySize + action;
    return i < flipbook.size() ? &flipbook[i] : nullptr;
}

// ---------------------------------------------------------------- parsing

namespace anim {

Result<std::optional<Clips>, Truncated> parse_clips(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                    std::uint64_t c) {
    const Bytes d(*file);
    const std::uint64_t len = d.size();
    if (auto t = missing(c, kClipHeader, len)) return Err(*t);
    const std::uint8_t* h = d.data() + c;
    Clips clips;
    clips.per_bone = le32(h + 20);
    clips.bones = le32(h + 24);
    // A section without rows or columns holds no clips; that is a valid result, so its other
    // offsets go unchecked.
    if (clips.per_bone == 0 || clips.bones == 0) return std::optional<Clips>();
    clips.entry_table = le32(h + 16);

    const std::uint64_t table = c + clips.entry_table;
    const std::uint64_t n = std::uint64_t(clips.bones) * clips.per_bone;
    // Compares by division because n * kEntrySize could overflow: an 80-byte file has room for at
    // most 10 entries, so n = 11 fails here. The reported end is capped at the largest 64-bit
    // value. Past this test the product is at most the file's length, which also bounds the
    // resize.
    if (n > len / kEntrySize) {
        const std::uint64_t end =
            n > (~std::uint64_t(0) - table) / kEntrySize ? ~std::uint64_t(0) : table + n * kEntrySize;
        return Err(Truncated{table, end});
    }
    if (auto t = missing(table, n * kEntrySize, len)) return Err(*t);
    clips.entries.resize(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint8_t* e = d.data() + table + k * kEntrySize;
        clips.entries[k] = {le16(e), le16(e + 2), le32(e + 4)};
    }
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t rel = le32(h + 4 * k);
        // Offset 0 means no table. That is no error here; Clips::track reports it if a delta key
        // needs the table.
        if (rel == 0) continue;
        if (auto t = missing(c + rel, kDeltaTableSize, len)) return Err(*t);
        DeltaTable tab;
        for (std::size_t i = 0; i < 256; ++i) tab[i] = lef32(d.data() + c + rel + 4 * i);
        clips.tables[k] = tab;
    }
    const std::uint64_t key_start = c + le32(h + 12);
    // Clamped so that the subspan in key_data stays in range. A start past the end leaves empty
    // key data, and the failure shows when a track is decoded.
    clips.key_begin_ = std::size_t(std::min(key_start, len));
    clips.file_ = std::move(file);
    return std::optional<Clips>(std::move(clips));
}

Result<std::optional<Clips>, Truncated> parse_clips(Bytes file, std::uint64_t offset) {
    // Copies the whole span so that the clips own their key data and can outlive the caller's
    // bytes.
    return parse_clips(std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end()), offset);
}

Result<std::pair<std::vector<FlipbookEntry>, std::uint32_t>, Truncated> parse_flipbook(Bytes d, std::uint64_t f) {
    if (auto t = missing(f, kFlipHeader, d.size())) return Err(*t);
    const std::uint32_t base = le32(d, f);
    const std::uint64_t count = le32(d, f + 4);
    const std::uint64_t start = f + base;
    // A 32-bit count times 40 can't overflow 64 bits, and checking before the reserve keeps a bad
    // count from asking for more than the file could fill.
    if (auto t = missing(start, count * kFlipEntrySize, d.size())) return Err(*t);
    std::vector<FlipbookEntry> out;
    out.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint8_t* e = d.data() + start + k * kFlipEntrySize;
        out.push_back({cstr_lossy(Bytes(e, 32)), le16(e + 36), le16(e + 38)});
    }
    // The base goes back too, because flipbook_entry must subtract it from a node's data.
    return std::pair{std::move(out), base};
}

Result<Atree, AnimError> parse_atree(std::shared_ptr<const std::vector<std::uint8_t>> file, std::uint64_t T,
                                     std::uint64_t texmod_table, std::uint64_t texmod_count) {
    const Bytes d(*file);
    const std::uint64_t len = d.size();
    if (auto t = missing(T, kTreeHeader, len)) return Err(*t);
    const std::uint8_t* h = d.data() + T;
    // Section offsets count from the tree's own start, T; 0 marks the action, clip or flip-book
    // section as absent.
    const std::uint32_t action_rel = le32(h), clip_rel = le32(h + 4), flip_rel = le32(h + 8);
    const std::uint64_t node_table = T + le32(h + 12);
    const std::uint64_t node_count = le32(h + 16), action_count = le32(h + 20);
    Atree tree;
    tree.name = cstr_lossy(Bytes(h + 24, 30));

    if (auto t = missing(node_table, node_count * kNodeSize, len)) return Err(*t);
    tree.nodes.reserve(node_count);
    for (std::uint64_t k = 0; k < node_count; ++k) {
        const std::uint8_t* r = d.data() + node_table + k * kNodeSize;
        SkeletonNode n;
        n.name = cstr_lossy(Bytes(r, 32));
        n.offset = vec3(r + 32);
        n.raw_kind = le16(r + 44);
        // Raw kinds of 3 and above all become Special; raw_kind keeps the difference that the
        // passes below need.
        n.kind = NodeKind(std::min<std::uint16_t>(n.raw_kind, 3));
        n.model_flags = le16(r + 46);
        n.flags = le32(r + 48);
        n.data = le32s(r + 52);
        n.parent = le32s(r + 56);
        // Parents must come before their children, so one forward pass can build on finished
        // parents and no cycle can form. Node 0 can therefore only have a negative parent.
        if (n.parent >= 0 && std::uint64_t(n.parent) >= k)
            return Err(AnimError::bad_parent(std::uint32_t(k), n.parent));
        tree.nodes.push_back(std::move(n));
    }

    if (action_rel != 0) {
        const std::uint64_t at = T + action_rel;
        if (auto t = missing(at, action_count * kActionSize, len)) return Err(*t);
        tree.actions.reserve(action_count);
        for (std::uint64_t k = 0; k < action_count; ++k) {
            const std::uint8_t* r = d.data() + at + k * kActionSize;
            tree.actions.push_back({cstr_lossy(Bytes(r, 32)),
                                    le16(r + 32),
                                    le16(r + 34),
                                    le16(r + 36),
                                    {le16(r + 38), le16(r + 40), le16(r + 42)},
                                    le32(r + 44)});
        }
    }

    if (clip_rel != 0) {
        // Passes the shared pointer on, so the clips hold the same bytes rather than a copy of the
        // file.
        auto clips = parse_clips(file, T + clip_rel);
        if (!clips.ok()) return Err(clips.error());
        tree.clips = std::move(clips).value();
    }

    if (flip_rel != 0) {
        auto fb = parse_flipbook(d, T + flip_rel);
        if (!fb.ok()) return Err(fb.error());
        tree.flipbook = std::move(fb->first);
        tree.flipbook_base = fb->second;
    }

    // Special nodes count their data from the action table, or from T when there is none. The sum
    // is signed since the data may be negative.
    const std::int64_t data_base = std::int64_t(T) + action_rel;
    for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
        const SkeletonNode& n = tree.nodes[k];
        if (n.kind != NodeKind::Special || n.raw_kind != 4) continue;
        const std::int64_t at = data_base + n.data;
        // A node whose record doesn't fit is left out of `particles` without failing the tree; the
        // check also covers the word read next.
        if (at < 0 || !fits(std::uint64_t(at), ParticleRecord::kSize, len)) continue;
        if (le32(d, std::size_t(at)) < 0x100) continue;
        const std::uint8_t* r = d.data() + node_table + k * kNodeSize;
        tree.particles.push_back(
            {std::uint32_t(k), ParticleRecord::parse(d.subspan(std::size_t(at), ParticleRecord::kSize)), vec3(r + 20)});
    }

    if (action_rel != 0) {
        for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
            const SkeletonNode& n = tree.nodes[k];
            if (n.kind != NodeKind::Special || n.raw_kind != 3) continue;
            // Turns the node's file position into one relative to the file-wide modifier table.
            // Only whole records inside the table count: r = 176 is record 176 / 88 = 2, while r =
            // 100 falls inside a record and is skipped.
            const std::int64_t r = data_base + n.data - std::int64_t(texmod_table);
            if (r < 0 || r % std::int64_t(kTexModSize) != 0) continue;
            const std::uint64_t index = std::uint64_t(r) / kTexModSize;
            if (index < texmod_count) tree.texmod_nodes.emplace_back(std::uint32_t(k), std::uint32_t(index));
        }
    }
    return tree;
}

namespace {

// The sine and cosine of a key angle. Most keys turn about one or two axes:
// a zero angle (either sign) gives back itself and one, the very bits the
// two calls return, without making them.
std::pair<float, float> sin_cos(float a) {
    if (a == 0.0f) return {a, 1.0f};
    return {Det::dsin(a), Det::dcos(a)};
}

}  // namespace

Mat4 rotation_matrix(const std::array<float, 3>& a, std::uint16_t flags) {
    const auto [sx, cx] = sin_cos(a[0]);
    const auto [sy, cy] = sin_cos(a[1]);
    const auto [sz, cz] = sin_cos(a[2]);
    Mat4 m{};
    // Acting on column vectors, the first form turns about x, then y, then z, and the other about
    // z, then y, then x; a turn about a single axis comes out the same in both. A positive z angle
    // takes the x axis towards -y, so swapping in a textbook matrix of the opposite sense would
    // reverse the motion.
    if (!(flags & channel::kOtherOrder)) {
        m[0] = {cy * cz, -cy * sz, -sy, 0};
        m[1] = {cx * sz - sx * sy * cz, cx * cz + sx * sy * sz, -sx * cy, 0};
        m[2] = {sx * sz + cx * sy * cz, sx * cz - cx * sy * sz, cx * cy, 0};
    } else {
        m[0] = {cy * cz, -cx * sz - sx * sy * cz, sx * sz - cx * sy * cz, 0};
        m[1] = {cy * sz, cx * cz - sx * sy * sz, -cx * sy * sz - sx * cz, 0};
        m[2] = {sy, sx * cy, cx * cy, 0};
    }
    m[3] = {0, 0, 0, 1};
    return m;
}

}  // namespace anim

Result<AnimFile, AnimError> AnimFile::parse(Bytes data) {
    if (data.size() < 16) return Err(Truncated{0, 16});
    const std::uint64_t tree_count = le16(data, 0);
    const std::uint64_t dir = le32(data, 4);
    const std::uint64_t texmod_count = le32(data, 8), texmod_table = le32(data, 12);
    // One shared copy of the bytes serves every tree's key data.
    auto file = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    AnimFile out;
    for (std::uint64_t k = 0; k < tree_count; ++k) {
        // Entries are checked one at a time as they are reached, so a file with no trees parses to
        // an empty list whatever its directory offset. Only the last word of an entry, the tree's
        // offset, is read.
        const std::uint64_t entry = dir + k * kDirEntrySize;
        if (auto t = missing(entry, kDirEntrySize, data.size())) return Err(*t);
        auto tree = anim::parse_atree(file, le32(data, entry + 32), texmod_table, texmod_count);
        // One bad tree fails the whole file; the trees parsed before it are dropped.
        if (!tree.ok()) return Err(std::move(tree).error());
        out.trees.push_back(std::move(tree).value());
    }
    return out;
}

}  // namespace wux::formats
