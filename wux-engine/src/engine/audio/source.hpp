#pragma once
// Sound sources: pull-model sample iterators.
//
// A source hands out interleaved samples one frame after another. It tells
// its channel count and sample rate, how many samples remain in its current
// span (after which channels or rate may change; 0 once it has ended) and the
// total duration it plays from its start (none when endless or unknown).
// Samples are 16-bit integers or 32-bit floats in [-1, 1].
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/time.hpp"

namespace wux::engine {

template <class S>
concept Sample = std::same_as<S, std::int16_t> || std::same_as<S, float>;

inline float sample_to_f32(std::int16_t s) { return float(s) * (1.0f / 32768.0f); }
inline float sample_to_f32(float s) { return s; }

template <Sample S>
S sample_from_f32(float v) {
    if constexpr (std::same_as<S, float>) {
        return v;
    } else {
        if (std::isnan(v)) return 0;
        float x = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
        return std::int16_t(std::lrint(x));
    }
}

// Whole frames that fit in `d` at `rate` (rounded down; 0 for negative d).
inline std::uint64_t frames_in(Duration d, std::uint32_t rate) {
    if (d.count() <= 0) return 0;
    const std::uint64_t ns = std::uint64_t(d.count());
    return ns / 1'000'000'000u * rate + ns % 1'000'000'000u * rate / 1'000'000'000u;
}

// The time `frames` frames take at `rate` (rounded down to the nanosecond).
inline Duration duration_of(std::uint64_t frames, std::uint32_t rate) {
    if (rate == 0) return Duration{0};
    return Duration(std::int64_t(frames / rate * 1'000'000'000u + frames % rate * 1'000'000'000u / rate));
}

template <Sample S>
class Source {
public:
    using SampleType = S;
    virtual ~Source() = default;

    // Fills `out` with the next samples; fewer than asked only at the end.
    virtual std::size_t fill(std::span<S> out) = 0;
    virtual std::uint16_t channels() const = 0;
    virtual std::uint32_t sample_rate() const = 0;
    // Samples left until channels or rate may change; none when they never
    // do; 0 once the source has ended.
    virtual std::optional<std::size_t> span_len() const = 0;
    virtual std::optional<Duration> total_duration() const = 0;
    // Called once the sound has finished: a source that can be started again
    // on new samples lets go of what it played, keeps its own room and says
    // so (true); any other is dropped (false).
    virtual bool release() { return false; }

    std::optional<S> next() {
        S s{};
        return fill(std::span<S>(&s, 1)) == 1 ? std::optional<S>(s) : std::nullopt;
    }
};

// One run of samples with the same format.
struct SourceSpan {
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::size_t samples = 0;
    friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

template <Sample S>
class BufferSource;

// Samples in memory, shared by every copy and every source that plays them.
// It is also the engine's sound asset (see AudioSource).
template <Sample S>
class SampleBuffer {
public:
    SampleBuffer() : data_(std::make_shared<Data>()) {}
    SampleBuffer(std::uint16_t channels, std::uint32_t rate, std::vector<S> samples) {
        const std::size_t n = samples.size();
        *this = SampleBuffer({SourceSpan{channels, rate, n}}, std::move(samples));
    }
    // Spans are cut to whole frames and to the samples present; spans with no
    // channel or no rate are dropped with their samples.
    SampleBuffer(std::vector<SourceSpan> spans, std::vector<S> samples) {
        auto d = std::make_shared<Data>();
        std::size_t at = 0;
        for (SourceSpan s : spans) {
            const std::size_t all = std::min(s.samples, samples.size() - at);
            const std::size_t n = s.channels == 0 || s.rate == 0 ? 0 : all - all % s.channels;
            d->samples.insert(d->samples.end(), samples.begin() + std::ptrdiff_t(at),
                              samples.begin() + std::ptrdiff_t(at + n));
            at += all;
            if (n == 0) continue;
            s.samples = n;
            d->duration += duration_of(n / s.channels, s.rate);
            if (!d->spans.empty() && d->spans.back().channels == s.channels && d->spans.back().rate == s.rate) {
                d->spans.back().samples += n;
            } else {
                d->spans.push_back(s);
            }
        }
        data_ = std::move(d);
    }

    std::span<const S> samples() const { return data_->samples; }
    const std::vector<SourceSpan>& spans() const { return data_->spans; }
    Duration duration() const { return data_->duration; }

    std::unique_ptr<Source<S>> decoder() const { return std::make_unique<BufferSource<S>>(*this); }

private:
    struct Data {
        std::vector<S> samples;
        std::vector<SourceSpan> spans;
        Duration duration{0};
    };
    std::shared_ptr<const Data> data_;
};

// Plays a SampleBuffer from its start.
template <Sample S>
class BufferSource final : public Source<S> {
public:
    explicit BufferSource(SampleBuffer<S> buffer) : buffer_(std::move(buffer)) {}

    std::size_t fill(std::span<S> out) override {
        const auto all = buffer_.samples();
        const auto& spans = buffer_.spans();
        std::size_t done = 0;
        while (done < out.size() && span_ < spans.size()) {
            std::size_t n = std::min(out.size() - done, spans[span_].samples - in_span_);
            std::memcpy(out.data() + done, all.data() + pos_, n * sizeof(S));
            done += n;
            pos_ += n;
            in_span_ += n;
            if (in_span_ == spans[span_].samples) {
                ++span_;
                in_span_ = 0;
            }
        }
        return done;
    }
    std::uint16_t channels() const override { return current().channels; }
    std::uint32_t sample_rate() const override { return current().rate; }
    std::optional<std::size_t> span_len() const override {
        const auto& spans = buffer_.spans();
        return span_ < spans.size() ? spans[span_].samples - in_span_ : 0;
    }
    std::optional<Duration> total_duration() const override { return buffer_.duration(); }

private:
    SourceSpan current() const {
        const auto& spans = buffer_.spans();
        if (spans.empty()) return SourceSpan{};
        return spans[std::min(span_, spans.size() - 1)];
    }
    SampleBuffer<S> buffer_;
    std::size_t pos_ = 0;
    std::size_t span_ = 0;
    std::size_t in_span_ = 0;
};

// Reads a finite source to its end into a shared buffer, keeping its spans.
// (An endless source never ends: cut it with take_duration first.)
template <Sample S>
SampleBuffer<S> collect(Source<S>& source) {
    std::vector<S> samples;
    std::vector<SourceSpan> spans;
    constexpr std::size_t kChunk = 4096;
    for (;;) {
        const std::optional<std::size_t> len = source.span_len();
        if (len && *len == 0) break;
        SourceSpan span{source.channels(), source.sample_rate(), 0};
        std::size_t want = len ? *len : SIZE_MAX;
        bool ended = false;
        while (want > 0) {
            const std::size_t ask = std::min(want, kChunk);
            const std::size_t at = samples.size();
            samples.resize(at + ask);
            const std::size_t got = source.fill(std::span<S>(samples.data() + at, ask));
            samples.resize(at + got);
            span.samples += got;
            want -= got;
            if (got < ask) {
                ended = true;
                break;
            }
        }
        spans.push_back(span);
        if (ended) break;
    }
    return SampleBuffer<S>(std::move(spans), std::move(samples));
}

// Starts `skip` into its source (skipping across spans as needed).
template <Sample S>
class SkipDuration final : public Source<S> {
public:
    SkipDuration(std::unique_ptr<Source<S>> inner, Duration skip) : inner_(std::move(inner)), skip_(skip) {
        Duration left = skip;
        std::vector<S> scratch(4096);
        while (left.count() > 0) {
            const std::uint16_t ch = inner_->channels();
            const std::uint32_t rate = inner_->sample_rate();
            const std::optional<std::size_t> span = inner_->span_len();
            if (ch == 0 || rate == 0 || (span && *span == 0)) break;
            std::uint64_t want = frames_in(left, rate) * ch;
            const bool whole_span = span && want >= *span;
            if (whole_span) want = *span;
            if (want == 0) break;
            std::uint64_t skipped = 0;
            while (skipped < want) {
                const std::size_t ask = std::size_t(std::min<std::uint64_t>(want - skipped, scratch.size()));
                const std::size_t got = inner_->fill(std::span<S>(scratch.data(), ask));
                skipped += got;
                if (got < ask) break;
            }
            left -= duration_of(skipped / ch, rate);
            if (skipped < want || !whole_span) break;
        }
    }

    std::size_t fill(std::span<S> out) override { return inner_->fill(out); }
    std::uint16_t channels() const override { return inner_->channels(); }
    std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
    std::optional<std::size_t> span_len() const override { return inner_->span_len(); }
    std::optional<Duration> total_duration() const override {
        auto total = inner_->total_duration();
        if (!total) return std::nullopt;
        return *total > skip_ ? *total - skip_ : Duration{0};
    }

private:
    std::unique_ptr<Source<S>> inner_;
    Duration skip_;
};

// Plays at most `take` of its source, ending on a whole frame.
template <Sample S>
class TakeDuration final : public Source<S> {
public:
    TakeDuration(std::unique_ptr<Source<S>> inner, Duration take) : inner_(std::move(inner)), take_(take), left_(take) {
        start_span();
    }

    std::size_t fill(std::span<S> out) override {
        std::size_t done = 0;
        while (done < out.size() && used_ < limit_) {
            const std::size_t ask = std::size_t(std::min<std::uint64_t>(out.size() - done, limit_ - used_));
            const std::size_t got = inner_->fill(out.subspan(done, ask));
            done += got;
            used_ += got;
            if (got < ask) {
                limit_ = used_;
                by_span_ = false;
                break;
            }
            if (used_ == limit_ && by_span_ && limit_ > 0) {
                left_ -= duration_of(used_ / ch_, rate_);
                start_span();
            }
        }
        return done;
    }
    std::uint16_t channels() const override { return inner_->channels(); }
    std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
    std::optional<std::size_t> span_len() const override { return std::size_t(limit_ - used_); }
    std::optional<Duration> total_duration() const override {
        auto total = inner_->total_duration();
        return total ? std::min(*total, take_) : take_;
    }

private:
    // The next run this adapter may play: up to the end of the inner span or
    // of the time left, whichever comes first.
    void start_span() {
        ch_ = inner_->channels();
        rate_ = inner_->sample_rate();
        used_ = 0;
        if (ch_ == 0 || rate_ == 0) {
            limit_ = 0;
            by_span_ = false;
            return;
        }
        const std::uint64_t allowed = frames_in(left_, rate_) * ch_;
        const std::optional<std::size_t> span = inner_->span_len();
        by_span_ = span && *span <= allowed;
        limit_ = by_span_ ? *span - *span % ch_ : allowed;
    }

    std::unique_ptr<Source<S>> inner_;
    Duration take_;
    Duration left_;
    std::uint16_t ch_ = 1;
    std::uint32_t rate_ = 1;
    std::uint64_t limit_ = 0;
    std::uint64_t used_ = 0;
    bool by_span_ = false;
};

template <Sample S>
std::unique_ptr<Source<S>> skip_duration(std::unique_ptr<Source<S>> source, Duration skip) {
    return std::make_unique<SkipDuration<S>>(std::move(source), skip);
}
template <Sample S>
std::unique_ptr<Source<S>> take_duration(std::unique_ptr<Source<S>> source, Duration take) {
    return std::make_unique<TakeDuration<S>>(std::move(source), take);
}

}  // namespace wux::engine
