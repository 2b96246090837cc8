#pragma once
// The heroes' share of an online sync point: one HeroSave per occupied party
// slot (its record, its death state and its hero's body), taking it from the
// world and putting it back, the host's merge of the other machines' heroes,
// the heroes' sync hash and the test hook that makes one machine diverge.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/world.hpp"
#include "formats/siphash.hpp"
#include "game/player/player.hpp"

namespace wux::player {

// The synced part of a hero entity; its two clock times travel relative to
// the sender's fixed clock.
struct HeroBody : SyncedBody {
    std::pair<std::size_t, float> clip{0, 0.0f};

    bool operator==(const HeroBody&) const = default;
    // The body of a hero at fixed-clock time `now`.
    static HeroBody of(const Player& hero, const character::Animator& animator, double now);
    // Puts it on a hero at the receiver's `now`; the transient fields are reset.
    void apply(Player& hero, double now) const;
    // Every field of the list below, in its order.
    void hash_into(SyncHasher& h) const;

    static constexpr std::string_view ron_name = "HeroBody";
    static void fields(auto& s, auto& v) {
        v("held", s.held);
        v("magic", s.magic);
        v("mover", s.mover);
        v("ground", s.ground);
        v("previous", s.previous);
        v("actions", s.actions);
        v("request", s.request);
        v("last_clip", s.last_clip);
        v("idle_ticks", s.idle_ticks);
        v("look", s.look);
        v("move_factor", s.move_factor);
        v("death_hand", s.death_hand);
        v("halo", s.halo);
        v("stun_until", s.stun_until);
        v("came_round", s.came_round);
        v("turbo", s.turbo);
        v("turbo_cost", s.turbo_cost);
        v("attack_started", s.attack_started);
        v("going_out", s.going_out);
        v("light", s.light);
        v("clip", s.clip);
    }
};

struct HeroSave {
    std::uint8_t slot = 0;
    player_state::PlayerState record;
    std::pair<bool, float> fallen{false, 0.0f};
    std::optional<HeroBody> body;

    bool operator==(const HeroSave&) const = default;
    std::uint64_t sync_hash() const;

    static constexpr std::string_view ron_name = "HeroSave";
    static void fields(auto& s, auto& v) {
        v("slot", s.slot);
        v("record", s.record);
        v("fallen", s.fallen);
        v("body", s.body);
    }
};

// This machine's heroes, one per occupied party slot, in slot order.
std::vector<HeroSave> save_synced(engine::World& world);
// Why no machine could have written this list of heroes (more heroes than
// party slots, a number that is not finite, a value past what the game gives
// a record, a class the game lacks); none when it is sound. Slots of 4 or more are not refused: every
// step skips them.
std::optional<std::string> refusal(std::span<const HeroSave> heroes);
// Each save's record into its party slot. False (nothing changed, a warning
// logged) for a list that `refusal` turns down.
bool load_records(engine::World& world, std::span<const HeroSave> heroes);
// The records, the death states and the hero bodies; refused whole as
// load_records is.
bool load_synced(engine::World& world, std::span<const HeroSave> heroes);

// The heroes' hash for the checksum: every occupied slot's record and its
// hero's body, in slot order. Allocates nothing.
std::uint64_t sync_hash(engine::World& world);
// The desync test: nudges the first hero's body.
void test_diverge(engine::World& world);
// A slot's player left the online game: its heroes go with it.
void leave_online(engine::World& world, std::size_t slot);

}  // namespace wux::player

namespace wux::resync {

// Another machine's report: its id and its heroes.
using HeroReport = std::pair<std::uint8_t, std::vector<player::HeroSave>>;
// Which party slots each machine controls.
using Owners = std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>;

// The host merges the reports into its own list: a machine's own heroes
// replace the host's (keeping the host's progress); what a report says of
// the other machines' heroes is passed over. A report that player::refusal
// turns down (a number not finite, a value past a record's caps, a class
// the game lacks) is left out whole (a warning logged).
void merge_heroes(std::vector<player::HeroSave>& heroes, std::span<const HeroReport> reports, const Owners& owners);

}  // namespace wux::resync
