#pragma once
// The per-player HUD: along the bottom of the screen each party slot has a
// panel with the hero's portrait frame, name and level, gold and health,
// keys and potions, the runestones and realm keys (for a while after a level
// starts or a runestone is found), the turbo meter, the thirteenth runestone,
// the quest icon and a short notice for collected quest pieces. Empty slots
// show a coloured frame, with "PRESS START" while a gamepad is free. With
// first-person views on, each panel moves into its player's pane.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "game/exits/secret_realm.hpp"
#include "game/font/font.hpp"

namespace wux::game_hud {

// The runestone and realm-key rows stand this long (sixtieths of a second of play).
inline constexpr float kFlashTime = 300.0f;
// Pickup notices from this id on are the secret levels' coins.
inline constexpr std::uint16_t kCoinNotice = exits::secret_realm::kCoinPopup;

// The colour index of a variant name: YEL 0, BLU 1, RED 2, GRE 3, else 0.
std::uint32_t colour_index(std::string_view variant);

// Where a panel is drawn when split views are on.
struct PanelPlace {
    float x = 0, y = 0;
    float left = 0, width = 512;
    float home = 0;
    float scale = 1.0f;

    // None when the slot is not in `slots`.
    static std::optional<PanelPlace> of(std::size_t slot, std::span<const std::size_t> slots, bool split);
    // Rescales what was appended from the marks on.
    static void apply(const PanelPlace& place, font::Draw2d& draw, std::size_t image_mark, std::size_t text_mark);
};

// One slot's panel state between frames.
struct PanelShow {
    bool seen = false;
    std::uint16_t notice = 0;
    float notice_time = 0.0f;
    float flash = 0.0f;
    std::uint32_t runes = 0;
    float notice_timer = 0.0f;
    bool quest_on = false, rune13_on = false;
    std::uint8_t turbo_phase = 0;
    float turbo_timer = 0.0f;
    float turbo_fraction = 0.0f;
    std::array<std::uint8_t, 3> fill{}, back{};
    float turbo_shown = 0.0f;
};

// The meter's band of a fill v (0..1): 1 below 0.4, 2 below 0.99, else 3.
int turbo_band(float v);

// What the turbo meter draws this frame.
struct TurboLook {
    float fraction = 0.0f;
    std::array<std::uint8_t, 3> fill{}, back{};
    std::optional<int> gleam;          // frame 1..5 of TRBO_GLEEM
    std::optional<std::uint8_t> glow;  // alpha byte of TURBO_GLOW_NEW
};
// Steps the meter towards `turbo` (0..100) by `step` (sixtieths of a second).
TurboLook turbo_meter(PanelShow& show, float turbo, float step);

// The notice's picture, count and total; none for an unknown id.
struct Notice {
    std::string picture;
    std::int32_t count = 0, total = 0;
};

class Draw {
public:
    void operator()(engine::World& world);

private:
    std::array<PanelShow, 4> shows_{};
    std::optional<font::UiTextures> items_;
    bool items_tried_ = false;
};

// The hourglass in the top-left corner: the share used of a timed secret
// level's countdown or, while a hero has StopTime on, of that power's time.
inline constexpr std::uint32_t kStopTime = 0x8;

struct WatchedPower {
    std::int32_t subtype = 0;
    std::uint32_t value = 0;
    float left = 0.0f;
    bool operator==(const WatchedPower&) const = default;
};

struct Hourglass {
    std::vector<WatchedPower> powers;  // the previous frame's
    std::optional<font::UiTextures> textures;
    float full = 0.0f;  // the power time the whole glass stands for
    bool sounding = false;
};

// The two sand bands drawn over the glass for a share used `f` (0..1).
struct SandBand {
    float y = 0, h = 0;      // screen units; x is 1, the width the picture's
    float from = 0, to = 0;  // picture rows of the source
};
struct Sand {
    std::optional<SandBand> upper, lower;
};
Sand sand_of(float f);

class DrawHourglass {
public:
    void operator()(engine::World& world);
    const Hourglass& state() const { return glass_; }

private:
    Hourglass glass_;
};

struct GameHudPlugin {
    void build(engine::App& app);
};

}  // namespace wux::game_hud
