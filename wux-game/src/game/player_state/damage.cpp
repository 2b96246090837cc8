// Health: heals, hurts and deaths, and what the heroes say about them.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/player_state/hurts.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::player_state {
namespace {

// The hero classes as the announcer names them (the class table's rows 0..15).
constexpr std::array<std::string_view, 16> kNamedClasses = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES",
                                                            "MIN", "FAL", "JAC", "TIG", "OGR", "UNI", "MED", "HYE"};

// A pain line is one of four, S_{class}PAIN1 to 4 (a power of two: drawn by a mask).
constexpr std::uint32_t kPainLines = 4;
// What a hurt, warned or dying hero says: played here and named for the
// level's load (hurt_sounds) from the same names.
constexpr std::string_view kPlayerDies = "S_PLAYERDIES", kBadly = "S_BADLY", kAbout = "S_ABOUT",
                           kLifeforce = "S_LIFEFORCE", kCreatureName = "S_VIMO2", kCreaturePain = "S_VIMOPAIN",
                           kCreaturePoison = "S_VIMOPOISON";
// A crying class's own lines, S_{class}{cry}.
constexpr std::string_view kScream = "DIE1", kDying = "DIE2", kPoisoned = "POISON";

// Adding a half before the cast rounds to whole points, so 150.4 counts as 150 and 150.5 as 151
// when voice_into compares health with its thresholds.
std::int32_t rounded(float x) { return saturating_cast<std::int32_t>(x + 0.5f); }

}  // namespace

// Levels 0 and 1 both give 500, and each level after adds 100. Level 95 gives 9900; from level 96
// the sum passes the cap and stays at 9999.
float PlayerState::max_health() const {
    const float above_first = level == 0 ? 0.0f : float(level - 1);
    return std::min(above_first * 100.0f + 500.0f, 9999.0f);
}

// Does not look at alive, so the caller must skip the dead, as take_damage_into does.
void PlayerState::heal(float amount) {
    const float max = max_health();
    // A hero above the cap (the guide at 9999) keeps its health.
    if (amount > 0.0f && health >= max) return;
    health += amount;
    if (health > max) health = max;
}

// True only for the blow that kills, so a caller can run the death once. A hero already dead, or a
// zero amount, changes nothing and gives false.
bool PlayerState::damage(float amount) {
    if (!alive || amount == 0.0f) return false;
    health -= amount;
    // Less than one whole point left is death: 0.9 kills, exactly 1.0 lives.
    if (!(health < 1.0f)) return false;
    if (immortal()) {
        health = 1.0f;
        return false;
    }
    health = 0.0f;
    alive = false;
    return true;
}

bool immortal() {
    // The environment is read on the first call and the answer kept, so changing the variable
    // later has no effect. Unset, badly encoded, empty and "0" mean off; anything else turns it
    // on, even "false".
    static const bool on = [] {
        const char* v = std::getenv("WUX_IMMORTAL");
        if (!v || !valid_utf8(v)) return false;
        std::string_view s = v;
        return !s.empty() && s != "0";
    }();
    return on;
}

// The invulnerable flag matters here only to the scream in voice_into; PlayerState::damage does
// not consult it.
Hero Hero::of(const PlayerState& record) {
    return {record.class_, (record.bits.special & power::VIMO) != 0, (record.bits.armour & power::kInvulnerable) != 0};
}

// Only the first eight of the sixteen named classes have lines of their own. The match is exact,
// case included, and a class outside the list stays without pain, scream or poison lines even as
// the creature.
bool Hero::cries(std::string_view code) {
    constexpr std::array<std::string_view, 8> kCrying = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES"};
    return std::find(kCrying.begin(), kCrying.end(), code) != kCrying.end();
}

std::string Voiced::debug() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Sound>)
                return fmt::format("Sound(\"{}\", {})", v.name, v.volume);
            else if constexpr (std::is_same_v<V, Line>)
                return fmt::format("Line(\"{}\", {})", v.name, v.volume);
            else
                return fmt::format("Warning(\"{}\", {})", v.name, v.value);
        },
        what);
}

// The seed moves on before the class is checked, so a call that yields no line still advances the
// draw.
std::optional<Voiced> Cries::pain_line(const Hero& hero) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t n = ((seed >> 16) & (kPainLines - 1)) + 1;
    if (!Hero::cries(hero.class_)) return std::nullopt;
    std::string line = hero.vimo ? std::string(kCreaturePain) : fmt::format("S_{}PAIN{}", hero.class_, n);
    return Voiced{Voiced::Line{std::move(line), 224}};
}

namespace {

// What a hurt that did not kill says, added to `out`.
void voice_into(Cries& cries, const Hero& hero, const HurtHero& hurt, float before, float after, double elapsed,
                std::vector<Voiced>& out) {
    const std::int32_t b = rounded(before), a = rounded(after);
    // Time in sixtieths of a second, used only for its parity when a warning is picked below.
    const std::uint64_t clock = saturating_cast<std::uint64_t>(float(elapsed) * 60.0f);
    const bool positive = hurt.amount > 0.0f;
    if (positive) cries.hurt_sum += hurt.amount;
    auto add_pain = [&] {
        if (auto line = cries.pain_line(hero)) out.push_back(std::move(*line));
    };

    bool warned = false;
    // A warning needs the threshold to be crossed by this hurt, so it stays silent until healing
    // lifts the hero back over it. A drop from 200 to 40 crosses both but takes only this branch,
    // and the lower warning is skipped.
    if (b >= 151 && a < 151) {
        out.push_back(Voiced{Voiced::Warning{kBadly, 1.0f}});
        warned = true;
    } else if (b >= 51 && a < 51) {
        out.push_back(clock % 2 ? Voiced{Voiced::Warning{kAbout, 0.5f}} : Voiced{Voiced::Warning{kLifeforce, 1.0f}});
        warned = true;
    }
    // After a warning, only Cry::Hurt goes on, straight to the poison line or grunt; the switch is
    // passed over, so no pain line is added and hurt_sum keeps its total.
    if (warned && hurt.cry != Cry::Hurt) return;
    if (!warned) {
        switch (hurt.cry) {
            case Cry::Quiet: return;
            case Cry::Pain:
                if (positive) add_pain();
                cries.hurt_sum = 0.0f;
                return;
            case Cry::Scream:
                if (!hero.invulnerable && Hero::cries(hero.class_))
                    out.push_back(Voiced{Voiced::Sound{
                        hero.vimo ? std::string(kCreaturePain) : fmt::format("S_{}{}", hero.class_, kScream), 224}});
                cries.hurt_sum = 0.0f;
                return;
            case Cry::Hurt:
                // A single loss of 61 points or more cries at once: 300 to 239 does, 300 to 240
                // falls through to the running sum. Widening to 64 bits keeps the subtraction from
                // overflowing.
                if (std::int64_t(b) - a >= 61) {
                    if (positive) add_pain();
                    cries.hurt_sum = 0.0f;
                    return;
                }
                // Small hurts add up to a cry. Three hits of 12 reach 36, which cries on the third
                // and carries 6 over to the next.
                if (cries.hurt_sum >= 30.0f) {
                    cries.hurt_sum -= 30.0f;
                    if (positive) add_pain();
                    return;
                }
                break;
        }
    }
    // Poison or grunt.
    if (hurt.hit & hit::kPoisonGas) {
        // The gas bit alone picks this branch, so a class without lines makes no sound here rather
        // than grunting, and the grunt's wait is left as it was.
        if (positive && Hero::cries(hero.class_))
            out.push_back(Voiced{Voiced::Line{
                hero.vimo ? std::string(kCreaturePoison) : fmt::format("S_{}{}", hero.class_, kPoisoned), 192}});
    } else if (cries.wait <= 0) {
        if (positive) out.push_back(Voiced{Voiced::Sound{std::string(hurt_sound(hurt.hit)), 127}});
        // take_damage_into lowers the wait by 2 a call, so the next grunt can come on the 15th
        // call after this one.
        cries.wait = 30;
    }
}

}  // namespace

std::vector<Voiced> Cries::voice(const Hero& hero, const HurtHero& hurt, float before, float after, double elapsed) {
    std::vector<Voiced> out;
    voice_into(*this, hero, hurt, before, after, elapsed, out);
    return out;
}

// The shared death sound plays for every class; the second line is added only for a crying one.
std::vector<Voiced> death_cries(const Hero& hero) {
    std::vector<Voiced> out{Voiced{Voiced::Sound{std::string(kPlayerDies), 127}}};
    if (Hero::cries(hero.class_))
        out.push_back(Voiced{
            Voiced::Sound{hero.vimo ? std::string(kCreaturePoison) : fmt::format("S_{}{}", hero.class_, kDying), 224}});
    return out;
}

// An arrow bit wins over a fire ball when both are set.
std::string_view hurt_sound(std::uint32_t hit_bits) {
    if (hit_bits & hit::ARROW) return "S_PLYRDMG2";
    if (hit_bits & hit::kFireBall) return "S_PLYRDMG3";
    return "S_PLYRDMG";
}

// Must list whatever voice_into, death_cries and the warnings can ask for, so a new line there
// needs adding here too. Names already present are kept once, which lets several members share one
// list.
void hurt_sounds(const party::Member& member, std::vector<std::string>& names) {
    auto add = [&](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    // The grunts by what hit, and the death's.
    for (const std::uint32_t bits : {0u, hit::ARROW, hit::kFireBall}) add(std::string(hurt_sound(bits)));
    add(std::string(kPlayerDies));
    // The warnings, each after the hero's name (the creature's name when it is one).
    for (const std::string_view warning : {kBadly, kAbout, kLifeforce}) add(std::string(warning));
    // Both names are listed because the creature bit is read afresh at each hurt, and either may
    // be needed.
    add(std::string(kCreatureName));
    add(hero_name_line(member));
    // A creature cries its own lines whatever its class.
    for (const std::string_view line : {kCreaturePain, kCreaturePoison}) add(std::string(line));
    const std::string& code = member.record.class_;
    if (!Hero::cries(code)) return;
    for (std::uint32_t n = 1; n <= kPainLines; ++n) add(fmt::format("S_{}PAIN{}", code, n));
    for (const std::string_view cry : {kScream, kDying, kPoisoned}) add(fmt::format("S_{}{}", code, cry));
}

// Builds the name from the variant's first three letters and the class, ignoring case: a variant
// starting "blu" with class "arc" gives S_BLUARC2. An unknown or short variant falls back to YEL,
// an unknown class to WAR.
std::string hero_name_line(const party::Member& member) {
    std::string_view colour = "YEL";
    if (member.variant.size() >= 3) {
        for (std::string_view c : {"YEL", "BLU", "RED", "GRE"})
            if (ascii_iequal(std::string_view(member.variant).substr(0, 3), c)) colour = c;
    }
    std::string_view cls = "WAR";
    for (std::string_view c : kNamedClasses)
        if (ascii_iequal(member.class_, c)) cls = c;
    return fmt::format("S_{}{}2", colour, cls);
}

Said take_damage(party::Party& party, std::array<Cries, party::kSlots>& cries, std::span<const HealPlayer> heals,
                 std::span<const DamagePlayer> damages, std::span<const HurtHero> hurts, const HurtContext& at) {
    Said said;
    take_damage_into(party, cries, heals, damages, hurts, at, said);
    return said;
}

void take_damage_into(party::Party& party, std::array<Cries, party::kSlots>& cries, std::span<const HealPlayer> heals,
                      std::span<const DamagePlayer> damages, std::span<const HurtHero> hurts, const HurtContext& at,
                      Said& said) {
    // The caller's vectors are emptied first, so the result holds this call's sounds only, even
    // when it returns early on hold.
    said.sounds.clear();
    said.lines.clear();
    said.voices.clear();
    // Heals land before any damage, so they can save a hero: 20 health healed by 50 survives a
    // blow of 40. They do not revive the dead.
    for (const HealPlayer& h : heals) {
        party::Member* m = party.get(h.slot);
        if (m && m->record.alive) m->record.heal(h.amount);
    }
    for (Cries& c : cries) c.wait -= 2;
    // Under hold the heals and the grunt waits have already run, but the damages and hurts passed
    // in are not applied.
    if (at.hold) return;

    // Reused every call, so a fight allocates nothing for what is said.
    static thread_local std::vector<Voiced> voiced;
    const bool logged = engine::log::enabled(engine::log::Level::Debug);
    auto take = [&](const HurtHero& hurt) {
        party::Member* m = party.get(hurt.slot);
        if (!m) return;
        PlayerState& r = m->record;
        // Health and the alive flag must be read before damage() changes them; the thresholds need
        // the old value, and was_alive keeps a dead hero from crying again.
        const float before = r.health;
        const bool was_alive = r.alive;
        const bool died = r.damage(hurt.amount);
        engine::log::debug("player_state", "player {} takes {:.1f}: {:.1f} health", hurt.slot + 1, hurt.amount,
                           r.health);
        if (died) engine::log::debug("player_state", "player {} has died", hurt.slot + 1);
        const auto& body = at.bodies[hurt.slot];
        // Health is already changed by now; a missing body only silences the hero, since the
        // sounds need a place to play from.
        if (!body || !was_alive) return;
        const Hero hero = Hero::of(r);
        voiced.clear();
        if (died) {
            voiced = death_cries(hero);
        } else {
            voice_into(cries[hurt.slot], hero, hurt, before, r.health, at.elapsed, voiced);
        }
        for (const Voiced& v : voiced) {
            if (logged) engine::log::debug("player_state", "the hero cries {}", v.debug());
            if (const auto* s = std::get_if<Voiced::Sound>(&v.what)) {
                said.sounds.push_back(audio::PlaySoundAt::panned(s->name, *body, s->volume));
            } else if (const auto* l = std::get_if<Voiced::Line>(&v.what)) {
                said.lines.push_back(audio::QueueHeroLine{l->name, *body, l->volume});
            } else {
                const auto& w = std::get<Voiced::Warning>(v.what);
                // A warning is queued as two parts, the hero's name and then the phrase.
                std::string name_line = hero.vimo ? std::string(kCreatureName) : hero_name_line(*m);
                said.voices.push_back(
                    audio::QueueVoice::announcer(std::move(name_line), w.value).then(std::string(w.name)).gated());
            }
        }
    };
    // The plain damages first, then the hurts.
    for (const DamagePlayer& d : damages) take(HurtHero{d.slot, d.amount, 0, Cry::Hurt});
    // A hero killed by a plain damage is already dead here, so its hurts neither change health nor
    // add cries.
    for (const HurtHero& hurt : hurts) take(hurt);
}

}  // namespace wux::player_state
