/*
 * Parses the raw input as an animation file and, if it is accepted, queries each tree's nodes and
 * samples its tracks at several times, clip entries being reached only in trees that have clips.
 */
#include <cstddef>
#include <cstdint>

#include "formats/models/anim.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const wux::Bytes bytes(data, size);
    auto f = wux::formats::AnimFile::parse(bytes);
    if (!f) {
        (void)f.error().text();
        return 0;
    }
    for (const auto& t : f->trees) {
        // At most 64 nodes, and below 64 entries, keep one input's run short whatever counts it
        // declares.
        for (std::size_t n = 0; n < t.nodes.size() && n < 64; ++n) {
            (void)t.clip_bone(n);
            (void)t.flipbook_entry(n, 1);
        }
        if (!t.clips) continue;
        const std::uint64_t entries = t.clips->entries.size() < 64 ? t.clips->entries.size() : 64;
        // The flat entry number becomes a quotient and a remainder by per_bone: with 4, entry 6
        // asks for track(1, 2). A per_bone of 0 counts as 1, avoiding a division by zero.
        for (std::uint64_t e = 0; e < entries; ++e) {
            auto tr = t.track(e / (t.clips->per_bone ? t.clips->per_bone : 1),
                              e % (t.clips->per_bone ? t.clips->per_bone : 1));
            // A lookup can also succeed with no track, which is neither sampled nor treated as an
            // error.
            if (tr && *tr) {
                // The times cover one before the start, zero, a fraction between frames and one
                // beyond the 16-bit range.
                for (float at : {-1.0f, 0.0f, 3.3f, 100.0f, 70000.0f}) {
                    auto p = (*tr)->sample(at);
                    (void)wux::formats::anim::rotation_matrix(p.rotation, (*tr)->flags);
                }
            } else if (!tr) {
                (void)tr.error().text();
            }
        }
    }
    return 0;
}
