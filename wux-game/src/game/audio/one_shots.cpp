// One-shot sounds: plain and placed requests become playing sounds, sounds
// stop by name, and the front end's screens get their music and silence.
#include <cmath>

#include <fmt/format.h>

#include "engine/audio.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "formats/detmath.hpp"
#include "game/audio/sound.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"

namespace wux::audio {

namespace {

// No hero counts: a fading sound is measured this far away.
constexpr float kNoHeroDistance = 1000.0f;
constexpr std::string_view kMenuMusic = "S_SELECTMUS";

// Used for both the start and the stop, so the two names match: letter A gives S_SHOP_A.
std::string shop_music(char letter) { return fmt::format("S_SHOP_{}", letter); }

std::string debug_place(const std::optional<Vec3>& at) {
    return at ? fmt::format("Some([{}, {}, {}])", (*at)[0], (*at)[1], (*at)[2]) : std::string("None");
}

std::string set_name(const ScreenSounds& s) {
    using Kind = ScreenSounds::Kind;
    switch (s.kind) {
        case Kind::Play: return "Play";
        case Kind::Menus: return "Menus";
        case Kind::Over: return "Over";
        case Kind::Shop: return fmt::format("Shop('{}')", s.letter);
    }
    return "Play";
}

// The places of the heroes a fading sound is measured from: in the party,
// alive and not out of the level.
void counted_heroes(engine::World& world, std::vector<Vec3>& out) {
    out.clear();
    const auto* party = world.get_resource<party::Party>();
    const auto* feed = world.get_resource<ScreenFeed>();
    world.query<const player::Player>().each([&](const player::Player& hero) {
        // A slot past the party's end is skipped before it is used to ask the feed or the party.
        if (hero.slot >= party::kSlots) return;
        if (feed && feed->hero_out && feed->hero_out(world, hero.slot)) return;
        const party::Member* member = party ? party->get(hero.slot) : nullptr;
        // Without a party resource nobody counts, so every fading sound is measured at
        // kNoHeroDistance.
        if (!member || !member->record.alive) return;
        out.push_back(hero.mover.position);
    });
}

float nearest(const Vec3& at, const std::vector<Vec3>& heroes) {
    // The starting value is also the answer for an empty list. At 1000 it is far beyond the 70
    // units where fade reaches 0, so a fading sound with no heroes is dropped.
    float best = kNoHeroDistance;
    for (const Vec3& h : heroes) {
        const float dx = at[0] - h[0], dy = at[1] - h[1], dz = at[2] - h[2];
        best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return best;
}

}  // namespace

std::optional<Placement> place_request(const PlaySoundAt& request, const std::optional<Ear>& e,
                                       const std::vector<Vec3>& heroes, std::int32_t& pan_out) {
    std::uint8_t volume = request.volume;
    if (request.at && request.fade) {
        const float d = nearest(*request.at, heroes);
        const float f = fade(d);
        // pan_out is not written on this path, so a caller must not rely on it when none is
        // returned.
        if (f <= 0.0f) {
            engine::log::debug("audio", "sound {} faded out ({} from the heroes)", request.name, d);
            return std::nullopt;
        }
        // A request of 200 at a factor of 0.25 becomes 50; the clamp keeps the product within a
        // byte.
        volume = saturating_cast<std::uint8_t>(std::max(0.0f, std::min(f * float(request.volume), 255.0f)));
    }
    Placement placement{.gains = std::nullopt, .volume = volume};
    pan_out = kCentrePan;
    if (e && request.at) {
        pan_out = pan(*e, *request.at);
        // The centre pan leaves the gains empty, which makes the sound play mono with the centre
        // gain instead of as a left and right pair.
        if (pan_out != kCentrePan) placement.gains = stereo_gains(pan_out);
    }
    return placement;
}

void PlaySounds::operator()(engine::World& world) {
    names_.clear();
    for (const PlaySound& m : reader_.read(world)) names_.push_back(m.name);
    // The names are copied out before any sound starts, so reading is over by the time the world
    // changes. A name sent twice is started twice.
    for (const std::string& name : names_) start_effect(world, name, std::nullopt);
}

void PlaySoundsAt::operator()(engine::World& world) {
    requests_.clear();
    for (const PlaySoundAt& m : reader_.read(world)) requests_.push_back(m);
    if (requests_.empty()) return;
    // Ear and heroes are gathered once for the whole batch, and only when there is a request.
    const std::optional<Ear> e = current_ear(world);
    counted_heroes(world, heroes_);
    for (const PlaySoundAt& request : requests_) {
        std::int32_t p = kCentrePan;
        const std::optional<Placement> placement = place_request(request, e, heroes_, p);
        // A sound that faded out is dropped for good, not started at zero, so a hero walking
        // nearer will not bring it back.
        if (!placement) continue;
        // The place is text made for the line: made only when the line is written.
        if (engine::log::enabled(engine::log::Level::Debug))
            engine::log::debug("audio", "sound {} at {}: volume {}, pan {}", request.name, debug_place(request.at),
                               placement->volume, p);
        start_effect(world, request.name, placement);
    }
}

void StopSounds::operator()(engine::World& world) {
    names_.clear();
    for (const StopSound& m : reader_.read(world)) names_.push_back(m.name);
    for (const std::string& name : names_) {
        // Stops every playing effect of that name, not just the newest. The loops are spawned
        // without EffectName, so they are not reached.
        world.query<const EffectName>().each([&](engine::Entity e, const EffectName& playing) {
            if (playing.name == name) world.commands().despawn(e);
        });
    }
}

void silence_level_sounds(engine::World& world) {
    // One-shots, channel loops and following loops alike: a level's loops
    // would otherwise play on until the level is rebuilt.
    auto despawn = [&](engine::Entity e, const auto&) { world.commands().despawn(e); };
    world.query<const EffectName>().each(despawn);
    world.query<const LoopChannel>().each(despawn);
    world.query<const FollowingLoop>().each(despawn);
    // Clearing the queues keeps waiting lines from starting after the silence.
    if (auto* queues = world.get_resource_mut<VoiceQueues>()) queues->clear();
}

void FrontEndSounds::operator()(engine::World& world) {
    using Kind = ScreenSounds::Kind;
    const std::optional<ScreenSounds> now = screen_sounds(world);
    // Without a known screen last_ stays as it was, so the same screen coming back later changes
    // nothing.
    if (!now) return;
    const ScreenSounds wanted = *now;
    if (last_ && *last_ == wanted) return;
    const std::optional<ScreenSounds> previous = last_;
    last_ = wanted;
    if (previous && previous->kind == Kind::Menus)
        engine::write_if_registered(world, StopSound{std::string(kMenuMusic)});
    if (previous && previous->kind == Kind::Shop)
        engine::write_if_registered(world, StopSound{shop_music(previous->letter)});

    const auto* options = world.get_resource<options::GameOptions>();
    const std::uint8_t music = options ? options->music_level() : options::GameOptions{}.music_level();
    switch (wanted.kind) {
        // Nothing to start: hold_music lets the level music go on once the screen is play.
        case Kind::Play: break;
        case Kind::Menus:
            // The level's sounds are cut only when coming from play, from game over or on the
            // first screen seen. The menu music is requested afterwards, so this does not remove
            // it.
            if (!previous || previous->kind == Kind::Play || previous->kind == Kind::Over) silence_level_sounds(world);
            engine::write_if_registered(world, PlaySoundAt{std::string(kMenuMusic), std::nullopt, false, music});
            break;
        case Kind::Shop:
            engine::write_if_registered(world, PlaySoundAt{shop_music(wanted.letter), std::nullopt, false, music});
            break;
        // No music is requested here; what the last screen played was stopped above.
        case Kind::Over: silence_level_sounds(world); break;
    }
    engine::log::info("audio", "front end sounds: {}", set_name(wanted));
}

}  // namespace wux::audio
