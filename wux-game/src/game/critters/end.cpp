// What the victory sequence shows when a boss is beaten: the boss key, the
// wizard, his messages and voice lines, and the rune test.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/tables/text.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::critters {

namespace {

// Gathers what the wizard's scene needs and answers its questions by boss number. load_end_models
// runs first and fills EndModels with models, voice names and texts. show_message and speak then
// draw on those results and append to the caller's caption and voice lists, doing nothing when an
// entry is absent. first_message and second_message choose text keys, runes_held grades the runes
// collected, and wizard_spot places the wizard.
constexpr std::int32_t kFirstKeylessBoss = 42;

// show_message finds only texts loaded through this list, so a key newly returned by first_message
// or second_message must be added here too, or its message won't show.
std::vector<std::string> text_keys(std::int32_t b) {
    std::vector<std::string> keys;
    if (auto k = first_message(b)) keys.push_back(std::move(*k));
    if (b >= 34 && b <= 41)
        for (const char* k : {"RUNE_PHRASE0", "RUNE_PHRASE1", "RUNE_PHRASE1B", "RUNE_PHRASE2"}) keys.emplace_back(k);
    if (b == 42)
        for (const char* k : {"VAKRUN1_RUNE_NO", "VAKRUN1_RUNE_YES"}) keys.emplace_back(k);
    return keys;
}

// A built end model and its first action's length in seconds.
std::pair<std::optional<std::shared_ptr<const character::CharacterModel>>, float> load_model(
    const install::GameInstall& install, const std::string& folder, std::string_view name, ModelStores stores) {
    auto data = projectiles::load_atree(install, folder, name);
    // A missing model isn't an error: the caller gets no model and a length of one second.
    if (!data) return {std::nullopt, 1.0f};
    std::vector<std::string> actions;
    for (const formats::Action& a : data->clips->actions) actions.push_back(a.name);
    engine::log::debug("critters", "{}/{}: {} actions {}", folder, name, actions.size(), actions);
    float seconds = 1.0f;
    if (!data->clips->actions.empty()) {
        const formats::Action& a = data->clips->actions[0];
        // Zero frames count as 30 and a zero rate as 30 frames a second; the latter also avoids
        // dividing by zero. Otherwise the speed is 900 / rate, so 45 frames at rate 60 play at 15
        // a second and last 3 seconds.
        const float frames = a.frames == 0 ? 30.0f : float(a.frames);
        const float fps = a.rate == 0 ? 30.0f : 900.0f / float(a.rate);
        seconds = frames / fps;
    }
    auto model = character::CharacterModel::build(*data, stores.meshes, stores.materials, stores.images);
    return {std::make_shared<const character::CharacterModel>(std::move(model)), seconds};
}

}  // namespace

// The key is picked by distance from kFirstBoss, so the order of the table matters: kFirstBoss + 1
// gives CHIMERA_SPEECH. Numbers outside the table's span have no speech.
std::optional<std::string> first_message(std::int32_t n) {
    static constexpr std::array<std::string_view, 11> keys = {
        "DRAGON_SPEECH", "CHIMERA_SPEECH", "DJINN_SPEECH",   "DRIDER_SPEECH",  "PBOSS_SPEECH", "YETI_SPEECH",
        "WRAITH_SPEECH", "LICH_SPEECH",    "VAKRUN1_SPEECH", "VAKRUN2_SPEECH", "GARM2_SPEECH"};
    if (n < kFirstBoss || n >= kFirstBoss + std::int32_t(keys.size())) return std::nullopt;
    return std::string(keys[std::size_t(n - kFirstBoss)]);
}

// For a realm boss, r is an index into the phrases, and 0 to 3 is also the range runes_held
// returns; a larger r gives no message. At kAllRunesLevel r is ignored and each bit of kAllRunes
// must be set for the YES text.
std::optional<std::string> second_message(std::int32_t n, std::uint8_t r, std::uint32_t runes) {
    static constexpr std::array<std::string_view, 4> phrases = {"RUNE_PHRASE0", "RUNE_PHRASE1", "RUNE_PHRASE1B",
                                                                "RUNE_PHRASE2"};
    if (n >= kFirstBoss && n <= kLastRealmBoss)
        return r < phrases.size() ? std::optional<std::string>(phrases[r]) : std::nullopt;
    if (n == kAllRunesLevel)
        return std::string((runes & kAllRunes) == kAllRunes ? "VAKRUN1_RUNE_YES" : "VAKRUN1_RUNE_NO");
    return std::nullopt;
}

EndModels load_end_models(const install::GameInstall& install, std::string_view level_name, ModelStores stores,
                          std::int32_t boss_enemy, char letter) {
    EndModels out;
    const std::string folder = fmt::format("ITEMS/{}", level_name);
    // Bosses from 42 up have no key, so their key fields keep their defaults. Only the first key's
    // clip length is kept.
    if (boss_enemy < kFirstKeylessBoss) {
        auto [key, seconds] = load_model(install, folder, "BOSSKEY", stores);
        out.key = std::move(key);
        out.key_seconds = seconds;
        out.second_key = load_model(install, folder, "BOSSKEY2", stores).first;
    }
    out.wizard = load_model(install, folder, "WIZARD", stores).first;
    // A negative number means no voice lines; it is caught before the cast, which would turn it
    // into a huge unsigned value.
    for (std::uint64_t i = 0; i < out.messages.size(); ++i)
        out.messages[i] = boss_enemy < 0 ? std::nullopt : wizard_speech(std::uint32_t(boss_enemy), letter, i);
    // If the text file is absent or doesn't parse, texts stays empty and show_message later
    // returns 0. Single groups that aren't found are left out in the same way.
    if (auto bytes = install.read("TEXT/ENGLISH.ROM")) {
        if (auto table = formats::TextRom::parse(*bytes)) {
            for (const std::string& key : text_keys(boss_enemy))
                if (const formats::TextGroup* g = table->group(key)) out.texts[key] = g->strings;
        }
    }
    engine::log::info("critters", "boss end from {}: key {}, second key {}, wizard {}, {} messages", folder,
                      out.key.has_value(), out.second_key.has_value(), out.wizard.has_value(), out.texts.size());
    return out;
}

// Grades the runes held for one realm: 0 for none, 1 for some, and the table's second value for
// the full set. Realm 7 has mask 0x180, so bits 0x100 give 1 and 0x180 gives 3. A realm outside 1
// to 11 gives 2.
std::uint8_t runes_held(std::uint32_t realm, std::int32_t bits) {
    static constexpr std::array<std::pair<std::uint32_t, std::uint8_t>, 11> table = {{{0x1, 2},
                                                                                      {0x8, 2},
                                                                                      {0x40, 2},
                                                                                      {0x200, 2},
                                                                                      {0x0, 2},
                                                                                      {0x0, 2},
                                                                                      {0x180, 3},
                                                                                      {0x1000, 2},
                                                                                      {0x30, 3},
                                                                                      {0xc00, 3},
                                                                                      {0x6, 3}}};
    if (realm < 1 || realm > 11) return 2;
    const auto [mask, full] = table[realm - 1];
    const std::uint32_t held = std::uint32_t(bits) & mask;
    // This test must come before the zero test: realms 5 and 6 have an empty mask, so they count
    // as complete with no bits set.
    if (held == mask) return full;
    return held != 0 ? 1 : 0;
}

// Averages the base with the points in x and z, but leaves the base's height out and counts the
// first point's height twice instead. Base (0, 9, 0) with points (3, 1, 0) and (6, 4, 3) gives
// (9/3, 6/3, 3/3) = (3, 2, 1).
Vec3f wizard_spot(Vec3f base, std::span<const Vec3f> points) {
    if (points.empty()) return base;
    const float n1 = float(points.size() + 1);
    float x = base[0], z = base[2], y = 2.0f * points[0][1];
    for (std::size_t i = 0; i < points.size(); ++i) {
        x += points[i][0];
        z += points[i][2];
        if (i > 0) y += points[i][1];
    }
    return {x / n1, y / n1, z / n1};
}

// Names the voice line for slot i of a boss's five, or none. The letter goes on the end of the
// names for bosses 34 to 41 only; later bosses have fixed names.
std::optional<std::string> wizard_speech(std::uint32_t b, char letter, std::uint64_t i) {
    if (i > 4) return std::nullopt;
    if (b >= 34 && b <= 41) {
        if (i == 0) return fmt::format("S_DEFEATVOX{}", letter);
        if (i == 1) return fmt::format("S_RUNEVOX0{}", letter);
        // Bosses 34 to 37 use this line for slots 2 to 4, while 38 to 41 use it for slot 2 only.
        // With letter C and slot 3, boss 36 gives S_RUNEVOX1C and boss 39 gives S_RUNEVOX2C.
        if (i == 2 || b <= 37) return fmt::format("S_RUNEVOX1{}", letter);
        return fmt::format("S_RUNEVOX2{}", letter);
    }
    if (b == 42 && i == 0) return std::string("S_E2VOXA");
    if (b == 42 && i == 1) return std::string("S_E2VOXB");
    if (b == 43 && i == 0) return std::string("S_ENDVOX");
    if (b == 44 && i == 0) return std::string("S_GRMDESTVOX");
    return std::nullopt;
}

// Returns how many seconds the caption takes, worked out from the loaded strings, or 0 when
// nothing was queued, so the caller can tell the two cases apart.
double show_message(const EndModels& models, const std::optional<std::string>& key,
                    std::vector<message_box::ShowCaption>& captions) {
    if (!key || models.texts.empty()) return 0.0;
    const auto found = models.texts.find(*key);
    if (found == models.texts.end()) return 0.0;
    engine::log::info("critters", "the wizard's message {}: {}", *key, fmt::join(found->second, " "));
    captions.push_back(message_box::ShowCaption{
        .name = *key, .line = std::nullopt, .text = std::nullopt, .y = kCaptionY, .english = true, .hold = false});
    return message_box::caption_seconds(found->second);
}

// An index past the end or an empty slot is passed over silently, so callers may step through the
// slots without checking which are filled.
void speak(const std::array<std::optional<std::string>, 5>& messages, std::uint64_t index,
           std::vector<audio::QueueVoice>& voices) {
    if (index >= messages.size() || !messages[index]) return;
    engine::log::info("critters", "the wizard says {}", *messages[index]);
    voices.push_back(audio::QueueVoice::announcer(*messages[index], kWizardVoiceWait));
}

}  // namespace wux::critters
