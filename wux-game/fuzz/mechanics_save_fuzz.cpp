// A peer's mechanisms record, read and loaded into a level's mechanisms: the
// reader never crashes, and a record that is refused changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/ron/ron.hpp"
#include "game/mechanics/mechanics.hpp"
#include "testkit/sample_mechanisms.hpp"

using namespace wux;

namespace {

const mechanics::Mechanics& level() {
    static const mechanics::Mechanics m = [] {
        testkit::MechanismLevel l;
        // The nodes come first because the trigger, the rotator and the animation below refer to
        // them by the values returned here: the trigger to the lift, the other two to the wheel.
        const auto lift = l.add_node("lift", std::nullopt, formats::Vec3(0.0f));
        const auto wheel = l.add_node("wheel", lift, formats::Vec3(1.0f, 0.0f, 0.0f));
        l.add_trigger(26, formats::Vec3(0.0f), {.node = std::uint16_t(lift), .to = 30, .id = 1});
        l.add_rotator(2, formats::Vec3(0.0f), std::int32_t(wheel), 0.1f, 1.0f);
        l.add_lift_animation(std::uint16_t(wheel), 5, 0.5f);
        // Made from the node list once both nodes are in it, and needed by the build on the next
        // line.
        const auto nodes = mechanics::LevelNodes::make(l.nodes);
        return mechanics::build(l.population, "levelA1", 1, nodes, {});
    }();
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<mechanics::MechanicsSave>(text);
    if (!record) return 0;
    mechanics::Mechanics m = level();
    const mechanics::MechanicsSave before = m.save_synced();
    if (!m.load_synced(*record)) {
        // The mechanisms are saved again and compared with the save from before the load, so a
        // load that refuses halfway through its writes is caught.
        if (!(m.save_synced() == before)) __builtin_trap();
        return 0;
    }
    (void)m.sync_hash();
    const auto again = ron::to_text(m.save_synced());
    // Text that could not be written is let pass; text that was written must read back, though its
    // values are not compared.
    if (again && !ron::from_text<mechanics::MechanicsSave>(*again)) __builtin_trap();
    return 0;
}
