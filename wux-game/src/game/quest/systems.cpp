// The quest's systems: the tower's announcements of completed crystals and
// gargoyle sections, the tower's exit pieces, and the test variables.
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/bytes.hpp"
#include "game/items/items.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/quest/systems.hpp"

namespace wux::quest {

namespace {

// Compared with the first half of what level_of makes of the level's name; the announcements wait
// unless the two match.
constexpr std::uint32_t kTowerRealm = 13;
// One bit for each shift of the 32-bit mask from WUX_RUNES. It must not pass the mask's width: a
// shift by 32 or more is undefined.
constexpr std::size_t kRuneBits = 32;
// Looked through only to decide on the warning that the hero changes for good. A variable newly
// read in SeedTests belongs here too, or it changes the hero without that warning.
constexpr std::array<const char*, 6> kTestVariables{"WUX_CRYSTALS", "WUX_BEATEN",    "WUX_GOLD",
                                                    "WUX_RUNES",    "WUX_ANNOUNCED", "WUX_EXPERIENCE"};

// Cuts spaces and the characters from tab to carriage return off both ends. The result is a view
// into the caller's text and lives no longer than it; a text of blanks alone comes out empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
    return s;
}

// Reads a number only if it fills the whole text: for "12x" from_chars stops at the x, before the
// end, and the answer is nullopt. Empty text and values that don't fit T give nullopt too.
// from_chars takes no plus sign and no 0x prefix, so parse_number strips both first.
template <class T>
std::optional<T> parse_whole(std::string_view s, int base) {
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// False as long as no level population exists or the level's name has no realm, so the
// announcements wait rather than fail.
bool in_tower(const engine::World& world) {
    const auto* level = world.get_resource<population::LevelPopulation>();
    if (!level) return false;
    const auto at = level_of(level->name);
    return at && at->first == kTowerRealm;
}

// Reads a list of slot:count pairs such as "1:20, 3:5". A pair without a colon, with a part that
// isn't a number or with a slot past the last is skipped and the rest still counts. Slots not
// named keep their count.
void seed_crystals(Quest& quest, std::string_view value) {
    while (!value.empty()) {
        const auto comma = value.find(',');
        const std::string_view item = value.substr(0, comma);
        // The rest of the list is cut off before any continue below, so a bad pair can't keep the
        // loop on the same item.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        const auto colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        const auto slot = parse_whole<std::uint32_t>(trim(item.substr(0, colon)), 10);
        // Read as 16 bits, so 70000 doesn't parse and its pair is skipped; it isn't clipped to the
        // goal as a smaller excess is.
        const auto count = parse_whole<std::int16_t>(trim(item.substr(colon + 1)), 10);
        if (!slot || !count || *slot >= kCrystalSlots) continue;
        quest.crystals[*slot] = std::min(*count, kCrystalGoals[*slot]);
        engine::log::info("quest", "WUX_CRYSTALS: {} {}", kCrystalColours[*slot], quest.crystals[*slot]);
    }
}

}  // namespace

// Takes decimal, or hex after 0x, with blanks around it and one plus sign after any prefix: " +12
// " gives 12 and "0x1F" gives 31. "-1", "++1", a bare "0x" and anything above 32 bits give
// nullopt.
std::optional<std::uint32_t> parse_number(std::string_view text) {
    std::string_view s = trim(text);
    int base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    return parse_whole<std::uint32_t>(s, base);
}

void AnnounceUnlocks::operator()(engine::World& world) {
    if (!in_tower(world)) return;
    // In lockstep the time must come from the fixed clock, which moves with the ticks the machines
    // share; the virtual clock follows each machine's own frames. The stored time compares only
    // with the same clock, which holds because each registered copy keeps its own.
    const double t = fixed ? world.resource<engine::FixedTime>().elapsed_secs_f64()
                           : world.resource<engine::VirtualTime>().elapsed_secs_f64();
    // After a batch at 10.0 s the system returns here until 13.0 s. This comes before newly_open,
    // so what opens in the gap isn't taken and lost but waits for the next batch.
    if (last && t - *last < kAnnounceGap) return;
    auto* party = world.get_resource_mut<party::Party>();
    if (!party) return;
    std::vector<std::size_t> sections, slots;
    for (auto& member : party->slots) {
        if (!member) continue;
        auto [s, c] = member->record.quest.newly_open();
        sections.insert(sections.end(), s.begin(), s.end());
        slots.insert(slots.end(), c.begin(), c.end());
    }
    if (sections.empty() && slots.empty()) return;
    // Two heroes may complete the same crystal, which should give one box. unique removes only
    // equal neighbours, hence the sort before it.
    for (auto* list : {&sections, &slots}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    engine::MessageWriter<message_box::ShowMessage> boxes(world);
    for (std::size_t s : sections) boxes.write({std::string(kSectionText), s, std::string(kSectionVoices[s]), true});
    for (std::size_t c : slots) boxes.write({std::string(kCrystalText), c, std::string(kCrystalVoices[c]), true});
    engine::log::info("quest", "the tower opens: crystals {}, sections {}", slots, sections);
    // Set only when a batch went out, so the first unlock after a quiet spell is announced without
    // delay.
    last = t;
}

// Works out each piece's visibility anew on every run, so a piece hides again when its condition
// ends. Without a party the exits are hidden, and without the ShardLight resource the ray is.
void show_tower_pieces(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    const auto* light = world.get_resource<ShardLight>();
    world.query<const TowerPiece, engine::Mut<engine::Visibility>>().each(
        [&](const TowerPiece& piece, engine::Mut<engine::Visibility> v) {
            bool shown = false;
            if (std::holds_alternative<TowerPiece::Ray>(piece.piece)) {
                shown = light && light->on;
            } else {
                // std::get throws if the piece is neither a ray nor an exit, so a further kind of
                // piece needs a branch of its own before this one.
                const auto& exit = std::get<TowerPiece::Exit>(piece.piece);
                shown = party && party->any([&](const player_state::PlayerState& hero) {
                    return hero.exit_open(exit.realm, exit.level_index);
                });
            }
            v.set_if_neq(shown ? engine::Visibility::Inherited : engine::Visibility::Hidden);
        });
}

// Changes the hero in party slot 0, once. While that slot is empty it leaves acted unset, and a
// later run tries again.
void SeedTests::operator()(engine::World& world) {
    auto* party = world.get_resource_mut<party::Party>();
    party::Member* member = party ? party->get(0) : nullptr;
    if (!member || acted) return;
    acted = true;
    player_state::PlayerState& hero = member->record;
    bool seeded = false;
    for (const char* name : kTestVariables) seeded = seeded || std::getenv(name);
    // These change the hero for good: a later save keeps them.
    if (seeded)
        engine::log::info("quest", "the quest test variables change {} for good: a save keeps it", member->name);
    if (const auto v = env("WUX_CRYSTALS")) seed_crystals(hero.quest, *v);
    // A value that doesn't parse leaves the hero's own in place; gold, runes and experience below
    // follow the same rule.
    if (const auto v = env("WUX_BEATEN"); v && parse_number(*v)) {
        hero.realms_beaten = *parse_number(*v);
        engine::log::info("quest", "WUX_BEATEN: {:#x}", hero.realms_beaten);
    }
    if (const auto v = env("WUX_GOLD"); v && parse_number(*v)) {
        hero.gold = *parse_number(*v);
        engine::log::info("quest", "WUX_GOLD: {}", hero.gold);
    }
    if (const auto v = env("WUX_RUNES"); v && parse_number(*v)) {
        const std::uint32_t mask = *parse_number(*v);
        // The mask replaces the stones the hero holds: 0x5 leaves exactly stones 0 and 2, and 0
        // leaves none.
        hero.runestones.clear();
        for (std::size_t i = 0; i < kRuneBits; ++i)
            if ((mask >> i) & 1) hero.runestones.push_back(std::int32_t(i));
        engine::log::info("quest", "WUX_RUNES: {}", hero.runestones);
    }
    // Two masks parted by a colon, shards first: "0x3:1" sets shards to 3 and stones to 1. A half
    // that doesn't parse becomes 0, while a value without a colon changes neither.
    if (const auto v = env("WUX_ANNOUNCED")) {
        const std::string_view s = *v;
        if (const auto colon = s.find(':'); colon != std::string_view::npos) {
            hero.quest.shards_announced = parse_number(s.substr(0, colon)).value_or(0);
            hero.quest.runes_announced = parse_number(s.substr(colon + 1)).value_or(0);
            engine::log::info("quest", "WUX_ANNOUNCED: shards {:#x}, stones {:#x}", hero.quest.shards_announced,
                              hero.quest.runes_announced);
        }
    }
    if (const auto v = env("WUX_EXPERIENCE"); v && parse_number(*v)) {
        const std::uint32_t before = hero.level;
        // The jump announces no rank it skips.
        if (!hero.quest.rank_level) hero.quest.rank_level = hero.level;
        // Adds to the experience the hero has, unlike the gold above, which is replaced.
        hero.add_experience(*parse_number(*v));
        engine::log::info("quest", "WUX_EXPERIENCE: level {} \u2192 {}", before, hero.level);
    }
}

void QuestPlugin::build(engine::App& app) const {
    using namespace engine;
    app.insert_resource(ShardLight{false});
    // Seeding comes before build_items in the same frame, so whatever that reads from the hero is
    // already changed.
    app.add_systems(Update, system("quest::seed_tests", SeedTests{})
                                .run_if(resource_changed<population::LevelPopulation>())
                                .before(label_of<&items::build_items>()));
    app.add_systems(Update, system<&show_tower_pieces>());
    app.add_systems(Update, system("quest::announce_unlocks", AnnounceUnlocks{})
                                .run_if(online::lockstep_off())
                                .writes<message_box::ShowMessage>());
    // The lockstep twin of the system above. The two run conditions are opposites, so one of them
    // announces at a time; running after PlayerTick lets it see what the heroes completed in the
    // same tick.
    app.add_systems(FixedUpdate, system("quest::announce_unlocks", AnnounceUnlocks{.last = {}, .fixed = true})
                                     .run_if(online::lockstep_on())
                                     .after(player::PlayerTick)
                                     .writes<message_box::ShowMessage>());
}

}  // namespace wux::quest
