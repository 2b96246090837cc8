#include "formats/models/model.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "formats/work_pool.hpp"

namespace wux::formats {

namespace {

constexpr std::uint64_t kBindingSize = 64;
constexpr std::uint64_t kTextureNameSize = 36;
constexpr std::uint64_t kObjectNameSize = 24;
constexpr std::uint64_t kObjectSize = 64;
constexpr std::uint32_t kMaxBatchVertices = 1024;

// The table [offset, offset + count x size) inside the file, or its range.
std::optional<Truncated> table_missing(std::uint64_t offset, std::uint64_t count, std::uint64_t size,
                                       std::uint64_t len) {
    std::uint64_t bytes = count * size;  // count < 2^32, size <= 64: no overflow
    if (fits(offset, bytes, len)) return std::nullopt;
    return Truncated{offset, offset + bytes};
}

SubmeshDescriptor read_descriptor(const std::uint8_t* p, bool with_extra) {
    return {le16(p), le16(p + 2), le16(p + 4), with_extra ? le16(p + 6) : std::uint16_t(0)};
}

enum class Elem : std::uint8_t { I16, I8, I32 };

// A normal's 5-bit component c as (c - 15) / 15.
const std::array<float, 32> kNormal = [] {
    std::array<float, 32> t{};
    for (int c = 0; c < 32; ++c) t[std::size_t(c)] = float(c - 15) / 15.0f;
    return t;
}();

// Word reader that refuses words past the packet's end.
struct Words {
    const std::uint8_t* data;
    std::uint64_t count;
    bool read(std::uint64_t i, std::uint32_t& out, std::string& err) const {
        if (i >= count) {
            err = fmt::format("read past packet end (word {})", i);
            return false;
        }
        out = le32(data + 4 * i);
        return true;
    }
};

}  // namespace

MaterialBinding MaterialBinding::parse(Bytes r) {
    const std::uint8_t* p = r.data();
    return {p[0], le16(p + 8), le32(p + 12), le16(p + 22), le16(p + 24)};
}

std::string ModelError::text() const {
    switch (kind) {
        case Kind::UnknownVersion:
            return fmt::format("unrecognized version 0x{:08X} (known: [{:X}, {:X}])", version, kModelVersionD,
                               kModelVersionC);
        case Kind::Submesh: return fmt::format("object {} submesh {}: {}", object, submesh, message);
        default: return truncated.text();
    }
}

namespace model {

namespace {

// Hands each strip of a batch of `count` vertices to `emit` as the vertex
// range [s, e); `restart(j)` is vertex j's restart flag.
template <class Restart, class Emit>
void each_strip(std::size_t count, Restart&& restart, Emit&& emit) {
    std::size_t start = 0;
    for (std::size_t j = 0; j < count; ++j) {
        if (restart(j) && j - start >= 2) {
            emit(start, j);
            start = j - 1;
        }
    }
    emit(start, count);
}

std::size_t strip_triangles(std::size_t s, std::size_t e) { return e > s + 2 ? e - s - 2 : 0; }

}  // namespace

void strip_to_triangles(std::span<const std::uint8_t> restart, std::uint32_t base, std::vector<Triangle>& out) {
    each_strip(
        restart.size(), [&](std::size_t j) { return restart[j] != 0; },
        [&](std::size_t s, std::size_t e) {
            for (std::size_t r = 2; r + s < e; ++r) {
                std::uint32_t v = base + std::uint32_t(s + r);
                if (r % 2 == 0)
                    out.push_back({v - 2, v - 1, v});
                else
                    out.push_back({v - 1, v - 2, v});
            }
        });
}

std::size_t strip_triangle_count(std::span<const std::uint8_t> restart) {
    std::size_t n = 0;
    each_strip(
        restart.size(), [&](std::size_t j) { return restart[j] != 0; },
        [&](std::size_t s, std::size_t e) { n += strip_triangles(s, e); });
    return n;
}

namespace {

// Where one batch's parts lie in its packet, once the walk has checked them.
struct Batch {
    std::uint32_t count = 0;
    Elem pos_elem = Elem::I32;
    std::uint64_t uv_size = 4;
    const std::uint8_t* positions = nullptr;
    const std::uint8_t* normals = nullptr;
    const std::uint8_t* uvs = nullptr;
    const std::uint8_t* colors = nullptr;  // none without a colour block
};

// Walks the batches of a packet whose DMA tag matched, checking each before
// handing it to `batch`; the message of the first check that fails.
template <class Each>
std::optional<std::string> each_batch(Bytes packet, Each&& batch) {
    const std::uint64_t len = packet.size();
    const Words words{packet.data(), len / 4};
    std::string err;

    // Bytes from `word` (clamped to the end) to the end hold `need` bytes.
    auto block_fits = [&](std::uint64_t word, std::uint64_t need) {
        std::uint64_t start = std::min(word * 4, len);
        return len - start >= need;
    };

    std::uint64_t i = 2;
    while (i < words.count) {
        std::uint32_t w = 0;
        if (!words.read(i, w, err)) return err;
        if (w == 0) break;
        const std::uint64_t b = i;
        std::uint32_t count = 0;
        if (!words.read(b + 1, count, err)) return err;
        if (count > kMaxBatchVertices) return fmt::format("implausible batch vertex count {}", count);

        std::uint32_t pos_code = 0;
        if (!words.read(b + 5, pos_code, err)) return err;
        Elem pos_elem = Elem::I32;
        std::uint64_t pos_size = 12;
        if ((pos_code >> 24) == 0x69) {
            pos_elem = Elem::I16;
            pos_size = 6;
        } else if ((pos_code >> 24) == 0x6A) {
            pos_elem = Elem::I8;
            pos_size = 3;
        }
        const std::uint64_t pos_start = b + 6;
        const std::uint64_t pos_words = ((count + 1) * pos_size + 3) / 4;
        const std::uint64_t p = pos_start + pos_words;
        const std::uint64_t normal_start = p + 1;
        const std::uint64_t half = (count + 1) / 2 + 1;

        std::uint64_t j = p + half;
        std::uint32_t code = 0;
        if (!words.read(j, code, err)) return err;
        std::optional<std::uint64_t> color_start;
        if ((code & 0xFFF) == 3) {
            color_start = j + 1;
            j += half;
            if (!words.read(j, code, err)) return err;
        }
        std::uint64_t uv_size = 4, uv_words = count;
        if ((code >> 24) == 0x66) {
            uv_size = 2;
            uv_words = (count + 1) / 2;
        } else if ((code >> 24) == 0x6D) {
            uv_size = 8;
            uv_words = 2 * std::uint64_t(count);
        }
        const std::uint64_t uv_start = j + 1;

        if (!block_fits(pos_start, count * pos_size)) return std::string("position data truncated");
        if (!block_fits(normal_start, count * 2ull)) return std::string("normal data truncated");
        if (!block_fits(uv_start, count * uv_size)) return std::string("uv data truncated");
        if (color_start && !block_fits(*color_start, count * 2ull)) return std::string("color data truncated");

        // One word follows the texture coordinates before the next batch.
        i = uv_start + uv_words + 1;
        batch(Batch{count, pos_elem, uv_size, packet.data() + pos_start * 4, packet.data() + normal_start * 4,
                    packet.data() + uv_start * 4, color_start ? packet.data() + *color_start * 4 : nullptr});
    }
    return std::nullopt;
}

// How many triangles the batch's strips hold, its restart flags (the top bit
// of each normal) read straight from the normals.
std::size_t batch_triangle_count(const Batch& b) {
    std::size_t n = 0;
    each_strip(
        b.count, [&](std::size_t j) { return (b.normals[2 * j + 1] & 0x80) != 0; },
        [&](std::size_t s, std::size_t e) { n += strip_triangles(s, e); });
    return n;
}

// Decodes a batch into the `b.count` vertices at `vs` and appends its
// triangles to `triangles` (vertex numbers from `base`).
void decode_batch(const Batch& b, Vertex* vs, std::uint32_t base, std::vector<Triangle>& triangles) {
    std::uint8_t restart[kMaxBatchVertices];
    const std::uint32_t count = b.count;
    const std::uint8_t* pp = b.positions;
    const std::uint8_t* np = b.normals;
    const std::uint8_t* up = b.uvs;
    const std::uint8_t* cp = b.colors;
    // Each part of the vertices in a loop of its own, its layout chosen once.
    switch (b.pos_elem) {
        case Elem::I16:
            for (std::uint32_t k = 0; k < count; ++k)
                for (int c = 0; c < 3; ++c) vs[k].position[c] = float(le16s(pp + 6 * k + 2 * c)) / 128.0f;
            break;
        case Elem::I8:
            for (std::uint32_t k = 0; k < count; ++k)
                for (int c = 0; c < 3; ++c) vs[k].position[c] = float(std::int8_t(pp[3 * k + c])) / 128.0f;
            break;
        default:
            for (std::uint32_t k = 0; k < count; ++k)
                for (int c = 0; c < 3; ++c) vs[k].position[c] = float(le32s(pp + 12 * k + 4 * c)) / 128.0f;
            break;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint16_t n = le16(np + 2 * k);
        vs[k].normal = {kNormal[n & 31], kNormal[(n >> 5) & 31], kNormal[(n >> 10) & 31]};
        restart[k] = std::uint8_t(n >> 15);
    }
    if (b.uv_size == 2) {
        for (std::uint32_t k = 0; k < count; ++k) vs[k].uv = {float(up[2 * k]) / 128.0f, float(up[2 * k + 1]) / 128.0f};
    } else {
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint8_t* e = up + b.uv_size * k;
            vs[k].uv = {float(le16(e)) / 128.0f, float(le16(e + 2)) / 128.0f};
            if (b.uv_size == 8)
                vs[k].uv2 = std::array<float, 2>{float(le16(e + 4)) / 32768.0f, float(le16(e + 6)) / 32768.0f};
        }
    }
    if (cp) {
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint16_t c = le16(cp + 2 * k);
            vs[k].color = std::array<std::uint8_t, 3>{std::uint8_t((c & 31) << 3), std::uint8_t(((c >> 5) & 31) << 3),
                                                      std::uint8_t(((c >> 10) & 31) << 3)};
        }
    }
    strip_to_triangles(std::span<const std::uint8_t>(restart, count), base, triangles);
}

}  // namespace

Result<DecodedPacket, std::string> decode_packet(Bytes packet, std::uint16_t qwords, ModelKeep keep) {
    // Without 16 bytes there is no DMA tag to check the length against.
    if (packet.size() < 16) return Err(fmt::format("descriptor gives {} qwords, too short for a DMA tag", qwords));
    std::uint16_t tag = le16(packet.data());
    if (std::uint64_t(tag) * 16 + 16 != packet.size())
        return Err(fmt::format("DMA tag says {}+1 qwords, descriptor says {}", tag, qwords));

    // A first walk checks every batch and counts what they hold, so that a
    // kept packet's lists are made once at their size rather than grown.
    DecodedPacket out;
    std::size_t vertices = 0;
    auto failed = each_batch(packet, [&](const Batch& b) {
        vertices += b.count;
        out.triangle_count += batch_triangle_count(b);
    });
    if (failed) return Err(std::move(*failed));
    if (keep == ModelKeep::Counts) return out;

    out.vertices.reserve(vertices);
    out.triangles.reserve(out.triangle_count);
    each_batch(packet, [&](const Batch& b) {
        // A batch's vertices are made just before they are filled, while
        // they are still in the nearest cache.
        const std::uint32_t base = std::uint32_t(out.vertices.size());
        out.vertices.resize(base + b.count);
        decode_batch(b, out.vertices.data() + base, base, out.triangles);
    });
    return out;
}

}  // namespace model

Result<ModelFile, ModelError> ModelFile::parse(Bytes data, ModelKeep keep) {
    const std::uint64_t len = data.size();
    if (len < 0x80) return Err(Truncated{0x40, 0x80});
    const std::uint8_t* d = data.data();

    ModelFile m;
    ModelHeader& h = m.header;
    h.version = le32(d + 0x40);
    if (h.version != kModelVersionC && h.version != kModelVersionD) return Err(ModelError::unknown_version(h.version));
    h.object_count = le32(d + 0x44);
    h.binding_count = le32(d + 0x48);
    h.name_count = le32(d + 0x4C);
    h.texture_name_count = le32(d + 0x50);
    h.object_table = le32(d + 0x54);
    h.binding_table = le32(d + 0x58);
    h.name_table = le32(d + 0x5C);
    h.texture_name_table = le32(d + 0x60);
    for (int k = 0; k < 6; ++k) h.tail[k] = le32(d + 0x64 + 4 * k);
    h.tail_float = lef32(d + 0x7C);

    if (auto t = table_missing(h.binding_table, h.binding_count, kBindingSize, len)) return Err(*t);
    if (auto t = table_missing(h.texture_name_table, h.texture_name_count, kTextureNameSize, len)) return Err(*t);
    if (auto t = table_missing(h.name_table, h.name_count, kObjectNameSize, len)) return Err(*t);
    if (auto t = table_missing(h.object_table, h.object_count, kObjectSize, len)) return Err(*t);

    m.bindings.reserve(h.binding_count);
    for (std::uint64_t k = 0; k < h.binding_count; ++k)
        m.bindings.push_back(MaterialBinding::parse(data.subspan(h.binding_table + k * kBindingSize, kBindingSize)));

    for (std::uint64_t k = 0; k < h.texture_name_count; ++k) {
        const std::uint8_t* r = d + h.texture_name_table + k * kTextureNameSize;
        std::string name = cstr_lossy(Bytes(r, 30));
        if (name.empty()) continue;
        m.texture_names.push_back({std::move(name), le16(r + 30), le32(r + 32)});
    }

    std::vector<std::string> names(h.object_count);
    for (std::uint64_t k = 0; k < h.name_count; ++k) {
        const std::uint8_t* r = d + h.name_table + k * kObjectNameSize;
        std::uint16_t index = le16(r + 20);
        if (index < h.object_count) names[index] = cstr_lossy(Bytes(r, 16));
    }

    // The objects and their descriptors are checked in order up to the first
    // that fails; the packets before it are decoded on several threads; then
    // the first failure in file order is the one reported, as if each packet
    // had been decoded when reached.
    struct Packet {
        std::uint32_t object, submesh;
        Bytes bytes;
        std::uint16_t qwords;
    };
    std::vector<Packet> packets;
    std::optional<ModelError> stop;  // the first check that failed
    const bool long_descriptors = h.version == kModelVersionD;
    const std::uint64_t desc_size = long_descriptors ? 8 : 6;
    m.objects.reserve(h.object_count);
    for (std::uint64_t k = 0; k < h.object_count && !stop; ++k) {
        const std::uint8_t* r = d + h.object_table + k * kObjectSize;
        ModelObject obj;
        obj.name = std::move(names[k]);
        obj.param_a = le32(r + 4);
        obj.param_b = le32(r + 8);
        const std::uint32_t submesh_count = le32(r + 12);
        const std::uint64_t desc_offset = le32(r + 24);
        std::uint64_t packet_offset = le32(r + 28);

        if (submesh_count > 0) {
            // The further descriptors, each checked in order: report the first
            // that runs past the end.
            const std::uint64_t further = submesh_count - 1;
            if (further > 0 && !fits(desc_offset, further * desc_size, len)) {
                std::uint64_t first_bad = desc_offset <= len ? (len - desc_offset) / desc_size : 0;
                std::uint64_t start = desc_offset + first_bad * desc_size;
                stop = ModelError(Truncated{start, start + desc_size});
                break;
            }
            obj.submeshes.reserve(submesh_count);
            for (std::uint32_t s = 0; s < submesh_count; ++s) {
                SubmeshDescriptor desc = s == 0
                                             ? read_descriptor(r + 16, true)
                                             : read_descriptor(d + desc_offset + (s - 1) * desc_size, long_descriptors);
                const std::uint64_t packet_len = std::uint64_t(desc.qwords) * 16;
                if (!fits(packet_offset, packet_len, len)) {
                    stop = ModelError(Truncated{packet_offset, packet_offset + packet_len});
                    break;
                }
                packets.push_back({std::uint32_t(k), s, data.subspan(packet_offset, packet_len), desc.qwords});
                obj.submeshes.push_back({{}, {}, desc});
                packet_offset += packet_len;
            }
        }
        m.objects.push_back(std::move(obj));
    }

    // Runs of packets of about 64 KiB are the tasks.
    std::vector<std::size_t> runs = {0};
    for (std::size_t i = 0, bytes = 0; i < packets.size(); ++i) {
        bytes += packets[i].bytes.size();
        if (bytes >= (std::size_t(64) << 10) && i + 1 < packets.size()) {
            runs.push_back(i + 1);
            bytes = 0;
        }
    }
    runs.push_back(packets.size());
    std::vector<std::optional<Result<DecodedPacket, std::string>>> decoded(packets.size());
    auto decode_run = [&](std::size_t t) {
        for (std::size_t i = runs[t]; i < runs[t + 1]; ++i)
            decoded[i].emplace(model::decode_packet(packets[i].bytes, packets[i].qwords, keep));
    };
    WorkPool::shared().run(runs.size() - 1, decode_run);  // one run: on this thread alone
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        if (!decoded[i]->ok()) return Err(ModelError::bad_submesh(p.object, p.submesh, std::move(*decoded[i]).error()));
        Submesh& sub = m.objects[p.object].submeshes[p.submesh];
        sub.vertices = std::move((*decoded[i])->vertices);
        sub.triangles = std::move((*decoded[i])->triangles);
        sub.triangle_count = (*decoded[i])->triangle_count;
    }
    if (stop) return Err(std::move(*stop));
    return m;
}

}  // namespace wux::formats
