#pragma once
// Writes objects.ngc model files and the vertex packets of their submeshes,
// laid out from the format's byte tables.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wux::testkit {

// Position element: unpack code 0x69 (three i16), 0x6A (three i8), or another
// code (0x68, three i32).
enum class PosElem { I16, I8, I32 };
// Texture-coordinate element: 0x66 (two u8), 0x6D (four u16), another code (0x65, two u16).
enum class UvElem { U8x2, U16x4, U16x2 };

struct BatchSpec {
    PosElem pos = PosElem::I16;
    UvElem uv = UvElem::U16x2;
    std::vector<std::array<std::int32_t, 3>> positions;  // one per vertex: the vertex count
    std::vector<std::uint16_t> normals;                  // bit 15: restart flag
    std::optional<std::vector<std::uint16_t>> colors;
    std::vector<std::array<std::uint16_t, 4>> uvs;  // the first 2 (or 4) components are written
    std::optional<std::uint32_t> count;             // writes this count word instead
};

struct PacketSpec {
    std::vector<BatchSpec> batches;
    bool terminator = true;                // a zero word after the last batch
    std::optional<std::uint16_t> dma_tag;  // in place of the true quadword count - 1
    std::uint32_t extra_qwords = 0;        // zero padding after the batches
};

// A whole packet, padded to 16-byte units, with its DMA tag.
std::vector<std::uint8_t> encode_packet(const PacketSpec& spec);
// Element codes, for tests that build words by hand.
std::uint32_t position_code(PosElem e, std::uint32_t count);
std::uint32_t uv_code(UvElem e, std::uint32_t count);

struct BindingSpec {
    std::uint8_t selector = 0;
    std::uint16_t aux = 0;
    std::uint32_t offset = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

struct TextureNameSpec {
    std::string name;  // written zero-padded into 30 bytes (cut at 30)
    std::uint16_t binding = 0;
    std::uint32_t value = 0;
};

struct ObjectNameSpec {
    std::string name;  // 16 bytes
    std::uint16_t index = 0;
};

struct SubmeshSpec {
    std::uint16_t binding = 0;
    std::uint16_t second_binding = 0;
    std::uint16_t extra = 0;
    std::vector<std::uint8_t> packet;
    std::optional<std::uint16_t> qwords;  // default: packet size / 16
};

struct ObjectSpec {
    std::uint32_t param_a = 0;
    std::uint32_t param_b = 0;
    std::vector<SubmeshSpec> submeshes;
    std::optional<std::uint32_t> submesh_count;  // default: submeshes.size()
};

struct ModelSpec {
    std::uint32_t version = 0xF00B000D;
    std::vector<BindingSpec> bindings;
    std::vector<TextureNameSpec> texture_names;
    std::vector<ObjectNameSpec> object_names;
    std::vector<ObjectSpec> objects;
    std::array<std::uint32_t, 6> tail{};
    float tail_float = 0;
};

// Header at 0x40 (the first 64 bytes are filler), then the binding, texture-name,
// object-name and object tables, the further descriptors and the packets.
std::vector<std::uint8_t> write_model(const ModelSpec& spec);

}  // namespace wux::testkit
