#pragma once
// The hub tower: the wizard who stands at his lookout and idles, and the
// speeches he gives on the party's first visit of a game and on its return
// from levelF2.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"

namespace wux::character {
struct Animator;
}
namespace wux::formats {
struct Locator;
}

namespace wux::tower {

inline constexpr std::string_view kBank = "ITEMS/levelL";
inline constexpr std::string_view kWizardModel = "GWIZ";
inline constexpr std::uint8_t kWizardLookout = 0;
inline constexpr std::uint16_t kWelcomeCamera = 198;
inline constexpr std::string_view kWelcome = "WELCOMEMESSAGE";
inline constexpr std::string_view kAfterF2 = "GARMMESSAGE";
inline constexpr std::size_t kGestureClip = 6;
inline constexpr std::size_t kIdleClips = 3;

// On the standing wizard's root.
struct TowerWizard {
    std::size_t next = 1;  // the idle clip that plays next
    float last_time = 0.0f;
};

struct TowerSpeeches {
    std::vector<std::string> queue;  // text keys waiting to be shown
    std::uint32_t visits = 0;        // tower builds since the game started
    bool after_welcome = false;      // the welcome box was handed over and has not closed yet
    bool operator==(const TowerSpeeches&) const = default;
};

// The first lookout (kind 4) numbered `number`.
const formats::Locator* lookout(const std::vector<formats::Locator>& locators, std::uint8_t number);

// One idle check of the wizard's animator: the next clip starts when the last has ended.
void idle_step(TowerWizard& wizard, character::Animator& animator);

// Systems.
void place_wizard(engine::World& world);  // update, once per level build
void idle_wizard(engine::World& world);   // update, every frame
void arm_speeches(engine::World& world);  // update, once per level build
void speeches(engine::World& world);      // per frame offline, per lockstep tick online

struct TowerPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::tower
