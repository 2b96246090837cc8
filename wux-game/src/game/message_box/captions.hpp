#pragma once
// Captions: subtitles of scenes and boss victories. Each line is typed out
// character by character, stands a second once complete and gives way to the
// next; they wait for no press and hold no input. Requests queue and one
// caption shows at a time. Time is counted in sixtieths of a second; the
// typing budget grows at half that rate (one a tick, 30 a second).
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "formats/tables/text.hpp"

namespace wux::message_box {

// Asks for a caption of a text group (its name compared ignoring ASCII case),
// or of one line given as it stands.
struct ShowCaption {
    std::string name;
    std::optional<std::uint64_t> line;  // only this string of the group; none: every string
    std::optional<std::string> text;    // the caption's one line itself; the group is then not looked up
    float y = 16.0f;                    // screen y of the first drawn line
    bool english = true;                // look the group up in TEXT/ENGLISH.ROM, else in the scroll texts
    bool hold = false;                  // the last line stays, fully typed, until the captions are cleared
    bool operator==(const ShowCaption&) const = default;
};

// The caption showing now.
struct Caption {
    std::vector<std::string> lines;
    std::uint64_t at = 0;  // the line showing
    float y = 0.0f;
    float scale = 0.0f;
    float budget = 0.0f;  // typing budget of the line showing
    float held = 0.0f;    // sixtieths of a second the line has stood fully typed
    bool hold = false;
    bool finished = false;  // the last line is fully typed
};

inline constexpr float kCaptionScale = 0.667f;
inline constexpr float kCaptionStand = 60.0f;  // a typed line stands this long before the next
inline constexpr float kCaptionPitch = 32.0f;  // drawn lines this far apart, times the scale

struct Captions {
    std::deque<ShowCaption> queue;
    std::optional<Caption> showing;
    std::optional<formats::TextRom> english;
    std::optional<formats::TextRom> scroll;
    // The last request taken could not be shown (no table, no group, no
    // lines): it counts as shown, so nothing waits on it for ever.
    bool skipped = false;

    // No caption shows, or its last line is fully typed. Queued requests don't count.
    bool done() const { return !showing || showing->finished; }
    // A caption's last line is out: one shows with its last line typed, or
    // the last request taken could not be shown.
    bool last_line_out() const { return skipped || (showing && showing->finished); }
    const formats::TextRom* english_table() const { return english ? &*english : nullptr; }
    // Empties the queue and removes the caption showing; the tables stay.
    void clear() {
        queue.clear();
        showing.reset();
        skipped = false;
    }
};

// A line typed so far and the whole source line it belongs to (which places it).
struct TypedLine {
    std::string typed;
    std::string whole;
    bool operator==(const TypedLine&) const = default;
};
struct Typed {
    std::vector<TypedLine> lines;
    bool done = false;
};

// How much of `text` a typing budget shows: a character costs 1.75, a comma
// or full stop 3.75, a tab 5 (a pause) and a carriage return 30 (after which
// the line is typed over); a line feed starts a new line for nothing.
Typed typed(std::string_view text, float budget);

// One step: `requests` are the new ShowCaptions, `dt` the step's sixtieths.
void step_captions(Captions& captions, const std::vector<ShowCaption>& requests, float dt);

// The seconds a caption of these lines stays: per line the whole budget its
// typing takes at 30 a second, and the second it stands.
float caption_seconds(std::span<const std::string> lines);

// Systems.
class RunCaptions {  // update, offline: the virtual clock's frame time
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<ShowCaption> requests_;
};
class TickCaptions {  // fixed update, online: one lockstep tick
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<ShowCaption> requests_;
};
void draw_captions(engine::World& world);  // post-update, set DrawBox

// The set of the online caption step; the tower's scenes run after it.
enum class CaptionTick : std::uint8_t { Tick };

}  // namespace wux::message_box
