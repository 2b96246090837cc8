#pragma once
// Writes ANIM.PS2 files (animation trees with nodes, actions, clip sections,
// flip-books and particle records, plus the texture-modifier table), their key
// data (bitmaps, full keys, delta keys), and particle-record tables inside a
// minimal world-file header.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wux::testkit {

// How a node's data word is written: as given, or resolved from an index to
// where the format points it.
enum class NodeRef {
    Raw,       // data as given
    ClipBone,  // data = bone: the key-table row of that bone
    Flipbook,  // data = entry: that flip-book entry
    Particle,  // data = k: the tree's k-th particle record
    TexMod,    // data = k: the file's k-th texture modifier
};

struct AnimNodeSpec {
    std::string name;                                       // 32 bytes
    std::optional<std::array<float, 3>> particle_position;  // written at bytes 20..31, inside the name field
    std::array<float, 3> offset{};
    std::uint16_t raw_kind = 0;
    std::uint16_t model_flags = 0;
    std::uint32_t flags = 0;
    std::int32_t data = 0;
    std::int32_t parent = -1;
    NodeRef ref = NodeRef::Raw;
};

struct AnimActionSpec {
    std::string name;
    std::uint16_t frames = 0;
    std::uint16_t rate = 0;
    std::uint16_t flags = 0;
    std::array<std::uint16_t, 3> extra{};
    std::uint32_t value = 0;
};

struct ClipEntrySpec {
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> channels;  // default: the channel bits set in flags
    std::vector<std::uint8_t> keys;         // this track's key data
    std::optional<std::uint32_t> offset;    // in place of where its keys land in the key data
};

struct ClipSpec {
    std::array<std::optional<std::array<float, 256>>, 3> tables;  // rotation, translation, scale deltas
    std::uint32_t per_bone = 0;
    std::uint32_t bones = 0;
    std::vector<ClipEntrySpec> entries;  // bone-major; missing entries are written empty
};

struct FlipEntrySpec {
    std::string name;
    std::uint16_t frames = 0;
    std::uint16_t start = 0;
};

struct TreeSpec {
    std::string name{};
    std::vector<AnimNodeSpec> nodes{};
    std::vector<AnimActionSpec> actions{};
    bool action_table = true;  // false: header word 0 is 0
    std::optional<ClipSpec> clips{};
    std::optional<std::vector<FlipEntrySpec>> flipbook{};
    std::uint32_t flipbook_gap = 0;  // bytes between the flip-book header and its entries
    std::vector<std::array<std::uint32_t, 78>> particles{};
};

struct TexModSpec {
    std::uint16_t tag = 0;
    std::string name{};
    std::string kind_name{};  // bytes 36..51
    std::uint16_t target = 0;
    std::int32_t kind = 0;
    std::int16_t count = 0;
    std::int16_t first = 0;
    std::uint32_t step = 0;
    std::uint32_t start = 0;
};

struct AnimSpec {
    std::vector<TreeSpec> trees;
    std::vector<TexModSpec> texmods;
};

// 16-byte header, tree directory at 16, texture-modifier table, then each tree:
// header, nodes, actions, particle records, clip section, flip-book.
std::vector<std::uint8_t> write_anim(const AnimSpec& spec);

// A clip section on its own: 28-byte header (offsets relative to its start),
// key table right after it, delta tables, key data.
std::vector<std::uint8_t> write_clips(const ClipSpec& clips);

// Key data of one track. The bitmap has ceil(frames / 32) words with a bit per key frame.
std::vector<std::uint8_t> key_bitmap(std::uint32_t frames, const std::vector<std::uint16_t>& key_frames);
// Bitmap, then one full key (a float per channel) per key frame.
std::vector<std::uint8_t> full_keys(std::uint32_t frames, const std::vector<std::uint16_t>& key_frames,
                                    const std::vector<std::vector<float>>& keys);
// Bitmap, the first key in full, then a byte per channel for each further key.
std::vector<std::uint8_t> delta_keys(std::uint32_t frames, const std::vector<std::uint16_t>& key_frames,
                                     const std::vector<float>& first,
                                     const std::vector<std::vector<std::uint8_t>>& deltas);
// A single key (flags bit 14): the floats alone.
std::vector<std::uint8_t> one_key(const std::vector<float>& values);

// A particle record whose words are distinct values derived from `seed`, with
// `texture` (up to 32 bytes) in bytes 64..95 and word 0 set to `word0`.
std::array<std::uint32_t, 78> particle_words(std::uint32_t seed, const std::string& texture,
                                             std::uint32_t word0 = 0x100);
// A world file of `header_size` bytes (at least 120) whose words 28 and 29 give the
// record count and table offset, followed by the records. `count` overrides the count.
std::vector<std::uint8_t> particle_world(const std::vector<std::array<std::uint32_t, 78>>& records,
                                         std::size_t header_size = 120, std::optional<std::uint32_t> count = {});

}  // namespace wux::testkit
