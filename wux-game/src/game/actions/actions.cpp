/*
 * Gives each action code its clip name and group, and keeps the button and combo record that lets
 * attacks chain. `observe_buttons` gathers button changes into `edges` while attack or power is
 * held. `switched` then spends them when the action changes: it raises or resets `combo`, clears
 * or keeps `edges`, and returns the strike bits the change releases. The action machine reads the
 * same `edges`, `latched` and `combo` to choose the next action, so a change to when they are
 * cleared changes which chains are possible.
 */
#include "game/actions/actions.hpp"

#include <array>

namespace wux::actions {
namespace {

// Indexed by action code, so the order is fixed. Names repeat (6 and 7, 91 and 92, 71 and 101, and
// 27, 129 and 130), so a name doesn't lead back to one code.
constexpr std::array<std::string_view, kLastAction + 1> kNames = {
    "READY",        "IDLE1",         "IDLE2",         "IDLE2_LOOP",   "DEFENDLEFT",   "DEFENDRIGHT",   "DEFENDBACK",
    "DEFENDBACK",   "SHOVE",         "STRAFE_WLKF1",  "STRAFE_WLKF2", "STRAFE_WLKB1", "STRAFE_WLKB2",  "STRAFE_WLKL1",
    "STRAFE_WLKL2", "STRAFE_WLKR1",  "STRAFE_WLKR2",  "WALK1",        "WALK2",        "RUN1",          "RUN2",
    "SHIELD_READY", "SHIELD_RUN",    "PIVOTL",        "PIVOTR",       "PUSH",         "PUSHED",        "HITREACT",
    "PICK",         "DEATHGRABS",    "DEATHGRAB",     "DEATHGRABR",   "ATTSTART",     "ATTSLOW1",      "ATTSLOW1R",
    "ATTPWRACLOSE", "ATTPWRACLOSER", "ATTPWRAMED",    "ATTPWRAMEDR",  "ATTQUICK1",    "ATTQUICK2",     "ATTQUICK3",
    "ATTQUICK2R",   "ATTQUICK3R",    "ATTQ3RIGHT",    "ATTQ2RIGHT",   "ATTQ3RIGHTR",  "ATTQ2RIGHTR",   "ATTQ3LEFT",
    "ATTQ2LEFT",    "ATTQ3LEFTR",    "ATTQ2LEFTR",    "ATTQ2180",     "ATTQ3180",     "ATTQ2180R",     "ATTQ3180R",
    "ATTQ2180L",    "ATTQ3180L",     "ATTQ2180LR",    "ATTQ3180LR",   "ATT360",       "ATT360R",       "ATTSTEP1",
    "ATTSTEP2",     "ATTSTEP3",      "ATTSTEP2R",     "ATTSTEP3R",    "ATTQ3TOSTEP1", "ATTQ3TOSTEP1R", "ATTWALK2",
    "ATTWALK2R",    "STRAFE_ATKF1",  "STRAFE_ATKF2",  "STRAFE_ATKB1", "STRAFE_ATKB2", "STRAFE_ATKL1",  "STRAFE_ATKL2",
    "STRAFE_ATKR1", "STRAFE_ATKR2",  "ATTLOW1",       "ATTLOW2",      "ATTLOWR",      "ATTLOWK",       "ATTLOWKR",
    "ATTPWRALOW",   "ATTPWRALOWR",   "ATTPWRB",       "ATTPWRC",      "COMBOACT1",    "COMBOACT2",     "COMBOACT3",
    "THROW1S",      "THROW1S",       "THROW2S",       "THROW2S",      "THROW1",       "THROW2",        "THROW1R",
    "THROW2R",      "ATTPWRATHROW",  "ATTPWRATHROWR", "STRAFE_ATKF1", "STRAFE_ATKF2", "ATTFIREL",      "ATTFIRELR",
    "ATTFIRER",     "ATTFIRERR",     "SSHOT1",        "SSHOT2",       "SSHOTR",       "ATTBREATHE",    "ATTBREATHER",
    "ATTCHOP",      "ATTCHOPR",      "ATTACK1",       "MAGICS",       "MAGICR",       "THROWPOTIONS",  "THROWPOTIONR",
    "DEFEND1",      "DEFEND2",       "DEFENDR",       "STUN2",        "VICTORY",      "START",         "INIT",
    "DEATH",        "STUN1",         "WEBREACT",      "HITREACT",     "HITREACT",     "FALLDOWN",      "GETUP",
    "FALLFRNT",     "GETUP2",        "FLYUP",         "COMBOWAR1",    "COMBOWAR2",    "COMBOWAR3",     "COMBOVAL",
    "COMBOWIZ",     "COMBOARC",      "COMBODWF1",     "COMBODWF2",    "COMBODWF3",    "COMBOKNI",      "COMBOSOR",
    "COMBOJES",     "GRABBED",
};

constexpr bool in(Action a, Action lo, Action hi) { return a >= lo && a <= hi; }

template <std::size_t N>
constexpr bool one_of(Action a, const Action (&set)[N]) {
    for (Action x : set)
        if (a == x) return true;
    return false;
}

// Swings whose end lands a quick blow, and the attack steps.
constexpr Action kQuickEnds[] = {39, 40, 41, 44, 45, 48, 49, 52, 53, 56, 57, 60, 79, 80};
constexpr Action kSlowEnds[] = {33, 62, 63, 64, 67, 69};
// Entering one of these counts as a new link in the chain: `switched` raises or resets `combo` and
// starts `edges` afresh.
constexpr Action kAttackSteps[] = {32, 33, 39, 40, 41, 44, 45, 48, 49, 52, 53,
                                   56, 57, 60, 62, 63, 64, 67, 69, 79, 80, 82};
// Entering one of these leaves `edges` alone, so a press made during a swing still counts in its
// recovery. For 42, 43, 65 and 66 the action machine relies on this to continue the chain or end
// it with a finisher.
constexpr Action kKeepEdges[] = {4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 34, 42, 43,  46,
                                 47, 50, 51, 54, 55, 58, 59, 61, 65, 66, 68, 70, 81, 83, 119, 120};

}  // namespace

std::string_view name(Action a) { return a <= kLastAction ? kNames[a] : kNames[0]; }

// The action machine compares these numbers as ranges (1 to 10 as the attack group, 2 to 6 and 8
// as the groups that keep a combo), so renumbering a group changes its rules. Recoveries share the
// group of their swing.
std::uint8_t category(Action a) {
    if (in(a, 4, 8) || in(a, 119, 121)) return 1;
    if (in(a, 32, 38)) return 2;
    if (in(a, 39, 43)) return 3;
    if (in(a, 44, 59)) return 4;
    if (in(a, 60, 61)) return 5;
    if (in(a, 62, 70)) return 6;
    if (in(a, 71, 78)) return 7;
    if (in(a, 79, 85)) return 8;
    if (in(a, 91, 98)) return 9;
    if (in(a, 99, 106)) return 10;
    if (a == 86 || a == 87 || in(a, 107, 113)) return 11;
    if (in(a, 88, 90) || in(a, 136, 147)) return 12;
    return 0;
}

void ActionState::observe_buttons(std::uint32_t buttons, std::uint32_t raw) {
    if (raw & 0x600) {
        // Compared with `latched` before it is updated, or a new press would cancel itself out.
        // With `latched` 0x200 and `buttons` 0x600, 0x400 joins `edges` and `latched` becomes
        // 0x600. Letting go of a latched button counts as a change as well. `edges` outlives the
        // release; only `switched` clears it.
        edges |= latched ^ buttons;
        latched |= buttons;
    } else {
        latched = 0;
    }
}

// A blow belongs to the swing being left, so the first chain of tests looks mainly at `from` and
// sets at most one bit. Going from 39 to 42 releases kQuickSwing and keeps `edges`; going on from
// 42 to 40 raises `combo` if any button changed, and sets kStepStarts.
Strike ActionState::switched(Action to, std::optional<std::size_t> base_class) {
    // An unknown class compares unequal to 6 and so follows the rules of the other classes.
    const bool sorcerer = base_class == 6u;
    const Action from = action;
    Strike s = 0;
    if (one_of(from, kQuickEnds))
        s |= strike::kQuickSwing;
    else if (one_of(from, kSlowEnds))
        s |= strike::kSlowSwing;
    else if (from == 82)
        s |= strike::kLowKick;
    else if (from == 84 || from == 86 || from == 87 || ((from == 35 || from == 37) && !sorcerer))
        s |= strike::kPowerSwing;
    else if (in(from, 71, 78) || from == 95 || from == 96 || from == 101 || from == 102)
        s |= strike::kStrafeOrThrow;
    else if ((from == 107 || from == 108) && (to == 108 || to == 109))
        s |= strike::kSuperShot;
    else if (from == 99 && !sorcerer)
        s |= strike::kPowerThrow;
    else if (from == 103 && to == 105)
        s |= strike::kFireLeft;
    else if (from == 104 && to == 106)
        s |= strike::kFireRight;

    if (one_of(to, kAttackSteps)) {
        // With no button change since `edges` was last cleared, the swing still starts but the
        // combo falls back to 0.
        combo = edges != 0 ? combo + 1 : 0;
        edges = 0;
        s |= strike::kStepStarts;
    } else if (in(to, 71, 78) || in(to, 91, 94) || to == 101 || to == 102 || to == 107 || to == 108) {
        // Strafe attacks, throw starts and shots clear `edges` as a step does but leave `combo` as
        // it is.
        edges = 0;
        s |= strike::kStepStarts;
    } else if (!one_of(to, kKeepEdges)) {
        edges = 0;
    }

    // These depend on the action entered: breath leaves as 110 begins, while the chop, magic and
    // potion leave on entering 113, 116 and 118, the codes that follow their wind-ups.
    if (to == 110) s |= strike::kBreath;
    if (to == 113) s |= strike::kChop;
    if (to == 116) s |= strike::MAGIC;
    if (to == 118) s |= strike::POTION;
    action = to;
    return s;
}

}  // namespace wux::actions
