/*
 * Shapes the input around a small valid catalog, parses it and, if that succeeds, walks the banks,
 * looking up what each one lists.
 */
#include "testkit/audio/audio_writers.hpp"
#include "formats/audio/catalog.hpp"
#include "fuzz_input.hpp"

using namespace wux::formats;
using namespace wux::testkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> fixture = [] {
        CatalogSpec s;
        // One bank has an empty alias and the other a real one, so the alias lookup below meets
        // both.
        s.banks = {{"COMMON", "", 0, 2}, {"LEVEL", "Alias", 1, 2}};
        s.sounds = {{"A", sound_word(0, 1), 1.0f}, {"B", sound_word(1, 2), 2.0f}, {"C", sound_word(1, 3), 0.5f}};
        s.modes = {{"M", {{"G", {0, 1}}}}};
        return write_catalog(s);
    }();
    const auto bytes = wux::fuzz::shape(data, size, fixture);
    auto cat = AudioCatalog::parse(bytes);
    if (!cat) {
        (void)cat.error().text();
        return 0;
    }
    for (std::size_t b = 0; b < cat->banks.size(); ++b) {
        // Names come from the parsed catalog itself, so edited ones are searched for as well.
        for (const CatalogSound& s : cat->bank_sounds(b)) (void)cat->find_sound(s.name);
        (void)cat->find_bank(cat->banks[b].alias);
        (void)cat->banks[b].path();
    }
    return 0;
}
