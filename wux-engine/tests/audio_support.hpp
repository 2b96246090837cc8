#pragma once
// Helpers of the audio tests: a synthetic tone source, a reader for the wave
// files the output writes, a little signal analysis, and a way to run a case
// in its own process (OpenAL Soft reads its settings once per process).
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/source.hpp"

namespace wux::engine::audio_test {

// A sine tone whose phase runs on through parts of different channel counts
// and rates, as a music track moving between streams does. With `endless`,
// the last part never ends.
template <Sample S>
class ToneSource final : public Source<S> {
public:
    struct Part {
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint64_t frames;
    };

    ToneSource(double frequency, double amplitude, std::vector<Part> parts, bool endless = false)
        : frequency_(frequency), amplitude_(amplitude), parts_(std::move(parts)), endless_(endless) {}

    std::size_t fill(std::span<S> out) override {
        std::size_t done = 0;
        while (done < out.size() && part_ < parts_.size()) {
            const Part& p = parts_[part_];
            out[done++] = sample_from_f32<S>(float(amplitude_ * std::sin(phase_)));
            if (++channel_ < p.channels) continue;
            channel_ = 0;
            phase_ += 2.0 * M_PI * frequency_ / p.rate;
            if (++frame_ == p.frames && !(endless_ && part_ + 1 == parts_.size())) {
                ++part_;
                frame_ = 0;
            }
        }
        return done;
    }
    std::uint16_t channels() const override { return current().channels; }
    std::uint32_t sample_rate() const override { return current().rate; }
    std::optional<std::size_t> span_len() const override {
        if (part_ >= parts_.size()) return 0;
        if (endless_ && part_ + 1 == parts_.size()) return std::nullopt;
        return std::size_t((parts_[part_].frames - frame_) * parts_[part_].channels - channel_);
    }
    std::optional<Duration> total_duration() const override {
        if (endless_) return std::nullopt;
        Duration d{0};
        for (const Part& p : parts_) d += duration_of(p.frames, p.rate);
        return d;
    }

private:
    const Part& current() const { return parts_[std::min(part_, parts_.size() - 1)]; }
    double frequency_, amplitude_;
    std::vector<Part> parts_;
    bool endless_;
    std::size_t part_ = 0;
    std::uint64_t frame_ = 0;
    std::uint16_t channel_ = 0;
    double phase_ = 0.0;
};

// A mixed-down recording: one vector of samples per channel.
struct Wave {
    std::uint32_t rate = 0;
    std::vector<std::vector<float>> channels;
};

// Reads 16-bit integer or 32-bit float wave files (plain or extensible
// format). A data chunk whose size was never written runs to the end.
inline std::optional<Wave> read_wave(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { return std::uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    Wave w;
    std::uint32_t channels = 0, bits = 0, format = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && body + 16 <= b.size()) {
            format = u16(body);
            channels = u16(body + 2);
            w.rate = u32(body + 4);
            bits = u16(body + 14);
            if (format == 0xFFFE && body + 26 <= b.size()) format = u16(body + 24);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (channels == 0 || !((format == 1 && bits == 16) || (format == 3 && bits == 32))) return std::nullopt;
            const std::size_t end = size == 0 || body + size > b.size() ? b.size() : body + size;
            const std::size_t step = bits / 8;
            w.channels.assign(channels, {});
            for (std::size_t p = body; p + step * channels <= end; p += step * channels) {
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const std::size_t q = p + c * step;
                    if (bits == 16) {
                        w.channels[c].push_back(float(std::int16_t(u16(q))) / 32768.0f);
                    } else {
                        float f;
                        std::memcpy(&f, b.data() + q, 4);
                        w.channels[c].push_back(f);
                    }
                }
            }
            return w;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

struct Range {
    std::size_t begin = 0, end = 0;
    std::size_t size() const { return end - begin; }
};

inline double rms(const std::vector<float>& x, Range r) {
    double sum = 0.0;
    for (std::size_t i = r.begin; i < r.end; ++i) sum += double(x[i]) * x[i];
    return r.size() ? std::sqrt(sum / double(r.size())) : 0.0;
}

// Runs of 5 ms windows louder than `threshold` (RMS), merged when they touch.
inline std::vector<Range> loud_ranges(const std::vector<float>& x, std::uint32_t rate, double threshold = 0.01) {
    const std::size_t win = rate / 200;
    std::vector<Range> out;
    for (std::size_t at = 0; at + win <= x.size(); at += win) {
        if (rms(x, {at, at + win}) < threshold) continue;
        if (!out.empty() && out.back().end == at) {
            out.back().end = at + win;
        } else {
            out.push_back({at, at + win});
        }
    }
    return out;
}

// The range without `margin` samples at both ends.
inline Range inner(Range r, std::size_t margin) {
    return r.size() > 2 * margin ? Range{r.begin + margin, r.end - margin} : Range{r.begin, r.begin};
}

// Frequency from upward zero crossings.
inline double frequency(const std::vector<float>& x, Range r, std::uint32_t rate) {
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = r.begin + 1; i < r.end; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0.0;
}

// The largest jump between neighbouring samples: a gap or a step in a smooth
// tone shows here.
inline double max_step(const std::vector<float>& x, Range r) {
    double m = 0.0;
    for (std::size_t i = r.begin + 1; i < r.end; ++i) m = std::max(m, double(std::fabs(x[i] - x[i - 1])));
    return m;
}

// Runs `body` in a child process and returns what it reported ("" when all
// went well).
inline std::string run_in_child(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("exception: ") + e.what();
        }
        for (std::size_t at = 0; at < report.size();) {
            const ssize_t n = write(fds[1], report.data() + at, report.size() - at);
            if (n <= 0) break;
            at += std::size_t(n);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child process died)";
    return report;
}

}  // namespace wux::engine::audio_test
