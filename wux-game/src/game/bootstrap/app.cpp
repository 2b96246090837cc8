// What the program entry decides before the engine runs, and its two
// optional diagnostics.
#include <cstdint>
#include <memory>

#include "engine/audio/audio.hpp"
#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/stepped_clock.hpp"
#include "engine/time.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/cheats/cheats.hpp"
#include "game/player_state/player_state.hpp"
#include "game/world/world.hpp"

namespace wux::bootstrap {

namespace {

// Changes the ASCII letters a-z alone, whatever the locale; digits and the bytes of UTF-8
// characters pass through.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return s;
}

template <class T>
std::size_t assets_of(const engine::World& world) {
    const auto* store = world.get_resource<engine::Assets<T>>();
    // A world without a store for T counts as zero, so the memory log also works where that asset
    // type was not set up.
    return store ? store->len() : 0;
}

}  // namespace

// A level wins over the rest. `--character` or `--name` without one plays at once and leaves the
// level to the level list, while `--variant` alone changes nothing here and the front end opens.
StartMode start_mode(const Args& args) {
    if (args.level) return {args.level, true};
    if (args.character || args.name) return {std::nullopt, true};
    return {std::string("levelL1"), false};
}

FirstHero first_hero(const Args& args) {
    FirstHero hero;
    hero.name = args.name.value_or("OSKIM");
    // A code name decides class and variant together, so `--character` and `--variant` are ignored
    // for it. Args::parse has already put the name in capitals.
    if (auto secret = cheats::secret_character(hero.name)) {
        hero.class_ = std::string(cheats::kClassCodes[secret->class_]);
        hero.variant = cheats::variant(*secret);
    } else {
        hero.class_ = upper(args.character.value_or("WAR"));
        hero.variant = upper(args.variant.value_or("BLU"));
    }
    return hero;
}

party::Party first_party(const install::GameInstall& install, const Args& args, bool play_at_once) {
    party::Party party;
    if (!play_at_once) return party;
    const FirstHero hero = first_hero(args);
    party.join(0,
               player_state::new_member(install, {hero.class_, hero.variant}, hero.name, nullptr,
                                        party::Controls{.pad = std::nullopt, .keyboard = true, .skip_input = false}));
    return party;
}

std::uint32_t step_clock_ticks(const char* value) {
    // Accepts exactly one digit from 1 to 7: "3" gives 3, while "0", "8" and "12" give 0. The
    // first character is tested before the second, so an empty string stops at its terminator and
    // nothing is read beyond it.
    if (!value || value[0] < '1' || value[0] > '0' + char(kMostStepTicks) || value[1] != '\0') return 0;
    return std::uint32_t(value[0] - '0');
}

void use_step_clock(engine::App& app, const char* value) {
    const std::uint32_t ticks = step_clock_ticks(value);
    if (ticks == 0) return;
    // The timestep is read once, here, and multiplied by the ticks; a timestep set later would not
    // reach this clock.
    app.set_clock(std::make_unique<engine::SteppedClock>(app.world().resource<engine::FixedTime>().timestep() * ticks));
}

void LogSlowFrames::operator()(engine::World& world) {
    ++frames;
    const float ms = world.resource<engine::RealTime>().delta_secs() * 1000.0f;
    // The counter has already gone up, so frame 61 is the first that can be logged.
    if (frames > 60 && ms > 20.0f) engine::log::info("diagnostics", "slow frame {}: {:.1f} ms", frames, ms);
}

void LogMemstats::operator()(engine::World& world) {
    const float now = engine::secs_f32(world.resource<engine::RealTime>().elapsed());
    if (next > now) return;
    // Counted from now and not from the old deadline, so a long stall gives one line afterwards
    // instead of a burst to catch up.
    next = now + 2.0f;
    const std::size_t level = world.query<const world::LevelEntity>().count();
    const std::size_t meshed = world.query<const engine::Mesh3d>().count();
    engine::log::info("memstats",
                      "{} entities ({} level, {} meshed), {} meshes, {} level materials, {} standard materials, {} "
                      "images, {} audio sources",
                      world.entity_count(), level, meshed, assets_of<engine::Mesh>(world), level_materials(world),
                      assets_of<engine::StandardMaterial>(world), assets_of<engine::Image>(world),
                      assets_of<engine::AudioSource>(world));
}

}  // namespace wux::bootstrap
