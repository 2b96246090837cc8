// The game heard: it runs in a window on the sample copy's monster room with
// a scripted pad that fights, OpenAL Soft's wave-file back end records what
// it plays, and each blow and hurt the log says was started is found in the
// recording by its synthetic sound's frequency. With WUX_MUTE the same run
// records silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "testkit/process.hpp"
#include "testkit/sample_audio.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_music.hpp"
#include "testkit/temp_dir.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;

struct Wave {
    int rate = 0;
    int channels = 0;
    std::vector<float> mono;  // the channels averaged
};

// A 16-bit PCM wave file; a data chunk whose size was never written runs to
// the end of the file.
std::optional<Wave> read_wave(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    };
    Wave w;
    int bits = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = u32(at + 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && at + 24 <= b.size()) {
            w.channels = u16(at + 10);
            w.rate = int(u32(at + 12));
            bits = u16(at + 22);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (bits != 16 || w.channels == 0) return std::nullopt;
            const std::size_t begin = at + 8;
            const std::size_t end = size == 0 || size > b.size() - begin ? b.size() : begin + size;
            const std::size_t frame = 2 * std::size_t(w.channels);
            for (std::size_t p = begin; p + frame <= end; p += frame) {
                float sum = 0.0f;
                for (int c = 0; c < w.channels; ++c) sum += float(std::int16_t(u16(p + 2 * c))) / 32768.0f;
                w.mono.push_back(sum / float(w.channels));
            }
            return w;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// The amplitude of frequency `hz` over [from, from + n), by Goertzel, and the
// window's amplitude as a whole (its RMS times the square root of 2).
std::pair<double, double> tone_and_level(const Wave& w, std::size_t from, std::size_t n, double hz) {
    const double k = 2.0 * std::cos(2.0 * kPi * hz / w.rate);
    double s1 = 0.0, s2 = 0.0, energy = 0.0;
    for (std::size_t i = from; i < from + n && i < w.mono.size(); ++i) {
        const double x = w.mono[i];
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return {2.0 * std::sqrt(std::max(power, 0.0)) / double(n), std::sqrt(2.0 * energy / double(n))};
}

// Where the recording's level rises from quiet to loud, in seconds.
std::vector<double> onsets(const Wave& w) {
    std::vector<double> out;
    const std::size_t step = std::size_t(w.rate) / 200;  // 5 ms
    bool loud = false;
    for (std::size_t at = 0; at + step <= w.mono.size(); at += step) {
        double peak = 0.0;
        for (std::size_t i = at; i < at + step; ++i) peak = std::max(peak, double(std::abs(w.mono[i])));
        if (!loud && peak > 0.02) out.push_back(double(at) / w.rate);
        loud = peak > 0.005 ? (loud || peak > 0.02) : false;
    }
    return out;
}

struct Started {
    double at = 0.0;  // seconds of the log's clock
    std::string name;
};

// The clock of a log line, in seconds: it stands after the date,
// "[YYYY-MM-DD HH:MM:SS.mmm] ...".
std::optional<double> log_clock(const std::string& text) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (text.size() < 25 || text[0] != '[' || std::sscanf(text.c_str() + 12, "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return std::nullopt;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

// When the log says voice lines started, in seconds of its clock.
std::vector<double> voice_starts(const std::string& log) {
    std::vector<double> out;
    std::istringstream in(log);
    std::string text;
    while (std::getline(in, text)) {
        const auto at = log_clock(text);
        if (at && text.find("] [info] audio: voice line ") != std::string::npos) out.push_back(*at);
    }
    return out;
}

// "[2026-01-02 10:11:12.345] [debug] audio: sound NAME at ...": the sounds
// the log says were started, with their times.
std::vector<Started> started(const std::string& log) {
    std::vector<Started> out;
    std::istringstream in(log);
    std::string text;
    while (std::getline(in, text)) {
        const auto at = log_clock(text);
        if (!at) continue;
        const std::size_t tag = text.find("] [debug] audio: sound ");
        if (tag == std::string::npos) continue;
        const std::size_t name_at = tag + 23;
        const std::size_t name_end = text.find(' ', name_at);
        if (name_end == std::string::npos || text.compare(name_end, 4, " at ") != 0) continue;
        const std::size_t vol = text.find(": volume ", name_end);
        if (vol == std::string::npos) continue;
        if (std::atoi(text.c_str() + vol + 9) == 0) continue;  // asked for at no volume
        out.push_back({*at, text.substr(name_at, name_end - name_at)});
    }
    return out;
}

struct GameRun {
    testkit::TempDir dir;
    fs::path wav = dir.path() / "out.wav";
    std::map<std::string, std::string> env;

    explicit GameRun(bool mute) {
        env = testkit::environment_without({"QUILLMAR_GAME", "QUILLMAR_DISC", "WUX_ARTIFACTS", "WUX_SAVE_DIR",
                                            "WUX_SCREENSHOT", "WUX_SHOT_AT", "WUX_SHOTS", "WUX_SHOT_EVERY",
                                            "WUX_SHOT_CLOCK", "WUX_MUTE", "SDL_VIDEODRIVER", "ALSOFT_DRIVERS",
                                            "ALSOFT_CONF", "SPDLOG_LEVEL"});
        env["WUX_ARTIFACTS"] = (dir.path() / "art").string();
        env["WUX_SAVE_DIR"] = (dir.path() / "saves").string();
        // The level's music off: the blows and hurts are measured alone.
        fs::create_directories(dir.path() / "art");
        std::ofstream(dir.path() / "art" / "options.txt") << "music=0\n";
        const fs::path conf = dir.path() / "alsoft.conf";
        std::ofstream(conf) << "[general]\nfrequency=" << kRate
                            << "\nchannels=stereo\nsample-type=int16\ndither=false\n"
                            << "[wave]\nfile=" << wav.string() << "\n";
        env["ALSOFT_DRIVERS"] = "wave";
        env["ALSOFT_CONF"] = conf.string();
        env["SPDLOG_LEVEL"] = "debug";
        if (mute) env["WUX_MUTE"] = "1";
        // The hero swings every half second from the start; the room's
        // monsters come to it and strike back. The game ends by itself
        // after its last picture.
        std::string blows;
        for (int tick = 40; tick < 900; tick += 15)
            blows += fmt::format("{}a@{}-{}", blows.empty() ? "" : ",", tick, tick + 1);
        env["WUX_BUTTONS"] = blows;
        env["WUX_SCREENSHOT"] = (dir.path() / "fight.png").string();
        env["WUX_SHOT_CLOCK"] = "ticks";
        env["WUX_SHOT_AT"] = "870";
    }
    testkit::ProcessResult play() {
        const fs::path folder = dir.path() / "extracted";
        testkit::write_extracted(folder, testkit::sample_game());
        return testkit::run_process({WUX_GAME_BINARY, folder.string(), "--level", "levelD1"}, env);
    }
};

}  // namespace

TEST(GameSound, TheFightIsHeardAndTheMutedFightIsSilent) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
    GameRun loud(false);
    const testkit::ProcessResult r = loud.play();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    EXPECT_EQ(log.find("no such sound"), std::string::npos) << log;
    const std::vector<Started> starts = started(log);
    const auto wave = read_wave(loud.wav);
    ASSERT_TRUE(wave) << "no recording at " << loud.wav;
    ASSERT_EQ(wave->rate, kRate);

    // The recording began when the device opened, before the log's first
    // sound: the offset between the two clocks is the one that puts the most
    // logged starts on an onset of the recording.
    const std::vector<double> rises = onsets(*wave);
    ASSERT_FALSE(rises.empty()) << "the recording is silent";
    double offset = 0.0;
    std::size_t best = 0;
    for (const Started& s : starts)
        for (double rise : rises) {
            const double candidate = rise - s.at;
            std::size_t hits = 0;
            for (const Started& t : starts) {
                // A rise from just before to a little after the logged start.
                const auto near = std::lower_bound(rises.begin(), rises.end(), t.at + candidate - 0.03);
                hits += near != rises.end() && *near < t.at + candidate + 0.09 ? 1 : 0;
            }
            if (hits > best) {
                best = hits;
                offset = candidate;
            }
        }

    // Each blow and hurt: the frequency of its kind is strong within 200 ms
    // of when the log says it started (the output's buffers delay it a little).
    // A voice line ducks the other sounds while it plays (the sample's lines
    // last 1.5 s): the sounds under one are not measured.
    const std::vector<double> voices = voice_starts(log);
    const auto under_voice = [&](double at) {
        return std::any_of(voices.begin(), voices.end(), [&](double v) { return at >= v - 0.1 && at <= v + 1.7; });
    };
    std::map<testkit::SampleSoundKind, int> heard, asked;
    std::string missed;
    for (const Started& s : starts) {
        const testkit::SampleSoundKind kind = testkit::sample_sound_kind(s.name);
        if (kind != testkit::SampleSoundKind::Blow && kind != testkit::SampleSoundKind::Hurt) continue;
        if (under_voice(s.at)) continue;
        ++asked[kind];
        const double hz = testkit::sample_sound_frequency(kind);
        const std::size_t n = kRate / 25;  // 40 ms
        bool found = false;
        for (double t = s.at + offset; t < s.at + offset + 0.2 && !found; t += 0.01) {
            if (t < 0.0) continue;
            const auto [tone, level] = tone_and_level(*wave, std::size_t(t * kRate), n, hz);
            found = tone > 0.004 && tone > 0.3 * level;
        }
        heard[kind] += found ? 1 : 0;
        if (!found) missed += fmt::format("{} at {} ({} Hz)\n", s.name, s.at, hz);
    }
    EXPECT_GT(asked[testkit::SampleSoundKind::Blow], 0) << log;
    EXPECT_GT(asked[testkit::SampleSoundKind::Hurt], 0) << log;
    // Sounds that overlap duck each other by their weights, so now and then
    // one is drowned by a louder one; nearly all of each kind stand out.
    for (const auto kind : {testkit::SampleSoundKind::Blow, testkit::SampleSoundKind::Hurt})
        EXPECT_GE(heard[kind] * 10, asked[kind] * 8) << heard[kind] << " of " << asked[kind] << " heard; missed:\n"
                                                     << missed;

    // Muted: the same fight, and nothing in the recording.
    GameRun muted(true);
    const testkit::ProcessResult q = muted.play();
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_FALSE(started(q.out + q.err).empty());
    const auto quiet = read_wave(muted.wav);
    ASSERT_TRUE(quiet) << "no recording at " << muted.wav;
    ASSERT_FALSE(quiet->mono.empty());
    const float peak = std::abs(*std::max_element(quiet->mono.begin(), quiet->mono.end(),
                                                  [](float a, float b) { return std::abs(a) < std::abs(b); }));
    EXPECT_LT(peak, 2.0f / 32768.0f);
}

// The game-over screen silences the level's loops. The tower here is the
// sample's item room with its two ambient loops (the sample loops' 300 Hz
// hum); the hero reads the wizard's welcome, quits the game from the tower
// menu, and the recording holds the hum from the loops' start up to the
// game-over screen and none of it after, while the tower still stands
// behind that screen.
TEST(GameSound, TheLevelsLoopsStopWhenTheGameOverScreenShows) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
    GameRun run(false);
    run.env.erase("WUX_BUTTONS");
    std::string presses;
    for (int frame = 150; frame <= 450; frame += 20) presses += fmt::format("b@{},", frame);  // the welcome's pages
    run.env["WUX_MENU"] = presses + "start@500,down@505,down@510,down@515,down@520,a@525,down@530,a@535";
    run.env["WUX_SCREENSHOT"] = (run.dir.path() / "over.png").string();
    run.env.erase("WUX_SHOT_CLOCK");
    run.env["WUX_SHOT_AT"] = "650";
    testkit::GameCopy copy = testkit::sample_game();
    std::vector<testkit::GameFile> room;
    for (const testkit::GameFile& f : copy.files)
        if (f.path.starts_with("LEVELS/levelE1/"))
            room.push_back({"LEVELS/levelL1/" + f.path.substr(std::string("LEVELS/levelE1/").size()), f.bytes});
    ASSERT_FALSE(room.empty());
    std::erase_if(copy.files, [](const testkit::GameFile& f) { return f.path.starts_with("LEVELS/levelL1/"); });
    copy.files.insert(copy.files.end(), room.begin(), room.end());
    const fs::path folder = run.dir.path() / "extracted";
    testkit::write_extracted(folder, copy);
    const testkit::ProcessResult r =
        testkit::run_process({WUX_GAME_BINARY, folder.string(), "--level", "levelL1"}, run.env);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;

    // When the log says the first loop started and the game-over screen came.
    std::optional<double> loop_at, over_at;
    std::istringstream in(log);
    for (std::string text; std::getline(in, text);) {
        const auto at = log_clock(text);
        if (!at) continue;
        if (!loop_at && text.find("] [debug] audio: loop S_AMB") != std::string::npos) loop_at = at;
        if (!over_at && text.find("] [info] front end: GameOver (frame ") != std::string::npos) over_at = at;
    }
    ASSERT_TRUE(loop_at && over_at) << log;
    const auto wave = read_wave(run.wav);
    ASSERT_TRUE(wave) << "no recording at " << run.wav;

    // Where the hum sounds, in tenths of a second of the recording.
    const std::size_t n = std::size_t(kRate) / 10;
    std::vector<bool> hum;
    for (std::size_t at = 0; at + n <= wave->mono.size(); at += n)
        hum.push_back(tone_and_level(*wave, at, n, testkit::kLoopHz).first > 0.001);
    const auto first = std::find(hum.begin(), hum.end(), true);
    ASSERT_NE(first, hum.end()) << "the loops were never heard";
    const auto last = std::find(hum.rbegin(), hum.rend(), true).base();
    const double on = double(first - hum.begin()) / 10.0, off = double(last - hum.begin()) / 10.0;
    // Heard all along from the loops' start to the game-over screen...
    EXPECT_GT(std::count(first, last, true), std::ptrdiff_t(9 * (last - first) / 10));
    EXPECT_NEAR(off - on, *over_at - *loop_at, 0.6) << "heard from " << on << " s to " << off << " s";
    // ...and not in the second and more of the game-over screen after it.
    EXPECT_GT(double(hum.size()) / 10.0 - off, 1.0) << "the recording ends at " << hum.size() / 10.0 << " s";
}
