// A peer's message box record, read and loaded: the reader never crashes, a
// record that is refused changes nothing, and a loaded one shows only pages
// its group has.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/ron/ron.hpp"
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
    if (box.open) {
        if (box.open->page >= box.open->pages.size()) __builtin_trap();
        for (std::uint64_t p : box.open->pages)
            if (p >= box.open->group.strings.size()) __builtin_trap();
    }
    return 0;
}
