#pragma once
// objects.ngc: a model file's header, material bindings, texture names and
// objects, with each submesh's vertex packets decoded into vertices and
// triangles. All numbers are little-endian.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

inline constexpr std::uint32_t kModelVersionC = 0xF00B000C;
inline constexpr std::uint32_t kModelVersionD = 0xF00B000D;

// The 64 bytes at 0x40; the first 64 bytes of the file carry nothing we use.
struct ModelHeader {
    std::uint32_t version = 0;
    std::uint32_t object_count = 0;
    std::uint32_t binding_count = 0;
    std::uint32_t name_count = 0;
    std::uint32_t texture_name_count = 0;
    std::uint32_t object_table = 0;
    std::uint32_t binding_table = 0;
    std::uint32_t name_table = 0;
    std::uint32_t texture_name_table = 0;
    std::array<std::uint32_t, 6> tail{};  // kept as read
    float tail_float = 0;                 // the float at 0x7C, kept as read
};

// Where one texture's pixels lie in textures.ngc and how they are encoded.
struct MaterialBinding {
    std::uint8_t selector = 0;
    std::uint16_t aux = 0;
    std::uint32_t offset = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    static constexpr std::size_t kSize = 64;
    // `record` holds at least kSize bytes.
    static MaterialBinding parse(Bytes record);
    bool is_textured() const { return width != 0 && height != 0; }
    bool operator==(const MaterialBinding&) const = default;
};

struct TextureName {
    std::string name;
    std::uint16_t binding = 0;  // index into ModelFile::bindings
    std::uint32_t value = 0;
    bool operator==(const TextureName&) const = default;
};

struct SubmeshDescriptor {
    std::uint16_t qwords = 0;  // packet length in 16-byte units
    std::uint16_t binding = 0;
    std::uint16_t second_binding = 0;
    std::uint16_t extra = 0;
    bool operator==(const SubmeshDescriptor&) const = default;
};

struct Vertex {
    std::optional<std::array<float, 2>> uv2;
    std::optional<std::array<std::uint8_t, 3>> color;
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
    bool operator==(const Vertex&) const = default;
};

using Triangle = std::array<std::uint32_t, 3>;

struct Submesh {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    SubmeshDescriptor descriptor;
    std::size_t triangle_count = 0;  // the packet's triangles, kept or not
};

struct ModelObject {
    std::string name;
    std::uint32_t param_a = 0;
    std::uint32_t param_b = 0;
    std::vector<Submesh> submeshes;
};

struct ModelError {
    enum class Kind : std::uint8_t { Truncated, UnknownVersion, Submesh };
    Kind kind = Kind::Truncated;
    Truncated truncated;        // Truncated: the byte range needed
    std::uint32_t version = 0;  // UnknownVersion: the word read
    std::uint32_t object = 0;   // Submesh: object index
    std::uint32_t submesh = 0;  // Submesh: submesh index
    std::string message;        // Submesh: what went wrong in the packet

    ModelError(Truncated t) : truncated(t) {}
    static ModelError unknown_version(std::uint32_t v) {
        ModelError e(Truncated{});
        e.kind = Kind::UnknownVersion;
        e.version = v;
        return e;
    }
    static ModelError bad_submesh(std::uint32_t object, std::uint32_t submesh, std::string message) {
        ModelError e(Truncated{});
        e.kind = Kind::Submesh;
        e.object = object;
        e.submesh = submesh;
        e.message = std::move(message);
        return e;
    }
    std::string text() const;
    bool operator==(const ModelError&) const = default;
};

// One submesh packet decoded: its vertices and the triangles of its strips.
struct DecodedPacket {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::size_t triangle_count = 0;
};

// What a parse keeps of the packets: every submesh's vertices and triangles,
// or only how many triangles each holds (the start-up check needs no more).
// Either way every packet is checked alike, so both fail the same way.
enum class ModelKeep : std::uint8_t { Meshes, Counts };

struct ModelFile {
    ModelHeader header;
    std::vector<MaterialBinding> bindings;
    std::vector<TextureName> texture_names;
    std::vector<ModelObject> objects;

    static Result<ModelFile, ModelError> parse(Bytes data, ModelKeep keep = ModelKeep::Meshes);
};

namespace model {

// Decodes one packet (`qwords` x 16 bytes). The error is the message that
// ModelError::Submesh carries.
Result<DecodedPacket, std::string> decode_packet(Bytes packet, std::uint16_t qwords,
                                                 ModelKeep keep = ModelKeep::Meshes);

// Appends the triangles of one batch's strips; `restart` holds each vertex's
// restart flag and `base` the number of vertices before the batch.
void strip_to_triangles(std::span<const std::uint8_t> restart, std::uint32_t base, std::vector<Triangle>& out);
// How many triangles strip_to_triangles appends for `restart`.
std::size_t strip_triangle_count(std::span<const std::uint8_t> restart);

}  // namespace model

}  // namespace wux::formats
