#pragma once
// Hit flashes: a hit object is drawn for a moment in one flat colour over its
// texture or in place of it. The colour comes from the game's plain white
// texture AAAWHITE; the per-entity mesh tag tells the level shader what to
// draw (bits 0-23 the colour, TAG_OVER, TAG_REPLACE, TAG_NO_LIGHTMAP).
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/bytes.hpp"
#include "formats/models/model.hpp"

namespace wux::flash {

// A hit flash shows on the tick of the blow and the next.
inline constexpr std::uint8_t kFlashTicks = 2;
// Starts a flash kept as a tick count (the monsters keep theirs so).
inline void start(std::uint8_t& ticks) { ticks = kFlashTicks; }

struct Flash {
    bool on = false;
    std::uint8_t ticks = 0;  // ticks left

    bool operator==(const Flash&) const = default;
    void start() { flash::start(ticks); }
    // One tick: on while ticks were left. True when `on` changed.
    bool step() {
        const bool was = on;
        on = ticks != 0;
        if (ticks > 0) --ticks;
        return on != was;
    }
    // True when it was on.
    bool stop() {
        const bool was = on;
        on = false;
        ticks = 0;
        return was;
    }
};

// The flash colours (0xRRGGBB; absent: those flashes are off) and the power-up
// bank's chrome images.
struct FlashColours {
    std::optional<std::uint32_t> powerups_white;
    std::optional<std::uint32_t> level_white;  // replaced at every level build
    bool on = true;
    // From the power-up bank: 0 CHROMESILVER, 1 CHROMEGOLD; either may be missing.
    std::array<std::optional<engine::Handle<engine::Image>>, 2> chrome;
    bool loaded = false;  // the power-up bank was looked at (once)

    // The hit flash's mesh tag: the level's white over the texture; 0 with
    // flashes off or a level without one white.
    std::uint32_t body() const { return on && level_white ? 0x1000000u | *level_white : 0u; }
};

// Writes an entity's mesh tag: an equal value is left alone (not marked
// changed); an entity without a tag gets one through the commands, unless
// the tag is 0.
void set_tag(engine::World& world, engine::Entity entity, std::uint32_t tag);
// The same for each mesh entity with its tag.
void tag_body(engine::World& world, std::span<const engine::Entity> meshes, std::span<const std::uint32_t> tags);

// The colour of the model's first texture named exactly AAAWHITE when all its
// pixels (alpha included) are equal; otherwise none (with a warning when the
// pixels differ).
std::optional<std::uint32_t> white_of(const formats::ModelFile& model, Bytes textures);

// Once, in the first frame with a LoadedGame: the power-up bank's white and
// its chrome images.
void load_powerups_white(engine::World& world);

struct FlashPlugin {
    void build(engine::App& app);
};

}  // namespace wux::flash
