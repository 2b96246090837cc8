/*
 * Parses arbitrary bytes as a population and, when that succeeds, runs the queries over up to 256
 * item types and 256 placements.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/world/population.hpp"

using namespace wux::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pop = Population::parse(wux::Bytes(data, size));
    if (!pop) {
        (void)pop.error().text();
        return 0;
    }
    // The cap of 256 bounds the time of one run, since the input decides how many entries there
    // are.
    for (std::size_t i = 0; i < pop->item_types.size() && i < 256; ++i) {
        const ItemType& t = pop->item_types[i];
        (void)Population::resolve(pop->item_types, i);
        (void)t.subtype_name();
        (void)t.keeps_height();
        (void)t.enemy();
        (void)t.item_class.debug();
    }
    for (std::size_t i = 0; i < pop->placements.size() && i < 256; ++i) {
        const Placement& p = pop->placements[i];
        const ItemType* t = pop->resolved_type(p);
        if (!t) __builtin_trap();  // placements are in range after parsing
        (void)p.model_name(*t);
        (void)p.active_for(2);
        // The class of the resolved type, not the placement alone, decides how the parameters are
        // read, so the type has to be looked up first.
        auto params = p.params(t->item_class.position());
        // Contents are optional, and when present they are an index into the same item types, so
        // it is resolved like any other.
        if (const auto* c = std::get_if<PlacementParams::Container>(&params.value); c && c->contents)
            (void)Population::resolve(pop->item_types, *c->contents);
        const Vec3 r = p.rotation;
        (void)population::rotation_matrix(r.x, r.y, r.z);
    }
    (void)pop->player_start(0);
    (void)pop->player_start(3);
    return 0;
}
