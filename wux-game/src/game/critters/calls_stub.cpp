// Until the critters' effects, missiles and sounds land: the chains of sound
// records and the turn of a blow's direction as the blows need them, and
// blows that leave the critter only noted as events.
#include <cmath>
#include <string_view>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/critters/calls.hpp"

namespace wux::critters {

namespace {

// The limit also ends a chain that loops: a record naming itself as next is visited nine times and
// no more.
constexpr std::size_t CHAIN_LENGTH = 9;
constexpr std::uint32_t SFX_SHAKE = 0x2;
constexpr std::int32_t MOVE_DEATH_KIND = 17;

std::string with_letter(std::string_view name, char letter) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only a percent sign followed by `c` is replaced; any other one, including one at the
        // very end, is copied as it is. With letter A, "x%cy" becomes "xAy".
        if (name[i] == '%' && i + 1 < name.size() && name[i + 1] == 'c') {
            out.push_back(letter);
            ++i;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

}  // namespace

Vec3f turn_dir(const Vec3f& d, float turn, float tilt) {
    // About the vertical axis: (sin a, 0, cos a) goes to (sin(a + turn), 0, cos(a + turn)).
    const auto [s, c] = Det::dsin_cos(turn);
    // A heading of (0, 0, 1) turned by a quarter turn has sine 1 and cosine 0 and becomes (1, 0,
    // 0); the height is untouched.
    Vec3f r{d[0] * c + d[2] * s, d[1], d[2] * c - d[0] * s};
    const float h = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    // A direction straight up or down has no horizontal heading to tilt about, and the division
    // below would fail, so it is returned without the tilt.
    if (!(h > 0.0f)) return r;
    // Then about the horizontal axis along (d.z, 0, -d.x): a positive tilt lowers the heading.
    const float hx = r[0] / h, hz = r[2] / h;
    const auto [ts, tc] = Det::dsin_cos(tilt);
    const float along = r[0] * hx + r[2] * hz;  // the horizontal length
    const float up = r[1];
    // Turns the pair of horizontal length and height, keeping the overall length. A level heading
    // with a tilt of sine 0.5 goes from 1 and 0 to about 0.866 and -0.5.
    const float new_along = along * tc + up * ts;
    const float new_up = up * tc - along * ts;
    return {hx * new_along, new_up, hz * new_along};
}

// The record's own life wins when positive, then the length of the effect's clip, then 1 second,
// which is also the answer for a negative index. A clip pair of 45 and 60 runs at 900 / 60 = 15
// frames a second and lives 3 seconds.
float record_life(const CritterKind& kind, std::int64_t e) {
    if (e >= 0 && std::size_t(e) < kind.sounds.size() && kind.sounds[std::size_t(e)].life > 0.0f)
        return kind.sounds[std::size_t(e)].life;
    if (e >= 0) {
        if (auto it = kind.effect_clips.find(std::uint64_t(e)); it != kind.effect_clips.end()) {
            const float frames = it->second.first == 0 ? 30.0f : float(it->second.first);
            const float fps = it->second.second == 0 ? 30.0f : 900.0f / float(it->second.second);
            return frames / fps;
        }
    }
    return 1.0f;
}

// Appends to `names` without clearing it. A record without a sound adds nothing but the chain goes
// on through it; a negative or too large index ends it.
void sound_chain(std::span<const CritterSound> records, std::int64_t i, char letter, std::vector<std::string>& names) {
    for (std::size_t n = 0; n < CHAIN_LENGTH && i >= 0 && std::size_t(i) < records.size(); ++n) {
        const CritterSound& s = records[std::size_t(i)];
        if (!s.sound.empty()) names.push_back(with_letter(s.sound, letter));
        i = s.next;
    }
}

bool effect_sounds(const Critter& critter, std::int64_t i, char letter, std::vector<audio::PlaySoundAt>& sounds) {
    const auto& records = critter.kind->sounds;
    std::vector<std::string> names;
    sound_chain(records, i, letter, names);
    // A critter in its death move queues its sounds with the flag off, all others with it on.
    const bool dying = critter.moves.current && critter.move_kind(*critter.moves.current) == MOVE_DEATH_KIND;
    for (std::string& n : names) sounds.push_back({std::move(n), critter.position, !dying, 224});
    bool shake = false;
    // `sound_chain` took its own copy of `i`, so this second walk starts again at the head. It is
    // needed because a record without a sound name can still ask for the shake.
    for (std::size_t n = 0; n < CHAIN_LENGTH && i >= 0 && std::size_t(i) < records.size(); ++n) {
        shake = shake || (records[std::size_t(i)].flags & SFX_SHAKE) != 0;
        i = records[std::size_t(i)].next;
    }
    return shake;
}

void touch_slot(const Critter&, engine::Entity, const CritterDamage& blow, const BlowNode&, CritterLevel& level,
                engine::Commands&, float) {
    if (blow.effect >= 0) level.events.emplace_back("touch");
}

void launch(const Critter&, engine::Entity, const CritterDamage&, float, CritterLevel& level, engine::Commands&) {
    level.events.emplace_back("missile");
}

void set_down(const Critter&, engine::Entity, const CritterDamage& blow, float, const BlowNode&,
              const std::optional<Vec3f>&, CritterLevel& level, engine::Commands&) {
    // A set-down with a negative effect is not noted, while `launch` notes its missile whatever
    // the record says.
    if (blow.effect >= 0) level.events.emplace_back("effect");
}

void show_effect(const Critter&, engine::Entity, const CritterDamage&, const BlowNode&, CritterLevel&,
                 engine::Commands&) {}

void spawn_effect(const CritterKind&, std::int64_t, const Anchor&, const BlowNode&, CritterLevel&, engine::Commands&,
                  float) {}

}  // namespace wux::critters
