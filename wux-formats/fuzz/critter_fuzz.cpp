// Critter files: parse, then the per-type queries.
#include <cstddef>
#include <cstdint>

#include "formats/tables/critter.hpp"
#include "fuzz_chunks.hpp"

static int run(const uint8_t* data, size_t size) {
    auto r = wux::formats::CritterFile::parse(wux::Bytes(data, size));
    if (!r) {
        (void)r.error().text();
        return 0;
    }
    // The loop runs one past the last type, so the queries also meet an index out of range, even
    // when the file has no types.
    for (std::size_t t = 0; t <= r->types.size(); ++t) {
        (void)r->type_moves(t);
        (void)r->type_nodes(t);
        (void)r->type_patterns(t);
        (void)r->atree_name(t);
    }
    (void)wux::formats::critter::model_folder(*r, "sub", "suffix");
    return 0;
}

// Each input runs twice: as it is, then as the contents of a well-formed chunk file. With eight
// tags, its first 32 bytes give the counts and lengths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    const auto built =
        wux::fuzz::chunk_file_from(data, size, {"SFXX", "DAMG", "MOVE", "PTRN", "NODE", "DESC", "TYPE", "ADDA"});
    return run(built.data(), built.size());
}
