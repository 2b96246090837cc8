#pragma once
// The party of up to four heroes, one per player slot, and every slot's
// controls for the current fixed tick: Party, Inputs and InputGate are
// resources, and attach_pads a system over the connected gamepads.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "game/player_state/record.hpp"

namespace wux::party {

// A gamepad's entity.
using PadEntity = engine::Entity;

// How a member's input is attached; always copied as a whole.
struct Controls {
    std::optional<PadEntity> pad;
    bool keyboard = false;
    bool skip_input = false;  // input comes from elsewhere (a peer), not this machine's devices

    bool operator==(const Controls&) const = default;
};

struct Member {
    std::string class_;  // as chosen, in whatever case
    std::string variant;
    std::string name;
    player_state::PlayerState record;
    Controls controls;
};

inline constexpr std::size_t kSlots = 4;

// At most one entry per slot, held in place: the party's lists are asked for
// every frame and cost no allocation.
template <class T>
class SlotList {
public:
    void push_back(const T& v) { items_[size_++] = v; }
    template <class... A>
    T& emplace_back(A&&... a) {
        items_[size_] = T{std::forward<A>(a)...};
        return items_[size_++];
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    const T& front() const { return items_[0]; }
    const T& back() const { return items_[size_ - 1]; }

private:
    std::array<T, kSlots> items_{};
    std::size_t size_ = 0;
};

struct Party {
    std::array<std::optional<Member>, kSlots> slots;

    // Puts the member into the slot, dropping one already there; a slot above
    // 3 leaves the party unchanged.
    void join(std::size_t slot, Member member);
    const Member* get(std::size_t slot) const;
    Member* get(std::size_t slot);
    // The lowest occupied slot driven by this pad.
    std::optional<std::size_t> slot_of_pad(PadEntity pad) const;
    // Occupied slots played on this machine, ascending.
    SlotList<std::size_t> local_slots() const;
    // The occupied slots in order, with their members.
    SlotList<std::pair<std::size_t, const Member*>> members() const;
    // The hero records of the occupied slots in order.
    SlotList<const player_state::PlayerState*> states() const;
    // Over every hero: the OR of the realms beaten, and the runestones 0..31
    // held by anyone as a bit set.
    std::pair<std::uint32_t, std::uint32_t> realms_and_runes() const;
    // Whether one hero of the party satisfies `holds` on its own: slots 0 to
    // 3 in order, empty ones skipped, the first that does ends the search.
    template <class Holds>
    bool any(Holds&& holds) const {
        for (const auto& slot : slots)
            if (slot && holds(std::as_const(slot->record))) return true;
        return false;
    }
};

// The button word of one slot's input.
namespace buttons {
inline constexpr std::uint32_t kMouseLook = 1u << 3;
inline constexpr std::uint32_t kFirstPerson = 1u << 4;
inline constexpr std::uint32_t kOwnCamera = 1u << 5;
inline constexpr std::uint32_t MAGIC = 1u << 8;
inline constexpr std::uint32_t kAttack = 1u << 9;
inline constexpr std::uint32_t POWER = 1u << 10;
inline constexpr std::uint32_t TURBO = 3u << 11;  // always both bits
// Turbo's two bits, which the hero tick reads apart (held, pressed).
inline constexpr std::uint32_t kTurboLow = 1u << 11;
inline constexpr std::uint32_t kTurboHigh = 1u << 12;
inline constexpr std::uint32_t kCharge = 1u << 13;
inline constexpr std::uint32_t kStrafe = 1u << 14;
inline constexpr std::uint32_t kShieldMagic = 1u << 15;
inline constexpr std::uint32_t kThrowMagic = 1u << 16;
// The three magic buttons.
inline constexpr std::uint32_t kAnyMagic = MAGIC | kShieldMagic | kThrowMagic;
inline constexpr std::uint32_t kCombo = 1u << 17;
inline constexpr std::uint32_t kAutoAim = 1u << 24;
inline constexpr std::uint32_t kAutoAttack = 1u << 25;
inline constexpr std::uint32_t kTwinStick = 1u << 26;
inline constexpr std::uint32_t kDismiss = 1u << 27;
inline constexpr std::uint32_t kLeft = 1u << 28;
inline constexpr std::uint32_t kRight = 1u << 29;
inline constexpr std::uint32_t UP = 1u << 30;
inline constexpr std::uint32_t kDown = 1u << 31;
// Action and direction bits, which the input gate may hold back; the rest
// (view, option and dismiss bits) always pass.
inline constexpr std::uint32_t kGated = 0xf0ffff01u;
inline constexpr std::uint32_t kFree = ~kGated;
}  // namespace buttons

// One slot's controls for a tick; all zero for an empty slot.
struct SlotInput {
    glm::vec2 move{0.0f};  // x right, y away from the player; length at most 1
    glm::vec2 look{0.0f};  // each component in -1..1
    std::uint32_t buttons = 0;

    bool operator==(const SlotInput&) const = default;
};

struct Inputs {
    std::array<SlotInput, kSlots> slots{};
};

// Armed by the front end when it hands control back to play: the next input
// gathering holds back the gated bits then held, until they are released.
struct InputGate {
    bool armed = false;
};

// What attach_pads needs to know of one connected gamepad this frame.
struct PadSeen {
    PadEntity pad;
    bool pressed_other_than_start = false;
    glm::vec2 left_stick{0.0f};
    glm::vec2 right_stick{0.0f};
};

// With exactly one local player, the unclaimed pads being used, in order;
// empty otherwise.
std::vector<PadEntity> pads_taken_up(const Party& party, std::span<const PadSeen> pads);
// Gives the single local player's hero each of those pads in turn: the last
// one stays.
void attach_pads(Party& party, std::span<const PadSeen> pads);
// The system: every connected gamepad in query order. Party is only touched
// (and so only counts as changed) when a pad is taken up.
void attach_pads(engine::World& world);

// A member's pad that is unplugged keeps its (stale) entity; when a pad of
// the same name is plugged in again, it goes back to that member, unless
// someone took it up meanwhile.
class FindReturningPads {
public:
    void operator()(engine::World& world);

private:
    struct Lost {
        std::size_t slot;
        PadEntity pad;
        std::string name;
    };
    engine::MessageReader<engine::GamepadConnection> connections_;
    std::vector<std::pair<PadEntity, std::string>> names_;  // pads seen connected
    std::vector<Lost> lost_;
};

// Adds attach_pads and the finding of returning pads to the update stage.
struct PartyPlugin {
    void build(engine::App& app);
};

}  // namespace wux::party
