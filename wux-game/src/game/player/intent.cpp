// From a hero's controls to the action it asks for.
#include <cmath>

#include "formats/detmath.hpp"
#include "game/player/systems.hpp"

namespace wux::player {

namespace b = party::buttons;

// Sorts an angle in radians into quarter turns: 0 ahead, 3 for positive, 2 for negative, 1 behind.
// So 1.0 gives 3 and -3.0 gives 1. The angle must already lie within half a turn either way, as
// anything larger counts as behind.
Side side_from_offset(float w) {
    if (std::fabs(w) > 2.3561945f) return 1;
    if (w > 0.7853982f) return 3;
    if (w < -0.7853982f) return 2;
    return 0;
}

// Turns the magic buttons into 1 (throw), 2 (shield) or 0, and keeps the flags of a magic under
// way. While 0x80 is set the buttons give 0.
MagicIntent observe_magic(effects::MagicState& magic, std::uint32_t raw, actions::Action current) {
    MagicIntent out;
    if ((raw & b::kAnyMagic) == 0) {
        if (magic.flags == 0x80) magic.flags = 0;  // every magic button released: unlocked
    } else if (!(magic.flags & 0x80)) {
        out = (raw & b::kThrowMagic) ? 1 : (raw & b::kShieldMagic) ? 2 : 0;
    }
    if (current == 115) {  // MAGICS
        if (out == 0) {
            // 0x2 is set only after 0x4 has recorded an intent during this action, that is, once
            // the button was held and let go.
            if (magic.flags & 0x4) magic.flags |= 0x2;
        } else {
            magic.flags |= 0x4;
        }
    } else if (current == 117) {  // THROWPOTIONS
        // The charge grows by 2 per call while the throw is held, so three calls add 6. Letting go
        // or changing to the shield sets 0x8, which stops further growth.
        if (!out || out == 2)
            magic.flags |= 0x8;
        else if (!(magic.flags & 0x8))
            magic.charge += 2.0f;
    }
    return out;
}

float stick_scale(actions::Action a) { return (a < 115 || a == 123 || a == 128 || a == 143) ? 1.0f : 0.0f; }

// The order is the priority: boss powers come before weapon powers, and kBreaths counts only when
// none of the others is in force.
actions::Action special_attack(std::uint32_t special, std::uint32_t weapon, actions::Action request) {
    namespace power = player_state::power;
    namespace code = actions::code;
    if (special & power::kBossHeads) return code::ATTBREATHE;
    if (special & power::kBossQuillLeft) return code::ATTFIREL;
    if (special & power::kBossQuillRight) return code::ATTFIRELR;
    if (weapon & power::kSuperCrossbow) return code::SSHOT1;
    if (weapon & power::kHammer) return code::ATTCHOP;
    if (special & power::kBreaths) return code::ATTBREATHE;
    return request;
}

// No value means that the reaction forces no action. Reaction 1 gives way to any intent from 3 up,
// so it does not break off an attack.
std::optional<actions::Action> reaction_action(std::uint8_t reaction, actions::Action current, Intent intent) {
    switch (reaction) {
        case 1: return intent < 3 ? std::optional<actions::Action>(27) : std::nullopt;
        // A light stun during a stun stands still in READY.
        case 2: return current == 127 || current == 129 ? 0 : 127;
        case 3: return current == 127 || current == 129 ? 0 : 129;
        case 10:
        case 11: return 130;
        case 20: return 133;
        case 21: return 131;
        case 30:
        case 31: return 135;
        case 100: return 122;
        default: return std::nullopt;
    }
}

}  // namespace wux::player

namespace wux::combat {

player::Intent move_class(float m) { return m > 0.75f ? 2 : m > 0.0f ? 1 : 0; }

// The first matching test wins, so the order is the priority. A charge with turbo under 5 falls
// through to attack, power or plain movement.
std::pair<player::Intent, player::Side> classify(std::uint32_t b, std::uint32_t p, float m, float offset, float turbo) {
    namespace k = party::buttons;
    if (b & k::kAnyMagic) return {10, 0};
    if ((b & k::kTurboLow) && (p & k::kAttack) && turbo >= 0.0f) return {9, 0};
    if (p & k::kTurboHigh) return {3, 0};
    if (m > 0.0f && (b & k::kStrafe)) return {(b & (k::kAttack | k::POWER)) ? 8 : 5, player::side_from_offset(offset)};
    if ((p & k::kCharge) && turbo >= 5.0f) return {4, 0};
    if (b & k::kAttack) return {6, 0};
    if (b & k::POWER) return {7, 0};
    return {move_class(m), 0};
}

// No target counts as one 30 away. Exactly one of 0x1, 0x4 and 0x8 is set: with radius 1.5 and an
// attack, under 3.5 gives 0x1, under 4.5 gives 0x4, and beyond that 0x8.
actions::Range range(const Found* found, float radius, bool attack) {
    const float distance = found ? found->distance : 30.0f;
    actions::Range out = 0;
    if (found) {
        const bool site = found->kind == combat::TargetKind::Generator || found->kind == combat::TargetKind::Breakable;
        out |= site ? 0x20 : 0x10;
        if (found->is_low() && distance < radius + 2.0f) out |= 0x2;
    }
    const float e = attack ? 1.0f : 0.0f;
    if (distance < radius + 1.0f + e)
        out |= 0x1;
    else if (distance < radius + 2.0f + e)
        out |= 0x4;
    else
        out |= 0x8;
    return out;
}

actions::Action request(player::Intent intent, player::Side side, actions::Range r, std::uint32_t combo, float m,
                        bool auto_attack, actions::Action previous) {
    const bool near = (r & 0x4) && !(r & 0x2) && m > 0.0f;
    const bool in_reach = r & 0x1;
    const bool low = r & 0x2;
    switch (intent) {
        case 1: return 17;
        case 2: return 19;
        case 3: return 119;
        case 4: return 8;
        // Sides 0 to 3 give actions 9, 11, 13 and 15; the strafing attack below likewise gives 71
        // to 77.
        case 5: return actions::Action(9 + 2 * side);
        case 6:
            if (near) return 62;
            // With auto_attack a distant target is answered as if it were in reach.
            if (in_reach || auto_attack) return low ? 82 : 39;
            return 92;
        case 7:
            if (combo != 0 && m > 0.0f && (r & (0x1 | 0x4))) return 32;
            if (near) return 62;
            if (in_reach || auto_attack) return low ? 79 : 32;
            return 99;
        case 8: return actions::Action(71 + 2 * side);
        case 9: return previous;
        default: return 0;
    }
}

// The height is ignored; zero points along +z.
float heading_of(std::array<float, 3> from, std::array<float, 3> to) {
    return Det::datan2(to[0] - from[0], to[2] - from[2]);
}

}  // namespace wux::combat
