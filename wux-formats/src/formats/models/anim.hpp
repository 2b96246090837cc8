#pragma once
// ANIM.PS2: animation trees, each a skeleton of named nodes (parents before
// children), its actions, a clip section of keyframe tracks per (bone, action),
// flip-book entries, particle-emitter nodes and links to the file's texture
// modifiers. Tracks are decoded on demand and sampled in frames. Little-endian.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/models/psys.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

enum class NodeKind : std::uint8_t { Plain = 0, Bone = 1, Flipbook = 2, Special = 3 };

struct SkeletonNode {
    std::string name;
    std::array<float, 3> offset{};  // rest offset from the parent
    std::uint16_t raw_kind = 0;
    NodeKind kind = NodeKind::Plain;  // min(raw_kind, 3)
    std::uint16_t model_flags = 0;
    std::uint32_t flags = 0;
    std::int32_t data = 0;     // clip key row, flip-book entry, particle record or texture modifier
    std::int32_t parent = -1;  // negative: none

    bool has_model() const { return (model_flags & 1) == 0 && !name.empty(); }
    // Drawn by no one: its meshes are left out, its node stays.
    bool hidden() const { return (flags & 1) != 0; }
    bool operator==(const SkeletonNode&) const = default;
};

struct Action {
    std::string name;
    std::uint16_t frames = 0;
    std::uint16_t rate = 0;
    std::uint16_t flags = 0;  // bit 0: looping
    std::array<std::uint16_t, 3> extra{};
    std::uint32_t value = 0;

    bool loops() const { return (flags & 1) != 0; }
    // The texture modifiers the action runs: `count` records of the file's
    // table from `first`; empty unless the stored count (signed 16 bits in
    // extra[1]) is above 0 and the stored first index (signed, in value) is
    // not negative.
    struct TexModRange {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool operator==(const TexModRange&) const = default;
    };
    TexModRange texmods() const;
    bool operator==(const Action&) const = default;
};

struct Pose {
    std::array<float, 3> rotation{0, 0, 0};  // radians
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 3> scale{1, 1, 1};
    bool operator==(const Pose&) const = default;
};

struct Key {
    std::uint16_t frame = 0;
    Pose pose;
    bool operator==(const Key&) const = default;
};

// Channel flag bits of a clip entry.
namespace channel {
inline constexpr std::uint16_t kMask = 0x777;         // rotation xyz, translation xyz, scale xyz
inline constexpr std::uint16_t kDelta = 0x2000;       // further keys are delta-coded
inline constexpr std::uint16_t kOneKey = 0x4000;      // the track is a single key
inline constexpr std::uint16_t kOtherOrder = 0x8000;  // the other rotation order
}  // namespace channel

struct Track {
    std::vector<Key> keys;  // frames rising; never empty for a decoded track
    std::uint16_t flags = 0;

    Pose sample(float t) const;
    // The same pose, searched from `cursor`, the caller's note of where the
    // last sample of this track stopped (any value will do): a clock that
    // moves on by less than a key finds its keys without a search.
    Pose sample(float t, std::uint32_t& cursor) const;
};

struct ClipEntry {
    std::uint16_t flags = 0;
    std::uint16_t channels = 0;
    std::uint32_t offset = 0;  // into key_data
    bool operator==(const ClipEntry&) const = default;
};

using DeltaTable = std::array<float, 256>;

struct Clips {
    std::array<std::optional<DeltaTable>, 3> tables;  // rotation, translation, scale
    std::vector<ClipEntry> entries;                   // bone b, action a: entry b x per_bone + a
    std::uint32_t per_bone = 0;
    std::uint32_t bones = 0;
    std::uint32_t entry_table = 0;  // the key table's offset relative to the clip section

    // Every byte from the key data's start to the end of the file.
    Bytes key_data() const { return file_ ? Bytes(*file_).subspan(key_begin_) : Bytes(); }
    // The track of one key-table entry over `frames` frames: none for an entry
    // past the table or without channels; the error is a message.
    Result<std::optional<Track>, std::string> track(std::uint64_t entry, std::uint32_t frames) const;

    // The file the key data lie in is shared, not copied per tree.
    std::shared_ptr<const std::vector<std::uint8_t>> file_;
    std::size_t key_begin_ = 0;
};

struct FlipbookEntry {
    std::string name;  // a model object name
    std::uint16_t frames = 0;
    std::uint16_t start = 0;
    bool operator==(const FlipbookEntry&) const = default;
};

struct ParticleNode {
    std::uint32_t node = 0;
    ParticleRecord record;
    std::array<float, 3> position{};
    bool operator==(const ParticleNode&) const = default;
};

struct AnimError {
    enum class Kind : std::uint8_t { Truncated, BadParent, Track };
    Kind kind = Kind::Truncated;
    Truncated truncated;      // Truncated: the byte range needed
    std::uint32_t node = 0;   // BadParent: the node
    std::int32_t parent = 0;  // BadParent: its parent word
    std::uint64_t bone = 0;   // Track: bone and action of the track
    std::uint64_t action = 0;
    std::string message;  // Track: what went wrong in its keys

    AnimError(Truncated t) : truncated(t) {}
    static AnimError bad_parent(std::uint32_t node, std::int32_t parent) {
        AnimError e(Truncated{});
        e.kind = Kind::BadParent;
        e.node = node;
        e.parent = parent;
        return e;
    }
    static AnimError bad_track(std::uint64_t bone, std::uint64_t action, std::string message) {
        AnimError e(Truncated{});
        e.kind = Kind::Track;
        e.bone = bone;
        e.action = action;
        e.message = std::move(message);
        return e;
    }
    std::string text() const;
    bool operator==(const AnimError&) const = default;
};

struct Atree {
    std::string name;
    std::vector<SkeletonNode> nodes;
    std::vector<Action> actions;
    std::optional<Clips> clips;
    std::vector<FlipbookEntry> flipbook;
    std::uint32_t flipbook_base = 0;
    std::vector<ParticleNode> particles;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> texmod_nodes;  // (node, texture modifier)

    std::optional<std::size_t> node_index(std::string_view name) const;
    std::optional<std::uint32_t> clip_bone(std::size_t node) const;
    Result<std::optional<Track>, AnimError> track(std::uint64_t bone, std::uint64_t action) const;
    const FlipbookEntry* flipbook_entry(std::size_t node, std::size_t action) const;
};

struct AnimFile {
    std::vector<Atree> trees;

    static Result<AnimFile, AnimError> parse(Bytes data);
};

namespace anim {

// Column-major 4 x 4: m[column][row].
using Mat4 = std::array<std::array<float, 4>, 4>;

// One tree at `offset` of a file whose texture-modifier table is at
// `texmod_table` with `texmod_count` records.
Result<Atree, AnimError> parse_atree(std::shared_ptr<const std::vector<std::uint8_t>> file, std::uint64_t offset,
                                     std::uint64_t texmod_table, std::uint64_t texmod_count);
// The clip section at `offset`: none when it holds no clips. The world file's
// animated objects use it on their own clip block.
Result<std::optional<Clips>, Truncated> parse_clips(Bytes file, std::uint64_t offset);
Result<std::optional<Clips>, Truncated> parse_clips(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                    std::uint64_t offset);
// The flip-book section at `offset`: its entries and their base offset.
Result<std::pair<std::vector<FlipbookEntry>, std::uint32_t>, Truncated> parse_flipbook(Bytes file,
                                                                                       std::uint64_t offset);

Mat4 rotation_matrix(const std::array<float, 3>& angles, std::uint16_t flags);

}  // namespace anim

}  // namespace wux::formats
