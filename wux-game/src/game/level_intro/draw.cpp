// The level intro's pictures: the movie, the transition screen, or the map
// with its route, glow and loading overlay.
#include <fmt/format.h>

#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"
#include "game/level_intro/level_intro.hpp"

namespace wux::level_intro {

namespace {

// The 2D screen's width and the heights the pictures fill.
constexpr float kScreenWidth = 512.0f, kMovieHeight = 384.0f, kTransitionHeight = 320.0f;
// Four tiles of 256 in two rows of two make a 512 by 512 picture, as wide as the screen.
constexpr float kTile = 256.0f;
constexpr std::uint32_t kTiles = 4;
constexpr float kLoadingX = 340.0f, kLoadingY = 320.0f;
constexpr std::uint32_t kLoadingFont = 6;
// The glow look of "Loading...".
const font::Colour kLoadingGlow = font::Colour::bytes(130, 0, 234);

// A point's coordinate, truncated toward zero.
float whole(float v) { return float(saturating_cast<std::int32_t>(v)); }

// Opacity for a fade counted in 256ths: 0 gives 1.0, 128 gives 0.5, 255 still leaves 1/256. That
// is why callers leave a picture out altogether at 255 instead of relying on the alpha.
float alpha_of(float fade) { return std::min(std::max(1.0f - fade / 256.0f, 0.0f), 1.0f); }

// Draws at the texture's own size; a name that yields no texture is passed over, so the rest of
// the screen still appears.
void picture(font::Draw2d& d, font::UiTextures& ui, engine::Assets<engine::Image>& images, std::string_view name,
             font::Colour colour, float x, float y) {
    if (auto frame = ui.get(name, images)) d.image(*frame, colour, x, y, frame->size.x, frame->size.y);
}

void tiles(font::Draw2d& d, font::UiTextures& ui, engine::Assets<engine::Image>& images, std::string_view stem,
           float alpha) {
    // The index counts along the rows: tile 1 is the top right, tile 2 the bottom left, and tile 3
    // ("_03") goes to (256, 256).
    for (std::uint32_t i = 0; i < kTiles; ++i)
        picture(d, ui, images, fmt::format("{}_{:02}", stem, i), font::Colour::white(alpha), float(i % 2) * kTile,
                float(i / 2) * kTile);
}

// Needs `l.route` to be set, which draw() checks first. Only reads the clocks and fades that
// step_route moves.
void draw_map(engine::World& world, Loading& l, font::Draw2d& d, engine::Assets<engine::Image>& images) {
    // Loaded at the first draw and kept in the Loading, so the textures go when the loading screen
    // does. Without a LoadedGame nothing is drawn and the next frame tries again.
    if (!l.map_textures) {
        const auto* game = world.get_resource<level::LoadedGame>();
        if (!game) return;
        l.map_textures = font::UiTextures::load(game->install, {"MAPS/level" + ascii_upper(l.map)});
    }
    font::UiTextures& ui = *l.map_textures;
    const std::string map = ascii_upper(l.map);
    tiles(d, ui, images, "MAP_" + map, 1.0f);
    // `glow_fade` starts at 255, so the glow stays hidden until step_route has shown the last dot.
    if (l.route->first && l.glow_fade < 255.0f)
        picture(d, ui, images, "MAP_" + map + "GLOW", font::Colour::white(alpha_of(l.glow_fade)),
                whole((*l.route->first)[0]), whole((*l.route->first)[1]));
    const auto& dots = l.route->points;
    // Texture names count from 1 but points from 0: dot k is drawn at point k - 1.
    for (std::size_t k = 1; k <= l.dots_shown && k <= dots.size(); ++k)
        picture(d, ui, images, fmt::format("DASH_{}_{}", map, k), font::Colour::white(), whole(dots[k - 1][0]),
                whole(dots[k - 1][1]));
    // Comes after the map, glow and dots because it fades in over them as its fade falls from 255
    // to 0.
    if (l.overlay_fade < 255.0f) tiles(d, ui, images, "LDMAP_" + map, alpha_of(l.overlay_fade));
    const auto* fonts = world.get_resource<font::GameFonts>();
    if (fonts && l.overlay_full)
        d.shimmer(*fonts, kLoadingFont, "Loading...", 1.0f, kLoadingX, kLoadingY, kLoadingGlow,
                  frontend::pulse(l.total));
}

}  // namespace

void draw(engine::World& world) {
    auto* intro = world.get_resource_mut<LevelIntro>();
    auto* d = world.get_resource_mut<font::Draw2d>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    if (!intro || !intro->active() || !d || !images) return;
    // The movie is stretched to the fixed area whatever its own width and height.
    if (auto* p = std::get_if<std::unique_ptr<Playing>>(&intro->state)) {
        const glm::vec2 size{float((*p)->movie.width), float((*p)->movie.height)};
        d->image(font::UiImage{(*p)->image, size}, font::Colour::white(), 0.0f, 0.0f, kScreenWidth, kMovieHeight);
        return;
    }
    // The state is neither empty nor Playing here, so it must be Loading and the pointer is not
    // null.
    Loading& l = **std::get_if<std::unique_ptr<Loading>>(&intro->state);
    if (l.route) return draw_map(world, l, *d, *images);
    if (auto* ui = world.get_resource_mut<font::UiTextures>())
        if (auto frame = ui->get("TRANSITION_SCREEN", *images))
            d->image(*frame, font::Colour::white(), 0.0f, 0.0f, kScreenWidth, kTransitionHeight);
}

}  // namespace wux::level_intro
