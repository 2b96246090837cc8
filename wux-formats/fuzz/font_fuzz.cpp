// Font files: the first bytes choose a split; the rest before it is the font,
// after it the text laid out with it.
#include <cstddef>
#include <cstdint>

#include "formats/tables/font.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t split = (std::size_t(data[0]) | std::size_t(data[1]) << 8) % size;
    const wux::Bytes all(data + 2, size - 2);
    const wux::Bytes font = all.first(split < all.size() ? split : all.size());
    const wux::Bytes text = all.subspan(font.size());
    auto r = wux::formats::FontFile::parse(font);
    if (!r) {
        (void)r.error().text();
        return 0;
    }
    (void)r->layout(text, 7);
    (void)r->width(text, 0xFFFFFFFFu);
    return 0;
}
