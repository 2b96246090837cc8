// The action machine: which action follows the current one, and when.
#include "game/actions/actions.hpp"

namespace wux::actions {
namespace {

// Both ends are included. It serves action codes, categories and class indices alike.
constexpr bool in(unsigned a, unsigned lo, unsigned hi) { return a >= lo && a <= hi; }
// Takes in defences (1) and throws (9 and 10) as well as swings, but not specials (11), combos
// (12) or ungrouped actions (0).
constexpr bool attack_group(std::uint8_t g) { return in(g, 1, 10); }

// The swing that ends a chain when power was pressed during it.
Action finisher(std::uint32_t combo, Range range) {
    if (combo == 1) return (range & 0x2) ? 84 : 35;  // ATTPWRALOW against a low target, else ATTPWRACLOSE
    if (combo == 2) return 37;                       // ATTPWRAMED
    // Reached for a combo of 3 or more. The callers test `combo` first, so 0 doesn't arrive here.
    return 60;                                       // ATT360
}

// The F1/F2 (or 1/2) halves alternate while the side stays in the same half
// of the table.
Action alternate(Action cur, Action request, Action split) {
    // The odd code is the first of each pair, so a request for 9 gives 10 while 9 plays and 9
    // again while 10 plays. Crossing the split, as from 9 to a request for 13, starts at the
    // requested code.
    const bool same_half = (cur < split && request < split) || (cur >= split && request >= split);
    return same_half && (request & 1) ? Action(request + (cur & 1)) : request;
}

// Picks a turned swing by the target's angle: beyond 135 degrees a 180 swing, beyond 60 a side
// swing, otherwise `a` unchanged. The wider limit has to be tested first, or the side swings would
// catch everything. An angle of 2.0 gives 44 (45 when `second`), 2.5 gives 52 (53), and -2.0 gives
// 48 (49).
Action directional(Action a, float angle, bool second) {
    if (angle > 2.3561945f) return second ? 53 : 52;
    if (angle < -2.3561945f) return second ? 57 : 56;
    if (angle > 1.0471976f) return second ? 45 : 44;
    if (angle < -1.0471976f) return second ? 49 : 48;
    return a;
}

// What the first stage weighs: the action staged against the request.
struct Weighed {
    // Refers to the caller's argument, so a `Weighed` is only good within the call to `next` that
    // built it.
    const Asked& asked;
    Action req;
    std::uint8_t cq;             // the request's category
    Action staged;               // the current action; READY where a power or throw cuts a swing short
    std::uint8_t may;            // 1 when the request may take over at once
    std::uint8_t defend_or_may;  // `may`, but 0 for a defence
    std::uint32_t edges, combo;
    std::uint32_t latched;
    Range range;
    bool power_pressed;
};

// The first stage's answer: the candidate and when it may start.
struct Candidate {
    Action action;
    std::uint8_t kind;
    bool restart = false;
    bool settled = false;  // taken as it stands, without the second stage
};

// The starting point of each `from_` function: the request itself, timed by `may`. Codes their
// switches don't list keep this answer.
Candidate asked_for(const Weighed& w) { return Candidate{w.req, w.may}; }

// READY, the idles, the shield and the pivots; an idle runs to its end.
Candidate from_rest(const Weighed& w) {
    Candidate c = asked_for(w);
    switch (w.staged) {
        case 0:
        case 21:
        case 23:
        case 24: c.kind = 0; break;
        // With nothing asked for, the idle plays out and then returns to READY (kind 2); another
        // request takes over at once.
        case 1: c.kind = w.req == 0 ? 2 : 0; break;
        case 2:
            if (w.req != 0)
                c.kind = 0;
            else {
                // IDLE2 leads into its loop, and the loop below names itself with kind 1, which
                // needs a change, so it keeps running until something other than READY is asked
                // for.
                c.action = 3;
                c.kind = 2;
            }
            break;
        case 3:
            if (w.req != 0)
                c.kind = 0;
            else {
                c.action = 3;
                c.kind = 1;
            }
            break;
        default: break;
    }
    return c;
}

// A defence runs on to its recovery.
Candidate from_defence(const Weighed& w) {
    // The request has no say in these cases: 4 to 7 go to 121, and 119 goes through 120 to 121,
    // each when its clip finishes. Requests above 114 and specials don't get this far, because
    // `next` has already staged READY in place of the defence.
    Candidate c = asked_for(w);
    switch (w.staged) {
        case 4:
        case 5:
        case 6:
        case 7:
            c.action = 121;
            c.kind = 2;
            break;
        case 119:
            c.action = 120;
            c.kind = 2;
            break;
        case 120:
            c.action = 121;
            c.kind = 2;
            break;
        default: break;
    }
    return c;
}

// The shove, strafing, walking and running, pushing and the web.
Candidate from_moving(const Weighed& w) {
    Candidate c = asked_for(w);
    const Action req = w.req;
    const std::uint8_t cq = w.cq;
    switch (w.staged) {
        case 8: c.kind = req >= 32 ? 0 : w.may; break;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
            // Attacks, defences and codes from 32 up break off the strafe at once; another
            // movement waits for the step to finish.
            c.kind = (cq != 0 || req >= 32) ? 0 : w.may;
            c.action = alternate(w.staged, req, 13);
            break;
        case 17:
        case 18:
        case 19: {
            // READY lies outside 1 to 26, so stopping is immediate, while a change between gaits
            // waits for the clip's end.
            c.kind = (cq != 0 || !in(req, 1, 26)) ? 0 : w.may;
            // WALK1 asked for during WALK1 becomes WALK2, and the same request during WALK2 leads
            // back to WALK1, so the two halves alternate. Running does the same with 19 and 20.
            if (w.staged == 17 && req == 17) return Candidate{18, c.kind, false, true};
            if (w.staged == 19 && req == 19) return Candidate{20, c.kind, false, true};
            break;
        }
        case 20: c.kind = (req == 0 || req == 27 || cq != 0) ? 0 : w.may; break;
        case 22: c.kind = (cq != 0 || req >= 32) ? 0 : w.may; break;
        case 25:
        case 26:
        case 128: c.kind = req != 0 ? 0 : w.may; break;
        default: break;
    }
    return c;
}

// Hit reactions, picking up, the death grab and the stuns.
Candidate from_reaction(const Weighed& w) {
    Candidate c = asked_for(w);
    const Action req = w.req;
    switch (w.staged) {
        // Requests from 130 up take over unconditionally; standing, walking and running wait for
        // the reaction to end; the others cut it short.
        case 27: c.kind = req >= 130 ? 3 : (req == 0 || req == 17 || req == 19) ? 1 : 0; break;
        case 28: c.action = req == 28 ? 0 : req; break;
        case 29:
        // The grab stays on 30 while 29 is requested, and any other request leads to its recovery,
        // 31.
        case 30: c.action = req == 29 ? 30 : 31; break;
        case 122:
            if (req == 0) {
                c.action = 0;
                // READY waits for the stun to finish. Other requests may break it from frame 10
                // on; `came_round` keeps that true once the clip has wrapped and its time is small
                // again.
                c.kind = 1;
            } else
                c.kind = w.asked.clip_time >= 10.0f ? 0 : (w.asked.came_round ? 0 : 1);
            break;
        case 127:
        case 129:
        case 130:
            // A reaction that is still being requested ends in READY and isn't played again.
            c.action = req == w.staged ? 0 : req;
            c.kind = req >= 131 ? 3 : 1;
            break;
        default: break;
    }
    return c;
}

// The slow swing and the power swings, each on to its recovery.
Candidate from_heavy_swing(const Weighed& w) {
    Candidate c = asked_for(w);
    const Action req = w.req;
    switch (w.staged) {
        case 32:
            // A throw or a fire request cuts the wind-up short; otherwise it leads to the swing
            // 33, whatever is asked for.
            if (w.cq >= 9)
                c.kind = 0;
            else
                c.action = 33;
            break;
        case 33: c.action = 34; break;
        case 35:
        case 37:
        case 84:
        case 99:
            // The recovery is the next code: 35 to 36, 37 to 38, 84 to 85, 99 to 100.
            c.action = Action(w.staged + 1);
            c.kind = req == 148 ? w.may : 1;
            break;
        case 36:
        case 38:
        case 85:
        case 100: c.kind = in(req, 131, 148) ? 0 : 1; break;
        case 86:
        // `may` is 0 for 148, so GRABBED breaks in at once, while other requests wait for the clip
        // to finish.
        case 87: c.kind = req == 148 ? w.may : 1; break;
        default: break;
    }
    return c;
}

// The quick swings and the attack steps chain on while buttons change;
// power pressed during the chain ends it with a finisher.
Candidate from_chain(const Weighed& w) {
    Candidate c = asked_for(w);
    const Action staged = w.staged;
    const std::uint32_t E = w.edges, C = w.combo;
    switch (staged) {
        case 39:
        case 40:
        case 41:
        case 62:
        case 63:
        case 64: {
            const bool step = staged >= 62;
            // Power during a chain picks the finisher by its length: combo 1 gives 35 or 84, 2
            // gives 37, 3 or more gives 60. With combo 0 the press counts like any other button
            // change.
            if (w.power_pressed && C != 0)
                c.action = finisher(C, w.range);
            else if ((E == 0 && w.latched == 0) || (w.range & 0x8)) {
                const bool after_second = staged == 40 || staged == 63;
                c.action = step ? (after_second ? 65 : 66) : (after_second ? 42 : 43);
            } else {
                // Swings go on to the second, then alternate between third and second: 39, 40, 41,
                // 40. Range bit 0x4 takes the step versions 63 and 64 instead, so the two series
                // can mix within one chain.
                const bool near = w.range & 0x4;
                if (staged == 40 || staged == 63)
                    c.action = near ? 64 : 41;
                else
                    c.action = near ? 63 : 40;
            }
            break;
        }
        case 42:
        case 43:
            if (w.power_pressed && C >= 1) {
                c.action = finisher(C, w.range);
                c.kind = w.defend_or_may;
            } else if (w.asked.clip_time <= 2.0f && (w.range & 0x1) && E != 0) {
                c.action = staged == 42 ? 41 : 40;
                c.kind = 0;
            } else {
                c.kind = w.defend_or_may;
            }
            break;
        case 65:
        case 66:
            if (w.power_pressed)
                c.action = C == 0 ? w.req : finisher(C, w.range);
            else
                c.kind = w.defend_or_may;
            break;
        default: break;
    }
    return c;
}

// The turned and strafing swings, the spin, and the recoveries that any
// request but a defence may cut.
Candidate from_swing(const Weighed& w) {
    Candidate c = asked_for(w);
    const Action staged = w.staged;
    switch (staged) {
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
        // A defence gets kind 0 and cuts the recovery at once; other requests normally carry kind
        // 1 and wait for it to finish.
        case 70: c.kind = w.defend_or_may; break;
        case 71:
        case 72:
        case 73:
        case 74:
        case 75:
        case 76:
        case 77:
        case 78: c.action = alternate(staged, w.req, 75); break;
        case 44:
        case 45:
        case 48:
        case 49:
        case 52:
        case 53:
        case 56:
        // Each turned swing's recovery lies two codes on: 44 to 46, 53 to 55, 57 to 59.
        case 57: c.action = Action(staged + 2); break;
        case 60: c.action = (w.combo != 0 && w.power_pressed) ? 37 : 61; break;
        default: break;
    }
    return c;
}

// The low swings and the low kick.
Candidate from_low(const Weighed& w) {
    Candidate c = asked_for(w);
    const Action req = w.req, staged = w.staged;
    switch (staged) {
        case 79:
        // Repeating the low attack alternates 79 and 80; any other request leads to the recovery
        // 81.
        case 80: c.action = req == 79 ? (staged == 79 ? 80 : 79) : 81; break;
        case 81:
            if (w.cq == 1)
                c.kind = 0;
            else if (req == 79)
                c.action = w.asked.low_attack;
            else
                c.kind = 2;
            break;
        case 82: c.action = (w.combo != 0 && w.power_pressed) ? 84 : 83; break;
        case 83:
            if (w.power_pressed && w.combo != 0)
                c.action = 84;
            else
                c.kind = w.cq == 1 ? 0 : 2;
            break;
        default: break;
    }
    return c;
}

// Throws, shots, breath and chops, magic and potions.
Candidate from_throw_or_shot(const Weighed& w) {
    Candidate c = asked_for(w);
    const Action req = w.req, staged = w.staged;
    const std::uint8_t cq = w.cq;
    switch (staged) {
        case 91:
        case 92:
        case 93:
        case 94:
            if (cq >= 2 && cq <= 12 && cq != 9 && cq != 10)
                c.kind = 0;
            else if (req == 101 || req == 115 || req == 117)
                c.kind = 0;
            else {
                c.action = staged <= 92 ? 95 : 96;
                // While 91 is still requested the wind-up plays to its end. Once it isn't, the
                // throw leaves at once from frame 2 on, and an earlier release normally waits for
                // the end.
                c.kind = req == 91 ? w.may : (w.asked.clip_time >= 2.0f ? 0 : w.may);
            }
            break;
        case 95: c.action = 97; break;
        case 96: c.action = 98; break;
        case 103:
        case 104:
        case 110:
        case 112:
            c.action = staged == 103 ? 105 : staged == 104 ? 106 : staged == 110 ? 111 : 113;
            // A request from 131 to 148 doesn't replace the candidate here; it only makes the
            // recovery start at once.
            c.kind = in(req, 131, 148) ? 0 : 1;
            break;
        case 107:
        case 108:
            if (req == 107) {
                c.action = 108;
                // A further shot asked for during 108 is 108 again, which would be no change of
                // clip, so `restart` asks for it to be played from the start.
                c.restart = true;
            } else if (cq != 0)
                c.kind = 2;
            else
                c.action = 109;
            break;
        case 115:
            if (req == 117)
                c.kind = 0;
            else
                c.action = (w.asked.magic_flags & 0x4) ? 116 : 117;
            break;
        case 117: c.action = 118; break;
        default: break;
    }
    return c;
}

// Stage one: what follows the action staged, and when.
Candidate first_stage(const Weighed& w) {
    const Action a = w.staged;
    // Has to come before the test for 8 to 26, which would otherwise take 21, 23 and 24 as
    // movement.
    if (a <= 3 || a == 21 || a == 23 || a == 24) return from_rest(w);
    if (in(a, 4, 7) || a == 119 || a == 120) return from_defence(w);
    if (in(a, 8, 26) || a == 128) return from_moving(w);
    if (in(a, 27, 30) || a == 122 || a == 127 || a == 129 || a == 130) return from_reaction(w);
    if (in(a, 32, 33) || in(a, 35, 38) || in(a, 84, 87) || a == 99 || a == 100) return from_heavy_swing(w);
    if (in(a, 39, 43) || in(a, 62, 66)) return from_chain(w);
    if (in(a, 79, 83)) return from_low(w);
    if (in(a, 91, 96) || in(a, 103, 117)) return from_throw_or_shot(w);
    // Takes the codes no other test claims, such as 31, 88 or 121, which fall to its default and
    // simply follow the request.
    return from_swing(w);
}

// Stage two: swings turned toward the target, variants by the action left
// (`cur`), and the return to READY, which alone blends.
Switch second_stage(const Candidate& c, Action cur, float target_angle, Range range, const Asked& asked) {
    Action cand = c.action;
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
        // Runs after the choice of 67 or 69, so a target to the side or behind overrides both:
        // from 39 an angle of 0.3 keeps 67, while 1.5 gives 44.
        cand = directional(cand, target_angle, false);
    } else if ((cand == 91 || cand == 92) && (cur == 17 || cur == 19))
        cand = Action(cand + 2);
    else if (cand == 0 && cur != 0) {
        // Hit reactions, codes 86 to 147 and, for class 3, the recovery 42 snap to READY; other
        // actions fade over two thirtieths of a second.
        const bool sharp = cur == 27 || in(cur, 86, 147) || (asked.base_class == 3u && cur == 42);
        if (!sharp) blend = 0.06666667f;
    }
    return Switch{cand, c.kind, blend, c.restart};
}

}  // namespace

bool applies(std::uint8_t kind, bool finished, bool changed) {
    switch (kind) {
        // An unchanged clip passes here too once it has finished, so a repeated request can be
        // taken again; kind 1 never lets that happen.
        case 0: return changed || finished;
        case 1: return finished && changed;
        case 2: return finished;
        default: return true;
    }
}

std::pair<float, float> factors(Action a, std::optional<std::size_t> base_class) {
    // 99 lies outside both class ranges below, so an unknown class gets the general pair.
    const std::size_t c = base_class.value_or(99);
    if (a == 8) return {1.0f, 1.5f};
    if (a == 19 || a == 20 || a == 22) return {1.0f, 1.3f};
    if (in(a, 9, 16)) return {1.0f, 0.667f};
    if (in(a, 32, 34)) return {1.0f, 0.0f};
    if (a == 35 || a == 36 || a == 38) {
        constexpr float turn[] = {1, 1, 1, 0, 0}, speed[] = {0.25f, 0.5f, 0.5f, 0, 0};
        // The tables start at class 2 and their length has to match the range tested: class 3
        // reads index 1 and gets {1, 0.5}, class 6 reads index 4 and gets {0, 0}.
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
    // Requests above 114 treat an attack or defence as READY from here on, so both stages and the
    // combo rule below forget the swing.
    if (req > 114 && attack_group(category(cur))) cur = 0;
    const std::uint8_t g = category(cur);
    // Cleared before `weighed` copies it, so stage one can't finish a chain left over from an
    // earlier attack.
    if (!(in(g, 2, 6) || g == 8)) combo = 0;
    // Where this is false the kind is 0 and the request needn't wait for the clip: codes 29 to 31,
    // 131 to 148, and specials or combos asked for during an attack.
    const bool may_bool = !in(req, 29, 31) && !in(req, 131, 148) && (cq < 11 || !attack_group(g));
    const std::uint8_t may = may_bool ? 1 : 0;
    // Only stage one sees READY here; stage two still gets the real `cur`. Asking for 107 during
    // 39 stages 0, so `from_rest` returns 107 with kind 0 and the swing is cut short.
    const Action staged = (cq == 11 || cq == 12) && attack_group(g) ? Action(0) : cur;

    const Weighed weighed{.asked = asked,
                          .req = req,
                          .cq = cq,
                          .staged = staged,
                          .may = may,
                          .defend_or_may = cq == 1 ? std::uint8_t(0) : may,
                          .edges = edges,
                          .combo = combo,
                          .latched = latched,
                          .range = range,
                          .power_pressed = (edges & 0x400) != 0};
    const Candidate first = first_stage(weighed);
    if (first.settled) return Switch{first.action, first.kind, 0.0f, false};
    return second_stage(first, cur, target_angle, range, asked);
}

}  // namespace wux::actions
