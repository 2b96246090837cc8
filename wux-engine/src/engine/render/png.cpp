/*
 * Saves and loads RGBA8 pictures through libpng's simplified API. Writing fills a temporary file
 * and gives it the final name only once every byte has been written, flushed and closed, so a
 * failed write leaves an earlier picture alone. Failures come back as return values, with a reason
 * only when writing.
 */
#include "engine/render/png.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <png.h>
#include <unistd.h>

namespace wux::engine {

bool write_png(const std::string& path, const Rgba8Image& image, std::string& error) {
    // libpng gets a bare pointer, so the buffer must hold every pixel: 2 x 2 needs 16 bytes.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t(image.width) * image.height * 4) {
        error = fmt::format("cannot write {}: the picture is empty or inconsistent", path);
        return false;
    }
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = fmt::format("cannot write {}: cannot create {}", path, temp);
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    const bool written = png_image_write_to_stdio(&png, f, 0, image.pixels.data(), 0, nullptr) != 0;
    // Synced before the rename, so the final name does not come to stand for data still unwritten.
    const bool flushed = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !flushed || !closed) {
        error = fmt::format("cannot write {}: {}", path, written ? "the disk refused the data" : png.message);
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = fmt::format("cannot write {}: {}", path, ec.message());
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

std::optional<Rgba8Image> read_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    // Set between begin and finish: it replaces the file's own format, makes libpng convert, and
    // decides PNG_IMAGE_SIZE below.
    png.format = PNG_FORMAT_RGBA;
    Rgba8Image out;
    out.width = png.width;
    out.height = png.height;
    out.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return out;
}

}  // namespace wux::engine
