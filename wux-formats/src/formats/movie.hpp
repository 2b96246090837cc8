#pragma once
// Intro movies: AVI (RIFF, little-endian) files whose video is the game's
// vector-quantised picture codec and whose sound is an embedded music stream
// or plain PCM.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"

namespace wux::formats {

struct MovieError {
    struct NotAvi {
        bool operator==(const NotAvi&) const = default;
    };
    struct NoVideo {
        bool operator==(const NoVideo&) const = default;
    };
    struct Truncated {
        bool operator==(const Truncated&) const = default;
    };
    struct BadVector {
        std::uint32_t index = 0;
        std::uint32_t count = 0;
        bool operator==(const BadVector&) const = default;
    };
    struct BadCopy {
        bool operator==(const BadCopy&) const = default;
    };
    // Odd, zero or larger than 4096: the 2x2 cells would run outside the picture.
    struct BadSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const BadSize&) const = default;
    };
    using Variant = std::variant<NotAvi, NoVideo, Truncated, BadVector, BadCopy, BadSize>;

    Variant v;

    template <class T>
    requires std::is_constructible_v<Variant, T> MovieError(T t) : v(t) {}

    std::string text() const;
    bool operator==(const MovieError&) const = default;
};

struct MovieAudio {
    std::vector<std::int16_t> samples;  // interleaved by channel
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

class Movie {
public:
    // Takes the file bytes over.
    static Result<Movie, MovieError> parse(std::vector<std::uint8_t> bytes);

    // A view of frame i's data (its chunk without the chunk header).
    std::optional<Bytes> frame(std::size_t i) const;
    std::size_t frame_count() const { return frames.size(); }
    // The whole sound decoded at once; none when there is none or an embedded
    // stream does not parse.
    std::optional<MovieAudio> audio() const;

    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::size_t, std::size_t>> frames;  // [start, end) into bytes
    std::vector<std::uint8_t> sound;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float fps = 30.0f;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 22050;
    std::uint16_t bits = 8;
};

// Holds the picture from frame to frame; frames are decoded in order.
class MvdvDecoder {
public:
    static constexpr std::uint32_t kMaxSide = 4096;

    static Result<MvdvDecoder, MovieError> make(std::uint32_t width, std::uint32_t height);

    // Updates the picture; true when the frame coded every cell.
    Result<bool, MovieError> decode(Bytes frame);
    // The picture as RGBA8, row-major; `out` is resized to width x height x 4.
    void rgba(std::vector<std::uint8_t>& out) const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::vector<std::uint8_t>& y() const { return y_; }
    const std::vector<std::uint8_t>& cb() const { return cb_; }
    const std::vector<std::uint8_t>& cr() const { return cr_; }
    const std::vector<std::uint8_t>& keep() const { return keep_; }
    // The unpacking buffer, kept between frames.
    const std::vector<std::uint8_t>& scratch() const { return scratch_; }

private:
    MvdvDecoder(std::uint32_t width, std::uint32_t height);
    Result<bool, MovieError> picture(Bytes payload);

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> y_, cb_, cr_, keep_;
    std::vector<std::uint8_t> scratch_;
};

namespace movie {

// Unpacks an LZSS payload into `out` (its storage is reused); the unpacked
// bytes are out[0, returned size).
Result<std::size_t, MovieError> lzss(Bytes in, std::vector<std::uint8_t>& out);

}  // namespace movie

}  // namespace wux::formats
