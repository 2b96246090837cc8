// Power timers, the party-wide effects of powers, the low-health beep and the
// WUX_POWERS test grants.
#include <charconv>
#include <cmath>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/files/files.hpp"
#include "game/player_state/hurts.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::player_state {
namespace {

// Reads "0x" and one to eight hex digits, which always fit 32 bits. A plus sign after the prefix
// is skipped by hand because from_chars does not accept one.
std::optional<std::uint32_t> hex32(std::string_view s) {
    if (!s.starts_with("0x")) return std::nullopt;
    s.remove_prefix(2);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // from_chars stops quietly at the first character it cannot use, so "0x1g" is refused only by
    // the test that it reached the end.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<float> number(std::string_view s) {
    if (auto h = hex32(s)) return float(*h);
    // A malformed hex number ends here rather than being tried as a decimal float.
    if (s.starts_with("0x")) return std::nullopt;
    return files::parse_f32(s);
}

std::optional<std::uint32_t> bits_field(std::string_view s) {
    if (s.starts_with("0x")) return hex32(s);
    auto v = files::parse_u64(s);
    if (!v || *v > 0xFFFFFFFFu) return std::nullopt;
    return std::uint32_t(*v);
}

// Empty pieces are kept, so "a,,b" gives three and an empty text gives one. The views point into
// the caller's text.
std::vector<std::string_view> split(std::string_view s, char at) {
    std::vector<std::string_view> out;
    while (true) {
        std::size_t k = s.find(at);
        out.push_back(s.substr(0, k));
        if (k == std::string_view::npos) return out;
        s.remove_prefix(k + 1);
    }
}

}  // namespace

// In realm 13 or a cut the step is 0 and the timers stand still. On a boss level they run three
// times as fast while the boss runs, so a dt of 0.5 counts as 1.5, and stop otherwise.
float power_clock(const PowerContext& at) {
    float factor = 1.0f;
    if (at.realm13 || at.in_cut)
        factor = 0.0f;
    else if (at.boss_level)
        factor = at.boss_running ? 3.0f : 0.0f;
    return factor * at.dt;
}

std::uint8_t warning_volume(float health) {
    if (health <= 10.0f) return 202;
    if (health < 25.0f) return 177;
    if (health < 100.0f) return 152;
    return 127;
}

PowersTicked powers_and_warning(party::Party& party, float enemy_scale, const PowerContext& at) {
    PowersTicked out;
    powers_and_warning_into(party, enemy_scale, at, out);
    return out;
}

void powers_and_warning_into(party::Party& party, float enemy_scale, const PowerContext& at, PowersTicked& out) {
    // `out` may be reused from call to call, so what the last one left is cleared first.
    out.sounds.clear();
    out.time_stop = false;
    const float step = power_clock(at);
    bool shrink = false;
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        party::Member* m = party.get(slot);
        if (!m) continue;
        PlayerState& r = m->record;
        r.play_fields += 2;
        // Must be read before tick_powers, which recomputes the bits; the old value is what shows
        // which powers ended in this tick.
        const std::uint32_t old_special = r.bits.special;
        r.tick_powers(step);
        if (r.alive && (r.bits.special & power::kStopTime)) out.time_stop = true;

        // Bits set before and clear now. Going from 0x101 to 0x1 leaves 0x100, so only the growth
        // sound plays.
        const std::uint32_t ended = old_special & ~r.bits.special;
        std::optional<std::array<float, 3>> place = at.bodies[slot];
        // Raises a copy of the position, so the sound comes from above the body's own point. A
        // slot without a body gets a centred sound instead.
        if (place) (*place)[1] += 4.4f;
        auto ending = [&](const char* name) {
            out.sounds.push_back(place ? audio::PlaySoundAt::panned(name, *place, 224)
                                       : audio::PlaySoundAt::centred(name, 224));
        };
        if (ended & power::kLevitate) ending("S_LEVITATEDOWN");
        if ((ended & power::kGrowth) && r.level < 99) ending("S_UNGROW");
        if (ended & power::VIMO) ending("S_UNVIMO");

        if (r.bits.special & power::kEnemyShrink) shrink = true;

        if (r.alive && r.health <= 200.0f) {
            r.warning_timer -= 2;
            // The timer drops by 2 a call, so the 30, 60 and 120 set below mean a beep every 15,
            // 30 or 60 calls. This is the last step for a slot, so `continue` skips nothing else.
            if (r.warning_timer > 0) continue;
            const bool guarded = r.bits.armour & (power::kInvulnerable | power::kGoldInvuln);
            if (!at.realm13 && !guarded)
                out.sounds.push_back(audio::PlaySoundAt::centred("S_WARN", warning_volume(r.health)));
            // The timer restarts even when the beep was held back by realm 13 or a guarding armour
            // power.
            r.warning_timer = r.health < 25.0f ? 30 : r.health < 100.0f ? 60 : 120;
        }
    }
    out.enemy_scale = !at.boss_level && shrink ? 0.667f : 1.0f;
    // `enemy_scale` is the scale in force before this call, so the sound plays only when the
    // enemies grow back, as from 0.667 to 1.
    if (out.enemy_scale > enemy_scale) out.sounds.push_back(audio::PlaySoundAt::centred("S_UNSHRINK", 224));
}

// An entry reads kind:bits:amount:seconds, so "5:0x100000:2:30" grants subtype 5 for 30 seconds.
// An entry without a readable kind and bits is dropped, and the rest still count.
std::vector<PowerGrant> parse_power_grants(std::string_view text) {
    std::vector<PowerGrant> out;
    for (std::string_view entry : split(text, ',')) {
        if (entry.empty()) continue;
        auto fields = split(entry, ':');
        for (auto& f : fields) f = files::trim(f);
        if (fields.size() < 2) continue;
        auto kind = number(fields[0]);
        auto bits = bits_field(fields[1]);
        if (!kind || !bits) continue;
        PowerGrant g;
        g.kind_as_read = *kind;
        g.subtype = saturating_cast<std::int32_t>(*kind);
        g.bits = *bits;
        // A missing field keeps the default of PowerGrant, while one that is present but
        // unreadable becomes 0 here and 60 for the seconds.
        if (fields.size() > 2) g.amount = number(fields[2]).value_or(0.0f);
        if (fields.size() > 3) g.seconds = number(fields[3]).value_or(60.0f);
        out.push_back(g);
    }
    return out;
}

void grant_test_powers(PlayerState& record, std::span<const PowerGrant> grants) {
    for (const PowerGrant& g : grants) {
        Power& p = record.powers[record.grant_power(g.subtype, g.bits, g.amount, g.seconds)];
        // Switches the slot on at once, since only slots that are on count as in force. A time of
        // 0 marks an empty slot and is left alone.
        if (p.state != SlotState::On && p.time != 0.0f) p.state = SlotState::On;
        engine::log::info("player_state", "WUX_POWERS: subtype {} value {:#x} amount {} for {} s", g.kind_as_read,
                          g.bits, g.amount, g.seconds);
    }
}

}  // namespace wux::player_state
