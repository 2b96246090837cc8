// Power slots: granting, the slots in force, timers and spending.
#include <cmath>

#include "game/player_state/record.hpp"

namespace wux::player_state {
namespace {

// 0 and -0 both mark an empty slot; NaN does not.
bool holds(const Power& p) { return p.time != 0.0f; }
bool in_force(const Power& p) { return holds(p) && p.state == SlotState::On; }

}  // namespace

// Adds to a slot with the same subtype and value, or else overwrites one, and returns its index. A
// negative time means unlimited. A new grant starts as Held, so tick_powers passes over it until
// it is switched on.
std::size_t PlayerState::grant_power(std::int32_t subtype, std::uint32_t value, float amount, float seconds) {
    const float t = seconds * powerup_time;
    for (std::size_t i = 0; i < kPowerSlots; ++i) {
        Power& p = powers[i];
        if (!holds(p) || p.subtype != subtype || p.value != value) continue;
        if (amount > 0.0f) p.amount += amount;
        // A repeat grant adds half its time: 60 on top of 20 left gives 50. An unlimited slot
        // stays unlimited, and an unlimited grant makes a timed slot unlimited.
        if (t > 0.0f && p.time >= 0.0f)
            p.time = t * 0.5f + p.time;
        else if (t < 0.0f)
            p.time = t;
        return i;
    }
    // Empty slots first; an unlimited power of another kind is the last to go.
    auto key = [&](const Power& p) {
        // Timed slots rank by time left, 0 being empty. Unlimited ones get -1 for the same subtype
        // and -2 for another.
        if (!(p.time < 0.0f)) return p.time;
        return p.subtype == subtype ? -1.0f : -2.0f;
    };
    std::size_t chosen = 0;
    float chosen_key = key(powers[0]);
    if (chosen_key != 0.0f) {
        for (std::size_t i = 1; i < kPowerSlots; ++i) {
            const float k = key(powers[i]);
            if (k == 0.0f) {
                chosen = i;
                break;
            }
            // A -2 gives way to whatever comes next, and among timed slots the shortest wins: keys
            // of -2, 30 and 12 end on 12.
            if (chosen_key == -2.0f || (k >= 0.0f && k < chosen_key)) {
                chosen = i;
                chosen_key = k;
            }
        }
    }
    powers[chosen] = Power{subtype, value, amount, t, SlotState::Held};
    return chosen;
}

std::vector<std::size_t> PlayerState::active_powers() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < kPowerSlots; ++i)
        if (in_force(powers[i])) out.push_back(i);
    return out;
}

// Rebuilds `bits` from nothing on each tick, so a power that has ended leaves no trace. Unlimited
// powers skip the countdown.
void PlayerState::tick_powers(float step) {
    PowerBits b;
    float best_weapon_time = -1.0f;
    for (Power& p : powers) {
        if (!in_force(p)) continue;
        if (p.time > 0.0f) p.time = std::max(p.time - step, 0.0f);
        switch (p.subtype) {
            case power::WEAPON:
                if ((p.value & 0xF) == 0) {
                    b.weapon |= p.value;
                } else {
                    b.weapon |= p.value & ~0xFu;
                    // The weapon number comes from the slot with the longest time left.
                    if (best_weapon_time < 0.0f || (p.time > 0.0f && p.time > best_weapon_time)) {
                        b.weapon = (b.weapon & ~0xFu) | p.value;
                        best_weapon_time = p.time;
                    }
                }
                break;
            case power::kArmour: b.armour |= p.value; break;
            case power::SPEED:
                b.speed += p.amount;
                b.special |= power::kSpeedBit;
                break;
            case power::MAGIC: b.magic += p.amount; break;
            case power::SPECIAL:
                b.special |= p.value;
                if (p.value & power::TURBO) {
                    b.turbo += 100.0f;
                    if (p.time >= 0.0f) p.time = 0.0f;  // a timed turbo is used up at once
                }
                break;
            default: break;
        }
    }
    // Emptied only after the bits are gathered, so a power that reaches 0 in this tick still
    // counts once.
    for (Power& p : powers)
        if (p.time == 0.0f) p = Power{};
    bits = b;
}

// Charges just the first slot in force that matches. With an amount of 1 the use empties the slot;
// `bits` keeps the power until the next tick_powers.
void PlayerState::spend_power(std::int32_t subtype, std::uint32_t value) {
    for (Power& p : powers) {
        if (!in_force(p) || p.subtype != subtype || (p.value & value) == 0) continue;
        if (p.amount < 0.0f) return;  // unlimited uses
        p.amount -= 1.0f;
        if (p.amount <= 0.0f) p = Power{};
        return;
    }
}

}  // namespace wux::player_state
