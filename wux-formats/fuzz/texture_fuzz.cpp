#include <cstddef>
#include <cstdint>

#include "formats/bytes.hpp"
#include "formats/models/texture.hpp"

// The first 64 bytes are a material-binding record (size capped so one run
// stays small); the rest is textures.ngc.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 64) return 0;
    auto b = wux::formats::MaterialBinding::parse(wux::Bytes(data, 64));
    b.width &= 0x3FF;
    b.height &= 0x3FF;
    auto img = wux::formats::texture::decode(wux::Bytes(data + 64, size - 64), b);
    if (img) {
        (void)img->has_transparency();
    } else {
        (void)img.error().text();
    }
    return 0;
}
