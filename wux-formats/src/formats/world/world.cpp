/*
 * Turns the bytes of a level's world file into nodes, collision tables and animated objects, with
 * failures returned as WorldError values. WorldFile::parse reads the header words first, since
 * they hold the table offsets, then the nodes, then the collision tables, which are validated
 * against the finished nodes. Node links are only range-checked there; a node reached twice shows
 * up when world_positions walks the graph. object_animations reads the header again from the same
 * bytes, so it needs no parsed WorldFile.
 */
#include "formats/world/world.hpp"

#include <utility>

#include <fmt/format.h>

namespace wux::formats {

std::string WorldError::text() const {
    struct Visitor {
        std::string operator()(const Truncated& e) const { return e.text(); }
        std::string operator()(const BadLink& e) const {
            return fmt::format("node {} links to node {}, which doesn't exist", e.node, e.link);
        }
        std::string operator()(const Cycle& e) const {
            return fmt::format("scene graph has a cycle through node {}", e.node);
        }
        std::string operator()(const Collision& e) const { return fmt::format("collision tables: {}", e.message); }
        std::string operator()(const AnimatedObject& e) const {
            return fmt::format("animated object {}: {}", e.index, e.message);
        }
    };
    return std::visit(Visitor{}, value);
}

Result<WorldHeader, WorldError> read_world_header(Bytes data) {
    if (data.size() < WorldHeader::kBytes) return Err(Truncated{0, WorldHeader::kBytes});
    WorldHeader h;
    for (std::size_t i = 0; i < WorldHeader::kWords; ++i) h.words[i] = le32(data, 4 * i);
    return h;
}

namespace {

// A link field: any negative value is "none"; a value at or past the node
// count is refused.
Result<std::optional<std::size_t>, WorldError> link(std::size_t node, std::int16_t value, std::size_t count) {
    // The sign is tested before the cast, because -1 as a size_t would be huge and get refused as
    // a bad link. Zero is a real link to node 0. With 10 nodes, 9 is accepted and 10 refused.
    if (value < 0) return std::optional<std::size_t>();
    if (std::size_t(value) >= count) return Err(WorldError::BadLink{node, value});
    return std::optional<std::size_t>(std::size_t(value));
}

}  // namespace

Result<WorldFile, WorldError> WorldFile::parse(Bytes data) {
    auto header = read_world_header(data);
    if (!header) return Err(std::move(header.error()));
    WorldFile file;
    file.header = header.value();
    const WorldHeader& h = file.header;

    const std::uint64_t count = h[WorldHeader::NodeCount];
    const std::uint64_t table = h[WorldHeader::NodeTable];
    // Worked in 64 bits so that a large count can't wrap and pass the check below. A table at 512
    // with 3 nodes of 60 bytes needs a file of at least 692 bytes.
    const std::uint64_t table_size = count * WorldNode::kRecordSize;
    if (!fits(table, table_size, data.size())) return Err(Truncated{table, table + table_size});

    // Reserving only after the range check keeps the count bounded by the file's size, so a wild
    // count can't ask for a huge allocation.
    file.nodes.reserve(std::size_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = data.data() + table + i * WorldNode::kRecordSize;
        WorldNode n;
        n.name = cstr_lossy(Bytes(r, 16));
        // Links are checked against the full count, not the nodes read so far, so a node may link
        // forward to one that comes later in the table.
        auto sibling = link(i, le16s(r + 0x2C), std::size_t(count));
        if (!sibling) return Err(std::move(sibling.error()));
        auto child = link(i, le16s(r + 0x2E), std::size_t(count));
        if (!child) return Err(std::move(child.error()));
        n.next_sibling = sibling.value();
        n.first_child = child.value();
        n.kind = le32(r + 0x10);
        n.word_18 = le32(r + 0x18);
        n.position = Vec3(lef32(r + 0x1C), lef32(r + 0x20), lef32(r + 0x24));
        n.flag = le32(r + 0x28) == 1;
        n.radius = lef32(r + 0x30);
        n.switch_byte = r[0x35];
        const std::int16_t tri_count = le16s(r + 0x36);
        const std::int32_t first = le32s(r + 0x38);
        // The range's end is one past the last triangle: first 100 with 12 triangles gives 100 to
        // 112. A negative first or a count below 1 leaves the node's default range.
        if (first >= 0 && tri_count > 0)
            n.triangles = {std::size_t(first), std::size_t(first) + std::size_t(tri_count)};
        file.nodes.push_back(std::move(n));
    }

    auto tables = CollisionTables::parse(data, h);
    if (!tables) return Err(std::move(tables.error()));
    file.collision = std::move(tables.value());
    auto valid = file.collision.validate(file.nodes);
    if (!valid) return Err(std::move(valid.error()));
    return file;
}

// Adds up positions from node 0 downwards. Siblings share their parent's position and children get
// their own node's sum: a child at (1, 2, 0) under a root at (10, 0, 0) ends up at (11, 2, 0). The
// explicit stack keeps a deep graph from using up the call stack.
Result<std::vector<std::optional<Vec3>>, WorldError> WorldFile::world_positions() const {
    std::vector<std::optional<Vec3>> out(nodes.size());
    if (nodes.empty()) return out;
    std::vector<std::pair<std::size_t, Vec3>> stack;
    stack.emplace_back(0, Vec3(0.0f));
    while (!stack.empty()) {
        // Copied, not bound by reference, because pop_back destroys the element.
        auto [first, parent] = stack.back();
        stack.pop_back();
        for (std::optional<std::size_t> at = first; at; at = nodes[*at].next_sibling) {
            const std::size_t i = *at;
            // A filled position doubles as the visited mark, which also ends a loop of siblings. A
            // node shared by two parents is reported the same way.
            if (out[i]) return Err(WorldError::Cycle{i});
            const Vec3 p = nodes[i].position + parent;
            out[i] = p;
            if (nodes[i].first_child) stack.emplace_back(*nodes[i].first_child, p);
        }
    }
    return out;
}

namespace world {

namespace {

// Every bit of the mask set and a non-zero low byte.
bool animation_tag_valid(std::uint32_t tag) {
    constexpr std::uint32_t kMask = 0xF00BAB00u;
    // Bits outside the mask are ignored: 0xF00BAB01 passes, while 0xF00BAB00 fails on its zero low
    // byte.
    return (tag & kMask) == kMask && (tag & 0xFFu) != 0;
}

}  // namespace

Result<std::vector<ObjectAnimation>, WorldError> object_animations(Bytes data) {
    auto header = read_world_header(data);
    if (!header) return Err(std::move(header.error()));
    const WorldHeader& h = header.value();
    std::vector<ObjectAnimation> out;
    // A file without animations is no error. This comes before the entry table is looked at, so
    // its count and offset don't matter in such a file.
    if (!animation_tag_valid(h[WorldHeader::AnimTag]) || h[WorldHeader::AnimClipBlock] == 0) return out;

    const std::uint64_t count = h[WorldHeader::AnimEntryCount];
    const std::uint64_t table = h[WorldHeader::AnimEntryTable];
    const std::uint64_t table_size = count * ObjectAnimation::kEntrySize;
    if (!fits(table, table_size, data.size())) return Err(Truncated{table, table + table_size});

    // The clip reader refuses a clip header past the end itself, so that case
    // reports as animated object 0 and the header is known to be present below.
    const std::uint64_t block = h[WorldHeader::AnimClipBlock];
    auto clips = anim::parse_clips(data, block);
    if (!clips) return Err(WorldError::AnimatedObject{0, clips.error().text()});
    if (!clips.value()) return out;
    const Clips& c = *clips.value();
    // The clip block gives its entry table relative to its own start, while the object entries
    // store offsets from the start of the file, so the block is added before comparing.
    const std::uint64_t track_table = block + c.entry_table;
    const std::uint64_t nodes = h[WorldHeader::NodeCount];

    out.reserve(std::size_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = data.data() + table + i * ObjectAnimation::kEntrySize;
        // One bad entry fails the whole read, and the error carries that entry's index.
        auto fail = [i](std::string message) { return Err(WorldError::AnimatedObject{i, std::move(message)}); };
        const std::int16_t node = le16s(e);
        if (node < 0 || std::uint64_t(node) >= nodes) return fail(fmt::format("node {} of {}", node, nodes));
        const std::int16_t frames = le16s(e + 2);
        if (frames <= 0) return fail(fmt::format("{} frames", frames));
        const std::uint32_t offset = le32(e + 0x0C);
        // The lower bound must be tested first, since the unsigned subtraction would wrap. With
        // the table at 0x1000, offset 0x1018 is entry 3 and 0x101C is refused for falling inside
        // an entry.
        if (offset < track_table || (offset - track_table) % 8 != 0 || (offset - track_table) / 8 >= c.entries.size())
            return fail(fmt::format("track entry {:x} isn't in the table at {:x}", offset, track_table));
        auto track = c.track((offset - track_table) / 8, std::uint32_t(frames));
        if (!track) return fail(std::move(track.error()));
        out.push_back({std::uint16_t(node), frames, std::move(track.value())});
    }
    return out;
}

}  // namespace world

}  // namespace wux::formats
