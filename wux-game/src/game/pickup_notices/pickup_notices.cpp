/*
 * Shows picked-up items as sliding plates and has the announcer call out runestone counts.
 * ShowPlates turns each frame's notices into plates in the Plates resource, using picture to
 * choose the image or drop the notice, then moves and draws them. CountRunestones does not use the
 * notices: on each fixed tick it compares the runestones in every member's record with those it
 * remembered, and queues the voice lines from count_lines when new ones appear.
 */
#include "game/pickup_notices/pickup_notices.hpp"

#include <bit>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/assets.hpp"
#include "engine/log.hpp"
#include "engine/render/mesh.hpp"
#include "engine/time.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/items/items.hpp"
#include "game/message_box/message_box.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"

namespace wux::pickup_notices {

namespace {

constexpr std::uint8_t kSecretRealm = 12;
constexpr std::uint8_t kNoClass = 255;
constexpr std::size_t kLongestClassCode = 15;
// Keeps bits 0 to 12, so a hero can count up to 13 runestones, one more than kRunesWithLines; at
// 13 count_lines returns nothing and no voice is queued.
constexpr std::uint32_t kRuneMask = 0x1FFF;
constexpr std::uint32_t kRunesWithLines = 12;
constexpr std::uint32_t kQuietTicks = 30;
constexpr float kPlateW = 128.0f, kStripH = 16.0f;

bool is_secret(std::string_view level) {
    const auto l = quest::level_of(level);
    return l && l->first == kSecretRealm;
}

bool alive_in(const party::Party& party, std::size_t slot) {
    const party::Member* m = party.get(slot);
    return m && m->record.alive;
}

}  // namespace

std::optional<std::string_view> picture(std::uint32_t subtype, std::int32_t value, bool coins) {
    switch (std::int32_t(subtype)) {
        case items::kGold:
            if (coins) return "COINHUD";
            return value < 11 ? "JUNK" : "GOLD";
        case items::kKey: return value >= 2 ? "KEY_RING" : "KEY";
        case items::kFood:
            // The outer limits are tested before the sign: 100 is MEAT, 0 to 99 FRUIT, -1 to -99
            // BADFRUIT and -100 BADMEAT. With the sign test first, -100 would come out as
            // BADFRUIT.
            if (value > 99) return "MEAT";
            if (value < -99) return "BADMEAT";
            if (value < 0) return "BADFRUIT";
            return "FRUIT";
        case items::kPotion: return "MAGIC";
        case 5:
        case 6:
        case 7:
        case 8:
        case items::kSpecial: return "SPECIALS";
        case items::kRunestone: return "RUNESTONE";
        case items::kLegendary: return "LEGEND";
        case items::kGem: return "CRYSTAL";
        case items::kGargoylePiece: return "GOLDNICON";
        default: return std::nullopt;
    }
}

// A new plate spends its first step changing state without moving. It then rises 80 units (384 to
// 304), holds for 90 and falls 96 (304 to 400), one unit per sixtieth of a second, so it lives for
// about 266 sixtieths or 4.4 seconds. Overshoot at the top is cut off, not carried into the hold.
bool Plate::step(Plate& p, float d) {
    switch (p.state) {
        case PlateState::New: p.state = PlateState::Rising; break;
        case PlateState::Rising:
            p.y -= d;
            if (p.y <= kPlateTop) {
                p.y = kPlateTop;
                p.state = PlateState::Holding;
                p.timer = kPlateHold;
            }
            break;
        case PlateState::Holding:
            p.timer -= d;
            if (!(p.timer > 0.0f)) p.state = PlateState::Falling;
            break;
        case PlateState::Falling:
            p.y += d;
            if (p.y >= kPlateGone) return false;
            break;
    }
    return true;
}

std::vector<std::string> count_lines(std::uint32_t n) {
    if (n == 1) return {"S_RUNEFOUND1"};
    if (n >= 2 && n <= kRunesWithLines) return {fmt::format("S_RUNE{}", n), "S_RUNEFOUND2"};
    return {};
}

// Notices are taken before the checks that can return early, so a plate added while play is not
// showing waits unmoved at its start position until play shows again.
void ShowPlates::operator()(engine::World& world) {
    auto& plates = world.resource_mut<Plates>();
    const auto* party = world.get_resource<party::Party>();
    const auto* pop = world.get_resource<population::LevelPopulation>();

    // Plates restart with every level, a hero's return to life and, with the
    // front end, while a fallen hero is out of play.
    if (pop && world.resource_changed<population::LevelPopulation>()) {
        for (std::size_t s = 0; s < 4; ++s) {
            // Life is recorded here as well; otherwise the next frame would see a hero revived by
            // the level change as newly returned and clear the plates added in this frame.
            alive_[s] = party && alive_in(*party, s);
            plates.slots[s].clear();
        }
    } else {
        for (std::size_t s = 0; s < 4; ++s) {
            const bool alive = party && alive_in(*party, s);
            if (alive && !alive_[s]) plates.slots[s].clear();
            alive_[s] = alive;
            if (frontend::hero_out(world, s)) plates.slots[s].clear();
        }
    }

    const bool coins = pop && is_secret(pop->name);
    for (const PickupNotice& n : notices_.read(world)) {
        // The slot test comes first because the others index by slot. A notice for a full column
        // is dropped, not kept for later.
        if (n.slot > 3 || plates.slots[n.slot].size() >= kMostPlates || frontend::hero_out(world, n.slot)) continue;
        const auto pic = picture(n.subtype, n.value, coins);
        if (!pic) continue;
        engine::log::info("pickup_notices", "pickup notice {} for player {} (subtype {}, {})", *pic, n.slot + 1,
                          n.subtype, n.value);
        plates.slots[n.slot].push_back(Plate{PlateState::New, 0.0f, *pic, kPlateStart});
    }

    if (!frontend::play_showing(world)) return;

    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    if (!(camera && camera->opening)) {
        const float d = world.resource<engine::VirtualTime>().delta_secs() * 60.0f;
        // The predicate moves the plate as well as judging it; erase_if applies it once to each,
        // so every plate advances exactly one step and the rest keep their order.
        for (auto& list : plates.slots) std::erase_if(list, [d](Plate& p) { return !Plate::step(p, d); });
    }

    auto* ui = world.get_resource_mut<font::UiTextures>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    if (!ui || !images) return;
    auto& draw = world.resource_mut<font::Draw2d>();
    const auto strip = ui->get("S3", *images);
    for (std::size_t s = 0; s < 4; ++s) {
        const float x = kPlateW * float(s);
        // Plates in a column do not make room for each other: two that hold together both sit at y
        // 304. A picture that cannot be found leaves its strip drawn alone.
        if (strip)
            for (const Plate& p : plates.slots[s]) draw.image(*strip, font::Colour::white(), x, p.y, kPlateW, kStripH);
        for (const Plate& p : plates.slots[s])
            if (auto img = ui->get(p.picture, *images))
                draw.image(*img, font::Colour::white(), x, p.y + kStripH, kPlateW, img->size.y);
    }
}

void CountRunestones::operator()(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    const bool new_level =
        world.get_resource<population::LevelPopulation>() && world.resource_changed<population::LevelPopulation>();
    for (std::size_t s = 0; s < 4; ++s) {
        const party::Member* m = party ? party->get(s) : nullptr;
        if (!m) {
            memory_[s].reset();
            continue;
        }
        const player_state::PlayerState& r = m->record;
        std::uint32_t bits = 0;
        // The range test keeps the shift within 32 bits, and a repeated runestone sets the same
        // bit again: 2, 2, 5 gives 0x24, which counts as two.
        for (std::int32_t i : r.runestones)
            if (i >= 0 && i < 32) bits |= 1u << std::uint32_t(i);
        bits &= kRuneMask;
        std::uint8_t ci = kNoClass;
        if (r.class_.size() <= kLongestClassCode)
            if (const auto c = character::class_index(r.class_)) ci = std::uint8_t(*c);
        const bool guide = r.olbrey.has_value();
        Memory fresh{ci, guide, bits, 0};
        // A new level, member, class or guide only sets a new starting point, so runestones
        // already held at that moment are not announced as found.
        if (new_level || !memory_[s] || memory_[s]->class_index != ci || memory_[s]->guide != guide) {
            memory_[s] = fresh;
            continue;
        }
        const std::uint32_t old = memory_[s]->bits;
        fresh.ticks = memory_[s]->ticks + 1;
        // Stored before the tests below, so runestones gained in the first 29 ticks join the
        // remembered set silently. A lost runestone leaves the set too and is announced again when
        // regained.
        memory_[s] = fresh;
        // Growth triggers the call, but the number spoken is the total held: going from 0b011 to
        // 0b110 adds one bit and announces two.
        if (fresh.ticks < kQuietTicks || (bits & ~old) == 0) continue;
        const auto n = std::uint32_t(std::popcount(bits));
        std::vector<std::string> lines = count_lines(n);
        engine::log::info("pickup_notices", "player {}: runestone {:#x} found, {} held, the announcer says {}", s + 1,
                          bits & ~old, n, lines);
        if (lines.empty()) continue;
        engine::MessageWriter<audio::QueueVoice>(world).write(
            audio::QueueVoice{std::move(lines), std::nullopt, audio::VoiceQueue::Announcer, false}.gated());
    }
}

void PickupNoticesPlugin::build(engine::App& app) const {
    using namespace engine;
    app.add_message<PickupNotice>();
    app.init_resource<Plates>();
    // Running after the item tick lets a runestone recorded there be noticed in the same tick.
    app.add_systems(FixedUpdate, system("pickup_notices::count_runestones", CountRunestones{})
                                     .writes<audio::QueueVoice>()
                                     .after(items::ItemTickSet));
    app.add_systems(PostUpdate, system("pickup_notices::show_plates", ShowPlates{})
                                    .reads<PickupNotice>()
                                    .before(message_box::DrawBox::Draw)
                                    .before(font::Flush2d::Flush));
}

}  // namespace wux::pickup_notices
