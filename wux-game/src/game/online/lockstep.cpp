/*
 * Turns real time and the session's input bundles into lockstep ticks. Each frame drive collects
 * time as debt and, when a step is owed and nothing holds it back, writes the tick's bundle to
 * party::Inputs and sets how far the fixed loop moves. After that loop run_net_tick runs the
 * NetTick schedule, remembers the buttons and counts the tick. At the frame's end settle counts
 * quiet frames, which drive waits for after a level change. LockstepRun carries the flags ran and
 * stepped between these stages.
 */
#include <algorithm>
#include <cmath>

#include "engine/app.hpp"
#include "engine/time.hpp"
#include "game/first_person/first_person.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/session.hpp"
#include "game/population/population.hpp"
#include "game/shop/shop.hpp"

namespace wux::online {

bool lockstep_running(const engine::World& world) {
    const Lockstep* l = world.get_resource<Lockstep>();
    return l && l->running;
}

engine::Condition lockstep_on() {
    return [](const engine::World& w) { return lockstep_running(w); };
}

engine::Condition lockstep_off() {
    return [](const engine::World& w) { return !lockstep_running(w); };
}

std::array<bool, party::kSlots> LockstepRun::held_back() const {
    std::array<bool, party::kSlots> out{};
    if (held)
        for (std::size_t s = 0; s < party::kSlots; ++s) out[s] = (*held)[s].has_value();
    return out;
}

// Works on the raw bundle because drive has to ask before take_bundle writes it out. Only the tick
// on which slot 0's bit goes down counts, not those through which it is held.
bool LockstepRun::calls_sync(const net::TickInputs& inputs) const {
    return inputs[0] && (inputs[0]->buttons & kSyncBit) && !(last_buttons[0] & kSyncBit);
}

// True when any of the bits is newly down: with bits 3, buttons 3 and last buttons 1, bit 2 is
// new. pressed_bit says false for the same numbers, since one of the bits was down before, so give
// it a single bit.
bool LockstepRun::pressed(const party::Inputs& inputs, std::size_t slot, std::uint32_t bits) const {
    if (slot >= party::kSlots) return false;
    return (inputs.slots[slot].buttons & bits & ~last_buttons[slot]) != 0;
}

bool LockstepRun::pressed_bit(const party::Inputs& inputs, std::size_t slot, std::uint32_t bit) const {
    if (slot >= party::kSlots) return false;
    return (inputs.slots[slot].buttons & bit) && !(last_buttons[slot] & bit);
}

std::int8_t quantize(float v) {
    // Caught first, as clamp lets NaN through and lround has no defined result for it.
    if (std::isnan(v)) return 0;
    const float c = std::clamp(v, -1.0f, 1.0f);
    // The range is -127 to 127: 0.5 gives 63.5 and so 64, -0.5 gives -64.
    return std::int8_t(std::lround(double(c) * 127.0));  // halves away from zero
}

net::PlayerInput to_net(const LocalControls& controls) {
    net::PlayerInput in;
    in.buttons = controls.buttons;
    // One byte per axis, the first lowest. Without the cast to uint8_t a negative value would fill
    // the higher bytes with ones; with it, sticks {0, -1, 0, 0} give byte 0x81 and the word
    // 0x8100.
    for (std::size_t i = 0; i < 4; ++i)
        in.sticks |= std::uint32_t(std::uint8_t(quantize(controls.sticks[i]))) << (8 * i);
    return in;
}

void begin(Lockstep& lockstep, LockstepRun& run) {
    lockstep = Lockstep{};
    run = LockstepRun{};
    lockstep.running = true;
}

void begin(engine::World& world) { begin(world.init_resource<Lockstep>(), world.init_resource<LockstepRun>()); }

void take_bundle(LockstepRun& run, party::Inputs& inputs, const net::TickInputs& bundle) {
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        // An absent slot is marked here for leave_gone to act on, and its input is blanked below
        // so that its last stick and buttons aren't played on.
        run.present[s] = bundle[s].has_value();
        party::SlotInput& in = inputs.slots[s];
        in = {};
        if (!bundle[s]) continue;
        float v[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const auto b = std::int8_t(std::uint8_t(bundle[s]->sticks >> (8 * i)));
            // Byte 0x81 comes back as -1.0, but 64 as about 0.504, so 0.5 is not restored exactly.
            // The clamp is for -128, which would fall below -1.
            v[i] = std::clamp(float(b) / 127.0f, -1.0f, 1.0f);
        }
        in.move = {v[0], v[1]};
        in.look = {v[2], v[3]};
        in.buttons = bundle[s]->buttons;
    }
}

// Says how much time the fixed loop should find. With a debt of a quarter step, a stepped frame
// gets 1.25 steps, one to play and a quarter left over; a tick with play held keeps the overstep;
// a frame without a tick gets 0.25. The cap at 0.99 keeps a larger debt from passing for another
// whole step.
engine::Duration clock_target(const LockstepRun& run, engine::Duration timestep, engine::Duration overstep) {
    const float frac = std::min(engine::secs_f32(run.debt) / engine::secs_f32(timestep), 0.99f);
    const engine::Duration part = engine::from_secs(engine::secs_f64(timestep) * double(frac));
    if (run.stepped) return timestep + part;
    if (run.ran) return overstep;
    return part;
}

namespace {

bool resync_waits(const Online& online) {
    return std::any_of(online.lobby.begin(), online.lobby.end(),
                       [](const Lobby& l) { return std::holds_alternative<msg::Resync>(l); });
}

// A message box or the between-levels screen holds the simulation still:
// the ticks go on (so the box turns its pages and the screen steps from
// their inputs) while play does not move.
bool simulation_held(const engine::World& world) {
    const auto* box = world.get_resource<message_box::MessageBox>();
    const auto* screen = world.get_resource<shop::ShopScreen>();
    return (box && box->is_open()) || (screen && screen->is_open());
}

void drive(engine::World& world) {
    Lockstep& l = world.resource_mut<Lockstep>();
    LockstepRun& r = world.resource_mut<LockstepRun>();
    r.ran = false;
    r.stepped = false;
    Online* online = world.get_resource_mut<Online>();
    if (!online || !l.running || !online->session) return;
    auto& fixed = world.resource_mut<engine::FixedTime>();
    const engine::Duration step = fixed.timestep();
    if (!r.clock_set) {
        r.clock_set = true;
        engine::FixedTime fresh;
        fresh.set_timestep(step);
        fresh.set_held(true);
        fixed = fresh;
    }
    fixed.set_held(true);
    if (online->my_slot) {
        const auto& local = world.resource<LocalControls>();
        online->session->set_local_input(*online->my_slot, to_net(local));
    }
    const engine::Duration real = world.resource<engine::RealTime>().delta();
    // Debt builds up even while ticks may not run, and the cap limits the catching up. A frame
    // runs one tick at most, so 2.5 steps are paid over several frames.
    r.debt = std::min(r.debt + real, step * kMaxDebtSteps);
    const bool may =
        online->started && !online->resyncing && r.settled > kSettleFrames && !r.blocked && !resync_waits(*online);
    if (may) {
        if (r.debt < step || r.sync_at) {
            r.stall = 0.0f;
        } else {
            std::optional<net::TickInputs> bundle;
            if (r.held) {
                bundle = std::move(r.held);
                // A moved-from optional still counts as holding a value, so it has to be emptied.
                r.held.reset();
            } else {
                bundle = online->session->ready_inputs(l.tick);
                if (bundle)
                    if (auto* look = world.get_resource_mut<first_person::MouseLook>())
                        look->take(engine::secs_f32(step));
            }
            if (!bundle) {
                r.stall += engine::secs_f32(real);
            } else if (r.calls_sync(*bundle) && r.last_sync != l.tick) {
                // Stops before the bundle is played, so the sync point falls between two ticks.
                // The held bundle's press still looks new afterwards, as last_buttons hasn't
                // moved; the last_sync test keeps it from calling the same sync point again.
                r.sync_at = l.tick;
                r.held = std::move(bundle);
            } else {
                take_bundle(r, world.init_resource<party::Inputs>(), *bundle);
                r.ran = true;
                r.debt -= step;
                r.stall = 0.0f;
                if (!simulation_held(world)) r.stepped = true;
            }
        }
    }
    // The fixed loop adds this frame's virtual time to its leftover; the
    // lockstep alone decides how far it really moves, so the difference is
    // put in first. A stepped frame also asks for its one tick.
    auto& f = world.resource_mut<engine::FixedTime>();
    const engine::Duration target = clock_target(r, step, f.overstep());
    const engine::Duration vdelta = world.resource<engine::VirtualTime>().delta();
    // In steps: with overstep 0.3, virtual delta 0.5 and target 1.25 this puts in 0.45, and 0.3 +
    // 0.45 + 0.5 is 1.25. The amount can be negative.
    f.accumulate(target - f.overstep() - vdelta);
    if (r.stepped) f.run_ticks(1);
}

void run_net_tick(engine::World& world) {
    const LockstepRun* ran = world.get_resource<LockstepRun>();
    if (!ran || !ran->ran) return;
    world.run_schedule(NetTick);
    Lockstep* l = world.get_resource_mut<Lockstep>();
    LockstepRun* r = world.get_resource_mut<LockstepRun>();
    if (!l || !r) return;
    // Buttons and tick move on after the schedule: inside it last_buttons must still be the
    // previous tick's for a press to show, and the tick must still name the one being played.
    if (const auto* inputs = world.get_resource<party::Inputs>())
        for (std::size_t s = 0; s < party::kSlots; ++s) r->last_buttons[s] = inputs->slots[s].buttons;
    ++l->tick;
}

void settle(engine::World& world) {
    LockstepRun& r = world.resource_mut<LockstepRun>();
    bool unsettle = false;
    // The level change's and the level build's one-shot flags; read first so
    // that Lockstep is marked changed only when one was set.
    if (world.resource<Lockstep>().unsettle || world.resource<Lockstep>().level_built) {
        Lockstep& l = world.resource_mut<Lockstep>();
        l.unsettle = l.level_built = false;
        unsettle = true;
    }
    if (unsettle ||
        (world.has_resource<population::LevelPopulation>() && world.resource_changed<population::LevelPopulation>())) {
        r.settled = 0;
    } else if (r.blocked) {
        r.settled = 0;
    } else if (r.settled != UINT32_MAX) {
        // Stops at the top, since wrapping to 0 would halt the ticks as a level change does.
        ++r.settled;
    }
}

}  // namespace

void register_lockstep(engine::App& app) {
    using namespace engine;
    app.init_resource<Lockstep>();
    app.init_resource<LockstepRun>();
    app.init_resource<LocalControls>();
    app.add_schedule(NetTick);
    app.add_message<NewGame>();
    app.add_systems(RunFixedMainLoop,
                    system<&drive>().in_set(RunFixedMainLoopSystems::BeforeFixedMainLoop).in_set(OnlineSet::Drive));
    app.add_systems(RunFixedMainLoop, system<&run_net_tick>().in_set(RunFixedMainLoopSystems::AfterFixedMainLoop));
    app.add_systems(Last, system<&settle>());
}

}  // namespace wux::online
