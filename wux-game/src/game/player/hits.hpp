#pragma once
// What happens to a hero (blows taken, reactions, contact powers, grabs and
// throws) and what its released strikes send out (melee hits, breath, chop,
// magic and shots). The hero tick calls these in its order; every message
// they make goes into an Outbox that the tick flushes once.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/world/collision.hpp"
#include "game/actions/actions.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::player {

// Messages a hero's tick writes, in the order made. The vectors are kept
// between ticks, so steady play allocates nothing for them.
struct Outbox {
    std::vector<combat::Hit> hits;
    std::vector<projectiles::HeroShot> shots;
    std::vector<effects::UsePotion> potions;
    std::vector<effects::BreathAt> breaths;
    std::vector<effects::ChopAt> chops;
    std::vector<effects::EffectAt> effects_at;
    std::vector<effects::EffectOn> effects_on;
    std::vector<player_state::SpendPower> spends;
    std::vector<player_state::HurtHero> hurts;
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<audio::LoopSoundAt> loops;
    std::vector<hints::ShowHint> hints;

    // Calls f on every list above, in that order.
    template <class F>
    void each(F&& f) {
        f(hits), f(shots), f(potions), f(breaths), f(chops), f(effects_at), f(effects_on), f(spends), f(hurts),
            f(sounds), f(loops), f(hints);
    }
    void clear();
    // Writes everything into the world's message queues (registered by the
    // plug-ins that own them) and clears.
    void flush(engine::World& world);
};

// ---- blows taken

// Reaction codes.
namespace reaction {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kLight = 1;
inline constexpr std::uint8_t kStun = 2;
inline constexpr std::uint8_t kStunHit = 3;
inline constexpr std::uint8_t kMedium = 10;
inline constexpr std::uint8_t kStrong = 20;
inline constexpr std::uint8_t kThrown = 21;
inline constexpr std::uint8_t kBlast = 30;
inline constexpr std::uint8_t kStunned = 100;
}  // namespace reaction

struct Reaction {
    std::uint8_t code = 0;
    float strength = 0.0f;   // knock strength; 0 without a knock
    float direction = 0.0f;  // the heading the hero turns to
    bool has_direction = false;
    bool operator==(const Reaction&) const = default;
};
Reaction hit_reaction(float damage, std::uint32_t flags, std::uint32_t special, Vec3 push, float facing);
// A stunned hero's reaction; `intent` is this tick's intent.
std::uint8_t stun_class(std::uint8_t code, double stun_until, double now, std::uint8_t intent, actions::Action current);

// While a shield power is in force, READY and the walks and runs become
// their shield forms. Only a run after a run waits for the cycle's end; every
// other switch keeps the action machine's timing, so a recovery, a hit
// reaction or a stun still plays out before the shield stance.
actions::Switch shield_choice(actions::Switch next, actions::Action current, std::uint32_t armour_bits);

// What the blows taken since the last tick did to the hero this tick.
struct TakenBlows {
    Reaction reaction;
    bool stunned = false;  // it does not move this tick
    // The flash switched: tag every body mesh with this value.
    std::optional<std::uint32_t> flash_tag;
};
// Applies the pending blows and stun, the reaction, the thrown start, the
// hit flash and the knockback. `flash_white`: FlashColours::body.
TakenBlows take_pending_blows(Player& hero, double now, bool in_cut, std::uint8_t intent, std::uint32_t flash_white);

// ---- contact powers

// What the tick knows of the nearest target besides the search's result.
struct TargetInfo {
    bool death = false;           // the Death monster
    std::uint8_t death_byte = 0;  // its marker's byte
    bool immune = false;          // contact-immune
};
struct ContactHits {
    bool struck = false;    // a contact power hit something
    bool draining = false;  // the halo drains the Death monster: ask for DEATHGRABS
    bool walk = false;      // the shield pushes a monster or generator: the intent becomes walk
};
ContactHits contact_powers(Player& hero, engine::Entity self, const std::optional<combat::Found>& found,
                           const TargetInfo& info, std::uint8_t reaction, actions::Action current, double now,
                           Outbox& out);

// ---- grabs and throws

// A held hero plays only its GRABBED clip (`clip`: that clip's index).
void hold_grabbed_clip(Player& hero, character::Animator& animator, std::size_t clip);
// A hero that landed from a throw takes the throw's damage.
void land_from_throw(Player& hero, Outbox& out);
// After the collision move: a flying hero near its floor has landed.
void check_throw_landing(Player& hero);

// Applies this tick's grabs, then throws, then releases (each in the order
// written) to the heroes they name; others are dropped.
class TakeGrabs {
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<GrabHero> grabs_;
    engine::MessageReader<ThrowHero> throws_;
    engine::MessageReader<ReleaseHero> releases_;
};

// ---- strikes

// The tick's view of a strike: where the hero stood and looked at the start
// of the tick and what its searches found.
struct StrikeContext {
    engine::Entity hero;
    double now = 0.0;
    float facing = 0.0f;  // before this tick's turn
    float facing_target = 0.0f;
    Vec3 feet{};               // at the start of the tick
    actions::Action left = 0;  // the action that ended
    actions::Action entered = 0;
    std::uint32_t raw = 0;  // the tick's unmasked button word
    bool in_cut = false;
    bool far_search = false;
    std::optional<combat::Found> near{};  // the tick's 30-unit search
    std::span<const combat::Candidate> targets{};
    const formats::LevelCollision* collision = nullptr;
    std::optional<engine::Entity> head{};  // the model's HEAD node
    bool first_person = false;
    float view_yaw = 0.0f;
    Vec3 view_direction{};
    float head_height = 4.4f;  // the record's
};

// The melee blow of a strike, when it lands.
std::optional<combat::Hit> strike_blow(actions::Strike strike, const Player& hero, const StrikeContext& at);

struct Breath {
    std::optional<std::string_view> sound;
    std::string_view effect;
    std::uint32_t kind = 0;
    float amount = 0.0f;
    bool operator==(const Breath&) const = default;
};
std::optional<Breath> breath_of(std::uint32_t special);

// Everything a switch of action releases.
void release_strike(Player& hero, actions::Strike strike, const StrikeContext& at, Outbox& out);

}  // namespace wux::player
