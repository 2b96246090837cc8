#pragma once
// What a sink streams: a source turned into one fixed format.
//
// An output voice can only queue buffers of a single channel count and rate,
// while a source may change both between spans (a music track moving to its
// next stream). UniformStream converts every span to the sink's format:
// channels are mixed (mono is copied to every channel, extra channels are
// averaged into the ones there are) and the rate is converted by linear
// interpolation whose position carries over span boundaries, so the output
// runs on without a gap or a step. A span already in the sink's format passes
// through unchanged.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/source.hpp"  // beside this header: other components have an audio/ folder too

namespace wux::engine {

template <Sample S>
class UniformStream {
public:
    // `rate` 0 takes the rate of the source's first span.
    UniformStream(std::unique_ptr<Source<S>> source, std::uint16_t channels, std::uint32_t rate = 0)
        : source_(std::move(source)) {
        begin(channels, rate);
    }

    // Starts over from the beginning on another source, keeping the room of
    // its buffers (a finished sink's stream reused for the next sound).
    void restart(std::unique_ptr<Source<S>> source, std::uint16_t channels, std::uint32_t rate = 0) {
        source_ = std::move(source);
        begin(channels, rate);
    }
    // Starts over on the source it holds, which has been started again in place.
    void rewind(std::uint16_t channels, std::uint32_t rate = 0) { begin(channels, rate); }
    // The source it plays; none once spent without one.
    Source<S>* source() const { return source_.get(); }
    // The sound has finished: the source lets go of its samples, or is dropped.
    void spend() {
        if (source_ && !source_->release()) source_.reset();
    }

    std::uint16_t channels() const { return out_ch_; }
    std::uint32_t sample_rate() const { return out_rate_; }
    bool ended() const { return ended_; }

    // Fills `out` with whole frames; returns the samples written, fewer than
    // fit only at the end.
    std::size_t read(std::span<S> out) {
        const std::size_t frames = out.size() / out_ch_;
        std::size_t f = 0;
        for (; f < frames; ++f) {
            if (!produce(out.data() + f * out_ch_)) break;
        }
        return f * out_ch_;
    }

private:
    void begin(std::uint16_t channels, std::uint32_t rate) {
        out_ch_ = std::max<std::uint16_t>(channels, 1);
        out_rate_ = rate != 0 ? rate : source_->sample_rate();
        if (out_rate_ == 0) out_rate_ = 44100;
        cur_.assign(out_ch_, 0.0f);
        next_.assign(out_ch_, 0.0f);
        in_.clear();
        // The input block is sized here, on the game's side: the output
        // thread that reads the stream then allocates nothing (unless a later
        // span has more channels than any the source began with).
        in_.reserve(kBlockFrames * std::max<std::size_t>({source_->channels(), out_ch_, 2}));
        in_pos_ = 0;
        in_ch_ = 1;
        in_rate_ = 1;
        span_left_ = 0;
        source_done_ = false;
        cur_rate_ = next_rate_ = 1;
        has_next_ = false;
        pos_ = 0.0;
        started_ = false;
        ended_ = false;
    }

    bool produce(S* frame) {
        if (!started_) {
            started_ = true;
            if (!read_frame(cur_.data(), cur_rate_)) ended_ = true;
            has_next_ = !ended_ && read_frame(next_.data(), next_rate_);
            pos_ = 0.0;
        }
        if (ended_) return false;
        if (pos_ == 0.0 || !has_next_) {
            for (std::uint16_t c = 0; c < out_ch_; ++c) frame[c] = sample_from_f32<S>(cur_[c]);
        } else {
            const float t = float(pos_);
            for (std::uint16_t c = 0; c < out_ch_; ++c)
                frame[c] = sample_from_f32<S>(cur_[c] + (next_[c] - cur_[c]) * t);
        }
        pos_ += double(cur_rate_) / double(out_rate_);
        while (pos_ >= 1.0) {
            if (!has_next_) {
                ended_ = true;
                break;
            }
            // The time past the next frame, in steps of the frame after it.
            const double past = pos_ - 1.0;
            const std::uint32_t old_rate = cur_rate_;
            cur_.swap(next_);
            cur_rate_ = next_rate_;
            pos_ = cur_rate_ == old_rate ? past : past * double(cur_rate_) / double(old_rate);
            has_next_ = read_frame(next_.data(), next_rate_);
        }
        return true;
    }

    // The next input frame mixed to the output channels, with its rate.
    bool read_frame(float* frame, std::uint32_t& rate) {
        if (in_pos_ == in_.size() && !refill()) return false;
        const S* in = in_.data() + in_pos_;
        in_pos_ += in_ch_;
        rate = in_rate_;
        if (in_ch_ == out_ch_) {
            for (std::uint16_t c = 0; c < out_ch_; ++c) frame[c] = sample_to_f32(in[c]);
        } else if (in_ch_ == 1) {
            for (std::uint16_t c = 0; c < out_ch_; ++c) frame[c] = sample_to_f32(in[0]);
        } else {
            // Input channel i goes to output channel i % out, averaged.
            for (std::uint16_t c = 0; c < out_ch_; ++c) {
                float sum = 0.0f;
                int n = 0;
                for (std::uint16_t i = c; i < in_ch_; i += out_ch_, ++n) sum += sample_to_f32(in[i]);
                frame[c] = n ? sum / float(n) : 0.0f;
            }
        }
        return true;
    }

    // Reads the next block of whole frames, never across a span boundary.
    bool refill() {
        for (;;) {
            if (source_done_) return false;
            if (span_left_ == 0) {
                const std::optional<std::size_t> len = source_->span_len();
                in_ch_ = source_->channels();
                in_rate_ = source_->sample_rate();
                if ((len && *len == 0) || in_ch_ == 0 || in_rate_ == 0) {
                    source_done_ = true;
                    return false;
                }
                span_left_ = len ? *len : SIZE_MAX;
            }
            std::size_t want = std::min(span_left_, kBlockFrames * in_ch_);
            in_.resize(want);
            const std::size_t got = source_->fill(std::span<S>(in_.data(), want));
            if (span_left_ != SIZE_MAX) span_left_ -= got;
            if (got < want) source_done_ = true;
            in_.resize(got - got % in_ch_);
            in_pos_ = 0;
            if (!in_.empty()) return true;
            // Only a partial frame was left: it is dropped.
        }
    }

    static constexpr std::size_t kBlockFrames = 1024;

    std::unique_ptr<Source<S>> source_;
    std::uint16_t out_ch_ = 1;
    std::uint32_t out_rate_ = 44100;

    std::vector<S> in_;
    std::size_t in_pos_ = 0;
    std::uint16_t in_ch_ = 1;
    std::uint32_t in_rate_ = 1;
    std::size_t span_left_ = 0;
    bool source_done_ = false;

    std::vector<float> cur_, next_;
    std::uint32_t cur_rate_ = 1, next_rate_ = 1;
    bool has_next_ = false;
    double pos_ = 0.0;
    bool started_ = false;
    bool ended_ = false;
};

// The output thread's view of a sink's stream, whatever its sample type.
class SinkStream {
public:
    virtual ~SinkStream() = default;
    virtual std::uint16_t channels() const = 0;
    virtual std::uint32_t sample_rate() const = 0;
    virtual bool is_float() const = 0;
    // Writes up to `frames` frames of int16_t or float samples; fewer only at
    // the end.
    virtual std::size_t read(void* out, std::size_t frames) = 0;
    // Its sound has finished (see UniformStream::spend).
    virtual void spend() = 0;
};

template <Sample S>
class TypedSinkStream final : public SinkStream {
public:
    TypedSinkStream(std::unique_ptr<Source<S>> source, std::uint16_t channels) : stream_(std::move(source), channels) {}
    std::uint16_t channels() const override { return stream_.channels(); }
    std::uint32_t sample_rate() const override { return stream_.sample_rate(); }
    bool is_float() const override { return std::same_as<S, float>; }
    std::size_t read(void* out, std::size_t frames) override {
        return stream_.read(std::span<S>(static_cast<S*>(out), frames * stream_.channels())) / stream_.channels();
    }
    void spend() override { stream_.spend(); }
    UniformStream<S>& stream() { return stream_; }

private:
    UniformStream<S> stream_;
};

// A spatial sink streams mono (the output places it); any other sink stereo.
template <Sample S>
std::unique_ptr<SinkStream> make_sink_stream(std::unique_ptr<Source<S>> source, bool spatial) {
    return std::make_unique<TypedSinkStream<S>>(std::move(source), spatial ? 1 : 2);
}

}  // namespace wux::engine
