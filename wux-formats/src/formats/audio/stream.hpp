#pragma once
// Music streams (STREAMS/{}.ads, big-endian): one or two channels of
// DSP-ADPCM interleaved in blocks, decoded lazily a frame per channel at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "formats/audio/dsp.hpp"
#include "formats/audio/error.hpp"
#include "formats/bytes.hpp"
#include "formats/result.hpp"

namespace wux::formats {

class AdsSamples;

struct AdsStream {
    std::vector<DspHeader> headers;  // one per channel
    std::vector<std::uint8_t> body;
    std::uint32_t interleave = 0;
    std::uint64_t samples = 0;  // per channel
    std::uint32_t rate = 0;

    static Result<AdsStream, AudioError> parse(Bytes data);

    std::size_t channel_count() const { return headers.size(); }
    // The 8 bytes of frame k of channel c; empty when they lie outside the body.
    Bytes frame(std::size_t channel, std::uint64_t k) const;
    // A fresh iterator that shares the stream.
    static AdsSamples samples_of(std::shared_ptr<const AdsStream> stream);
    // The whole stream decoded, interleaved by channel.
    std::vector<std::int16_t> decode() const;
};

// Yields the stream's samples interleaved by channel, `samples` x channels in all.
class AdsSamples {
public:
    // Borrows the stream, which must outlive the iterator.
    explicit AdsSamples(const AdsStream& stream);
    // Shares the stream.
    explicit AdsSamples(std::shared_ptr<const AdsStream> stream);

    std::optional<std::int16_t> next() {
        if (pos_ < len_) return buf_[pos_++];
        if (!refill()) return std::nullopt;
        return buf_[pos_++];
    }
    std::uint16_t channels() const { return std::uint16_t(stream_->channel_count()); }
    std::uint32_t rate() const { return stream_->rate; }

private:
    bool refill();

    std::shared_ptr<const AdsStream> owner_;
    const AdsStream* stream_;
    AdpcmDecoder decoders_[2];
    std::uint64_t next_frame_ = 0;
    std::uint64_t produced_ = 0;
    std::int16_t buf_[2 * kDspFrameSamples] = {};
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
};

}  // namespace wux::formats
