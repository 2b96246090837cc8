#pragma once
// Tutorial hints: the first time a hero meets something, the game explains
// it once on a small parchment scroll over that hero's part of the screen,
// while the announcer speaks a matching line. Each hint names a group of
// the game's text file (TEXT/ENGLISH.ROM) and a voice line; the lines get
// the hero's colour, class and level filled in. One hint shows at a time;
// requests that come while one shows are dropped, and after the first hints
// of a level most wait for a cooldown. Per hero the hints seen are kept for
// the whole run. Time is counted in sixtieths of a second.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "formats/tables/text.hpp"

namespace wux::party {
struct Member;
}

namespace wux::hints {

// Shows hint `hint` for the hero of party slot `slot` (a slot above 3: for
// every hero). Only the legend and item hints (30 and 31) use the parameter.
struct ShowHint {
    std::size_t slot = 0;
    std::uint8_t hint = 0;
    std::uint8_t parameter = 0;
    bool operator==(const ShowHint&) const = default;
};

// What a hint shows and says, and whether a hero who has seen it is asked again.
struct Entry {
    std::string key;    // the text group
    std::string voice;  // the announcer's line
    bool checked = true;
    bool operator==(const Entry&) const = default;
};

// A hint as an id with its parameter.
struct Hint {
    static constexpr std::uint8_t kNone = 255;
    static constexpr std::uint8_t kLegendary = 30;
    static constexpr std::uint8_t kItem = 31;

    std::uint8_t id = 0;
    std::uint8_t parameter = 0;

    // Equal ids, and for the legend and item hints equal parameters.
    bool operator==(const Hint& o) const {
        return id == o.id && ((id != kLegendary && id != kItem) || parameter == o.parameter);
    }
    // The item hint that a power pick-up of `kind` (5 weapon .. 9 special)
    // with these bits explains; id kNone for none.
    static Hint for_power(std::uint32_t kind, std::uint32_t bits);
    // Its text group, voice line and whether it is checked against the seen
    // lists; an unknown id or item code gives empty names (it shows nothing).
    Entry entry() const;
    // entry().checked, without making the names (the Death's drain asks every tick).
    bool checked() const;
    // entry().voice, without making the names.
    std::string_view voice() const;
    // Whether it waits for the cooldown.
    bool waits() const;
};

inline constexpr std::uint8_t kNoPotions = 4;
inline constexpr std::uint8_t kLevelUp = 32;
// The Death leaves after drinking its fill: of experience, of health.
inline constexpr std::uint8_t kDeathLeavesExperience = 28;
inline constexpr std::uint8_t kDeathLeavesHealth = 29;
// The item code whose hint is filled normally for a hero with the Vimo power.
inline constexpr std::uint8_t kVimoCode = 93;

// A hint showing for this long (sixtieths) is dropped once below this.
inline constexpr float kHintEnds = 1.0f;

struct CurrentHint {
    std::vector<std::string> lines;  // filled in
    std::size_t slot = 0;            // as in its request
    std::uint32_t font = 0;          // game font slot
    float scale = 1.0f;
    float time = 0.0f;  // sixtieths of a second left
};

struct Hints {
    // Per party slot, the hints shown to that hero, in order.
    std::array<std::vector<Hint>, 4> seen_by{};
    std::optional<CurrentHint> current;
    std::optional<formats::TextRom> text;
    std::uint32_t shown = 0;  // hints shown since the level began
    float cooldown = 0.0f;    // sixtieths during which a waiting hint may not start
    // The room of the lines of hints that ended, for the next one to fill
    // (made with the text for the longest hint, make_room): a hint that
    // shows in a fight allocates nothing.
    std::vector<std::string> spare_lines;
    std::vector<std::string> spare_list;  // empty, with room for the lines

    // Whether the hero of `slot` has seen the hint (a slot above 3: any hero).
    bool seen(std::size_t slot, Hint hint) const;
    // Room for the longest hint of the text and for every hint in each
    // hero's list of those seen.
    void make_room();
    // The hint showing ends; its lines keep their room.
    void end_current();
};

// The cooldown a hint sets after `shown` hints of the level: 0, 2, 4, 7, then 10 seconds.
float cooldown(std::uint32_t shown);

// A line with the hero's colour and class names put for its first two "%s"
// (or, for a hero with the Vimo power, the line of "VIMO" in its place).
std::string fill_hero(std::string_view line, const formats::TextRom& text, Hint hint, const party::Member* member,
                      bool creature);
// The same written into `out`, in the room it has.
void fill_hero_into(std::string& out, std::string_view line, const formats::TextRom& text, Hint hint,
                    const party::Member* member, bool creature);

// Where a hint's box stands on the 512 x 384 screen: its corner and the
// centre its text is laid round.
struct BoxPlace {
    float left = 0, top = 0, cx = 0, cy = 0;
    bool operator==(const BoxPlace&) const = default;
};
BoxPlace place_box(float width, float height, std::size_t slot);

// Names the voice lines of these hints for the level's load
// (audio::SoundsToLoad): a module whose level's contents can raise a hint
// names it while the level loads, so that its first showing in a fight reads
// and builds no sound.
void want_voices(engine::World& world, std::initializer_list<Hint> hints);

// Systems.
void load_text(engine::World& world);  // start-up
class ShowHints {                      // update
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<ShowHint> requests_;
    std::vector<ShowHint> taken_;  // kept: the Death's drain asks every tick
};
void draw_hint(engine::World& world);  // post-update, before the message box's drawing

// Registers ShowHint and Hints, the text loading, the hints' step and their drawing.
struct HintsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::hints
