// A peer's message box record, read and loaded: the reader never crashes, a
// record that is refused changes nothing, and a loaded box closes after its
// pages.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/ron/ron.hpp"
#include "game/audio/sound.hpp"
#include "game/message_box/message_box.hpp"

using namespace wux;

namespace {

message_box::MessageBox mine() {
    message_box::MessageBox box;
    formats::TextRom rom;
    rom.groups.push_back(formats::TextGroup{"HELLO", {"one", "two"}, 0, {}});
    box.text = rom;
    box.queue.push_back(message_box::ShowMessage::all("HELLO"));
    return box;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<message_box::BoxSave>(text);
    if (!record) return 0;
    message_box::MessageBox box = mine();
    if (!message_box::load_synced(box, *record)) {
        if (box.queue.size() != 1 || box.open || box.quiet != 0) __builtin_trap();
        return 0;
    }
    if (box.queue.size() > message_box::kMostQueued) __builtin_trap();
    // A loaded box closes within its pages' presses, however far its page
    // lies past them, and every queued request is taken or dropped.
    std::vector<audio::QueueVoice> voices;
    std::vector<audio::StopSound> stops;
    const std::size_t most = (box.open ? box.open->pages.size() : 0) + box.queue.size() * 4 + 8;
    for (std::size_t i = 0; i < most * 2 && (box.open || !box.queue.empty()); ++i)
        message_box::step_box(box, true, {}, voices, stops, 16.0f);
    if (box.open || !box.queue.empty()) __builtin_trap();
    return 0;
}
