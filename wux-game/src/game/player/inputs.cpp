// Every slot's controls for a tick, from the devices and the test script.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "game/files/files.hpp"
#include "game/frontend/frontend.hpp"
#include "game/online/session.hpp"
#include "game/player/online_sample.hpp"
#include "game/player/systems.hpp"

namespace wux::player {
namespace b = party::buttons;
namespace {

// The match is exact, so parse_buttons trims and lowers the entry first. Several names may give
// the same bits, as "b", "turbo" and "defend" do.
std::optional<std::uint32_t> button_bits(std::string_view name) {
    struct Named {
        std::string_view name;
        std::uint32_t bits;
    };
    static constexpr Named kNames[] = {
        {"a", b::kAttack},
        {"attack", b::kAttack},
        {"b", b::TURBO},
        {"turbo", b::TURBO},
        {"defend", b::TURBO},
        {"x", b::MAGIC},
        {"magic", b::MAGIC},
        {"y", b::POWER},
        {"power", b::POWER},
        {"z", b::kCombo},
        {"combo", b::kCombo},
        {"l", b::kCharge},
        {"charge", b::kCharge},
        {"r", b::kStrafe},
        {"strafe", b::kStrafe},
        {"shieldmagic", b::kShieldMagic},
        {"throwmagic", b::kThrowMagic},
        {"up", b::UP},
        {"down", b::kDown},
        {"left", b::kLeft},
        {"right", b::kRight},
    };
    for (const Named& n : kNames)
        if (n.name == name) return n.bits;
    return std::nullopt;
}

float length(glm::vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// Reads comma-separated entries of the form name, name@tick or name@from-to. "a@10-20,turbo" gives
// kAttack with the window 10 to 20 and TURBO with no window. An entry whose ticks do not parse is
// dropped silently, while an unknown name is logged.
std::vector<ScriptEntry> parse_buttons(std::string_view text) {
    std::vector<ScriptEntry> out;
    while (true) {
        const std::size_t comma = text.find(',');
        // This string owns the text that e and name look into, so it has to live through the whole
        // turn of the loop. What is stored in out is bits and numbers, never a view of it.
        const std::string entry = ascii_lower(files::trim(text.substr(0, comma)));
        std::string_view e = entry;
        std::string_view name = e;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> window;
        bool good = true;
        if (const std::size_t at = e.find('@'); at != std::string_view::npos) {
            name = e.substr(0, at);
            const std::string_view ticks = e.substr(at + 1);
            const std::size_t dash = ticks.find('-');
            auto from = files::parse_u64(ticks.substr(0, dash));
            // A single tick is a window of one: "x@5" gives 5 to 5.
            auto to = dash == std::string_view::npos ? from : files::parse_u64(ticks.substr(dash + 1));
            if (from && to)
                window = std::pair{*from, *to};
            else
                good = false;
        }
        if (good) {
            if (auto bits = button_bits(name))
                out.push_back({*bits, window});
            else
                engine::log::warn("player", "WUX_BUTTONS: unknown button \"{}\"", name);
        }
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

// Both halves must parse or there is no stick at all. The values are taken as written, without a
// dead zone or a limit on their length.
std::optional<glm::vec2> parse_stick(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto x = files::parse_f32(files::trim(text.substr(0, comma)));
    auto y = files::parse_f32(files::trim(text.substr(comma + 1)));
    if (!x || !y) return std::nullopt;
    return glm::vec2(*x, *y);
}

// A variable that is missing or not valid UTF-8 leaves its field at the default, so without them
// the script adds nothing.
Controls Controls::from_env() {
    Controls c;
    if (const char* v = std::getenv("WUX_BUTTONS"); v && valid_utf8(v)) c.script = parse_buttons(v);
    if (const char* v = std::getenv("WUX_STICK"); v && valid_utf8(v)) c.stick = parse_stick(v);
    return c;
}

// Entries whose windows overlap add up, so a script can press several buttons on the same tick.
std::uint32_t Controls::scripted(std::uint64_t at) const {
    std::uint32_t bits = 0;
    for (const ScriptEntry& e : script)
        if (e.holds(at)) bits |= e.bits;
    return bits;
}

// Keeps the direction and stretches the length from 0.15..1 onto 0..1, so movement starts from
// zero at the edge of the zone instead of jumping. A stick at (0.575, 0) becomes (0.5, 0), and
// lengths above 1 count as 1.
glm::vec2 dead_zone(glm::vec2 stick) {
    const float len = length(stick);
    // This also keeps the division below from meeting a zero, infinite or NaN length.
    if (!std::isfinite(len) || len <= 0.15f) return glm::vec2(0.0f);
    return stick / len * ((std::min(len, 1.0f) - 0.15f) / 0.85f);
}

// The result only borrows: keys, mouse, bindings and pads are pointers to what the world and the
// caller own, so it must not outlive them.
Devices Devices::of(engine::World& world, const controls::Bindings& bindings) {
    Devices d;
    d.keys = world.get_resource<controls::Keys>();
    d.mouse = world.get_resource<controls::Mouse>();
    d.bindings = &bindings;
    world.query<const engine::Gamepad>().each(
        [&](engine::Entity e, const engine::Gamepad& g) { d.pads.emplace_back(e, &g); });
    return d;
}

namespace {

// As Devices::of, into a list kept from tick to tick: a player with a pad
// allocates nothing for it.
const Devices& devices_now(engine::World& world, const controls::Bindings& bindings) {
    // One list per thread, refilled by each call. The returned reference shows the newest call's
    // devices, so a caller must be done with it before asking again.
    static thread_local Devices kept;
    kept.keys = world.get_resource<controls::Keys>();
    kept.mouse = world.get_resource<controls::Mouse>();
    kept.bindings = &bindings;
    kept.pads.clear();
    world.query<const engine::Gamepad>().each(
        [&](engine::Entity e, const engine::Gamepad& g) { kept.pads.emplace_back(e, &g); });
    return kept;
}

}  // namespace

// Merges the keyboard, the mouse and the pads into one slot's input. Buttons from all sources add
// up, while for the sticks the last source pushed out of its dead zone wins. The option bits are
// set at the end, from the player's options alone.
party::SlotInput read_devices(const party::Controls& member, bool solo, const options::PlayerOptions& options,
                              const Devices& devices, glm::vec2 mouse_look, const party::Party& party) {
    using engine::KeyCode;
    party::SlotInput in;
    static const controls::Bindings fallback = controls::Bindings::defaults();
    const controls::Bindings& bindings = devices.bindings ? *devices.bindings : fallback;
    // A lone local player has the keyboard even if the member is not marked for it.
    const bool keyboard = member.keyboard || solo;
    if (keyboard && devices.keys) {
        static const controls::Mouse no_mouse;
        in.buttons = controls::held_keys(*devices.keys, devices.mouse ? *devices.mouse : no_mouse, bindings);
        in.move = controls::stick_keys(*devices.keys, bindings);
        const auto& k = *devices.keys;
        if (controls::down(k, KeyCode::Escape) || controls::down(k, KeyCode::Backspace) ||
            controls::down(k, KeyCode::H))
            in.buttons |= b::kDismiss;
    }
    glm::vec2 pad_look(0.0f);
    for (const auto& [entity, pad] : devices.pads) {
        // A lone local player also gets every pad that no slot has claimed; with several players
        // each reads only its own.
        const bool used = member.pad == entity || (solo && !party.slot_of_pad(entity));
        if (!used) continue;
        using engine::GamepadAxis;
        in.buttons |= controls::held_pad(*pad, options.scheme, bindings);
        // The engine's sticks grow downward; ours grow away from the player.
        const glm::vec2 left = dead_zone({pad->axis(GamepadAxis::LeftX), -pad->axis(GamepadAxis::LeftY)});
        const glm::vec2 right = dead_zone({pad->axis(GamepadAxis::RightX), -pad->axis(GamepadAxis::RightY)});
        // A resting pad stick must not overwrite the direction from the keys, so only a stick
        // outside the dead zone replaces it.
        if (left != glm::vec2(0.0f)) in.move = left;
        if (right != glm::vec2(0.0f)) {
            in.look = right;
            pad_look = right;
        }
        if (controls::down(pad->buttons, engine::GamepadButton::West) ||
            controls::down(pad->buttons, engine::GamepadButton::East))
            in.buttons |= b::kDismiss;
    }
    // These bits are cleared in both branches below and then set again from the options, so a
    // device cannot switch them on by itself.
    constexpr std::uint32_t kOptionBits = b::kAutoAim | b::kAutoAttack | b::kTwinStick;
    if (options.first_person && keyboard) {
        // The right stick adds a fifth of its push to the mouse, and each axis is then held to
        // -1..1: a mouse look of 0.9 with the stick at 1 makes 1.1, which becomes 1.
        const glm::vec2 v = mouse_look + 0.2f * pad_look;
        in.look = {std::min(std::max(v.x, -1.0f), 1.0f), std::min(std::max(v.y, -1.0f), 1.0f)};
        in.buttons = (in.buttons & ~(b::kMouseLook | b::kFirstPerson | kOptionBits)) | b::kMouseLook | b::kFirstPerson;
    } else {
        in.buttons &= ~(b::kFirstPerson | kOptionBits);
        // First person without the keyboard: the look stays what the right stick gave.
        if (options.first_person) in.buttons |= b::kFirstPerson;
    }
    if (options.auto_aim) in.buttons |= b::kAutoAim;
    if (options.auto_attack) in.buttons |= b::kAutoAttack;
    if (options.scheme == 2) in.buttons |= b::kTwinStick;
    return in;
}

// Keeps a button held across an arming from acting until it is let go. With attack held while
// armed, the mask takes it and nothing passes; it stays blocked while held, its release clears the
// mask bit, and the next press passes. The kFree bits are never held back. The mask belongs to the
// caller and must last from tick to tick.
std::uint32_t gate(std::uint32_t buttons, std::uint32_t& mask, bool armed) {
    const std::uint32_t g = buttons & b::kGated;
    std::uint32_t passing = 0;
    if (armed) {
        mask = g;
    } else {
        passing = g & ~mask;
        mask &= g;  // a held-back bit passes again once it was released
    }
    return passing | (buttons & b::kFree);
}

// Fills the inputs of all slots for one tick: read the devices, lay the script over the first
// local slot, then gate.
void GatherInputs::run(party::Inputs& inputs, party::InputGate& gate_, Controls& controls, const party::Party& party,
                       const options::GameOptions& options, const Devices& devices, glm::vec2& motion, float dt) {
    const bool armed = gate_.armed;
    // Taken and cleared before the loop, so an arming lasts one tick and is the same for every
    // slot read in it.
    gate_.armed = false;
    // Counted before use, so the script below is tested against the new tick.
    ++controls.tick;
    const auto local = party.local_slots();
    const bool solo = local.size() == 1;
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        const party::Member* m = party.get(slot);
        if (!m) {
            // An empty slot is zeroed, or the buttons of a member who left would stay pressed.
            inputs.slots[slot] = {};
            continue;
        }
        // The slot keeps the input it already has, and its gate mask is not touched.
        if (m->controls.skip_input) continue;
        const options::PlayerOptions& opts = options.players[slot];
        glm::vec2 look_vec(0.0f);
        if (opts.first_person && (solo || m->controls.keyboard)) {
            auto [w, used] = mouse_look(motion, dt);
            look_vec = w;
            // Only the part this tick used is taken off. The rest stays in the caller's motion for
            // a later tick, so one mouse movement is not applied twice.
            motion -= used;
        }
        party::SlotInput in = read_devices(m->controls, solo, opts, devices, look_vec, party);
        // The script drives the first local slot only. Its stick replaces the real one, while its
        // buttons are added to those held, and both come before the gate, so scripted presses can
        // be held back too.
        if (!local.empty() && slot == local[0]) {
            if (controls.stick) in.move = *controls.stick;
            in.buttons |= controls.scripted(controls.tick);
        }
        in.buttons = gate(in.buttons, masks_[slot], armed);
        inputs.slots[slot] = in;
    }
}

void GatherInputs::operator()(engine::World& world) {
    const party::Party* party = world.get_resource<party::Party>();
    if (!party || !world.has_resource<Controls>()) return;
    // Made once: the default bindings are lists of their own.
    static const options::GameOptions fallback;
    const options::GameOptions* opts = world.get_resource<options::GameOptions>();
    if (!opts) opts = &fallback;
    const Devices& devices = devices_now(world, opts->bindings);
    // Stands in for the mouse motion when there is no MouseLook resource, since run needs
    // something to subtract from.
    glm::vec2 no_motion(0.0f);
    auto* look = world.get_resource_mut<first_person::MouseLook>();
    const float dt = world.resource<engine::FixedTime>().timestep_secs();
    run(world.init_resource<party::Inputs>(), world.init_resource<party::InputGate>(), world.resource_mut<Controls>(),
        *party, *opts, devices, look ? look->delta : no_motion, dt);
}

}  // namespace wux::player

namespace wux::player {

// Samples this machine's one player for the lockstep; the result is empty without a local slot or
// a member in it. The options are those of players[0] whatever the slot number, and the player is
// read as solo, so the keyboard and unclaimed pads count.
OnlineSample SampleOnline::run(const OnlineSession& session, const party::Party& party, party::InputGate& gate_,
                               const Controls& controls, Hold& hold, const options::GameOptions& options,
                               const Devices& devices, glm::vec2 motion, float dt) {
    const party::Member* m = session.local_slot ? party.get(*session.local_slot) : nullptr;
    if (!m) return {};
    const options::PlayerOptions& first = options.players[0];
    // The online driver consumes the mouse motion, not this sampling.
    const glm::vec2 look_vec = mouse_look(motion, dt).first;
    party::SlotInput in = read_devices(m->controls, true, first, devices, look_vec, party);
    // An open menu drops sticks and buttons but keeps the option bits, so the hero's view and
    // automatic modes do not flip while it is open. The script and the hold are added further down
    // and still act.
    if (session.menu_open) {
        in = {};
        if (first.first_person) in.buttons |= b::kFirstPerson;
        if (first.auto_aim) in.buttons |= b::kAutoAim;
        if (first.auto_attack) in.buttons |= b::kAutoAttack;
        if (first.scheme == 2) in.buttons |= b::kTwinStick;
    }
    const bool armed = gate_.armed;
    gate_.armed = false;
    in.buttons = gate(in.buttons, mask_, armed);
    if (controls.stick) in.move = *controls.stick;
    // Added after the gate, unlike in GatherInputs, so an arming does not hold scripted buttons
    // back. The tick tested is the one after the session's.
    in.buttons |= controls.scripted(session.lockstep_tick + 1);
    if (session.own_camera && options.online_cameras) in.buttons |= b::kOwnCamera;
    // The hold adds its bits to a counted number of samples: a count of 3 acts on three, going 3,
    // 2, 1 and then reset.
    if (hold) {
        in.buttons |= hold->first;
        if (hold->second <= 1)
            hold.reset();
        else
            --hold->second;
    }
    return {in.move, in.look, in.buttons};
}

}  // namespace wux::player

namespace wux::player {

// Collects what the sampler needs from the world and stores its answer in LocalControls. It does
// nothing unless the lockstep is running.
void SampleOnlineSystem::operator()(engine::World& world) {
    const auto* lockstep = world.get_resource<online::Lockstep>();
    const auto* online = world.get_resource<online::Online>();
    const party::Party* party = world.get_resource<party::Party>();
    if (!lockstep || !lockstep->running || !online || !party || !world.has_resource<Controls>()) return;
    // Made once: the default bindings are lists of their own.
    static const options::GameOptions fallback;
    const options::GameOptions* opts = world.get_resource<options::GameOptions>();
    if (!opts) opts = &fallback;
    const Devices& devices = devices_now(world, opts->bindings);
    OnlineSession session;
    if (online->my_slot) session.local_slot = *online->my_slot;
    session.lockstep_tick = lockstep->tick;
    session.own_camera = online->own_cameras;
    // The keys that drive a menu or the online Manage Character do not also move and strike.
    session.menu_open = frontend::menu_open(world) || frontend::select_over_game(world);
    const auto* look = world.get_resource<first_person::MouseLook>();
    const glm::vec2 motion = look ? look->delta : glm::vec2(0.0f);
    const float dt = world.resource<engine::FixedTime>().timestep_secs();
    auto& local = world.init_resource<online::LocalControls>();
    // run counts down this copy, and it is written back below together with the sample; without
    // that a hold would never end.
    Hold hold = local.hold;
    const OnlineSample s = sampler.run(session, *party, world.init_resource<party::InputGate>(),
                                       world.resource<Controls>(), hold, *opts, devices, motion, dt);
    auto& out = world.resource_mut<online::LocalControls>();
    out.hold = hold;
    // The order is move x, move y, look x, look y.
    out.sticks = {s.move.x, s.move.y, s.look.x, s.look.y};
    out.buttons = s.buttons;
}

}  // namespace wux::player
