/*
 * Synthesizes the sample copy's sound effects and files them in a catalog and banks. A name's
 * words choose its kind, the kind's table row gives frequency, length and rate, and one waveform
 * per kind is generated, encoded and stored in that kind's bank. add_sample_audio drives this: it
 * gathers the names, sets loops and voice lines aside, then fills the catalog while it writes the
 * banks. Bank and sound numbers are read from the sizes of the catalog's lists as they grow, so
 * the order of the pushes is part of the result. The noise generator has a fixed seed, so repeated
 * runs start from the same waveforms.
 */
#include "testkit/sample_audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "testkit/sample_music.hpp"

namespace wux::testkit {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One row per kind. `bank` serves as the bank's name in the catalog, the sample's name and the
// file name under AUDIO; `hz` is the pitch of a tone, the start of the death chirp or the centre
// of a noise burst. `volume` and `weight` go straight into the bank's call words.
struct KindInfo {
    SampleSoundKind kind;
    const char* bank;
    float hz;
    float seconds;
    std::uint32_t rate;
    std::uint16_t volume;
    std::uint16_t weight;
};

// The rows must stand in the order of SampleSoundKind, because info() uses the enum value as the
// index: Door is 4 and finds the fifth row. A kind added to the enum needs its row at the same
// place and the array size raised, as nothing checks the index.
constexpr std::array<KindInfo, 9> kKinds = {{
    {SampleSoundKind::Blow, "BLOWS", 660.0f, 0.25f, 22050, 110, 40},
    {SampleSoundKind::Hurt, "HURTS", 1320.0f, 0.3f, 32000, 120, 60},
    {SampleSoundKind::Death, "DEATHS", 440.0f, 0.45f, 22050, 120, 60},
    {SampleSoundKind::Pickup, "PICKUPS", 1760.0f, 0.2f, 32000, 100, 20},
    {SampleSoundKind::Door, "DOORS", 220.0f, 0.5f, 22050, 100, 20},
    {SampleSoundKind::Lift, "LIFTS", 330.0f, 0.5f, 22050, 90, 10},
    {SampleSoundKind::Explosion, "BLASTS", 500.0f, 0.4f, 32000, 127, 80},
    {SampleSoundKind::Boss, "BOSS", 250.0f, 0.4f, 22050, 127, 80},
    {SampleSoundKind::Other, "COMMON", 880.0f, 0.25f, 22050, 100, 20},
}};

const KindInfo& info(SampleSoundKind kind) { return kKinds[std::size_t(kind)]; }

// True if at least one of the words occurs anywhere in the name, not just at its start; the match
// is case-sensitive.
bool has(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (name.find(w) != std::string_view::npos) return true;
    return false;
}

constexpr std::array<const char*, 17> kClasses = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES", "MIN",
                                                  "FAL", "JAC", "TIG", "OGR", "UNI", "MED", "HYE", "SUM"};

// The names the game's modules ask for by name.
constexpr const char* kFixedNames[] = {
    "S_AMULETACID",    "S_AMULETFIRE",   "S_AMULETLIGHT",   "S_AMULETLIGHTNI", "S_BREATHELEC", "S_BREATHFIRE",
    "S_BREATHGAS",     "S_BRIDCLA",      "S_BRIDCLC",       "S_BRIDCLD",       "S_BRIDCLH",    "S_BRIDCLI",
    "S_BRIDOPA",       "S_BRIDOPC",      "S_BRIDOPD",       "S_BRIDOPH",       "S_BRIDOPI",    "S_BUZZSAW",
    "S_CHEST",         "S_DEATHDIE",     "S_DEATHLAUGH",    "S_DEATHSUCK",     "S_ELVCNNK",    "S_EXITFLAME",
    "S_FALLAWAY",      "S_FFIELDZAPA",   "S_FFIELDZAPC",    "S_FIREHOLE",      "S_FIREHOLE2",  "S_FIREHOLEC",
    "S_FIREHOLED",     "S_FIREHOLEF",    "S_FIREHOLEG",     "S_FIREHOLEH",     "S_FIREHOLEI",  "S_FIREHOLEJ",
    "S_FIREHOLEK",     "S_GATEA1",       "S_GATEA2",        "S_GATEA3",        "S_GATEA4",     "S_GATEB1",
    "S_GATEC1",        "S_GATEC2",       "S_GATEC3",        "S_GATED1",        "S_GATEMETG",   "S_GATEMETJ",
    "S_GATEWOODG",     "S_GATEWOODH",    "S_GATEWOODI",     "S_GATEWOODJ",     "S_GATEWOODK",  "S_GROW",
    "S_HALO",          "S_HORNS",        "S_ICEBREAK",      "S_ICEBREAKY",     "S_LEAFBREAK",  "S_LEVITATEDOWN",
    "S_LEVITATEUP",    "S_LIFEFORCE",    "S_LIMBBREAK",     "S_LIMBBREAKC",    "S_LIMBBREAKH", "S_LOGSPIKE",
    "S_MASK",          "S_METLROTATE",   "S_METLROTATESTO", "S_MINECAREXPLO",  "S_PICKUPKEY",  "S_PICKUPMAGIC",
    "S_PICKUPRUNE",    "S_PICKUPSHIELD", "S_PICKUPSPECIAL", "S_PKUPBRONZE1",   "S_PKUPGOLD1",  "S_PKUPSILVER1",
    "S_PLAYERDIES",    "S_PLYRDMG",      "S_PLYRDMG2",      "S_PLYRDMG3",      "S_PLYRDMG4",   "S_PLYRDMG5",
    "S_POTION1",       "S_POTION2",      "S_POTION3",       "S_POTION4",       "S_QUAKEC",     "S_QUILLMAR1",
    "S_QUILLMAR2",     "S_RICOCHET",     "S_ROCKBREAK",     "S_ROCKBREAKE",    "S_ROCKBREAKF", "S_ROCKBREAKF2",
    "S_ROCKBREAKG",    "S_ROCKROTATE",   "S_ROCKSTOP",      "S_SECRETWALL",    "S_SHIELD1",    "S_SHIELD2",
    "S_SHIELD3",       "S_SHIELD4",      "S_SHRINK",        "S_SPIKEA",        "S_SPIKEC",     "S_SPIKEGATE",
    "S_SUICIDE_BOMB",  "S_SUICIDE_YELL", "S_SUPERSHOT",     "S_SWINGBLADE",    "S_TENTACLES",  "S_TENTACLESD",
    "S_THUNDERHAMMER", "S_TICKY",        "S_TRANSPORTA",    "S_TRANSPORTC",    "S_TRANSPORTG", "S_TRANSPORTH",
    "S_TRANSPORTI",    "S_TRANSPORTJ",   "S_TRANSPORTK",    "S_TRANSPORTS3",   "S_TRAPA",      "S_TRAPC",
    "S_TRAPD",         "S_TRAPE",        "S_TRAPF",         "S_TRAPG",         "S_TRAPI",      "S_TRAPJ",
    "S_TRAPK",         "S_TUNNEL",       "S_TURBODEFENSE",  "S_UNGROW",        "S_UNSHRINK",   "S_UNVIMO",
    "S_VIMO",          "S_VIMO2",        "S_VIMOPAIN",      "S_VIMOPOISON",    "S_VIMOTURBO",  "S_WARN",
    "S_WEAPONHITWOOD", "S_WOODBREAKI",   "S_SELECTMUS",
};

std::vector<std::string> all_names() {
    // A set, because the lists and loops below may produce a name twice and the catalog should
    // hold it once. It also fixes the order: the names come out sorted by bytes, however the
    // blocks below are arranged.
    std::set<std::string> names(std::begin(kFixedNames), std::end(kFixedNames));
    for (const char* c : kClasses) {
        // Ten names for each class, such as S_WARDIE1, S_WARPOISON and S_WARPAIN1 to S_WARPAIN4,
        // so the 17 classes give 170.
        const std::string cls(c);
        for (const char* suffix : {"DIE1", "DIE2", "POISON", "EAT", "EATSFX", "THROW"})
            names.insert("S_" + cls + suffix);
        for (int n = 1; n <= 4; ++n) names.insert("S_" + cls + "PAIN" + std::to_string(n));
    }
    for (int n = 1; n <= 4; ++n) names.insert("S_ARCEAT" + std::to_string(n));
    // A to K inclusive, eleven letters. The boss's fireball sound in sample_critters.cpp is named
    // S_FIRE%c, and this loop supplies the lettered names for it.
    for (char letter = 'A'; letter <= 'K'; ++letter) {
        names.insert(std::string("S_GENDAM") + letter);
        names.insert(std::string("S_GENKILL") + letter);
        names.insert(std::string("S_SHOP_") + letter);
        names.insert(std::string("S_FIRE") + letter);  // the sample boss's fireball
    }
    for (const char* n : {"S_ROAR", "S_AMBWIND", "S_AMBDRIP"}) names.insert(n);
    // What the screens and scenes between the fights ask for: the power
    // menu's and the shop's cursor, choice and refusal, the shop's level
    // gained, the realm map's announcement and dots, the boss's key and the
    // wizard's words after it, and the tally's count.
    for (const char* n : {"S_OPTMENUMOVHRZ", "S_OPTMENUMOVVRT", "S_OPTMENUSEL", "S_NO", "S_HAS", "S_ENTERREALM"})
        names.insert(n);
    for (char letter = 'A'; letter <= 'K'; ++letter) {
        const std::string l(1, letter);
        for (const char* stem :
             {"S_MAPDOT", "S_BOSSKEY", "S_DEFEATVOX", "S_RUNEVOX0", "S_RUNEVOX1", "S_RUNEVOX2", "S_TALLYSFX"})
            names.insert(stem + l);
    }
    // Each sample level's name, as the realm map announces it.
    for (const char* level : {"A1", "A2", "B1", "C1", "D1", "E1", "E2", "I1", "S1"})
        names.insert(std::string("S_") + level + "NAME");
    // The wizard's placements in the tower (a rune's hit is a blow), and the
    // secret realm's countdown.
    for (const char* n : {"S_RUNEFALL", "S_RUNEHIT", "S_STNDGLASS", "S_SHRD8", "S_SHRDS127", "S_SECRETCLOCK1",
                          "S_SECRETCLOCK2", "S_SECRETCLOCKEN", "S_TIMEISRUNNING"})
        names.insert(n);
    for (int n = 0; n <= 5; ++n) names.insert("S_COUNT" + std::to_string(n));
    for (const std::string& n : sample_audio_extra_names()) names.insert(n);
    names.insert("S_GENDAMWAR");
    names.insert("S_GENKILLWAR");
    // The sample monsters' hits and deaths, close and far, of either stem.
    for (const char* folder : {"TRO", "KNI", "RAT", "SCO", "DEATH"})
        for (const char* stem : {"", "1", "2"})
            for (const char* what : {"HIT", "HIT1", "HIT2", "DIE"})
                for (const char* distance : {"CLOSE", "FAR"})
                    names.insert(std::string("S_") + folder + stem + what + distance);
    return {names.begin(), names.end()};
}

// A tone with a quick attack and an exponential decay.
std::vector<std::int16_t> tone(float hz, float seconds, std::uint32_t rate, float decay) {
    // The product is cut down to whole samples: 0.25 s at 22050 Hz is 5512.5, so 5512 samples.
    const std::size_t n = std::size_t(seconds * float(rate));
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The level climbs from zero over the first 5 ms, about 110 samples at 22050 Hz, so the
        // sound does not begin with a click. A decay of 0 makes the exponential 1 and holds the
        // level after that; the peak of 12000 stays well inside 16 bits.
        const double attack = std::min(1.0, t / 0.005);
        const double env = attack * std::exp(-t * decay);
        out[i] = std::int16_t(std::lround(12000.0 * env * std::sin(2.0 * kPi * hz * t)));
    }
    return out;
}

// A falling sweep from f0 to f1.
std::vector<std::int16_t> chirp(float f0, float f1, float seconds, std::uint32_t rate) {
    const std::size_t n = std::size_t(seconds * float(rate));
    std::vector<std::int16_t> out(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f = f0 + (f1 - f0) * t / seconds;
        // The phase is summed step by step because the frequency changes on the way. Taking sin(2
        // pi f t) with the current f would sweep too far: from 440 Hz towards 147 Hz it would end
        // near -147 Hz instead.
        phase += 2.0 * kPi * f / rate;
        out[i] = std::int16_t(std::lround(10000.0 * (1.0 - t / seconds) * std::sin(phase)));
    }
    return out;
}

// White noise through a narrow resonator round `hz`, under a decaying envelope.
std::vector<std::int16_t> noise_burst(float hz, float seconds, std::uint32_t rate) {
    const std::size_t n = std::size_t(seconds * float(rate));
    std::vector<std::int16_t> out(n);
    // Seed of a 32-bit xorshift generator. It must not be zero, since shifts and xors of zero stay
    // zero and the noise would be silent; being constant, it gives the same burst each time.
    std::uint32_t x = 0x2545F491u;
    const double r = 0.995, w = 2.0 * kPi * hz / rate;
    // Coefficients of a two-pole resonator: the poles lie at radius r and angle w, so the noise is
    // strengthened round `hz`. r has to stay below 1 or the output would grow without end; closer
    // to 1 gives a narrower band and a longer ring.
    const double a1 = 2.0 * r * std::cos(w), a2 = -r * r;
    double y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double white = double(x) / 4294967296.0 - 0.5;
        const double y = white + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        const double t = double(i) / rate;
        // The resonator's gain depends on the frequency and the rate, so its output has no handy
        // bound. Clamping before the rounding keeps the value within what the 16-bit cast can
        // hold.
        out[i] = std::int16_t(std::lround(std::clamp(y * 0.02 * 12000.0 * std::exp(-t * 6.0), -30000.0, 30000.0)));
    }
    return out;
}

// The header is derived from the same encoder result as the data, so the two belong together and
// must not be mixed between samples.
VbkSampleSpec encoded(const std::string& name, std::uint32_t rate, const std::vector<std::int16_t>& pcm) {
    const DspEncoded enc = dsp_encode(pcm);
    return VbkSampleSpec{name, rate, dsp_header_for(enc), enc.data};
}

}  // namespace

// The tests run from top to bottom and the first match wins, so their order decides names that
// hold several words. S_FIREHOLE2 is an Explosion because FIREHOLE is tested before S_FIRE, while
// S_FIREA falls through to Boss; S_DEATHHITFAR is a Blow through HIT. A new word should be tried
// against all the sample names, as it may capture names that a later line handles now.
SampleSoundKind sample_sound_kind(std::string_view n) {
    if (has(n, {"PAIN", "PLYRDMG", "POISON"})) return SampleSoundKind::Hurt;
    if (has(n, {"HIT", "RICOCHET"})) return SampleSoundKind::Blow;
    if (has(n, {"DIE", "KILL"})) return SampleSoundKind::Death;
    if (has(n, {"PICKUP", "PKUP", "EAT", "CHEST", "POTION", "AMULET"})) return SampleSoundKind::Pickup;
    if (has(n, {"GATE", "BRID", "SECRETWALL", "TRANSPORT", "EXITFLAME"})) return SampleSoundKind::Door;
    if (has(n, {"ELV", "ROTATE", "STOP"})) return SampleSoundKind::Lift;
    if (has(n, {"BREAK", "BARREL", "EXPLO", "BOMB", "QUAKE", "BREATH", "THUNDER", "FIREHOLE"}))
        return SampleSoundKind::Explosion;
    if (has(n, {"S_FIRE", "ROAR", "QUILLMAR", "TENTACLES", "HORNS"})) return SampleSoundKind::Boss;
    return SampleSoundKind::Other;
}

float sample_sound_frequency(SampleSoundKind kind) { return info(kind).hz; }
float sample_sound_seconds(SampleSoundKind kind) { return info(kind).seconds; }
std::uint32_t sample_sound_rate(SampleSoundKind kind) { return info(kind).rate; }

std::vector<std::int16_t> sample_sound_pcm(SampleSoundKind kind) {
    const KindInfo& k = info(kind);
    switch (kind) {
        case SampleSoundKind::Explosion:
        case SampleSoundKind::Boss: return noise_burst(k.hz, k.seconds, k.rate);
        case SampleSoundKind::Death: {
            // 0.2 s of 440 Hz is 88 whole cycles, so the tone ends near a zero crossing, where the
            // chirp's phase also starts, and the join has no large step. The chirp takes the
            // remaining 0.25 s, so both parts together fill the length given in the catalog.
            std::vector<std::int16_t> out = tone(k.hz, 0.2f, k.rate, 2.0f);
            const std::vector<std::int16_t> fall = chirp(k.hz, k.hz / 3.0f, k.seconds - 0.2f, k.rate);
            out.insert(out.end(), fall.begin(), fall.end());
            return out;
        }
        // The faster decay sets a blow apart: after 0.25 s it is down to about 14 percent, where a
        // decay of 3 would still leave 47 percent.
        case SampleSoundKind::Blow: return tone(k.hz, k.seconds, k.rate, 8.0f);
        default: return tone(k.hz, k.seconds, k.rate, 3.0f);
    }
}

std::vector<std::string> sample_sound_names() {
    std::vector<std::string> names = all_names();
    // The loop sound is appended after the sorted names, since add_sample_audio files it by hand
    // in a bank of its own.
    names.push_back(kSampleLoopSound);
    return names;
}

void add_sample_audio(GameCopy& copy) {
    // Names by kind; each kind's bank has one call playing its one sample.
    std::map<SampleSoundKind, std::vector<std::string>> by_kind;
    std::vector<std::string> looped, voices;
    for (const std::string& name : all_names()) {
        // The loop test comes first, so a name that passed both tests would be filed as a loop and
        // not as a voice line.
        if (sample_sound_loops(name))
            looped.push_back(name);
        else if (sample_sound_is_voice(name))
            voices.push_back(name);
        else
            by_kind[sample_sound_kind(name)].push_back(name);
    }

    CatalogSpec catalog;
    for (const KindInfo& k : kKinds) {
        const std::vector<std::string>& names = by_kind[k.kind];
        // The bank's number and its first sound's index are the list sizes before anything is
        // added for this kind. Taken after the pushes they would point one bank, or a whole kind's
        // sounds, too far.
        const auto bank = std::uint16_t(catalog.banks.size());
        catalog.banks.push_back({k.bank, k.bank, std::uint16_t(catalog.sounds.size()), std::uint16_t(names.size())});
        // Every name of the kind points at call 0 of the same bank, so a recording tells the kind
        // of a sound but not which name was asked for.
        for (const std::string& name : names) catalog.sounds.push_back({name, sound_word(bank, 0), k.seconds});

        VbkSpec vbk;
        vbk.call_count = 1;
        vbk.words = call_words({{0, false, false}}, k.volume, k.weight);
        vbk.samples.push_back(encoded(k.bank, k.rate, sample_sound_pcm(k.kind)));
        copy.add("AUDIO/" + std::string(k.bank) + ".VBK", write_vbk(vbk));
    }

    // The loop bank: an empty sample, a short lead-in, then a looped tone.
    const auto loop_bank = std::uint16_t(catalog.banks.size());
    catalog.banks.push_back({"LOOPS", "LOOPS", std::uint16_t(catalog.sounds.size()), 1});
    catalog.sounds.push_back({kSampleLoopSound, sound_word(loop_bank, 0), 0.0f});
    VbkSpec loops;
    loops.call_count = 1;
    // The first number of each entry is an index into loops.samples, so the three pushes below
    // must keep their order: 0 the empty sample, 1 the lead-in, 2 the looped tone.
    loops.words = call_words({{0, false, false}, {1, false, false}, {2, true, true}}, 100, 20);
    loops.samples.push_back(VbkSampleSpec{"EMPTY", 22050, write_dsp_header({}), {}});
    loops.samples.push_back(encoded("LEADIN", 22050, tone(600.0f, 0.1f, 22050, 0.0f)));
    // 300 Hz for 0.2 s is 60 whole cycles, so the end of the sample meets its start at the same
    // phase; a decay of 0 keeps the level steady up to there.
    loops.samples.push_back(encoded("HUM", 22050, tone(300.0f, 0.2f, 22050, 0.0f)));
    copy.add("AUDIO/LOOPS.VBK", write_vbk(loops));

    add_sample_loop_and_voice_banks(catalog, copy, looped, voices);
    // Written last: the catalog has to hold the kinds, the loop sound and the loop and voice banks
    // handed over above before it is turned into bytes.
    copy.add("AUDIO/AUDATPS2.ROM", write_catalog(catalog));
}

}  // namespace wux::testkit
