/*
 * Parses a two-channel or mono DSP-ADPCM stream and decodes it on demand. parse() validates the
 * header, copies the body and works out how many samples every channel can supply; frame() then
 * maps a channel and frame number to bytes in the interleaved body. AdsSamples pulls one frame per
 * channel through refill() whenever next() has used up its buffer, and decode() simply drains such
 * an iterator.
 */
#include "formats/audio/stream.hpp"

#include <algorithm>
#include <cstring>

namespace wux::formats {

namespace {

constexpr std::uint64_t kStreamHeader = 40;

}  // namespace

Result<AdsStream, AudioError> AdsStream::parse(Bytes data) {
    const std::uint64_t len = data.size();
    if (len < kStreamHeader) return Err(AudioError::truncated(0, kStreamHeader));
    if (std::memcmp(data.data(), "dhSS", 4) != 0) return Err(AudioError::WrongMagic{"dhSS"});
    if (std::memcmp(data.data() + 32, "dbSS", 4) != 0) return Err(AudioError::WrongMagic{"dbSS"});
    const std::uint32_t codec = be32(data, 8);
    if (codec != 0x20) return Err(AudioError::StreamCodec{codec});
    const std::uint32_t channels = be32(data, 16);
    if (channels != 1 && channels != 2) return Err(AudioError::invalid("stream channel count isn't 1 or 2"));
    const std::uint32_t interleave = be32(data, 20);
    // A multiple of 8 keeps each frame inside one block, so frame() can return it as one
    // contiguous span; zero would also make the divisions below fail.
    if (interleave == 0 || interleave % 8 != 0)
        return Err(AudioError::invalid("stream interleave isn't a whole number of frames"));

    AdsStream s;
    s.rate = be32(data, 12);
    s.interleave = interleave;
    for (std::uint64_t c = 0; c < channels; ++c) {
        const std::uint64_t start = kStreamHeader + kDspHeaderSize * c;
        if (start + kDspHeaderSize > len) return Err(AudioError::truncated(start, start + kDspHeaderSize));
        s.headers.push_back(DspHeader::parse(data.subspan(start, kDspHeaderSize)).value());
    }
    const std::uint64_t body_start = kStreamHeader + kDspHeaderSize * channels;
    const std::uint64_t present = len - body_start;  // body_start <= len after the header checks
    // A declared size larger than the data is clipped to what is present, so a cut-off file still
    // parses, with fewer samples.
    const std::uint64_t body_len = std::min<std::uint64_t>(be32(data, 36), present);
    s.body.assign(data.begin() + body_start, data.begin() + body_start + body_len);

    // Counts the whole frames of the last channel, which runs out first. With 2 channels,
    // interleave 16 and a 56-byte body, r is 32, whole 1 and rest 24; the first channel takes 16
    // of the rest, leaving 8, so frames is (16 + 8) / 8 = 3.
    const std::uint64_t b = body_len, i = interleave, c = channels, r = c * i;
    std::uint64_t whole = 0, rest = b;
    if (b >= r) {
        whole = b / r;
        rest = b % r;
    }
    const std::uint64_t before_last = (c - 1) * i;
    const std::uint64_t last_share = std::min(i, rest > before_last ? rest - before_last : 0);
    const std::uint64_t frames = (whole * i + last_share) / kDspFrameBytes;
    std::uint64_t cap = frames * kDspFrameSamples;
    for (const DspHeader& h : s.headers) cap = std::min<std::uint64_t>(cap, h.sample_count);
    s.samples = cap;
    return s;
}

Bytes AdsStream::frame(std::size_t channel, std::uint64_t k) const {
    const std::uint64_t i = interleave, c = channel_count();
    if (i == 0 || channel >= c) return {};
    // Skips the full rounds before the frame, then the blocks of earlier channels, then the offset
    // in the block. With interleave 16 and 2 channels, frame 2 of channel 1 is at 16 * (1 + 1 * 2)
    // + 0 = 48.
    const std::uint64_t at = i * (channel + (8 * k / i) * c) + (8 * k % i);
    if (!fits(at, kDspFrameBytes, body.size())) return {};
    return Bytes(body).subspan(std::size_t(at), kDspFrameBytes);
}

AdsSamples AdsStream::samples_of(std::shared_ptr<const AdsStream> stream) { return AdsSamples(std::move(stream)); }

std::vector<std::int16_t> AdsStream::decode() const {
    std::vector<std::int16_t> out;
    out.reserve(std::size_t(samples * channel_count()));
    AdsSamples it(*this);
    while (auto s = it.next()) out.push_back(*s);
    return out;
}

AdsSamples::AdsSamples(const AdsStream& stream) : stream_(&stream) {
    for (std::size_t c = 0; c < stream.channel_count() && c < 2; ++c) decoders_[c] = stream.headers[c].decoder();
}

// The borrowing constructor runs before the move, and moving the pointer leaves the stream where
// it is, so stream_ stays valid while owner_ keeps it alive.
AdsSamples::AdsSamples(std::shared_ptr<const AdsStream> stream) : AdsSamples(*stream) { owner_ = std::move(stream); }

bool AdsSamples::refill() {
    const AdsStream& s = *stream_;
    if (produced_ >= s.samples) return false;
    const std::size_t channels = std::min<std::size_t>(s.channel_count(), 2);
    // The last frame may be only partly used: it is decoded whole, but just the samples still owed
    // are copied out.
    const std::size_t count = std::size_t(std::min<std::uint64_t>(kDspFrameSamples, s.samples - produced_));
    std::int16_t decoded[kDspFrameSamples];
    for (std::size_t c = 0; c < channels; ++c) {
        Bytes f = s.frame(c, next_frame_);
        // Every frame below the sample count exists for every channel; a stream
        // built by hand that breaks this ends here instead of reading past its body.
        if (f.size() != kDspFrameBytes) return false;
        decoders_[c].decode_frame(f.data(), decoded);
        for (std::size_t j = 0; j < count; ++j) buf_[j * channels + c] = decoded[j];
    }
    // Updated only after every channel has decoded, so a failed refill leaves pos_ equal to len_
    // and next() reports the end.
    len_ = channels * count;
    pos_ = 0;
    next_frame_ += 1;
    produced_ += count;
    return true;
}

}  // namespace wux::formats
