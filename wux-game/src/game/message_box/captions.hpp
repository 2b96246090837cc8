#pragma once
// Captions: subtitles of scenes and boss victories. Each line is typed out
// character by character, stands a second once complete and gives way to the
// next; they wait for no press and hold no input. Requests queue and one
// caption shows at a time. Time is counted in sixtieths of a second; the
// typing budget grows at half that rate (one a tick, 30 a second). The
// requests, the captions' resource and their set are in the module's face,
// message_box.hpp; the typing, the step and the systems are here.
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
#include "game/message_box/message_box.hpp"

namespace wux::message_box {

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

}  // namespace wux::message_box
