/*
 * Types captions out on the screen and decides when each gives way to the next. typed() works out
 * the visible text from the text and the budget alone, so nothing half typed is stored, and
 * stepping, timing and drawing each call it afresh and agree. step_captions() queues the requests,
 * grows the shown line's budget and starts the next caption once the last is gone; RunCaptions
 * drives it by frame time offline, TickCaptions by a fixed step online. draw_captions() only reads
 * the state they leave.
 */
#include "game/message_box/captions.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/message_box/message_box.hpp"

namespace wux::message_box {

namespace {

constexpr std::uint32_t kCaptionFont = 6;  // font32
// At half a unit of budget per sixtieth of a second this is 3.5 sixtieths a character, about 17
// characters a second.
constexpr float kCharCost = 1.75f;
constexpr float kStopCost = 2.0f;  // a comma or full stop, before its character's cost
constexpr float kTabCost = 5.0f;
constexpr float kReturnCost = 30.0f;
constexpr float kOnlineStep = 2.0f;  // sixtieths of a second in a lockstep tick

// The byte length of the UTF-8 sequence a lead byte begins; 1 for a byte
// that begins none, so every byte is walked once.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    std::size_t n = 1;
    if (c >= 0xF0 && c < 0xF8)
        n = 4;
    else if (c >= 0xE0)
        n = c < 0xF0 ? 3 : 1;
    else if (c >= 0xC0)
        n = 2;
    // A sequence cut short by the end of the text, or followed by bytes that do not continue it,
    // is walked as a single byte.
    if (at + n > text.size()) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    return n;
}

std::string spaced(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return text;
}

}  // namespace

Typed typed(std::string_view text, float b) {
    Typed out;
    // No budget is never done, not even for an empty text; a caption just taken from the queue
    // therefore shows nothing until its next step.
    if (b <= 0.0f) return out;
    std::string line;
    std::size_t source = 0;  // where the current source line begins
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = sequence_length(text, i);
        const char c = text[i];
        std::size_t next = i + n;
        if (c == '\n') {
            out.lines.push_back({line, line});
            line.clear();
            source = next;
        } else if (c == '\t') {
            b -= kTabCost;
        } else if (c == '\r') {
            b -= kReturnCost;
            // Until the pause is paid for, the old line is kept and returned below, so it stays on
            // the screen. A line feed right after the return belongs to it and opens no new row.
            if (b >= 0.0f) {
                line.clear();
                if (next < text.size() && text[next] == '\n') ++next;
                source = next;
            }
        } else {
            b = c == ',' || c == '.' ? (b - kStopCost) - kCharCost : b - kCharCost;
            line.append(text.substr(i, n));
        }
        i = next;
        // The character that uses up the budget is still shown, but done needs something left
        // over: "Hi" costs 3.5, so a budget of 3.5 shows both letters undone, and 4 is done.
        if (b <= 0.0f) {
            if (!line.empty()) {
                // The source line runs to the next return or feed, so a half-typed line can be
                // placed where the full one will stand.
                const std::size_t end = std::min(text.find_first_of("\r\n", source), text.size());
                out.lines.push_back({line, std::string(text.substr(source, end - source))});
            }
            return out;
        }
    }
    if (!line.empty()) out.lines.push_back({line, line});
    out.done = true;
    return out;
}

float caption_seconds(std::span<const std::string> lines) {
    float total = 0.0f;
    for (const std::string& line : lines) {
        // Looks for the smallest whole budget that completes the line: "Hi" needs 4, which gives 4
        // / 30 + 1, about 1.13 seconds. An empty line is done at 1.
        std::uint32_t n = 1;
        while (!typed(line, float(n)).done) ++n;
        total += float(n) / 30.0f + 1.0f;
    }
    return total;
}

void step_captions(Captions& c, const std::vector<ShowCaption>& requests, float dt) {
    for (const ShowCaption& r : requests) c.queue.push_back(r);
    if (c.showing) {
        Caption& s = *c.showing;
        s.budget += 0.5f * dt;
        if (s.at >= s.lines.size() || !typed(s.lines[s.at], s.budget).done) return;
        if (s.at + 1 == s.lines.size()) {
            s.finished = true;
            // A held caption stays on its last line and keeps the queue waiting, since this
            // function does not remove it.
            if (s.hold) return;
        }
        s.held += dt;
        if (s.held < kCaptionStand) return;
        ++s.at;
        s.budget = 0.0f;
        s.held = 0.0f;
        if (s.at < s.lines.size()) return;
        // The next caption starts on a later step, even if one is already waiting.
        c.showing.reset();
        return;
    }
    while (!c.queue.empty()) {
        ShowCaption r = std::move(c.queue.front());
        c.queue.pop_front();
        std::vector<std::string> lines;
        float scale = kCaptionScale;
        if (r.text) {
            lines.push_back(*r.text);
            engine::log::info("message box", "caption: {}", spaced(*r.text));
        } else {
            const formats::TextGroup* g = group(r.english ? c.english : c.scroll, r.name);
            if (!g) {
                engine::log::warn("message box", "no caption group {}", r.name);
                c.skipped = true;
                continue;
            }
            if (!r.line)
                lines = g->strings;
            else if (*r.line < g->strings.size())
                lines.push_back(g->strings[*r.line]);
            // A line number past the group's end leaves nothing to show; the request is dropped
            // and the next one tried in the same step.
            if (lines.empty()) {
                c.skipped = true;
                continue;
            }
            engine::log::info("message box", "caption: {}", spaced(fmt::format("{}", fmt::join(lines, " "))));
            scale = scale_of(*g) * kCaptionScale;
        }
        c.skipped = false;
        c.showing = Caption{std::move(lines), 0, r.y, scale, 0.0f, 0.0f, r.hold, false};
        return;
    }
}

void RunCaptions::operator()(engine::World& world) {
    std::vector<ShowCaption> requests;
    for (const ShowCaption& r : requests_.read(world)) requests.push_back(r);
    const float dt = world.resource<engine::VirtualTime>().delta_secs() * 60.0f;
    step_captions(world.resource_mut<Captions>(), requests, dt);
}

void TickCaptions::operator()(engine::World& world) {
    std::vector<ShowCaption> requests;
    for (const ShowCaption& r : requests_.read(world)) requests.push_back(r);
    // The step does not depend on frame time, so equal ticks type equal amounts: 2 sixtieths add 1
    // to the budget.
    step_captions(world.resource_mut<Captions>(), requests, kOnlineStep);
}

void draw_captions(engine::World& world) {
    // With no frontend screen at all the captions are still drawn.
    if (const std::optional<frontend::Screen> screen = frontend::screen(world);
        screen && *screen != frontend::Screen::Playing && *screen != frontend::Screen::GameOver)
        return;
    const Captions& c = world.resource<Captions>();
    const auto* fonts = world.get_resource<font::GameFonts>();
    if (!c.showing || !fonts || c.showing->at >= c.showing->lines.size()) return;
    const Caption& s = *c.showing;
    auto& draw = world.resource_mut<font::Draw2d>();
    const font::TextStyle style = font::TextStyle::make(kCaptionFont, font::Colour::white(), s.scale);
    float y = s.y;
    for (const TypedLine& l : typed(s.lines[s.at], s.budget).lines) {
        if (!l.typed.empty()) {
            // A left edge; a line wider than the screen starts at its left
            // side (a negative x would ask the layer to centre it).
            const float x = std::max(0.0f, 256.0f - std::trunc(0.5f * fonts->width(kCaptionFont, l.whole, s.scale)));
            draw.text(*fonts, style, l.typed, x, y);
        }
        // An empty row is not drawn but still takes its height, so blank lines keep their place.
        y += kCaptionPitch * s.scale;
    }
}

}  // namespace wux::message_box
