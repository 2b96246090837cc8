// The action machine: which action follows the current one, and when.
#include "game/actions/actions.hpp"

namespace wux::actions {
namespace {

constexpr bool in(unsigned a, unsigned lo, unsigned hi) { return a >= lo && a <= hi; }
constexpr bool attack_group(std::uint8_t g) { return in(g, 1, 10); }

// The swing that ends a chain when power was pressed during it.
Action finisher(std::uint32_t combo, Range range) {
    if (combo == 1) return (range & 0x2) ? 84 : 35;  // ATTPWRALOW against a low target, else ATTPWRACLOSE
    if (combo == 2) return 37;                       // ATTPWRAMED
    return 60;                                       // ATT360
}

// The F1/F2 (or 1/2) halves alternate while the side stays in the same half
// of the table.
Action alternate(Action cur, Action request, Action split) {
    const bool same_half = (cur < split && request < split) || (cur >= split && request >= split);
    return same_half && (request & 1) ? Action(request + (cur & 1)) : request;
}

Action directional(Action a, float angle, bool second) {
    if (angle > 2.3561945f) return second ? 53 : 52;
    if (angle < -2.3561945f) return second ? 57 : 56;
    if (angle > 1.0471976f) return second ? 45 : 44;
    if (angle < -1.0471976f) return second ? 49 : 48;
    return a;
}

}  // namespace

bool applies(std::uint8_t kind, bool finished, bool changed) {
    switch (kind) {
        case 0: return changed || finished;
        case 1: return finished && changed;
        case 2: return finished;
        default: return true;
    }
}

std::pair<float, float> factors(Action a, std::optional<std::size_t> base_class) {
    const std::size_t c = base_class.value_or(99);
    if (a == 8) return {1.0f, 1.5f};
    if (a == 19 || a == 20 || a == 22) return {1.0f, 1.3f};
    if (in(a, 9, 16)) return {1.0f, 0.667f};
    if (in(a, 32, 34)) return {1.0f, 0.0f};
    if (a == 35 || a == 36 || a == 38) {
        constexpr float turn[] = {1, 1, 1, 0, 0}, speed[] = {0.25f, 0.5f, 0.5f, 0, 0};
        return in(c, 2, 6) ? std::pair{turn[c - 2], speed[c - 2]} : std::pair{1.0f, 0.5f};
    }
    if (a == 37) {
        constexpr float turn[] = {1, 1, 1, 1, 0, 0}, speed[] = {0.25f, 0.25f, 0.5f, 0.5f, 0, 0};
        return in(c, 2, 7) ? std::pair{turn[c - 2], speed[c - 2]} : std::pair{1.0f, 0.5f};
    }
    if (in(a, 39, 43)) return {0.0f, 0.25f};
    if (in(a, 44, 59)) return {1.0f, 1.0f};
    if (a == 60 || a == 61) return {1.0f, 0.5f};
    if (in(a, 62, 70)) return {0.25f, 1.0f};
    if (in(a, 71, 78)) return {1.0f, 0.667f};
    if (in(a, 79, 83)) return {1.0f, 1.0f};
    if (a == 84 || a == 85) return {1.0f, 0.25f};
    if (a == 86) return {1.0f, 0.0f};
    if (a == 87) return {0.25f, 0.0f};
    if (in(a, 88, 90)) return {0.0f, 0.0f};
    if (in(a, 91, 98)) return {0.5f, 0.0f};
    if (a == 99 || a == 100) return {1.0f, 0.25f};
    if (a == 101 || a == 102) return {1.0f, 1.0f};
    if (in(a, 103, 106)) return {1.0f, 0.25f};
    if (in(a, 107, 113)) return {0.5f, 0.0f};
    if (a == 128) return {0.5f, 0.4f};
    if (a == 143) return {0.5f, 1.5f};
    return {1.0f, 1.0f};
}

Switch ActionState::next(const Asked& asked) {
    const Action req = asked.request;
    const std::uint8_t cq = category(req);
    Action cur = action;
    if (req > 114 && attack_group(category(cur))) cur = 0;
    const std::uint8_t g = category(cur);
    if (!(in(g, 2, 6) || g == 8)) combo = 0;
    const bool may_bool = !in(req, 29, 31) && !in(req, 131, 148) && (cq < 11 || !attack_group(g));
    const std::uint8_t may = may_bool ? 1 : 0;
    const Action staged = (cq == 11 || cq == 12) && attack_group(g) ? Action(0) : cur;

    const std::uint32_t E = edges, C = combo;
    const bool power_pressed = (E & 0x400) != 0;
    const std::uint8_t defend_or_may = cq == 1 ? 0 : may;

    Action cand = req;
    std::uint8_t kind = may;
    bool restart = false;

    switch (staged) {
        case 0:
        case 21:
        case 23:
        case 24: kind = 0; break;
        case 1: kind = req == 0 ? 2 : 0; break;
        case 2:
            if (req != 0)
                kind = 0;
            else {
                cand = 3;
                kind = 2;
            }
            break;
        case 3:
            if (req != 0)
                kind = 0;
            else {
                cand = 3;
                kind = 1;
            }
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            cand = 121;
            kind = 2;
            break;
        case 119:
            cand = 120;
            kind = 2;
            break;
        case 120:
            cand = 121;
            kind = 2;
            break;
        case 8: kind = req >= 32 ? 0 : may; break;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
            kind = (cq != 0 || req >= 32) ? 0 : may;
            cand = alternate(staged, req, 13);
            break;
        case 17:
        case 18:
        case 19: {
            kind = (cq != 0 || !in(req, 1, 26)) ? 0 : may;
            if (staged == 17 && req == 17) return Switch{18, kind, 0.0f, false};
            if (staged == 19 && req == 19) return Switch{20, kind, 0.0f, false};
            break;
        }
        case 20: kind = (req == 0 || req == 27 || cq != 0) ? 0 : may; break;
        case 22: kind = (cq != 0 || req >= 32) ? 0 : may; break;
        case 25:
        case 26:
        case 128: kind = req != 0 ? 0 : may; break;
        case 27: kind = req >= 130 ? 3 : (req == 0 || req == 17 || req == 19) ? 1 : 0; break;
        case 28: cand = req == 28 ? 0 : req; break;
        case 29:
        case 30: cand = req == 29 ? 30 : 31; break;
        case 32:
            if (cq >= 9)
                kind = 0;
            else
                cand = 33;
            break;
        case 33: cand = 34; break;
        case 34:
        case 46:
        case 47:
        case 50:
        case 51:
        case 54:
        case 55:
        case 58:
        case 59:
        case 61:
        case 97:
        case 98:
        case 67:
        case 68:
        case 69:
        case 70: kind = defend_or_may; break;
        case 35:
        case 37:
        case 84:
        case 99:
            cand = Action(staged + 1);
            kind = req == 148 ? may : 1;
            break;
        case 36:
        case 38:
        case 85:
        case 100: kind = in(req, 131, 148) ? 0 : 1; break;
        case 86:
        case 87: kind = req == 148 ? may : 1; break;
        case 39:
        case 40:
        case 41:
        case 62:
        case 63:
        case 64: {
            const bool step = staged >= 62;
            if (power_pressed && C != 0)
                cand = finisher(C, range);
            else if ((E == 0 && latched == 0) || (range & 0x8)) {
                const bool after_second = staged == 40 || staged == 63;
                cand = step ? (after_second ? 65 : 66) : (after_second ? 42 : 43);
            } else {
                const bool near = range & 0x4;
                if (staged == 40 || staged == 63)
                    cand = near ? 64 : 41;
                else
                    cand = near ? 63 : 40;
            }
            break;
        }
        case 42:
        case 43:
            if (power_pressed && C >= 1) {
                cand = finisher(C, range);
                kind = defend_or_may;
            } else if (asked.clip_time <= 2.0f && (range & 0x1) && E != 0) {
                cand = staged == 42 ? 41 : 40;
                kind = 0;
            } else {
                kind = defend_or_may;
            }
            break;
        case 65:
        case 66:
            if (power_pressed)
                cand = C == 0 ? req : finisher(C, range);
            else
                kind = defend_or_may;
            break;
        case 71:
        case 72:
        case 73:
        case 74:
        case 75:
        case 76:
        case 77:
        case 78: cand = alternate(staged, req, 75); break;
        case 44:
        case 45:
        case 48:
        case 49:
        case 52:
        case 53:
        case 56:
        case 57: cand = Action(staged + 2); break;
        case 60: cand = (C != 0 && power_pressed) ? 37 : 61; break;
        case 79:
        case 80: cand = req == 79 ? (staged == 79 ? 80 : 79) : 81; break;
        case 81:
            if (cq == 1)
                kind = 0;
            else if (req == 79)
                cand = asked.low_attack;
            else
                kind = 2;
            break;
        case 82: cand = (C != 0 && power_pressed) ? 84 : 83; break;
        case 83:
            if (power_pressed && C != 0)
                cand = 84;
            else
                kind = cq == 1 ? 0 : 2;
            break;
        case 91:
        case 92:
        case 93:
        case 94:
            if (cq >= 2 && cq <= 12 && cq != 9 && cq != 10)
                kind = 0;
            else if (req == 101 || req == 115 || req == 117)
                kind = 0;
            else {
                cand = staged <= 92 ? 95 : 96;
                kind = req == 91 ? may : (asked.clip_time >= 2.0f ? 0 : may);
            }
            break;
        case 95: cand = 97; break;
        case 96: cand = 98; break;
        case 103:
        case 104:
        case 110:
        case 112:
            cand = staged == 103 ? 105 : staged == 104 ? 106 : staged == 110 ? 111 : 113;
            kind = in(req, 131, 148) ? 0 : 1;
            break;
        case 107:
        case 108:
            if (req == 107) {
                cand = 108;
                restart = true;
            } else if (cq != 0)
                kind = 2;
            else
                cand = 109;
            break;
        case 115:
            if (req == 117)
                kind = 0;
            else
                cand = (asked.magic_flags & 0x4) ? 116 : 117;
            break;
        case 117: cand = 118; break;
        case 122:
            if (req == 0) {
                cand = 0;
                kind = 1;
            } else
                kind = asked.clip_time >= 10.0f ? 0 : (asked.came_round ? 0 : 1);
            break;
        case 127:
        case 129:
        case 130:
            cand = req == staged ? 0 : req;
            kind = req >= 131 ? 3 : 1;
            break;
        default: break;
    }

    // Stage two: swings turned toward the target, variants by the action
    // left, and the return to READY.
    float blend = 0.0f;
    if (cand == 39 || cand == 41 || cand == 64)
        cand = directional(cand, target_angle, false);
    else if (cand == 40 || cand == 63)
        cand = directional(cand, target_angle, true);
    else if (cand == 35 && (range & 0x2))
        cand = 84;
    else if (cand == 62) {
        if (cur == 18 || cur == 20)
            cand = 69;
        else if (cur == 39 || cur == 41)
            cand = 67;
        cand = directional(cand, target_angle, false);
    } else if ((cand == 91 || cand == 92) && (cur == 17 || cur == 19))
        cand = Action(cand + 2);
    else if (cand == 0 && cur != 0) {
        const bool sharp = cur == 27 || in(cur, 86, 147) || (asked.base_class == 3u && cur == 42);
        if (!sharp) blend = 0.06666667f;
    }
    return Switch{cand, kind, blend, restart};
}

}  // namespace wux::actions
