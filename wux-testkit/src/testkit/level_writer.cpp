#include "testkit/level_writer.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/vec2.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "testkit/anim_writer.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_hazards.hpp"
#include "testkit/sample_particles.hpp"
#include "testkit/texture_writer.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {
namespace {

constexpr std::uint32_t kWallKind = 0x2;
constexpr std::uint32_t kFloorKind = 0x4;
constexpr float kPositionScale = 128.0f;  // model positions are stored in 1/128 units
constexpr float kUvScale = 128.0f;
constexpr float kPropSize = kPropHalfWidth;
constexpr std::uint16_t kSpriteTexels = 16;
constexpr std::uint32_t kHiddenNodeFlag = 0x800;
constexpr std::uint32_t kLiftKind = 0x1000;  // a moving collision node: the floors on it follow it

// A unit normal in the model file's 5-bit-per-axis form.
std::uint16_t packed_normal(glm::vec3 n) {
    auto axis = [](float v) { return std::uint16_t(std::lround(v * 15.0f) + 15); };
    return std::uint16_t(axis(n.x) | (axis(n.y) << 5) | (axis(n.z) << 10));
}

// Baked light of a vertex from its model position and normal: 1 shows the
// texture as it is (the level shader doubles the vertex colour).
using BakedLight = std::function<glm::vec3(glm::vec3 position, glm::vec3 normal)>;

// A prelit vertex colour: 5 bits a channel, 16 for 1.
std::uint16_t prelit(glm::vec3 c) {
    auto channel = [](float v) { return std::uint16_t(std::clamp(std::lround(v * 16.0f), 0L, 31L)); };
    return std::uint16_t(channel(c.r) | channel(c.g) << 5 | channel(c.b) << 10);
}

// One face of a model: the parallelogram origin + s*u + t*v for s, t in
// [0, 1], cut into a detail x detail grid. Each row of quads is one strip,
// written as one batch; with a light, every vertex carries its baked colour.
void add_face(PacketSpec& packet, glm::vec3 origin, glm::vec3 u, glm::vec3 v, glm::vec3 normal, std::uint32_t detail,
              glm::vec2 tiles = {1.0f, 1.0f}, const BakedLight& light = {}) {
    const std::uint16_t n = packed_normal(normal);
    for (std::uint32_t row = 0; row < detail; ++row) {
        BatchSpec b;
        if (light) b.colors.emplace();
        for (std::uint32_t col = 0; col <= detail; ++col) {
            for (std::uint32_t k : {row, row + 1}) {
                const float s = float(col) / float(detail), t = float(k) / float(detail);
                const glm::vec3 p = origin + s * u + t * v;
                b.positions.push_back({std::int32_t(std::lround(p.x * kPositionScale)),
                                       std::int32_t(std::lround(p.y * kPositionScale)),
                                       std::int32_t(std::lround(p.z * kPositionScale))});
                b.normals.push_back(n);
                if (light) b.colors->push_back(prelit(light(p, normal)));
                b.uvs.push_back({std::uint16_t(s * tiles.x * kUvScale), std::uint16_t(t * tiles.y * kUvScale), 0, 0});
            }
        }
        packet.batches.push_back(std::move(b));
    }
}

SubmeshSpec submesh(const PacketSpec& packet, std::uint16_t binding) {
    SubmeshSpec s;
    s.binding = binding;
    s.packet = encode_packet(packet);
    return s;
}

std::string prop_name(std::uint32_t i) { return "prop" + std::to_string(i); }

// Scenery rooms are prelit as a level's artist would bake them: a warm light
// from above and behind the start, less of it at the foot of walls and boxes
// and along the room's edges.
constexpr float kNearWallKerb = 1.0f;            // drawn height of a scenery room's near wall
constexpr std::uint32_t kSceneryFloorCells = 8;  // per detail step, so the floor's edges can darken

glm::vec3 sunlit(glm::vec3 normal, float occlusion) {
    const glm::vec3 sun = glm::normalize(glm::vec3(-0.4f, 1.0f, 0.6f));
    const float shade = 0.5f + 0.4f * std::max(glm::dot(normal, sun), 0.0f);
    return shade * occlusion * glm::vec3(1.0f, 0.95f, 0.85f);
}

BakedLight room_light(float half) {
    return [half](glm::vec3 p, glm::vec3 n) {
        const float from_wall = half - std::max(std::abs(p.x), std::abs(p.z));
        return sunlit(n, 0.65f + 0.35f * std::min(std::max(from_wall, p.y) / 4.0f, 1.0f));
    };
}

BakedLight prop_light(float height) {
    return [height](glm::vec3 p, glm::vec3 n) { return sunlit(n, 0.7f + 0.3f * std::min(p.y / height, 1.0f)); };
}

// Where the k-th block colour's texels start in textures.ngc: after the
// checker and stripes, and the scenery's sprite and particle textures.
std::uint32_t block_texture_offset(const RoomLevel& r, std::size_t k) {
    const std::uint32_t texture_bytes = r.texture_size * r.texture_size * 2;
    const std::uint32_t scenery =
        r.scenery ? (kSpriteTexels * kSpriteTexels + kParticleTexels * kParticleTexels) * 2 : 0;
    return r.textures * texture_bytes + scenery + std::uint32_t(k) * texture_bytes;
}

// A block drawn from its foot point: its top and four sides, the texture
// repeating every two units.
ObjectSpec block_object(const RoomLevel& r, const RoomBlock& b) {
    const float x = b.size.x / 2, z = b.size.z / 2, h = b.size.y;
    const BakedLight lit = r.scenery ? prop_light(h) : BakedLight{};
    PacketSpec faces;
    const glm::vec2 across{b.size.x / 2.0f, b.size.z / 2.0f};
    add_face(faces, {-x, h, -z}, {2 * x, 0, 0}, {0, 0, 2 * z}, {0, 1, 0}, r.detail, across, lit);
    add_face(faces, {-x, 0, -z}, {2 * x, 0, 0}, {0, h, 0}, {0, 0, -1}, r.detail, {b.size.x / 2, h / 2}, lit);
    add_face(faces, {x, 0, -z}, {0, 0, 2 * z}, {0, h, 0}, {1, 0, 0}, r.detail, {b.size.z / 2, h / 2}, lit);
    add_face(faces, {x, 0, z}, {-2 * x, 0, 0}, {0, h, 0}, {0, 0, 1}, r.detail, {b.size.x / 2, h / 2}, lit);
    add_face(faces, {-x, 0, z}, {0, 0, -2 * z}, {0, h, 0}, {-1, 0, 0}, r.detail, {b.size.z / 2, h / 2}, lit);
    ObjectSpec o;
    o.submeshes = {submesh(faces, b.texture)};
    return o;
}

std::vector<std::uint8_t> room_model(const RoomLevel& r) {
    ModelSpec m;
    const std::uint32_t size = r.texture_size;
    const std::uint32_t texture_bytes = size * size * 2;  // RGB5A3
    for (std::uint32_t t = 0; t < r.textures; ++t) {
        m.bindings.push_back({.selector = 0x00,
                              .aux = 0,
                              .offset = t * texture_bytes,
                              .width = std::uint16_t(size),
                              .height = std::uint16_t(size)});
        m.texture_names.push_back({t == 0 ? "floor" : "stripes" + std::to_string(t), std::uint16_t(t), 0});
    }

    // The floor model, level with the collision floor.
    PacketSpec floor;
    const float h = r.half;
    // Scenery floors repeat their texture every 8 units, as a tiled floor would.
    const glm::vec2 floor_tiles = r.scenery ? glm::vec2(h / 4.0f) : glm::vec2(1.0f);
    const BakedLight room_lit = r.scenery ? room_light(h) : BakedLight{};
    const std::uint32_t floor_detail = r.scenery ? r.detail * kSceneryFloorCells : r.detail;
    add_face(floor, {-h, 0, -h}, {2 * h, 0, 0}, {0, 0, 2 * h}, {0, 1, 0}, floor_detail, floor_tiles, room_lit);
    ObjectSpec floor_object;
    floor_object.submeshes = {submesh(floor, 0)};
    if (r.scenery) {
        // The walls, facing in, drawn with the first stripes. The game camera
        // looks from behind the start (-z), over the near wall: drawn full
        // height it would hide a hero walking toward the camera, so it is a
        // kerb (the collision wall keeps its height).
        PacketSpec walls;
        const float wh = r.wall_height;
        const float kerb = std::min(wh, kNearWallKerb);
        const glm::vec2 tiles{h / 3.0f, wh / 6.0f};
        add_face(walls, {-h, 0, -h}, {2 * h, 0, 0}, {0, kerb, 0}, {0, 0, 1}, r.detail, {tiles.x, kerb / 6.0f},
                 room_lit);
        add_face(walls, {h, 0, -h}, {0, 0, 2 * h}, {0, wh, 0}, {-1, 0, 0}, r.detail, tiles, room_lit);
        add_face(walls, {h, 0, h}, {-2 * h, 0, 0}, {0, wh, 0}, {0, 0, -1}, r.detail, tiles, room_lit);
        add_face(walls, {-h, 0, h}, {0, 0, -2 * h}, {0, wh, 0}, {1, 0, 0}, r.detail, tiles, room_lit);
        floor_object.submeshes.push_back(submesh(walls, std::uint16_t(r.textures > 1 ? 1 : 0)));
    }
    m.object_names.push_back({"room", 0});
    m.objects.push_back(std::move(floor_object));

    // Props: an open box (four sides and a top), sides and top in two submeshes.
    const float s = kPropSize;
    const BakedLight prop_lit = r.scenery ? prop_light(2 * s) : BakedLight{};
    for (std::uint32_t i = 0; i < r.props; ++i) {
        PacketSpec sides, top;
        const glm::vec2 once{1.0f, 1.0f};
        add_face(sides, {-s, 0, -s}, {2 * s, 0, 0}, {0, 2 * s, 0}, {0, 0, -1}, r.detail, once, prop_lit);
        add_face(sides, {s, 0, -s}, {0, 0, 2 * s}, {0, 2 * s, 0}, {1, 0, 0}, r.detail, once, prop_lit);
        add_face(sides, {s, 0, s}, {-2 * s, 0, 0}, {0, 2 * s, 0}, {0, 0, 1}, r.detail, once, prop_lit);
        add_face(sides, {-s, 0, s}, {0, 0, -2 * s}, {0, 2 * s, 0}, {-1, 0, 0}, r.detail, once, prop_lit);
        add_face(top, {-s, 2 * s, -s}, {2 * s, 0, 0}, {0, 0, 2 * s}, {0, 1, 0}, r.detail, once, prop_lit);
        const std::uint16_t binding = std::uint16_t(r.textures > 1 ? 1 + i % (r.textures - 1) : 0);
        ObjectSpec prop;
        prop.submeshes = {submesh(sides, binding), submesh(top, 0)};
        m.object_names.push_back({prop_name(i), std::uint16_t(m.objects.size())});
        m.objects.push_back(std::move(prop));
    }
    if (r.scenery) {
        // A sprite: one upright quad facing +Z, drawn with its own cut-out texture.
        const std::uint16_t binding = std::uint16_t(r.textures);
        m.bindings.push_back({.selector = 0x00,
                              .aux = 0,
                              .offset = r.textures * texture_bytes,
                              .width = kSpriteTexels,
                              .height = kSpriteTexels});
        m.texture_names.push_back({"sprite", binding, 0});
        PacketSpec quad;
        add_face(quad, {-1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 2.5f, 0.0f}, {0, 0, 1}, 1);
        ObjectSpec sprite;
        sprite.submeshes = {submesh(quad, binding)};
        m.object_names.push_back({kSpriteObject, std::uint16_t(m.objects.size())});
        m.objects.push_back(std::move(sprite));
        // The particle systems' texture, named by their records only.
        m.bindings.push_back({.selector = 0x00,
                              .aux = 0,
                              .offset = r.textures * texture_bytes + kSpriteTexels * kSpriteTexels * 2,
                              .width = kParticleTexels,
                              .height = kParticleTexels});
        m.texture_names.push_back({kParticleTexture, std::uint16_t(binding + 1), 0});
    }
    for (std::size_t k = 0; k < r.block_colours.size(); ++k) {
        const std::uint16_t binding = block_binding(r, k);
        m.bindings.push_back({.selector = 0x00,
                              .aux = 0,
                              .offset = block_texture_offset(r, k),
                              .width = std::uint16_t(size),
                              .height = std::uint16_t(size)});
        m.texture_names.push_back({"block" + std::to_string(k), binding, 0});
    }
    for (const RoomBlock& b : r.blocks) {
        m.object_names.push_back({b.name, std::uint16_t(m.objects.size())});
        m.objects.push_back(block_object(r, b));
    }
    return write_model(m);
}

// A flame-like cut-out: opaque warm texels inside a shape narrowing upward,
// fully transparent outside.
std::vector<std::uint8_t> sprite_texture() {
    std::vector<std::uint16_t> texels;
    for (std::uint32_t y = 0; y < kSpriteTexels; ++y) {
        for (std::uint32_t x = 0; x < kSpriteTexels; ++x) {
            // The quad's v grows upward with the model's t. A transparent
            // border keeps the repeating sampler from pulling one edge's
            // texels onto the other.
            const float up = float(y) / float(kSpriteTexels - 1);
            const float half = 0.4f * (1.0f - up) + 0.05f;
            const float dx = std::abs((float(x) + 0.5f) / float(kSpriteTexels) - 0.5f);
            const bool border = x == 0 || y == 0 || x + 1 == kSpriteTexels || y + 1 == kSpriteTexels;
            if (border || dx > half) {
                texels.push_back(0x0000);
            } else {
                const bool core = dx < half * 0.5f;
                texels.push_back(core ? 0xFF8A : 0xFE20);  // pale yellow core, orange rim
            }
        }
    }
    return tiles_rgb5a3(kSpriteTexels, kSpriteTexels, texels);
}

// An opaque RGB5A3 colour a third of the way to white.
std::uint16_t lighter(std::uint16_t c) {
    std::uint16_t out = 0x8000;
    for (int shift : {0, 5, 10}) {
        const int v = (c >> shift) & 31;
        out = std::uint16_t(out | (v + (31 - v) / 3) << shift);
    }
    return out;
}

std::vector<std::uint8_t> room_textures(const RoomLevel& r) {
    std::vector<std::uint8_t> out;
    const std::uint32_t size = r.texture_size;
    // Painted textures are never flat: a little grain on every texel keeps
    // the bytes about as hard to compress as a game's own.
    std::uint32_t grain = 0x2545F491u ^ r.colour;
    auto noisy = [&](std::uint16_t c) {
        grain ^= grain << 13;
        grain ^= grain >> 17;
        grain ^= grain << 5;
        return std::uint16_t(c ^ (grain & 0x0C63));  // the low two bits of each 5-bit channel
    };
    for (std::uint32_t t = 0; t < r.textures; ++t) {
        std::vector<std::uint16_t> texels;
        const std::uint32_t cell = std::max<std::uint32_t>(size / 4, 1);
        for (std::uint32_t y = 0; y < size; ++y) {
            for (std::uint32_t x = 0; x < size; ++x) {
                if (t == 0) {
                    texels.push_back(noisy(((x / cell + y / cell) % 2) ? r.colour : 0xFFFF));
                } else {
                    // Stripes whose colour differs per texture.
                    const std::uint16_t tint = std::uint16_t(0x8000 | ((t * 7919u) & 0x7FFF));
                    texels.push_back(noisy((y / cell) % 2 ? tint : 0xE318));
                }
            }
        }
        const auto tiles = tiles_rgb5a3(size, size, texels);
        out.insert(out.end(), tiles.begin(), tiles.end());
    }
    if (r.scenery) {
        const auto sprite = sprite_texture();
        out.insert(out.end(), sprite.begin(), sprite.end());
        const auto puff = particle_texture();
        out.insert(out.end(), puff.begin(), puff.end());
    }
    for (const std::uint16_t colour : r.block_colours) {
        std::vector<std::uint16_t> texels;
        const std::uint32_t cell = std::max<std::uint32_t>(size / 4, 1);
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x)
                texels.push_back(noisy(((x / cell + y / cell) % 2) ? colour : lighter(colour)));
        const auto tiles = tiles_rgb5a3(size, size, texels);
        out.insert(out.end(), tiles.begin(), tiles.end());
    }
    return out;
}

glm::vec3 start_place(const RoomLevel& r) { return {0.0f, 0.0f, -r.half * 0.5f}; }
glm::vec3 boss_place(const RoomLevel& r) { return {0.0f, 0.0f, r.half * 0.5f}; }

// The flat distance from p to the segment from a to b.
float flat_distance(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
    const glm::vec2 q{p.x - a.x, p.z - a.z}, d{b.x - a.x, b.z - a.z};
    const float len = glm::dot(d, d);
    const float t = len > 0.0f ? std::clamp(glm::dot(q, d) / len, 0.0f, 1.0f) : 0.0f;
    return glm::length(q - t * d);
}

// Whether a box standing at p comes between the player start and a camera
// that shows it: the game camera behind the start (on the near side, up to
// the near wall) or the opening spot.
bool in_sight_of_start(const RoomLevel& r, glm::vec3 p) {
    const glm::vec3 start = start_place(r);
    const float clear = kPropHalfWidth + kStartClearance;
    if (flat_distance(p, start, {start.x, 0.0f, -r.half}) < clear) return true;
    return r.cameras && flat_distance(p, start, opening_spot(r.half)) < clear;
}

// The first place from `turn` on, a quarter step at a time along the ring,
// that keeps out of the start's sight lines (the last one tried when none).
template <class Ring>
glm::vec3 keep_out_of_sight(const RoomLevel& r, const Ring& on_ring, float turn, float step) {
    glm::vec3 at = on_ring(turn);
    for (int tries = 0; tries < 8 && in_sight_of_start(r, at); ++tries) at = on_ring(turn += step * 0.25f);
    return at;
}

// Where copy c of prop i stands: on rings around the middle of the room.
glm::vec3 prop_place(const RoomLevel& r, std::uint32_t i, std::uint32_t c) {
    const std::uint32_t n = std::max<std::uint32_t>(r.props * r.copies, 1);
    const std::uint32_t k = i * r.copies + c;
    // Scenery rooms keep the middle free for what stands there.
    const float radius =
        r.scenery ? r.half * (0.55f + 0.3f * float(k % 3) / 3.0f) : r.half * (0.35f + 0.4f * float(k % 3) / 3.0f);
    auto on_ring = [&](float turn) { return glm::vec3(radius * std::sin(turn), 0.0f, radius * std::cos(turn)); };
    const float step = 6.2831853f / float(n);
    const glm::vec3 at = on_ring(step * float(k));
    if (!r.scenery) return at;
    // A scenery box never stands where the heroes start or on the boss's
    // place: it moves half a step along its ring.
    const glm::vec3 start = start_place(r);
    const float clear = kPropHalfWidth + kStartClearance;
    if (std::abs(at.x - start.x) < clear && std::abs(at.z - start.z) < clear)
        return keep_out_of_sight(r, on_ring, step * (float(k) + 0.5f), step);
    const glm::vec3 boss = boss_place(r);
    const float boss_clear = kPropHalfWidth + kBossClearance;
    if (r.boss && std::abs(at.x - boss.x) < boss_clear && std::abs(at.z - boss.z) < boss_clear)
        return keep_out_of_sight(r, on_ring, step * (float(k) + 0.5f), step);
    return keep_out_of_sight(r, on_ring, step * float(k), step);
}

// A block's collision, relative to its foot point: its top as a floor and its
// sides as walls facing out (a cast or a body from outside meets them), up to
// the wall gap under the top.
struct BlockTriangles {
    std::vector<TriangleSpec> floor;
    std::vector<TriangleSpec> walls;
};

BlockTriangles block_triangles(const RoomBlock& b) {
    BlockTriangles out;
    const float x = b.size.x / 2, z = b.size.z / 2, h = b.size.y;
    if (b.floor) out.floor = quad({-x, h, -z}, {x, h, -z}, {x, h, z}, {-x, h, z}, {0, 1, 0});
    const float top = h - b.wall_gap;
    if (b.walls && top > 0.0f) {
        const glm::vec3 corners[4] = {{-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z}};
        for (int i = 0; i < 4; ++i) {
            const glm::vec3 a = corners[i], c = corners[(i + 1) % 4];
            const glm::vec3 outward = glm::vec3((a.x + c.x) / 2, 0, (a.z + c.z) / 2);
            const glm::vec3 up{0, top, 0};
            for (const TriangleSpec& t : quad(a, c, c + up, a + up, outward)) out.walls.push_back(t);
        }
    }
    return out;
}

std::vector<TriangleSpec> moved(std::vector<TriangleSpec> triangles, glm::vec3 by) {
    for (TriangleSpec& t : triangles) {
        t.a += by;
        t.b += by;
        t.c += by;
    }
    return triangles;
}

std::vector<std::uint8_t> room_world(const RoomLevel& r) {
    const float h = r.half;
    NodeSpec floor;
    floor.name = "floor";
    floor.kind = kFloorKind;
    const std::uint32_t cells = std::max<std::uint32_t>(r.floor_cells, 1);
    const float step = 2 * h / float(cells);
    for (std::uint32_t z = 0; z < cells; ++z) {
        for (std::uint32_t x = 0; x < cells; ++x) {
            const float x0 = -h + step * float(x), z0 = -h + step * float(z);
            for (const TriangleSpec& t :
                 quad({x0, 0, z0}, {x0 + step, 0, z0}, {x0 + step, 0, z0 + step}, {x0, 0, z0 + step}, {0, 1, 0})) {
                floor.triangles.push_back(t);
            }
        }
    }

    NodeSpec walls;
    walls.name = "walls";
    walls.kind = kWallKind;
    walls.triangles = room_walls({-h, 0, -h}, {h, r.wall_height, h});
    // Standing blocks join the room's floor and walls.
    for (const RoomBlock& b : r.blocks) {
        if (b.moving) continue;
        BlockTriangles t = block_triangles(b);
        for (const TriangleSpec& f : moved(std::move(t.floor), b.at)) floor.triangles.push_back(f);
        for (const TriangleSpec& f : moved(std::move(t.walls), b.at)) walls.triangles.push_back(f);
    }
    // A hurting face just in front of the far wall (+z, the one the start
    // faces): a hero walking at that wall meets the face first.
    NodeSpec hot;
    hot.name = "hot wall";
    hot.kind = kWallKind | wall_damage(r.wall_damage);
    const float near = h - kHotWallInset;
    hot.triangles = quad({-h, 0, near}, {h, 0, near}, {h, r.wall_height, near}, {-h, r.wall_height, near}, {0, 0, -1});

    // The models hang below one group node, so their world positions are the
    // group's plus their own.
    NodeSpec group;
    group.name = "models";
    group.position = {0.0f, 0.0f, 0.0f};

    NodeSpec room;
    room.name = "room";
    room.flag = 1;

    WorldWriter w;
    const std::size_t floor_i = w.add(floor);
    const std::size_t walls_i = w.add(walls);
    std::size_t before_group = walls_i;
    if (r.wall_damage) {
        const std::size_t hot_i = w.add(hot);
        w.node(walls_i).next_sibling = std::int16_t(hot_i);
        before_group = hot_i;
    }
    const std::size_t group_i = w.add(group);
    w.node(floor_i).next_sibling = std::int16_t(walls_i);
    w.node(before_group).next_sibling = std::int16_t(group_i);
    std::size_t last = w.add(room);
    w.node(group_i).first_child = std::int16_t(last);
    for (std::uint32_t i = 0; i < r.props; ++i) {
        for (std::uint32_t c = 0; c < r.copies; ++c) {
            NodeSpec prop;
            prop.name = prop_name(i);
            prop.flag = 1;
            prop.position = prop_place(r, i, c);
            prop.word_18 = r.prop_flags;
            const std::size_t at = w.add(prop);
            w.node(last).next_sibling = std::int16_t(at);
            last = at;
        }
    }

    std::optional<AnimatedObjectsSpec> animated;
    auto add_animation = [&](std::uint16_t node, ClipEntrySpec track, std::int16_t frames) {
        if (!animated) animated.emplace().clips.per_bone = 1;
        animated->objects.push_back({node, frames, std::uint32_t(animated->clips.entries.size()), {}});
        animated->clips.entries.push_back(std::move(track));
        animated->clips.bones = std::uint32_t(animated->clips.entries.size());
    };
    auto chain = [&](NodeSpec n) {
        const std::size_t at = w.add(std::move(n));
        w.node(last).next_sibling = std::int16_t(at);
        last = at;
        return at;
    };
    std::vector<std::array<std::uint32_t, 78>> particles;
    if (r.scenery) {
        // A sprite of each billboard kind along the wall the player start faces.
        for (std::uint32_t k = 1; k <= kBillboardKinds; ++k) {
            NodeSpec sprite;
            sprite.name = kSpriteObject;
            sprite.flag = 1;
            sprite.position = {-h * 0.75f + 1.5f * h * float(k - 1) / float(kBillboardKinds - 1), 0.0f, h * 0.8f};
            sprite.word_18 = k << 24;
            chain(sprite);
        }
        // A box placed by a node that is never drawn.
        NodeSpec hidden;
        hidden.name = prop_name(0);
        hidden.flag = 1;
        hidden.kind = kHiddenNodeFlag;
        hidden.position = {-h * 0.6f, 0.0f, -h * 0.6f};
        chain(hidden);
        // A box on a turntable that an object animation turns.
        NodeSpec table;
        table.name = kTurntableNode;
        table.position = {h * 0.55f, 0.0f, -h * 0.3f};
        const std::size_t table_i = chain(table);
        NodeSpec spun;
        spun.name = prop_name(r.props > 1 ? 1 : 0);
        spun.flag = 1;
        spun.word_18 = r.prop_flags;
        const std::size_t spun_i = w.add(spun);
        w.node(table_i).first_child = std::int16_t(spun_i);
        add_animation(std::uint16_t(table_i), {0x4002, {}, one_key({0.6f}), {}}, 1);  // a turn about the vertical
        // A particle point and its record (id 'a' in byte 6).
        NodeSpec fire;
        fire.name = kParticleNode;
        fire.kind = kHiddenNodeFlag;
        fire.position = {-h * 0.5f, 0.5f, h * 0.3f};
        chain(fire);
        particles = sample_particle_records();
    }

    std::vector<std::size_t> block_nodes;
    for (const RoomBlock& b : r.blocks) {
        NodeSpec n;
        n.name = b.name;
        n.flag = 1;
        n.position = b.at;
        n.kind = b.node_flags;
        if (b.moving) {
            BlockTriangles t = block_triangles(b);
            n.kind |= (t.floor.empty() ? 0 : kFloorKind) | (t.walls.empty() ? 0 : kWallKind);
            if (!t.floor.empty() || !t.walls.empty()) {
                n.kind |= kLiftKind;
                n.moving_list = true;
                n.triangles = std::move(t.floor);
                n.triangles.insert(n.triangles.end(), t.walls.begin(), t.walls.end());
            }
        }
        block_nodes.push_back(chain(std::move(n)));
        if (b.animation) add_animation(std::uint16_t(block_nodes.back()), b.animation->first, b.animation->second);
    }

    PopulationSpec population;
    ItemTypeSpec gold;
    gold.class_code = 1;
    gold.name = "GOLD";
    population.types = {gold};
    for (std::uint32_t i = 0; i < r.items; ++i) {
        PlacementSpec p;
        p.item_type = 0;
        const float t = float(i) / float(std::max<std::uint32_t>(r.items, 1));
        p.position = {-h * 0.6f + 1.2f * h * t, 0.5f, h * 0.5f};
        population.placements.push_back(p);
    }
    LocatorSpec start;
    start.code = 7;  // the player start
    start.position = start_place(r);
    population.locators = {start};
    if (r.cameras) add_camera_locators(population.locators, h);
    if (r.boss) {
        LocatorSpec place;
        place.code = 6;  // the boss's place
        place.position = boss_place(r);
        population.locators.push_back(place);
    }
    if (r.populate) r.populate(population, h);
    if (r.mechanisms) r.mechanisms(population, block_nodes);
    w.section(population_section(population));
    if (animated) w.section(animated_objects_section(*animated));
    if (!particles.empty()) w.section(particle_section(particles));
    return w.finish().bytes;
}

// The stripes of the walls and the boxes' sides (binding 1) drift upward, as
// a level's running water or glowing panels would: a free-running modifier
// (tag 0xFFFF) whose kind word -3 scrolls the second texture coordinate.
std::vector<std::uint8_t> room_anim() {
    TexModSpec scroll;
    scroll.tag = 0xFFFF;
    scroll.name = "stripes1";
    scroll.target = 1;
    scroll.kind = -3;
    scroll.count = 30;  // one texture's height every 30 steps of 4 ticks: 4 seconds
    scroll.step = 4;
    return write_anim({.trees = {}, .texmods = {scroll}});
}

}  // namespace

LevelFileSet room_level(const RoomLevel& spec) {
    LevelFileSet f;
    f.objects = room_model(spec);
    f.textures = room_textures(spec);
    f.world = room_world(spec);
    if (spec.anim) f.anim = room_anim();
    return f;
}

RoomCounts room_counts(const RoomLevel& spec) {
    const std::size_t face = 2ull * spec.detail * spec.detail;
    const std::size_t floor = spec.scenery ? face * kSceneryFloorCells * kSceneryFloorCells : face;
    RoomCounts c{
        .placed = 1 + std::size_t(spec.props) * spec.copies,
        .triangles = floor + std::size_t(spec.props) * spec.copies * 5 * face,
        .textures = spec.textures,
    };
    if (spec.scenery) {
        // Walls, the sprites, the hidden box and the turntable's box (boxes
        // only when the room has a prop to place).
        const std::size_t boxes = spec.props > 0 ? 2 : 0;
        c.placed += kBillboardKinds + boxes;
        c.triangles += 4 * face + kBillboardKinds * 2 + boxes * 5 * face;
        c.textures += 2;  // the sprite's and the particles'
    }
    c.placed += spec.blocks.size();
    c.triangles += spec.blocks.size() * 5 * face;
    c.textures += spec.block_colours.size();
    for (const RoomBlock& b : spec.blocks)
        c.moving += b.moving && (b.floor || (b.walls && b.size.y > b.wall_gap)) ? 1 : 0;
    return c;
}

std::uint16_t block_binding(const RoomLevel& spec, std::size_t k) {
    return std::uint16_t(spec.textures + (spec.scenery ? 2 : 0) + k);
}

void add_level_files(GameCopy& copy, const std::string& name, const LevelFileSet& files) {
    const std::string dir = "LEVELS/" + name + "/";
    copy.add(dir + "objects.ngc", files.objects);
    copy.add(dir + "textures.ngc", files.textures);
    copy.add(dir + "WORLDS.PS2", files.world);
    if (files.anim) copy.add(dir + "ANIM.PS2", *files.anim);
}

}  // namespace wux::testkit
