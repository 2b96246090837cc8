#include <cmath>

#include "engine/log.hpp"
#include "formats/ron/finite.hpp"
#include "formats/siphash.hpp"
#include "game/mechanics/mechanics.hpp"

namespace wux::mechanics {

MechanicsSave Mechanics::save_synced() const {
    MechanicsSave s;
    for (const Trigger& t : triggers) s.triggers.emplace_back(t.flags, t.touched, t.timer, t.state, t.last_state);
    for (const Mover& m : movers) s.movers.emplace_back(m.at, m.want, m.shown, m.fade);
    for (const Rotator& r : rotators) s.rotators.emplace_back(r.angle, r.on, r.done);
    for (const Animation& a : animations) s.animations.emplace_back(a.time, a.burst_done);
    // The maps are ordered by key already: the text is the same on every machine.
    for (const auto& [node, bits] : play) s.play.emplace_back(std::uint64_t(node), bits);
    s.clock = clock;
    for (const auto& [need, at] : need_again) s.need_again.emplace_back(need, at);
    s.stand_rule = stand_rule;
    return s;
}

bool Mechanics::load_synced(const MechanicsSave& s) {
    if (s.triggers.size() != triggers.size() || s.movers.size() != movers.size() ||
        s.rotators.size() != rotators.size() || s.animations.size() != animations.size()) {
        engine::log::warn("", "sync point: the level's mechanisms don't line up; left as they are");
        return false;
    }
    if (const auto at = ron::non_finite(s)) {
        engine::log::warn(
            "", "sync point: the mechanisms' record holds a number that is not finite ({}); left as they are", *at);
        return false;
    }
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        Trigger& t = triggers[i];
        std::tie(t.flags, t.touched, t.timer, t.state, t.last_state) = s.triggers[i];
    }
    for (std::size_t i = 0; i < movers.size(); ++i) {
        Mover& m = movers[i];
        std::tie(m.at, m.want, m.shown, m.fade) = s.movers[i];
    }
    for (std::size_t i = 0; i < rotators.size(); ++i) {
        Rotator& r = rotators[i];
        std::tie(r.angle, r.on, r.done) = s.rotators[i];
    }
    for (std::size_t i = 0; i < animations.size(); ++i) {
        Animation& a = animations[i];
        std::tie(a.time, a.burst_done) = s.animations[i];
    }
    // A node without an entry here, inside the level's tree or not, is skipped.
    for (const auto& [node, bits] : s.play) {
        if (node >= node_count) continue;
        if (auto it = play.find(std::size_t(node)); it != play.end()) it->second = bits;
    }
    clock = s.clock;
    stand_rule = s.stand_rule;
    need_again.clear();
    for (const auto& [need, at] : s.need_again) need_again[need] = at;
    wake_calls.clear();
    return true;
}

std::uint64_t Mechanics::sync_hash() const {
    SyncHasher h;
    for (const Trigger& t : triggers) {
        h.write_u16(t.flags);
        h.write_u8(t.touched);
        h.write_f32(t.timer);
        h.write_u8(t.state);
        h.write_u8(t.last_state);
    }
    for (const Mover& m : movers) {
        h.write_f32(m.at);
        h.write_u8(m.want);
        h.write_i32(m.fade);
    }
    for (const Rotator& r : rotators) {
        h.write_f32(r.angle);
        h.write_bool(r.on);
        h.write_bool(r.done);
    }
    for (const Animation& a : animations) {
        h.write_f32(a.time);
        h.write_bool(a.burst_done);
    }
    return h.finish();
}

void Mechanics::test_diverge() {
    if (movers.empty()) {
        engine::log::info("mechanics", "WUX_DESYNC_AT: no mover here");
        return;
    }
    Mover& m = movers.front();
    m.want ^= want_bits::kOn;
    // A latching mover keeps its wish from tick to tick and goes to its
    // other end by itself. Any other has it set anew by its triggers on the
    // next tick, which would undo the flip before a checksum could see it:
    // it is put at the end farther from where it stands (or faded the other
    // way), and its triggers bring it back at its own pace.
    if (!(m.flags & mover_flags::kLatching)) {
        if (m.flags & mover_flags::kFade)
            m.fade = m.fade > 0 ? 0 : kFadeFull;
        else if (!animated.contains(m.node))
            m.at = std::abs(m.at - m.to) < std::abs(m.at - m.from) ? m.from : m.to;
    }
    engine::log::info("mechanics", "WUX_DESYNC_AT: the mover of node {} turns towards its other end", m.node);
}

}  // namespace wux::mechanics
