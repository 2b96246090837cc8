// One fixed tick's share of the heroes' bookkeeping: four slots' inputs from
// the devices and the script, and four heroes' power timers with full slots.
#include <benchmark/benchmark.h>

#include "game/player/systems.hpp"
#include "game/player_state/player_state.hpp"

namespace {

using namespace wux;

// Two benchmarks that share no state, each filling a party once and then repeating a single call
// on the same objects. What an iteration leaves in the inputs, gate, script or power slots is what
// the next one starts from, so the figures describe a running game rather than a first call.
void BM_GatherInputs(benchmark::State& state) {
    controls::Keys keys;
    controls::Mouse mouse;
    keys.press(engine::KeyCode::W);
    keys.press(engine::KeyCode::J);
    std::array<engine::Gamepad, 3> pads{};
    pads[0].axes[0] = 0.7f;
    pads[1].buttons.press(engine::GamepadButton::South);
    const controls::Bindings bindings = controls::Bindings::defaults();
    player::Devices devices;
    devices.keys = &keys;
    devices.mouse = &mouse;
    devices.bindings = &bindings;
    party::Party party;
    party.join(0, party::Member{"WAR", "BLU", "A", {}, {std::nullopt, true, false}});
    for (std::uint32_t i = 0; i < 3; ++i) {
        const engine::Entity e{i + 1, 0};
        // Slot 0 has no pad, so pads[0] goes to slot 1, pads[1] to slot 2 and pads[2] to slot 3.
        // The list holds pointers, so the pads must outlive it.
        devices.pads.emplace_back(e, &pads[i]);
        party.join(i + 1, party::Member{"WAR", "BLU", "B", {}, {e, false, false}});
    }
    party::Inputs inputs;
    party::InputGate gate;
    player::Controls script;
    script.script = player::parse_buttons("a@10-20,magic,power@30");
    options::GameOptions options;
    player::GatherInputs gather;
    glm::vec2 motion(0.0f);
    for (auto _ : state) {
        gather.run(inputs, gate, script, party, options, devices, motion, 1.0f / 30.0f);
        benchmark::DoNotOptimize(inputs);
    }
}
BENCHMARK(BM_GatherInputs);

void BM_PowerTimers(benchmark::State& state) {
    party::Party party;
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        player_state::PlayerState r = player_state::PlayerState::fresh("WAR", {});
        r.health = 150.0f;
        // Slots 0, 3, 6 and so on get -1, the others 1e9. Floats near 1e9 are 64 apart, so taking
        // 1.0 off would round back to the same value.
        for (std::size_t i = 0; i < player_state::kPowerSlots; ++i)
            r.powers[i] = {std::int32_t(5 + i % 5), 1u << i, 1.0f, i % 3 ? 1e9f : -1.0f, player_state::SlotState::On};
        party.join(s, party::Member{"WAR", "BLU", "H", std::move(r), {}});
    }
    player_state::PowerContext at;
    for (auto _ : state) {
        auto out = player_state::powers_and_warning(party, 1.0f, at);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PowerTimers);

}  // namespace
