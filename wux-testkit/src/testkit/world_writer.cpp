/*
 * Builds a world file image from nodes, their triangles and optional sections. Triangles are
 * encoded into a plane frame with fixed-point corners, and `finish` sorts those of the still nodes
 * into a grid of cells, while moving nodes go into a list of their own. It lays the blocks out one
 * after the other, notes their offsets, lets the sections append theirs and fill header slots, and
 * writes the header last. The section makers in the second half return functions that own their
 * specs, so their bytes are produced when `finish` calls them.
 */
#include "testkit/world_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include <glm/geometric.hpp>

namespace wux::testkit {

namespace {

// Out-of-range values stick at the limit instead of wrapping; at 64 steps per unit that happens
// from about 512 units: 600 gives 38400, stored as 32767. The cast drops fractions, so callers
// round first.
std::int16_t to_i16(double v) { return std::int16_t(std::clamp(v, -32768.0, 32767.0)); }

}  // namespace

formats::CollisionTriangle collision_triangle(const TriangleSpec& spec) {
    const TriangleRecord r = encode_triangle(spec);
    formats::CollisionTriangle t;
    t.low = r.low;
    t.high = r.high;
    t.scale = r.scale;
    t.normal = r.normal;
    t.origin = r.origin;
    t.corners = r.corners;
    return t;
}

// The corners must go round the outline, since the cut runs from p0 to p2. Either direction works:
// `solid` decides which way the normals face.
std::vector<TriangleSpec> quad(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, glm::vec3 solid) {
    return {TriangleSpec{p0, p1, p2, solid}, TriangleSpec{p0, p2, p3, solid}};
}

std::vector<TriangleSpec> room_walls(glm::vec3 lo, glm::vec3 hi) {
    const glm::vec3 corners[4] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
    const glm::vec3 middle = (lo + hi) * 0.5f;
    const glm::vec3 up{0.0f, hi.y - lo.y, 0.0f};
    std::vector<TriangleSpec> out;
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 a = corners[i], b = corners[(i + 1) % 4];
        const glm::vec3 side_middle = (a + b) * 0.5f;
        // Points from the wall to the room's middle, without height; in a room from -16 to 16 the
        // first wall, at z = -16, gets (0, 0, 16).
        const glm::vec3 inward{middle.x - side_middle.x, 0.0f, middle.z - side_middle.z};
        for (const TriangleSpec& t : quad(a, b, b + up, a + up, inward)) out.push_back(t);
    }
    return out;
}

TriangleRecord encode_triangle(const TriangleSpec& t) {
    const glm::dvec3 a(t.a), b(t.b), c(t.c);
    // The corners must not lie on one line: the cross product would then be zero and have no
    // direction.
    glm::dvec3 n = glm::normalize(glm::cross(b - a, c - a));
    if (glm::dot(n, glm::dvec3(t.solid)) < 0.0) n = -n;

    TriangleRecord r;
    r.normal = glm::vec3(n);
    r.origin = t.a;
    // The axis-aligned frames apply beyond |ny| = 0.999999 (f32 0x3F7FFFEF).
    const float axis = std::bit_cast<float>(0x3F7FFFEFu);
    const double nx = r.normal.x, ny = r.normal.y, nz = r.normal.z;
    glm::dvec3 e1, e2;
    if (r.normal.y > axis) {
        e1 = {1, 0, 0};
        e2 = {0, 0, 1};
        r.scale = 1.0f;
    } else if (r.normal.y < -axis) {
        e1 = {1, 0, 0};
        e2 = {0, 0, -1};
        r.scale = 1.0f;
    } else {
        // `k` brings both axes to unit length; a normal with y = 0.6 gives 1 / 0.8 = 1.25. Near ny
        // = 1 or -1 the root nears zero, hence the fixed frames above.
        const double k = 1.0 / std::sqrt(1.0 - ny * ny);
        e1 = k * glm::dvec3(-nz, 0.0, nx);
        e2 = k * glm::dvec3(-nx * ny, 1.0 - ny * ny, -ny * nz);
        r.scale = float(k);
    }
    // Measures in 64ths of a unit from corner a, which is therefore (0, 0) and needn't be stored;
    // 1.5 units along an axis become 96.
    auto plane = [&](glm::dvec3 p) {
        const glm::dvec3 d = p - glm::dvec3(r.origin);
        return std::array<std::int16_t, 2>{to_i16(std::round(glm::dot(d, e1) * 64.0)),
                                           to_i16(std::round(glm::dot(d, e2) * 64.0))};
    };
    // For example, (64, 0) and (0, 64) have a cross product of 4096, so they are swapped below.
    auto second = plane(b);
    auto third = plane(c);
    // Inside lies to the right of every edge: the corners run clockwise in (u, v).
    if (double(second[0]) * third[1] - double(second[1]) * third[0] > 0.0) std::swap(second, third);
    r.corners = {second[0], second[1], third[0], third[1]};

    const double lo = std::min({a.y, b.y, c.y});
    const double hi = std::max({a.y, b.y, c.y});
    // Rounded outwards so that the range encloses the triangle: heights 0.01 to 1.01 give 0 and
    // 65.
    r.low = to_i16(std::floor(lo * 64.0));
    r.high = to_i16(std::ceil(hi * 64.0));
    return r;
}

std::uint32_t WorldImage::word(std::size_t i) const {
    return std::uint32_t(bytes[4 * i]) | (std::uint32_t(bytes[4 * i + 1]) << 8) |
           (std::uint32_t(bytes[4 * i + 2]) << 16) | (std::uint32_t(bytes[4 * i + 3]) << 24);
}

void WorldImage::set_word(std::size_t i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = std::uint8_t(v >> (8 * k));
}

// Skips the first word, which describes the moving nodes: with 5 columns, row 2, column 3 is word
// 1 + 10 + 3 = 14, 56 bytes in.
std::size_t WorldImage::cell_offset(std::uint32_t column, std::uint32_t row) const {
    return layout.cells + 4 * (1 + std::size_t(row) * layout.columns + column);
}

// The returned index is the number that sibling and child links use; the position walk in `finish`
// starts at node 0.
std::size_t WorldWriter::add(NodeSpec node) {
    nodes_.push_back(std::move(node));
    return nodes_.size() - 1;
}

// Writes 60 bytes. Count and first triangle come as arguments because `finish` works them out or
// takes the node's overrides.
void write_node(ByteWriter& w, const NodeSpec& n, std::int16_t count, std::int32_t first) {
    w.fixed(n.name, 16);
    w.le32(n.kind).le32(n.word_14).le32(n.word_18);
    w.lef32(n.position.x).lef32(n.position.y).lef32(n.position.z);
    w.le32(n.flag);
    w.le16(std::uint16_t(n.next_sibling)).le16(std::uint16_t(n.first_child));
    w.lef32(n.radius);
    w.u8(n.byte_34).u8(n.switch_byte);
    w.le16(std::uint16_t(count)).le32(std::uint32_t(first));
}

WorldImage WorldWriter::finish() const {
    const std::size_t n = nodes_.size();

    // World positions through the sibling and child links, for the bounding radii.
    std::vector<glm::vec3> world(n, glm::vec3(0.0f));
    {
        // `seen` ends the walk when links form a loop. A stack entry holds the head of a sibling
        // chain and its parent's position. Nodes that no link reaches keep the origin.
        std::vector<bool> seen(n, false);
        std::vector<std::pair<std::int32_t, glm::vec3>> stack;
        if (n) stack.emplace_back(0, glm::vec3(0.0f));
        while (!stack.empty()) {
            auto [at, parent] = stack.back();
            stack.pop_back();
            while (at >= 0 && std::size_t(at) < n && !seen[at]) {
                seen[at] = true;
                world[at] = nodes_[at].position + parent;
                if (nodes_[at].first_child >= 0) stack.emplace_back(nodes_[at].first_child, world[at]);
                at = nodes_[at].next_sibling;
            }
        }
    }

    // Bounds of the gridded triangles.
    glm::vec3 lo(0.0f), hi(0.0f);
    if (bounds_) {
        lo = bounds_->first;
        hi = bounds_->second;
    } else {
        // Without gridded triangles both corners stay at zero, which still makes a grid of one
        // cell.
        bool any = false;
        for (const NodeSpec& node : nodes_) {
            if (node.moving_list) continue;
            for (const TriangleSpec& t : node.triangles)
                for (const glm::vec3& p : {t.a, t.b, t.c}) {
                    lo = any ? glm::min(lo, p) : p;
                    hi = any ? glm::max(hi, p) : p;
                    any = true;
                }
        }
    }
    const double cs = cell_size_;
    // The extra one gives the far edge its own cell: 32 units at a cell size of 8 make 5 columns.
    const std::uint32_t columns = std::uint32_t(std::max(0.0, std::floor((hi.x - lo.x) / cs))) + 1;
    const std::uint32_t rows = std::uint32_t(std::max(0.0, std::floor((hi.z - lo.z) / cs))) + 1;
    auto cell_of = [&](double v, double origin, double bias, std::uint32_t count) {
        const double c = std::floor((v - origin) / cs + bias);
        return std::uint32_t(std::clamp(c, 0.0, double(count - 1)));
    };

    // cell -> node -> triangle numbers
    std::vector<std::map<std::uint16_t, std::vector<std::uint16_t>>> cells(std::size_t(columns) * rows);
    std::vector<std::uint16_t> moving;
    for (std::size_t i = 0; i < n; ++i) {
        const NodeSpec& node = nodes_[i];
        if (node.moving_list) {
            moving.push_back(std::uint16_t(i));
            continue;
        }
        for (std::size_t k = 0; k < node.triangles.size(); ++k) {
            const TriangleSpec& t = node.triangles[k];
            const double x0 = std::min({t.a.x, t.b.x, t.c.x}), x1 = std::max({t.a.x, t.b.x, t.c.x});
            const double z0 = std::min({t.a.z, t.b.z, t.c.z}), z1 = std::max({t.a.z, t.b.z, t.c.z});
            // The small bias puts a triangle that touches a cell border into the cells on both
            // sides: a wall at x = 8, with cell size 8 and origin 0, lands in columns 0 and 1.
            const std::uint32_t c0 = cell_of(x0, lo.x, -1e-4, columns), c1 = cell_of(x1, lo.x, 1e-4, columns);
            const std::uint32_t r0 = cell_of(z0, lo.z, -1e-4, rows), r1 = cell_of(z1, lo.z, 1e-4, rows);
            for (std::uint32_t r = r0; r <= r1; ++r)
                for (std::uint32_t c = c0; c <= c1; ++c)
                    cells[std::size_t(r) * columns + c][std::uint16_t(i)].push_back(std::uint16_t(k));
        }
    }

    // The moving list comes first, so its start is 0 and its word needs just the count.
    std::vector<std::uint16_t> lists(moving);
    std::vector<std::uint32_t> words;
    words.push_back(moving.empty() ? 0u : std::uint32_t(moving.size()) << 22);
    for (const auto& cell : cells) {
        const std::uint32_t start = std::uint32_t(lists.size());
        for (const auto& [node, tris] : cell) {
            // Node 4 with triangles 0 and 1 becomes 4, 2, 0, 1; the triangle numbers count within
            // the node.
            lists.push_back(node);
            lists.push_back(std::uint16_t(tris.size()));
            lists.insert(lists.end(), tris.begin(), tris.end());
        }
        // The low 22 bits hold the list's start as a byte offset (entries are two bytes, hence the
        // shift), the upper ten the node count; start 3 with 2 nodes gives 0x800006.
        words.push_back((start << 1) | (std::uint32_t(cell.size()) << 22));
    }

    WorldImage img;
    WorldLayout& L = img.layout;
    L.columns = columns;
    L.rows = rows;
    ByteWriter w;
    // Room for the 30 header words, whose offsets are known only at the end.
    w.zeros(120);
    L.nodes = std::uint32_t(w.size());
    std::int32_t next_triangle = 0;
    std::vector<TriangleRecord> records;
    for (std::size_t i = 0; i < n; ++i) {
        NodeSpec node = nodes_[i];
        // A negative radius asks for a computed one: the farthest corner plus a margin of 1.
        // Moving nodes measure from the origin, the others from their world position.
        if (node.radius < 0.0f) {
            const glm::vec3 center = node.moving_list ? glm::vec3(0.0f) : world[i];
            float r = 0.0f;
            for (const TriangleSpec& t : node.triangles)
                for (const glm::vec3& p : {t.a, t.b, t.c}) r = std::max(r, glm::length(p - center));
            node.radius = r + 1.0f;
        }
        // Overrides change what the node record says, not the triangles written; `next_triangle`
        // counts the real ones, so later nodes keep their numbers.
        const std::int16_t count = node.triangle_count.value_or(std::int16_t(node.triangles.size()));
        const std::int32_t first = node.first_triangle.value_or(next_triangle);
        write_node(w, node, count, first);
        next_triangle += std::int32_t(node.triangles.size());
        for (const TriangleSpec& t : node.triangles) records.push_back(encode_triangle(t));
    }
    L.triangles = std::uint32_t(w.size());
    for (const TriangleRecord& r : records) {
        w.le16(std::uint16_t(r.low)).le16(std::uint16_t(r.high)).lef32(r.scale);
        w.lef32(r.normal.x).lef32(r.normal.y).lef32(r.normal.z);
        w.lef32(r.origin.x).lef32(r.origin.y).lef32(r.origin.z);
        for (std::int16_t c : r.corners) w.le16(std::uint16_t(c));
    }
    L.cell_lists = std::uint32_t(w.size());
    for (std::uint16_t v : lists) w.le16(v);
    L.cells = std::uint32_t(w.size());
    for (std::uint32_t v : words) w.le32(v);
    L.grid_rows = std::uint32_t(w.size());
    // First and last column, then the index of the row's first cell word, past the moving word:
    // with 5 columns, row 2 is 0, 4, 11.
    for (std::uint32_t r = 0; r < rows; ++r) w.le16(0).le16(std::uint16_t(columns - 1)).le32(1 + r * columns);

    std::array<std::uint32_t, 30> h{};
    h[0] = std::uint32_t(n);
    h[1] = L.nodes;
    h[2] = std::uint32_t(records.size());
    h[3] = L.triangles;
    h[5] = L.cells;
    h[7] = L.cell_lists;
    h[8] = L.grid_rows;
    const float b[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    for (int i = 0; i < 6; ++i) h[9 + i] = std::bit_cast<std::uint32_t>(b[i]);
    h[15] = std::bit_cast<std::uint32_t>(cell_size_);
    h[16] = columns;
    h[17] = rows;
    // Sections run after the grid's slots are set, and the explicit words come after the sections,
    // so those words win.
    for (const Section& s : sections_) s(w, h);
    for (const auto& [i, v] : words_) h[i] = v;
    for (std::size_t i = 0; i < 30; ++i) w.put_le32(4 * i, h[i]);
    img.bytes = std::move(w.bytes);
    return img;
}

// ---------------------------------------------------------------- population

namespace {

void put(std::array<std::uint8_t, 12>& bytes, std::size_t at, std::uint32_t v, std::size_t width) {
    for (std::size_t k = 0; k < width && at + k < bytes.size(); ++k) bytes[at + k] = std::uint8_t(v >> (8 * k));
}

void vec3(ByteWriter& w, glm::vec3 v) { w.lef32(v.x).lef32(v.y).lef32(v.z); }

}  // namespace

PlacementSpec& PlacementSpec::i16(std::size_t at, std::int16_t v) {
    put(params, at, std::uint16_t(v), 2);
    return *this;
}

PlacementSpec& PlacementSpec::i32(std::size_t at, std::int32_t v) {
    put(params, at, std::uint32_t(v), 4);
    return *this;
}

PlacementSpec& PlacementSpec::f32(std::size_t at, float v) {
    put(params, at, std::bit_cast<std::uint32_t>(v), 4);
    return *this;
}

// Shorter text is filled with zeros; text of the full width gets no terminator.
PlacementSpec& PlacementSpec::text(std::size_t at, const std::string& s, std::size_t width) {
    for (std::size_t k = 0; k < width && at + k < params.size(); ++k)
        params[at + k] = k < s.size() ? std::uint8_t(s[k]) : 0;
    return *this;
}

WorldWriter::Section population_section(PopulationSpec spec) {
    return [spec = std::move(spec)](ByteWriter& w, std::array<std::uint32_t, 30>& h) {
        w.align(4);
        h[18] = std::uint32_t(spec.types.size());
        h[19] = std::uint32_t(w.size());
        for (const ItemTypeSpec& t : spec.types) {
            const std::size_t at = w.size();
            w.le32(std::uint32_t(t.class_code)).le32(std::uint32_t(t.subtype));
            for (std::uint8_t b : t.flag_bytes) w.u8(b);
            for (float f : t.floats) w.lef32(f);
            for (float f : t.vector) w.lef32(f);
            w.fixed(t.name, 16).zeros(4);
            w.le32(t.number).le16(t.word_a).u8(t.byte_a).u8(std::uint8_t(t.armour));
            w.le16(t.word_b).le16(t.word_c).le16(std::uint16_t(t.off_time)).le16(t.word_d).zeros(4);
            // Picks overwrite the record from byte 8 on, two bytes each and at most 16, replacing
            // what was just written there, beginning with the flag bytes.
            for (std::size_t k = 0; k < t.picks.size() && k < 16; ++k) {
                w.bytes[at + 8 + 2 * k] = std::uint8_t(t.picks[k]);
                w.bytes[at + 9 + 2 * k] = std::uint8_t(t.picks[k] >> 8);
            }
        }
        w.align(4);
        h[20] = std::uint32_t(spec.placements.size());
        h[21] = std::uint32_t(w.size());
        for (const PlacementSpec& p : spec.placements) {
            w.le16(p.item_type).u8(p.players).u8(p.flags).lef32(p.value).fixed(p.name, 16);
            vec3(w, p.position);
            vec3(w, p.rotation);
            for (std::uint8_t b : p.params) w.u8(b);
        }
        w.align(4);
        h[22] = std::uint32_t(spec.locators.size());
        h[23] = std::uint32_t(w.size());
        for (const LocatorSpec& l : spec.locators) {
            w.u8(l.code).u8(l.tag).le16(l.slot);
            vec3(w, l.position);
            vec3(w, l.rotation);
        }
    };
}

WorldWriter::Section animated_objects_section(AnimatedObjectsSpec spec) {
    return [spec = std::move(spec)](ByteWriter& w, std::array<std::uint32_t, 30>& h) {
        constexpr std::uint32_t kClipHeader = 28, kTrackEntry = 8;
        w.align(4);
        const std::uint32_t entries = std::uint32_t(w.size());
        const std::uint32_t block = entries + 16 * std::uint32_t(spec.objects.size());
        for (const AnimatedObjectSpec& o : spec.objects) {
            w.le16(o.node).le16(std::uint16_t(o.frames)).zeros(8);
            // Offsets count from the start of the file: without an override, track 3 lies at block
            // + 28 + 24.
            w.le32(o.offset.value_or(block + kClipHeader + kTrackEntry * o.track));
        }
        w.raw(write_clips(spec.clips));
        h[24] = spec.tag;
        h[25] = block;
        h[26] = std::uint32_t(spec.objects.size());
        h[27] = entries;
    };
}

WorldWriter::Section particle_section(std::vector<std::array<std::uint32_t, 78>> records) {
    return [records = std::move(records)](ByteWriter& w, std::array<std::uint32_t, 30>& h) {
        w.align(4);
        h[28] = std::uint32_t(records.size());
        h[29] = std::uint32_t(w.size());
        for (const auto& r : records) {
            for (std::uint32_t word : r) w.le32(word);
        }
    };
}

}  // namespace wux::testkit
