/*
 * Builds the sample copy's audio out of sine tones. PCM from steady is DSP-encoded and wrapped
 * either as an interleaved ADS stream, for the music, or as VBK samples, for the sound banks. A
 * stream's stem picks its tones, and finished music parts stay in a mutex-guarded cache for the
 * life of the process. The name functions sort sound names into loops and voice lines and list
 * extra names for the catalog. The bank builder takes such lists from its caller, appends two
 * banks with their sounds to the catalog and writes the matching bank files.
 */
#include "testkit/sample_music.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "testkit/audio/dsp_encoder.hpp"
#include "testkit/sample_hints.hpp"

namespace wux::testkit {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kInterleave = 1024;
constexpr double kMusicAmplitude = 8000.0;

// The sine starts at phase zero, so a length of whole cycles can repeat without a step: 165 Hz for
// 2 s at 11025 Hz is 330 cycles in 22050 samples. The amplitude must stay within 32767, as the
// cast to 16 bits does not clamp.
std::vector<std::int16_t> steady(double hz, double seconds, std::uint32_t rate, double amplitude) {
    const auto n = std::size_t(std::lround(seconds * rate));
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::int16_t(std::lround(amplitude * std::sin(2.0 * kPi * hz * double(i) / rate)));
    return out;
}

// Encodes the channels independently; headers and data are pushed in the same order, so header i
// describes channel i. The interleave stored in the spec must equal the block size the body is cut
// with, which is why both use kInterleave.
std::vector<std::uint8_t> stream_of(const std::vector<std::vector<std::int16_t>>& channels, std::uint32_t rate) {
    AdsSpec spec;
    spec.rate = rate;
    spec.channels = std::uint32_t(channels.size());
    spec.interleave = kInterleave;
    std::vector<std::vector<std::uint8_t>> data;
    for (const auto& pcm : channels) {
        const DspEncoded enc = dsp_encode(pcm);
        spec.headers.push_back(dsp_header_for(enc));
        data.push_back(enc.data);
    }
    spec.body = interleave_blocks(data, kInterleave);
    return write_ads(spec);
}

VbkSampleSpec encoded(const std::string& name, std::uint32_t rate, const std::vector<std::int16_t>& pcm) {
    const DspEncoded enc = dsp_encode(pcm);
    return VbkSampleSpec{name, rate, dsp_header_for(enc), enc.data};
}

constexpr std::array<const char*, 17> kClasses = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES", "MIN",
                                                  "FAL", "JAC", "TIG", "OGR", "UNI", "MED", "HYE", "SUM"};

}  // namespace

// Upper-case letters are lowered to match the stream stems, so 'L' gives "realm_l"; other
// characters pass through unchanged.
AudioRecord sample_music_record(char realm) {
    const char letter = char(realm >= 'A' && realm <= 'Z' ? realm - 'A' + 'a' : realm);
    AudioRecord r;
    r.name = "COMMON";
    r.stream = std::string("realm_") + letter;
    r.parts[0] = 2;
    return r;
}

// The map's keys are views of string literals, so they stay valid for the life of the static map.
// A stem that is not listed gets 100 Hz, the same as "rooms". The second tone is one and a half
// times the first, so 110 Hz goes with 165 Hz.
std::pair<float, float> sample_music_tones(std::string_view stem) {
    static const std::map<std::string_view, float> base{
        {"realm_l", 110.0f}, {"realm_a", 120.0f},  {"realm_b", 130.0f}, {"realm_i", 140.0f},
        {"items", 150.0f},   {"monsters", 160.0f}, {"arena", 170.0f},   {"rooms", 100.0f},
    };
    const auto it = base.find(stem);
    const float f = it == base.end() ? 100.0f : it->second;
    return {f, f * 1.5f};
}

std::vector<std::uint8_t> sample_music_part(std::string_view stem, int part) {
    // Encoding takes a while: a process that writes many copies does it once.
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::vector<std::uint8_t>> made;
    // The lock is held through the encoding too, so two threads asking for the same part cannot
    // both make it; a request for another part waits as well. The caller gets a copy of the cached
    // bytes.
    std::lock_guard lock(mutex);
    const auto key = std::pair(std::string(stem), part);
    if (auto it = made.find(key); it != made.end()) return it->second;
    const auto [first, second] = sample_music_tones(stem);
    std::vector<std::uint8_t> bytes;
    // Any part number other than 1 yields the mono second part, cached under the number given.
    if (part == 1) {
        const auto left = steady(first, kMusicFirstPartSeconds, kMusicFirstPartRate, kMusicAmplitude);
        // The right channel has the same tone at 6400 instead of 8000, so the two sides can be
        // told apart by level.
        const auto right = steady(first, kMusicFirstPartSeconds, kMusicFirstPartRate, kMusicAmplitude * 0.8);
        bytes = stream_of({left, right}, kMusicFirstPartRate);
    } else {
        bytes = stream_of({steady(second, kMusicSecondPartSeconds, kMusicSecondPartRate, kMusicAmplitude)},
                          kMusicSecondPartRate);
    }
    return made.emplace(key, std::move(bytes)).first->second;
}

void add_sample_music(GameCopy& copy, const std::vector<std::string>& stems) {
    for (const std::string& stem : stems)
        for (int part : {1, 2})
            copy.add("STREAMS/" + stem + "_" + std::to_string(part) + ".ads", sample_music_part(stem, part));
}

// Decides by exact names, prefixes and substrings, case-sensitively. A name with ROTATE loops
// unless it contains ROTATESTO, and one starting with S_ELV loops unless STP occurs somewhere in
// it.
bool sample_sound_loops(std::string_view n) {
    if (n == "S_DEATHSUCK" || n == "S_DEATHDIE" || n == "S_EXITFLAME" || n == "S_AMBWIND" || n == "S_AMBDRIP")
        return true;
    // The menus' and the shop's music and the tally's count play until they
    // are stopped.
    if (n == "S_SELECTMUS" || n.starts_with("S_SHOP_") || n.starts_with("S_TALLYSFX")) return true;
    if (n.find("ROTATE") != std::string_view::npos && n.find("ROTATESTO") == std::string_view::npos) return true;
    return n.starts_with("S_ELV") && n.find("STP") == std::string_view::npos;
}

// Gives 161 names: 9 fixed ones, 8 for the realms and 9 decades times 16 classes. The class list
// is kept apart from kClasses because it spells one class differently and leaves out "SUM".
std::vector<std::string> sample_announcer_lines() {
    std::vector<std::string> out{"S_FNDRUNEYOU", "S_CONTINUEVOX", "S_4KEYVOX",  "S_RUNE13NO",  "S_RUNE13YES",
                                 "S_12RUNEYES",  "S_12RUNENO",    "S_EXP99ALL", "S_SECRETCHAR"};
    for (const char* realm : {"TWN", "MNT", "CST", "SKY", "FOR", "DES", "ICE", "DRM"})
        out.push_back(std::string("S_SHRD4") + realm);
    // The ranks' lines by decade and class (the dwarf's is "DWA" here).
    for (int decade = 10; decade <= 90; decade += 10)
        for (const char* cls : {"WAR", "VAL", "WIZ", "ARC", "DWA", "KNI", "SOR", "JES", "MIN", "FAL", "JAC", "TIG",
                                "OGR", "UNI", "MED", "HYE"})
            out.push_back("S_EXP" + std::to_string(decade) + cls);
    return out;
}

// Tries the announcer's list, then fixed names and patterns, then the hints, then the colour and
// class names. The announcer's list is built once, on the first call.
bool sample_sound_is_voice(std::string_view n) {
    static const std::vector<std::string> announcer = sample_announcer_lines();
    if (std::find(announcer.begin(), announcer.end(), n) != announcer.end()) return true;
    // The realm map's announcement, the wizard's words after a boss and the
    // hero's level gained in the shop.
    if (n == "S_ENTERREALM" || n == "S_HAS" || (n.starts_with("S_") && n.ends_with("NAME")) ||
        n.starts_with("S_DEFEATVOX") || n.starts_with("S_RUNEVOX"))
        return true;
    if (n == "S_BADLY" || n == "S_ABOUT" || n == "S_LIFEFORCE" || n == "S_LOSTLEVEL" || n == "S_VIMO2") return true;
    for (const std::string& hint : sample_hint_voices())
        if (n == hint) return true;
    // These names must match in full, with the closing 2: "S_YELWAR2" is a voice line, while
    // "S_YELWAR" is not matched here.
    for (const char* colour : {"YEL", "BLU", "RED", "GRE"})
        for (const char* cls : kClasses)
            if (n == std::string("S_") + colour + cls + "2") return true;
    return false;
}

// Footsteps come first, 4 floors times 2 feet. The names after them all satisfy
// sample_sound_is_voice, so a new voice name added here needs a matching rule there.
std::vector<std::string> sample_audio_extra_names() {
    std::vector<std::string> out;
    for (const char* floor : {"ROCK", "STAIR", "MET", "WATER"})
        for (const char* foot : {"1", "2"}) out.push_back(std::string("S_STEP") + floor + foot);
    for (const char* n : {"S_BADLY", "S_ABOUT", "S_LOSTLEVEL", "S_VIMO2"}) out.push_back(n);
    for (std::string& n : sample_hint_voices()) out.push_back(std::move(n));
    for (std::string& n : sample_announcer_lines()) out.push_back(std::move(n));
    for (const char* colour : {"YEL", "BLU", "RED", "GRE"})
        for (const char* cls : kClasses) out.push_back(std::string("S_") + colour + cls + "2");
    return out;
}

void add_sample_loop_and_voice_banks(CatalogSpec& catalog, GameCopy& copy, const std::vector<std::string>& loops,
                                     const std::vector<std::string>& voices) {
    // Loops: a short lead-in, then a hum of whole cycles over and over.
    const auto hum_bank = std::uint16_t(catalog.banks.size());
    // The bank records the index of its first sound and their count, so it must be pushed before
    // its sounds, and they must follow as one unbroken run. With 40 sounds present and 3 loops, it
    // covers sounds 40 to 42.
    catalog.banks.push_back({"HUMS", "HUMS", std::uint16_t(catalog.sounds.size()), std::uint16_t(loops.size())});
    // Every loop name points at call 0 of this bank, so they all share one recording.
    for (const std::string& name : loops) catalog.sounds.push_back({name, sound_word(hum_bank, 0), 0.5f});
    VbkSpec hums;
    hums.call_count = 1;
    // The entries refer to samples by index, so HUMIN has to be pushed first, as 0, and HUM
    // second, as 1. The weight of 30 is far below kVoiceWeight, 200.
    hums.words = call_words({{0, false, false}, {1, true, true}}, 110, 30);
    hums.samples.push_back(encoded("HUMIN", 22050, steady(kLoopHz, 0.1, 22050, 9000.0)));
    // 300 Hz over 0.2 s is 60 whole cycles in 4410 samples, so the end meets the start. The
    // lead-in is 30 whole cycles, so the hum takes over at phase zero too.
    hums.samples.push_back(encoded("HUM", 22050, steady(kLoopHz, 0.2, 22050, 9000.0)));
    copy.add("AUDIO/HUMS.VBK", write_vbk(hums));

    // Voice lines: long and heavy.
    const auto voice_bank = std::uint16_t(catalog.banks.size());
    // The first index is read after the loops were added, so the voices' run begins right behind
    // theirs.
    catalog.banks.push_back({"VOICES", "VOICES", std::uint16_t(catalog.sounds.size()), std::uint16_t(voices.size())});
    for (const std::string& name : voices) catalog.sounds.push_back({name, sound_word(voice_bank, 0), kVoiceSeconds});
    VbkSpec lines;
    lines.call_count = 1;
    lines.words = call_words({{0, false, false}}, 127, kVoiceWeight);
    lines.samples.push_back(encoded("LINE", 22050, steady(kVoiceHz, kVoiceSeconds, 22050, 10000.0)));
    copy.add("AUDIO/VOICES.VBK", write_vbk(lines));
}

}  // namespace wux::testkit
