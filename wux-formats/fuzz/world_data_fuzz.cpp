// World-data files: parse, then run every query over what came out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/world/world_data.hpp"
#include "fuzz_chunks.hpp"

static int run(const uint8_t* data, size_t size) {
    auto r = wux::formats::WorldData::parse(wux::Bytes(data, size));
    if (!r) {
        (void)r.error().text();
        return 0;
    }
    std::vector<std::string> names;
    for (const auto& level : r->levels) {
        (void)r->level_enemies(level);
        (void)level.tuning.debug();
        names.push_back(level.name);
        // The index is used directly, so this line relies on `parse` accepting only levels whose
        // audio entry exists.
        const auto& audio = r->audio[level.audio];
        // The part asked for is the last one, counting from zero: 4 parts give 3. A count of 0
        // wraps round to a huge unsigned number, so tracks without parts are queried as well.
        for (std::uint32_t t = 0; t < 10; ++t) (void)audio.stream_path(t, audio.part_count(t) - 1u);
    }
    wux::formats::LevelOrder order;
    // All names go in together before the first lookup, so the ids below come from the complete
    // order.
    order.add(names);
    for (const auto& level : r->levels) {
        if (auto id = order.id(level.folder())) (void)order.folder(id->first, id->second);
        (void)wux::formats::world_data::parse_realm_level(level.name);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    const auto built = wux::fuzz::chunk_file_from(data, size, {"AUDS", "CAMS", "ENMY", "BCAM", "MAPS", "SNDS", "LEVL"});
    return run(built.data(), built.size());
}
