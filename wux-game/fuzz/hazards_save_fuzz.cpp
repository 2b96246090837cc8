// A peer's hazards record, read and loaded into a level's hazards: the reader
// never crashes, and a record that is refused changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/ron/ron.hpp"
#include "game/hazards/hazards.hpp"

using namespace wux;

namespace {

const hazards::Hazards& level() {
    // Built on the first call and kept for the life of the process, so later inputs skip the work
    // and start from the same tiles.
    static const hazards::Hazards h = [] {
        hazards::Hazards out;
        for (std::uint64_t placement : {3u, 8u, 9u}) {
            hazards::Tile t;
            t.placement = placement;
            t.damage = 10.0f;
            t.off = -4;
            t.flags = hazards::kTileHurts | hazards::kTileAnimated;
            out.tiles.push_back(t);
        }
        return out;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<hazards::HazardsSave>(text);
    if (!record) return 0;
    // The load writes into this copy, which keeps one input's changes out of the shared level the
    // next input starts from.
    hazards::Hazards h = level();
    const hazards::HazardsSave before = h.save_synced();
    if (!h.load_synced(*record)) {
        // Saving a second time catches a load that alters some tiles before it refuses, as far as
        // the save carries them.
        if (!(h.save_synced() == before)) __builtin_trap();
        return 0;
    }
    (void)h.sync_hash();
    (void)hazards::off_fields(h, -32768, 1.0f);
    const auto again = ron::to_text(h.save_synced());
    if (again && !ron::from_text<hazards::HazardsSave>(*again)) __builtin_trap();
    return 0;
}
