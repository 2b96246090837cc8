#pragma once
// Captions as the tower's scenes use them: the message that asks for one and
// the resource that says what shows. (Typing, timing and drawing captions
// come with the screen-text subsystem; until then nothing shows.)
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "formats/tables/text.hpp"

namespace wux::message_box {

struct ShowCaption {
    std::optional<std::uint64_t> line;
    std::string key;
    std::optional<std::string> text;  // shown instead of the key's text
    float y = 16.0f;                  // vertical screen position
    bool english = true;              // the key is in the English table, else the scroll table
    bool keep = false;                // the last line stays until the captions are cleared
    bool operator==(const ShowCaption&) const = default;
};

struct Captions {
    std::deque<ShowCaption> queue;
    std::optional<std::vector<std::string>> lines;  // the caption on screen
    bool last_line = false;                         // its last line is on screen
    std::optional<formats::TextRom> english;        // TEXT/ENGLISH.ROM
    std::optional<formats::TextRom> scroll;         // TEXT/SCROLL_E.ROM

    void clear() {
        queue.clear();
        lines.reset();
        last_line = false;
    }
};

// The fixed-update set of the captions.
enum class CaptionSets : std::uint8_t { CaptionTick };
inline constexpr CaptionSets CaptionTick = CaptionSets::CaptionTick;

}  // namespace wux::message_box
