#include <cstddef>
#include <cstdint>

#include "formats/models/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const wux::Bytes bytes(data, size);
    auto m = wux::formats::ModelFile::parse(bytes);
    if (!m) {
        (void)m.error().text();
    }
    // Packets alone, so that the decoder sees inputs the file checks would stop.
    if (size >= 16)
        (void)wux::formats::model::decode_packet(bytes.first(size & ~std::size_t(15)), std::uint16_t(size / 16));
    return 0;
}
