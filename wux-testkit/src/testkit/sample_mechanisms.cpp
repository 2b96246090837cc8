/*
 * Builds a level's node tree and population in memory, piece by piece. Triggers and rotators share
 * one path: type_of finds or creates the item type, a byte packer fills the placement's 12
 * parameter bytes, and the placement is appended. The methods here only append and mostly return
 * the new entry's index, so indexes handed out earlier stay valid as the level grows.
 */
#include "testkit/sample_mechanisms.hpp"

#include <bit>

namespace wux::testkit {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(std::array<std::uint8_t, 12>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v & 0xff);
    b[at + 1] = std::uint8_t(v >> 8);
}

void put32(std::array<std::uint8_t, 12>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, 12> trigger_bytes(const TriggerParams& p) {
    std::array<std::uint8_t, 12> b{};
    // 0xffff stands for no node, so a real node can't use that number.
    put16(b, 0, p.node ? *p.node : std::uint16_t(0xffff));
    put16(b, 2, p.flags);
    put16(b, 4, std::uint16_t(p.from));
    put16(b, 6, std::uint16_t(p.to));
    b[8] = p.radius;
    b[9] = p.extra;
    b[10] = p.id;
    b[11] = p.next;
    return b;
}

std::array<std::uint8_t, 12> rotator_bytes(std::int32_t node, float speed, float limit) {
    std::array<std::uint8_t, 12> b{};
    put32(b, 0, std::uint32_t(node));
    // Stores the float's bits, not a converted integer: 1.0f becomes 00 00 80 3f.
    put32(b, 4, std::bit_cast<std::uint32_t>(speed));
    put32(b, 8, std::bit_cast<std::uint32_t>(limit));
    return b;
}

std::size_t MechanismLevel::add_node(std::string name, std::optional<std::size_t> parent, formats::Vec3 offset,
                                     std::uint32_t flags) {
    // Taken before the append, so it is the new node's own index. A parent must already be in the
    // list; its index isn't checked.
    const std::size_t index = nodes.size();
    formats::WorldNode n;
    n.name = std::move(name);
    n.position = offset;
    n.kind = flags;
    nodes.push_back(n);
    if (parent) {
        // Bound only after the push_back above, which may move the nodes and would leave an
        // earlier reference dangling.
        formats::WorldNode& p = nodes[*parent];
        if (!p.first_child) {
            p.first_child = index;
        } else {
            // Walks to the last sibling so children keep the order they were added: 1, 2 and 3
            // under node 0 link as 0 to 1, then 1 to 2 and 2 to 3.
            std::size_t at = *p.first_child;
            while (nodes[at].next_sibling) at = *nodes[at].next_sibling;
            nodes[at].next_sibling = index;
        }
    }
    return index;
}

// Kind and subtype alone decide a match, so placements that agree on both share one type and the
// first match wins.
std::uint16_t MechanismLevel::type_of(formats::ItemClass::Kind kind, std::int32_t subtype) {
    for (std::size_t i = 0; i < population.item_types.size(); ++i) {
        const formats::ItemType& t = population.item_types[i];
        if (t.item_class.kind == kind && t.subtype == subtype) return std::uint16_t(i);
    }
    formats::ItemType t;
    t.item_class.kind = kind;
    t.item_class.code = kind;
    t.subtype = subtype;
    t.name = "MECH" + std::to_string(int(kind)) + "_" + std::to_string(subtype);
    population.item_types.push_back(t);
    return std::uint16_t(population.item_types.size() - 1);
}

std::size_t MechanismLevel::add_trigger(std::int32_t subtype, formats::Vec3 at, const TriggerParams& p,
                                        std::uint8_t players) {
    formats::Placement placement;
    placement.item_type = type_of(formats::ItemClass::Trigger, subtype);
    placement.position = at;
    placement.param_bytes = trigger_bytes(p);
    placement.players = players;
    population.placements.push_back(placement);
    return population.placements.size() - 1;
}

std::size_t MechanismLevel::add_rotator(std::int32_t subtype, formats::Vec3 at, std::int32_t node, float speed,
                                        float limit) {
    formats::Placement placement;
    placement.item_type = type_of(formats::ItemClass::Rotator, subtype);
    placement.position = at;
    placement.param_bytes = rotator_bytes(node, speed, limit);
    population.placements.push_back(placement);
    return population.placements.size() - 1;
}

void MechanismLevel::add_lift_animation(std::uint16_t node, std::int16_t frames, float rise) {
    formats::ObjectAnimation a;
    a.node = node;
    a.frames = frames;
    formats::Track track;
    track.flags = 0x020;  // translation y
    track.keys.push_back({0, {}});
    formats::Key last;
    // At least 1, so the two keys never fall on the same frame.
    last.frame = std::uint16_t(frames > 1 ? frames - 1 : 1);
    // The rise is per frame, not in total: 31 frames at 0.1 put the last key at frame 30, 3.0 up.
    last.pose.translation = {0.0f, rise * float(last.frame), 0.0f};
    track.keys.push_back(last);
    a.track = track;
    population.animations.push_back(a);
}

std::size_t MechanismLevel::add_trigger_camera(std::int16_t number, formats::Vec3 at) {
    formats::Locator l;
    l.position = at;
    l.code = formats::Locator::kTriggerCamera;
    // A negative number wraps: -1 is stored as 0xffff.
    l.slot = std::uint16_t(number);
    population.locators.push_back(l);
    return population.locators.size() - 1;
}

}  // namespace wux::testkit
