/*
 * Steps four small menus through the powers their heroes hold, switches the chosen power on or
 * off, and draws its name. In the fixed tick `run` takes each slot's presses and passes them with
 * the member's record to `run_menu`, which moves the cursor, steps the state and collects sounds
 * that are sent after the loop. `draw` only reads what that tick left behind: cursor, state and
 * clock in `PowerMenus`, and the power itself in the party member's record. Powers can run out
 * between the two, so the cursor is a wish, not a promise, and `held` is asked again before a slot
 * is used.
 */
#include "game/power_menu/power_menu.hpp"

#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/message_box/message_box.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"

namespace wux::power_menu {

namespace {

using player_state::PlayerState;
using player_state::SlotState;

// Also heard when the cursor leaves a slot whose power has run out, without any press.
constexpr std::string_view kSideways = "S_OPTMENUMOVHRZ";
constexpr std::string_view kUpDown = "S_OPTMENUMOVVRT";
constexpr std::string_view kChoose = "S_OPTMENUSEL";
constexpr std::uint8_t kMenuVolume = 127;

constexpr std::uint32_t kNameFont = 6;
constexpr float kNameScale = 0.45f;
constexpr float kNameY = 310.0f;
constexpr font::Colour kViolet = font::Colour::bytes(130, 0, 234);
constexpr float kPulse = 85.0f;

// Compared with a power's `subtype`. Kind 0 has a single row, so a power with subtype 0 reads
// "Cheat" whatever its value.
constexpr std::int32_t kWeapon = 5, kArmour = 6, kSpeed = 7, kMagic = 8, kSpecial = 9, kCheat = 0;

// A row with `bits` 0 fits every value of its kind, because `value & 0` equals 0. Such a row must
// stay below the kind's other rows, or it would hide them.
struct NameRow {
    std::int32_t kind;
    std::uint32_t bits;
    std::string_view name;
};
// `n` must be 0 to 31, the width of the shifted word.
constexpr NameRow bit(std::int32_t kind, int n, std::string_view name) { return {kind, 1u << n, name}; }

// Searched in order: the first row of the power's kind whose bits it all has.
constexpr std::array<NameRow, 75> kNames = {{
    bit(kSpecial, 0, "Levitate"),
    bit(kSpecial, 1, "XRay"),
    bit(kSpecial, 2, "Invisible"),
    bit(kSpecial, 3, "StopTime"),
    bit(kSpecial, 4, "FireBreath"),
    bit(kSpecial, 5, "AcidBreath"),
    bit(kSpecial, 6, "LightningBreath"),
    bit(kSpecial, 7, "Phoenix"),
    bit(kSpecial, 8, "Growth"),
    bit(kSpecial, 9, "EnemyShrink"),
    bit(kSpecial, 10, "Vimo"),
    bit(kSpecial, 12, "BossHorns"),
    bit(kSpecial, 13, "BossMask"),
    bit(kSpecial, 14, "BossQuillR"),
    bit(kSpecial, 15, "BossQuillL"),
    bit(kSpecial, 16, "Speed"),
    bit(kSpecial, 17, "Heath"),
    bit(kSpecial, 18, "Dummy"),
    bit(kSpecial, 19, "Turbo"),
    bit(kSpecial, 20, "Pelko"),
    bit(kSpecial, 21, "HandOfDeath"),
    bit(kSpecial, 22, "HealthVamp"),
    bit(kArmour, 0, "Fire Shield"),
    bit(kArmour, 1, "Elec Shield"),
    bit(kArmour, 2, "Resist Light"),
    bit(kArmour, 3, "Resist Acid"),
    bit(kArmour, 4, "Resist Magic"),
    bit(kArmour, 8, "Immune Fire"),
    bit(kArmour, 9, "Immune Elec"),
    bit(kArmour, 10, "Immune Light"),
    bit(kArmour, 11, "Immune Acid"),
    bit(kArmour, 12, "Immune Magic"),
    bit(kArmour, 13, "Immune Gas"),
    bit(kArmour, 16, "Invulnerable"),
    bit(kArmour, 17, "Reflective Armor"),
    bit(kArmour, 18, "Knockback Armor"),
    bit(kArmour, 19, "AntiDeath"),
    bit(kArmour, 20, "Gold Invuln"),
    bit(kArmour, 21, "Fire Armor"),
    bit(kArmour, 22, "Elec Armor"),
    bit(kArmour, 23, "Armor Protect"),
    bit(kArmour, 24, "Armor Reflect"),
    bit(kWeapon, 4, "KnockBack"),
    bit(kWeapon, 5, "KnockDown"),
    bit(kWeapon, 6, "BlownAway"),
    bit(kWeapon, 7, "Stun"),
    bit(kWeapon, 8, "KnockOver"),
    bit(kWeapon, 9, "Magic"),
    bit(kWeapon, 10, "Explode"),
    bit(kWeapon, 11, "PoisonGas"),
    bit(kWeapon, 12, "DeathStun"),
    bit(kWeapon, 13, "Spike"),
    bit(kWeapon, 14, "Grabbed"),
    bit(kWeapon, 15, "Thrown"),
    bit(kWeapon, 16, "Whirlwind"),
    bit(kWeapon, 17, "Arrow"),
    bit(kWeapon, 18, "FireBall"),
    bit(kWeapon, 19, "3Way Shot"),
    bit(kWeapon, 20, "Super Shot"),
    bit(kWeapon, 21, "Weapon Reflect"),
    bit(kWeapon, 22, "5Way Shot"),
    bit(kWeapon, 23, "Weapon Heal"),
    bit(kWeapon, 24, "No Hit"),
    bit(kWeapon, 25, "Weapon Turbo"),
    bit(kWeapon, 26, "Weapon Sticky"),
    bit(kWeapon, 27, "Weapon Sticky"),
    bit(kWeapon, 28, "Hammer"),
    bit(kWeapon, 29, "RapidFire"),
    bit(kWeapon, 30, "Weapon Low"),
    {kWeapon, 0, "Weapon"},
    {kSpeed, 0, "Speed"},
    {kMagic, 0, "Magic"},
    {kSpecial, 0, "Special"},
    {kArmour, 0, "Armor"},
    {kCheat, 0, "Cheat"},
}};

// The time decides, not the state: any time other than zero counts, a negative one too. The size
// test comes first, so a slot past the end of the list is simply not held.
bool held(const PlayerState& hero, std::size_t slot) {
    return slot < hero.powers.size() && hero.powers[slot].time != 0.0f;
}

void sound(std::vector<audio::PlaySoundAt>& sounds, std::string_view name) {
    sounds.push_back(audio::PlaySoundAt::centred(std::string(name), kMenuVolume));
}

}  // namespace

std::string_view state_name(State s) {
    switch (s) {
        case State::Closed: return "Closed";
        case State::Opening: return "Opening";
        case State::Open: return "Open";
        case State::Closing: return "Closing";
    }
    // Reached only by a value cast from outside the four states.
    return "?";
}

// With several bits set the higher row wins: a weapon value of 0x30 has bits 4 and 5 and reads
// "KnockBack", not "KnockDown". A weapon value of 0 passes all the single-bit rows and reads
// "Weapon". A kind without a row, such as 3, gives none.
std::optional<std::string_view> power_name(std::int32_t kind, std::uint32_t value) {
    for (const NameRow& r : kNames)
        if (r.kind == kind && (value & r.bits) == r.bits) return r.name;
    return std::nullopt;
}

std::optional<std::size_t> previous(const PlayerState& hero, std::optional<std::size_t> cursor) {
    // No cursor: the search starts at slot 9, as from slot 0.
    const std::size_t c = cursor ? *cursor % kOffered : 0;
    for (std::size_t i = 1; i <= kOffered; ++i) {
        // Twice `kOffered` is added so that the unsigned sum cannot drop below zero. With the
        // cursor on 2 and powers in 2 and 7, the slots tried are 1, 0, 9, 8 and then 7. The last
        // step, i = 10, comes back to the cursor's own slot, so a lone power finds itself.
        const std::size_t s = (c + kOffered * 2 - i) % kOffered;
        if (held(hero, s)) return s;
    }
    return std::nullopt;
}

std::optional<std::size_t> next(const PlayerState& hero, std::optional<std::size_t> cursor) {
    // No cursor: the search starts at slot 0, as from slot 9.
    const std::size_t c = cursor ? *cursor % kOffered : kOffered - 1;
    for (std::size_t i = 1; i <= kOffered; ++i) {
        // From slot 8 with powers in 3 and 8 this tries 9, 0, 1, 2 and then 3. As in `previous`,
        // the cursor's own slot is tried last.
        const std::size_t s = (c + i) % kOffered;
        if (held(hero, s)) return s;
    }
    return std::nullopt;
}

// Left, right, up and down are handled in that order within one tick, so up switches the power the
// cursor has just moved to. Presses that come while the menu is opening or closing change neither
// state nor cursor.
void run_menu(PowerMenu& m, std::uint32_t pad, PlayerState& hero, std::vector<audio::PlaySoundAt>& sounds) {
    const bool left = pad & kLeft, right = pad & kRight, up = pad & kUp, down = pad & kDown;
    if (m.state == State::Open) {
        // True on a left press, but also without one when there is no cursor or its power has run
        // out. The cursor then moves by itself to the next lower held slot, and the menu closes
        // when nothing is held.
        if (!(m.cursor && held(hero, *m.cursor) && !left)) {
            sound(sounds, kSideways);
            if (const auto p = previous(hero, m.cursor)) {
                m.cursor = p;
            } else {
                m.state = State::Closing;
                m.progress = 0.0f;
            }
        }
        if (right) {
            sound(sounds, kSideways);
            if (const auto n = next(hero, m.cursor)) {
                m.cursor = n;
            } else {
                // Clearing the cursor makes the next opening search for a slot again instead of
                // returning to this one.
                m.cursor.reset();
                m.state = State::Closing;
                m.progress = 0.0f;
            }
        }
        if (up && m.cursor) {
            sound(sounds, kChoose);
            toggle_power(hero, *m.cursor);
            // Read after the switch, for the log. The cursor may stand on a slot that is no longer
            // held, in which case `toggle_power` did nothing, hence the separate size test.
            const SlotState now = *m.cursor < hero.powers.size() ? hero.powers[*m.cursor].state : SlotState::Empty;
            engine::log::debug("power_menu", "power menu: slot {} {}", *m.cursor,
                               std::array{"Empty", "Held", "On", "Off"}[std::size_t(now) & 3]);
        }
        // The state is tested again because a left or right press may have begun the closing in
        // this same tick.
        if (down && m.state == State::Open) {
            sound(sounds, kUpDown);
            m.state = State::Closing;
            m.progress = 0.0f;
        }
    } else if (up) {
        sound(sounds, kUpDown);
        if (m.state == State::Closed) {
            // A cursor kept from the last time is used again as it is, and if its power has gone
            // since, the first tick of the open menu moves it on. Without a cursor the highest
            // held slot is taken. With nothing held the cursor stays empty and the menu stays
            // closed.
            if (!m.cursor)
                for (std::size_t s = kOffered; s-- > 0;)
                    if (held(hero, s)) {
                        m.cursor = s;
                        break;
                    }
            if (m.cursor) {
                m.state = State::Opening;
                m.progress = 0.0f;
                engine::log::debug("power_menu", "power menu: open on slot Some({})", *m.cursor);
            }
        }
    }
    // Runs in the tick of the press too, so progress is 8 after that tick and 128 after the
    // sixteenth. The state changes one tick later, in the seventeenth.
    if (m.state == State::Opening || m.state == State::Closing) {
        if (m.progress < kFull)
            m.progress = std::min(m.progress + kStep, kFull);
        else
            m.state = m.state == State::Opening ? State::Open : State::Closed;
    }
}

void toggle_power(PlayerState& hero, std::size_t slot) {
    if (!held(hero, slot)) return;
    player_state::Power& p = hero.powers[slot];
    // Held and Off both go On; only On goes Off.
    p.state = p.state == SlotState::On ? SlotState::Off : SlotState::On;
}

float glow_alpha(float clock) {
    // `fmod` keeps the sign of the clock, so a negative rest is lifted back into 0 to 85.
    float c = std::fmod(clock, kPulse);
    if (c < 0.0f) c += kPulse;
    // Rises over 40, falls over 40 and rests at zero for the last 5. At clock 20 and at clock 60
    // `f` is 0.5 and the alpha 0.75; the alpha stays within 0.5 and 1.
    const float f = c <= 40.0f ? c / 40.0f : c <= 80.0f ? (80.0f - c) / 40.0f : 0.0f;
    return 0.5f + 0.5f * f;
}

void run(engine::World& world) {
    auto& menus = world.resource_mut<PowerMenus>();
    auto* pads = world.get_resource_mut<player::HeroPad>();
    auto* party = world.get_resource_mut<party::Party>();
    std::vector<audio::PlaySoundAt> sounds;
    for (std::size_t s = 0; s < 4; ++s) {
        std::uint32_t pad = 0;
        if (pads) {
            pad = pads->pressed[s];
            // Cleared even when the slot has no member, so that a press acts in one tick only and
            // an old one does not reach a member who joins later.
            pads->pressed[s] = 0;
        }
        party::Member* m = party ? party->get(s) : nullptr;
        if (!m) continue;
        PowerMenu& menu = menus.menus[s];
        if (pad & kDPad)
            engine::log::debug("power_menu", "power menu: D-pad {:#x} while {}", pad & kDPad, state_name(menu.state));
        menu.clock += 2.0f;
        run_menu(menu, pad, m->record, sounds);
    }
    if (sounds.empty()) return;
    engine::MessageWriter<audio::PlaySoundAt> out(world);
    for (auto& snd : sounds) out.write(std::move(snd));
}

void draw(engine::World& world) {
    const auto* fonts = world.get_resource<font::GameFonts>();
    const auto* party = world.get_resource<party::Party>();
    if (!fonts || !party) return;
    if (!frontend::play_showing(world)) return;
    const auto& menus = world.resource<PowerMenus>();
    font::Draw2d* draw2d = nullptr;
    for (std::size_t s = 0; s < 4; ++s) {
        const party::Member* m = party->get(s);
        const PowerMenu& menu = menus.menus[s];
        // The `held` test also guards the index into `powers` on the next line.
        if (!m || menu.state != State::Open || !menu.cursor || !held(m->record, *menu.cursor)) continue;
        const player_state::Power& p = m->record.powers[*menu.cursor];
        const auto name = power_name(p.subtype, p.value);
        if (!name) continue;
        // Fetched at the first name to be drawn, and not at all when there is none.
        if (!draw2d) draw2d = &world.resource_mut<font::Draw2d>();
        // One column of 128 per slot: the names start at 24, 152, 280 and 408.
        const float x = 128.0f * float(s) + 24.0f;
        if (p.state == SlotState::On)
            draw2d->shimmer(*fonts, kNameFont, *name, kNameScale, x, kNameY, kViolet, glow_alpha(menu.clock));
        else
            draw2d->text(*fonts, font::TextStyle::make(kNameFont, font::Colour::white(), kNameScale), *name, x, kNameY);
    }
}

void PowerMenuPlugin::build(engine::App& app) const {
    using namespace engine;
    app.init_resource<PowerMenus>();
    // `run` comes after the player's tick and empties the presses it reads from `HeroPad`, so a
    // system that needs these presses has to run before it.
    app.add_systems(FixedUpdate, system<&run>().writes<audio::PlaySoundAt>().after(player::PlayerTick));
    app.add_systems(PostUpdate, system<&draw>().before(message_box::DrawBox::Draw).before(font::Flush2d::Flush));
}

}  // namespace wux::power_menu
