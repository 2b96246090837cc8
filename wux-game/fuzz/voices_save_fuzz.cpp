// A peer's voice queues record, read and loaded: the reader never crashes, a
// record that is refused changes nothing, and a loaded one never leaves a
// queue that cannot drain (over its cap, or a time that is not a number).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/ron/ron.hpp"
#include "game/audio/sound.hpp"

using namespace wux;

namespace {

audio::VoiceQueues mine() {
    audio::VoiceQueues q;
    q.queues[0].waiting = {audio::Line{"S_WARPAIN1", 18.0f, audio::LineLook{40, 192}}};
    q.queues[0].ends = 20.0f;
    q.queues[1].waiting = {audio::Line{"S_BADLY", 90.0f, audio::LineLook{127, 224}},
                           audio::Line{"S_ABOUT", 90.0f, audio::LineLook{127, 224}}};
    q.now = 4.0f;
    return q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<audio::VoicesSave>(text);
    if (!record) return 0;
    audio::VoiceQueues q = mine();
    if (!q.load_synced(*record)) {
        if (!(q == mine())) __builtin_trap();
        return 0;
    }
    if (!std::isfinite(q.now) || q.now < 0.0f) __builtin_trap();
    for (const audio::Queue& queue : q.queues) {
        if (queue.waiting.size() > audio::kQueueLines) __builtin_trap();
        if (queue.ends && (queue.waiting.empty() || !std::isfinite(*queue.ends))) __builtin_trap();
        for (const audio::Line& l : queue.waiting)
            if (!std::isfinite(l.length) || l.length < 0.0f) __builtin_trap();
    }
    (void)q.sync_hash();
    return 0;
}
