// The sources the audio output pulls on its own thread: sound effects from
// decoded bank samples and music from streams. Both only read shared
// immutable data and, for a following loop, its gain cells; neither locks nor
// allocates while it plays.
#include "game/audio/sound.hpp"

namespace wux::audio {

namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;
// What an ended effect reports as its rate.
constexpr std::uint32_t kEndedRate = 22050;

const std::shared_ptr<const std::vector<Segment>>& no_segments() {
    static const auto none = std::make_shared<const std::vector<Segment>>();
    return none;
}

std::size_t segment_size(const Segment& s) { return s.samples ? s.samples->size() : 0; }

}  // namespace

std::unique_ptr<engine::Source<float>> SoundEffect::decoder() const {
    return std::make_unique<SoundEffectDecoder>(*this);
}

bool SoundEffect::restart(engine::Source<float>& spent) const {
    auto* decoder = dynamic_cast<SoundEffectDecoder*>(&spent);
    if (!decoder) return false;
    *decoder = SoundEffectDecoder(*this);
    return true;
}

bool SoundEffectDecoder::release() {
    effect_ = SoundEffect{};
    segments_ = no_segments();
    segment_ = segments_->size();
    sample_ = 0;
    left_given_ = false;
    return true;
}

SoundEffectDecoder::SoundEffectDecoder(SoundEffect effect)
    : effect_(std::move(effect)),
      segments_(effect_.segments ? effect_.segments : no_segments()),
      stereo_(effect_.live != nullptr || effect_.fixed.has_value()) {
    (void)no_segments();  // made here, never first on the output thread
    if (effect_.fixed) gains_ = *effect_.fixed;
    if (!ended() && segment_size((*segments_)[0]) == 0) next_segment();
}

// Moves past the segment just finished, and past any empty one. A loop that
// comes round without a sample in it ends, so the output never spins on it.
void SoundEffectDecoder::next_segment() {
    const std::size_t n = segments_->size();
    bool wrapped = false;
    for (;;) {
        sample_ = 0;
        left_given_ = false;
        ++segment_;
        if (segment_ >= n) {
            if (!effect_.looping || effect_.loop_segment >= n || wrapped) {
                segment_ = n;
                return;
            }
            segment_ = effect_.loop_segment;
            wrapped = true;
        }
        if (segment_size((*segments_)[segment_]) > 0) return;
    }
}

std::size_t SoundEffectDecoder::fill(std::span<float> out) {
    std::size_t done = 0;
    while (done < out.size() && !ended()) {
        const std::vector<std::int16_t>& s = *(*segments_)[segment_].samples;
        if (!stereo_) {
            const std::size_t n = std::min(out.size() - done, s.size() - sample_);
            for (std::size_t i = 0; i < n; ++i) out[done + i] = float(s[sample_ + i]) * kSampleScale;
            done += n;
            sample_ += n;
        } else {
            while (done < out.size() && sample_ < s.size()) {
                const float v = float(s[sample_]) * kSampleScale;
                if (!left_given_) {
                    if (effect_.live) gains_ = effect_.live->load();
                    out[done++] = v * gains_.first;
                    left_given_ = true;
                } else {
                    out[done++] = v * gains_.second;
                    left_given_ = false;
                    ++sample_;
                }
            }
        }
        if (sample_ >= s.size()) next_segment();
    }
    return done;
}

std::uint32_t SoundEffectDecoder::sample_rate() const { return ended() ? kEndedRate : (*segments_)[segment_].rate; }

std::optional<std::size_t> SoundEffectDecoder::span_len() const {
    if (ended()) return 0;
    const std::size_t left = segment_size((*segments_)[segment_]) - sample_;
    return stereo_ ? 2 * left - (left_given_ ? 1 : 0) : left;
}

std::optional<engine::Duration> SoundEffectDecoder::total_duration() const {
    if (effect_.looping) return std::nullopt;
    engine::Duration total{0};
    for (const Segment& s : *segments_) total += engine::duration_of(segment_size(s), s.rate);
    return total;
}

std::unique_ptr<engine::Source<std::int16_t>> MusicTrack::decoder() const {
    return std::make_unique<MusicDecoder>(streams);
}

MusicDecoder::MusicDecoder(std::vector<std::shared_ptr<const formats::AdsStream>> streams)
    : streams_(std::move(streams)) {
    if (streams_.empty()) {
        ended_ = true;
        return;
    }
    start(0);
    if (left_in_stream() == 0) advance(0);
}

// Starts stream `next`, or the first one after it with samples; when the
// last one is empty the music ends rather than spinning on it.
void MusicDecoder::advance(std::size_t next) {
    for (;;) {
        start(next);
        if (left_in_stream() > 0) return;
        if (next + 1 >= streams_.size()) {
            ended_ = true;
            return;
        }
        ++next;
    }
}

void MusicDecoder::start(std::size_t index) {
    index_ = index;
    samples_.emplace(formats::AdsStream::samples_of(streams_[index]));
    given_ = 0;
}

std::uint64_t MusicDecoder::left_in_stream() const {
    const formats::AdsStream& s = *streams_[index_];
    const std::uint64_t all = s.samples * s.channel_count();
    return all > given_ ? all - given_ : 0;
}

std::size_t MusicDecoder::fill(std::span<std::int16_t> out) {
    std::size_t done = 0;
    while (done < out.size() && !ended_) {
        const std::optional<std::int16_t> v = samples_->next();
        if (v) {
            out[done++] = *v;
            ++given_;
        }
        if (v && left_in_stream() > 0) continue;
        // The stream has given its last sample: on to the next, the last one
        // over and over.
        advance(std::min(index_ + 1, streams_.size() - 1));
    }
    return done;
}

std::uint16_t MusicDecoder::channels() const { return ended_ ? 1 : std::uint16_t(streams_[index_]->channel_count()); }

std::uint32_t MusicDecoder::sample_rate() const { return ended_ ? kEndedRate : streams_[index_]->rate; }

std::optional<std::size_t> MusicDecoder::span_len() const {
    if (ended_) return 0;
    return std::size_t(left_in_stream());
}

}  // namespace wux::audio
