#pragma once
// Scroll message boxes: a page of the scroll texts (TEXT/SCROLL_E.ROM) on a
// parchment, with a pulsing "Press     Button when done." under it. Requests
// queue; one box shows at a time; a page stands at least a quarter of a
// second and turns on a back press; after its last page the box closes and
// the next request opens. While a box shows, and for a few steps after, the
// box holds the heroes' input; the front end pauses play meanwhile.
#include <cstdint>
#include <deque>
#include <optional>
#include <tuple>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "formats/tables/text.hpp"

namespace wux::audio {
struct QueueVoice;
struct StopSound;
}  // namespace wux::audio

namespace wux::message_box {

// Asks for a box of a scroll text group (its name compared ignoring ASCII
// case): one page of it, or every page; with a voice line that belongs to it.
struct ShowMessage {
    std::string name;
    std::optional<std::uint64_t> page;
    std::optional<std::string> voice;
    bool speak = false;  // queue the voice on the announcer's queue as the box opens

    // Every page of a group, no voice.
    static ShowMessage all(std::string name) { return {std::move(name), std::nullopt, std::nullopt, true}; }
    static ShowMessage one(std::string name, std::uint64_t page) { return {std::move(name), page, std::nullopt, true}; }
    bool operator==(const ShowMessage&) const = default;
};

// The box showing now.
struct Open {
    formats::TextGroup group;
    std::vector<std::uint64_t> pages;  // indices of the group's strings, in order
    std::uint64_t page = 0;            // index into pages
    std::optional<std::string> voice;
    float shown = 0.0f;  // sixtieths of a second the page has stood
};

// Units are sixtieths of a second.
inline constexpr float kPageMinShown = 15.0f;
inline constexpr std::uint32_t kQuietSteps = 4;
inline constexpr float kVoiceWait = 10.0f;
inline constexpr std::string_view kPrompt = "Press     Button when done.";

struct MessageBox {
    std::deque<ShowMessage> queue;
    std::optional<Open> open;
    std::optional<formats::TextRom> text;
    std::uint32_t quiet = 0;  // steps after a close before input is let through
    float clock = 0.0f;       // every step's time summed; pulses the prompt

    bool is_open() const { return open.has_value(); }
    bool holds_input() const { return open.has_value() || quiet != 0; }
    void clear() {
        queue.clear();
        open.reset();
        quiet = 0;
    }
};

// The scroll box in a sync report or snapshot: the box showing (its group's
// name, pages, page and how long the page has stood), the queue (group name
// and page) and the quiet steps left.
struct BoxSave {
    std::optional<std::tuple<std::string, std::vector<std::uint64_t>, std::uint64_t, float>> open;
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> queue;
    std::uint32_t quiet = 0;

    bool operator==(const BoxSave&) const = default;
    bool busy() const { return open.has_value() || !queue.empty(); }

    static constexpr std::string_view ron_name = "BoxSave";
    static void fields(auto& s, auto& v) {
        v("open", s.open);
        v("queue", s.queue);
        v("quiet", s.quiet);
    }
};

// The most a box queues: more than any level asks for at once.
inline constexpr std::size_t kMostQueued = 256;
// The most pages a peer's record may give the box showing.
inline constexpr std::size_t kMostPages = 4096;

BoxSave save_synced(const MessageBox& box);
// Restores the box from a record: the box showing stays (with its voice) when
// the record shows the same group and pages, else it is made from this
// copy's table (none when the table lacks the group); the queue stays when it
// is the record's, else it becomes the record's requests without voices. A
// page past the record's pages closes the box at the first press. False
// (nothing changed, a warning logged) for a record no machine makes: a page
// time that is not a number or negative, more quiet steps than a close
// gives, a queue too long.
bool load_synced(MessageBox& box, const BoxSave& save);
// Why no machine makes that record (as above); none when one may.
std::optional<std::string> refusal(const BoxSave& save);
// The desync test: page 0 of the table's first group is queued here only.
void test_diverge(MessageBox& box);

// Units a lockstep tick adds to the box's clocks. Online a page turns on
// the rising edge of the dismiss button (party::buttons::kDismiss) in any
// slot's input.
inline constexpr float kNetStep = 2.0f;

// The first group of that name ignoring ASCII case.
const formats::TextGroup* group(const std::optional<formats::TextRom>& table, std::string_view name);
// A group's text scale: the float its record carries.
float scale_of(const formats::TextGroup& group);

// One step: `requests` are the new ShowMessages, `dt` the step's sixtieths.
void step_box(MessageBox& box, bool pressed, const std::vector<ShowMessage>& requests,
              std::vector<audio::QueueVoice>& voices, std::vector<audio::StopSound>& stops, float dt);

// The drawn lines of a page: CR LF and lone CR break lines too; tabs take no room.
std::vector<std::string> lines(std::string_view text);

// Where a page is drawn: the box's corner and size, the line pitch and the prompt's y.
struct Layout {
    float x0 = 0, y0 = 0, w = 0, h = 0, pitch = 0, prompt_y = 0;
    std::vector<std::string> lines;
};

}  // namespace wux::message_box

namespace wux::font {
struct GameFonts;
}

namespace wux::message_box {

Layout layout(const font::GameFonts& fonts, std::string_view page, float scale);

// Present while a player who presses nothing plays (the autopilot): every
// page turns by itself once it has shown, as with WUX_SKIP_BOXES.
struct PagesTurnThemselves {};

// Systems.
void load_text(engine::World& world);  // start-up
class RunBox {                         // update, offline
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<ShowMessage> requests_;
};
// NetTick, online: one step per lockstep tick from that tick's inputs.
class NetBox {
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<ShowMessage> requests_;
};
void draw_box(engine::World& world);  // post-update, set DrawBox

enum class DrawBox : std::uint8_t { Draw };

// ---- Captions: subtitles of scenes and boss victories (see captions.hpp)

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

// The seconds a caption of these lines stays: per line the whole budget its
// typing takes at 30 a second, and the second it stands.
float caption_seconds(std::span<const std::string> lines);

// The set of the online caption step; the tower's scenes run after it.
enum class CaptionTick : std::uint8_t { Tick };

// Registers ShowMessage, ShowCaption, MessageBox, Captions, the text loading,
// the box's and the captions' steps and their drawing.
struct MessageBoxPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::message_box
