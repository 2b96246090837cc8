#pragma once
// RGBA8 pictures (screenshots, read-backs) and their PNG files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/type_precision.hpp>

namespace wux::engine {

// Rows top first, 4 bytes per pixel.
struct Rgba8Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    glm::u8vec4 at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// Writes the whole file or nothing: a temporary file next to it, flushed,
// then renamed over the path. False with the reason in `error`.
bool write_png(const std::string& path, const Rgba8Image& image, std::string& error);
// Any PNG file as RGBA8; none when it cannot be read.
std::optional<Rgba8Image> read_png(const std::string& path);

}  // namespace wux::engine
