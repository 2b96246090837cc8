// Class values, the level's start, the party's formation and resume spots.
#include <algorithm>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/files/files.hpp"
#include "game/frontend/frontend.hpp"
#include "game/online/online.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"

namespace wux::player {
namespace {

float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// A NaN ceiling selects the base value.
float capped(float base, float ceiling) { return std::min(base, ceiling); }
// Maps a stat onto a speed: 400 gives 5 + 0.4 * 7.5 = 8, and the highest stat of 999 gives just
// under 12.5.
float run_speed(float stat) { return clamp(5.0f + stat * 0.001f * 7.5f, 5.0f, 12.5f); }

// One place per party slot, in multiples of the spacing that place_party works out. Only
// differences between two entries are used, so the anchor need not be slot 0.
constexpr std::array<std::pair<float, float>, 4> kFormation = {{{0, 0}, {0, 2}, {-2, 2}, {-2, 0}}};
// Fallback places round the anchor, tried in this order: first the corners and side middles of a
// square, then the points between them on the same edge.
constexpr std::array<std::pair<float, float>, 16> kGrid = {{{-2, -2},
                                                            {-2, 0},
                                                            {-2, 2},
                                                            {0, -2},
                                                            {0, 2},
                                                            {2, -2},
                                                            {2, 0},
                                                            {2, 2},
                                                            {-2, -1},
                                                            {-2, 1},
                                                            {-1, -2},
                                                            {-1, 2},
                                                            {1, -2},
                                                            {1, 2},
                                                            {2, -1},
                                                            {2, 1}}};

}  // namespace

HeroClass HeroClass::of(std::optional<std::size_t> class_index, std::optional<formats::PlayerStats> stats) {
    HeroClass c;
    c.class_index = class_index;
    c.stats = stats;
    // Without class stats the remaining fields keep their defaults.
    if (!stats) return c;
    const auto s = player_state::ClassStats::of(*stats);
    c.speed_stat = std::min(capped(s.speed[0], s.speed[1]), 999.0f);
    c.speed = run_speed(c.speed_stat);
    // The class ceiling is applied first, then the general limit of 999. A stat of 400 gives 5 + 6
    // = 11.
    c.strength = clamp(5.0f + 0.015f * std::min(capped(s.strength[0], s.strength[1]), 999.0f), 5.0f, 20.0f);
    c.armour = clamp(0.005f * std::min(capped(s.armour[0], s.armour[1]), 999.0f), 0.0f, 5.0f);
    c.radius = s.radius;
    return c;
}

std::string_view left_hand_node(std::optional<std::size_t> class_index) {
    // Within each group of eight classes the last four use the other node name, so 4 to 7 and 12
    // to 15 match. No class, or an index above 15, falls through to the wrist.
    if (class_index && *class_index <= 15 && (*class_index % 8) >= 4) return "LEFTHAND";
    return "L_WRIST";
}

// Turns a saved record into the hero's working values by one of three routes: fixed values, class
// stats with level and bought points, or plain defaults when there are no stats.
LevelValues level_values(const player_state::PlayerState& r, const std::optional<formats::PlayerStats>& stats) {
    LevelValues v;
    float speed_stat = 0.0f;
    if (r.olbrey) {
        // These are the formulas' results for a stat of 999: 5 + 0.015 * 999 = 19.985 and 0.005 *
        // 999 = 4.995.
        v.strength = 19.985f;
        v.armour = 4.995f;
        speed_stat = 999.0f;
    } else if (stats) {
        const auto s = player_state::ClassStats::of(*stats);
        // Five points for each level past the first: level 10 gives 45, levels 0 and 1 give none.
        const float L = float(r.level > 1 ? r.level - 1 : 0) * 5.0f;
        // The level bonus counts towards the class ceiling but bought points go on top of it. A
        // base of 300 with 150 from levels under a ceiling of 400 gives 400; 50 bought points make
        // it 450, and the strength is 11.75.
        v.strength =
            clamp(5.0f + 0.015f * std::min(r.bought.strength + capped(s.strength[0] + L, s.strength[1]), 999.0f), 5.0f,
                  20.0f);
        v.armour = clamp(0.005f * std::min(r.bought.armour + capped(s.armour[0] + L, s.armour[1]), 999.0f), 0.0f, 5.0f);
        speed_stat = std::min(r.bought.speed + capped(s.speed[0] + L, s.speed[1]), 999.0f);
    } else {
        // Strength and speed start from a stat of 400 here, armour from nothing, and the level
        // plays no part. With nothing bought that is strength 11 and speed 8.
        v.strength = clamp(5.0f + 0.015f * (r.bought.strength + 400.0f), 5.0f, 20.0f);
        v.armour = clamp(0.005f * r.bought.armour, 0.0f, 5.0f);
        speed_stat = r.bought.speed + 400.0f;
    }
    v.speed = run_speed(speed_stat);
    return v;
}

bool Resume::holds(std::string_view level_name) const {
    // The right level name isn't enough: at least one hero must have a remembered spot.
    return level == level_name && std::any_of(spots.begin(), spots.end(), [](const auto& s) { return s.has_value(); });
}

Spot level_start(const formats::Population& population, std::int16_t start_entry,
                 const formats::LevelCollision& collision) {
    Spot start;
    if (auto s = population.player_start(std::uint16_t(start_entry))) {
        start = {{s->position.x, s->position.y, s->position.z}, s->facing};
    } else {
        // A level without this start entry uses the middle of its collision bounds, facing 0.
        const formats::Vec3 mid = (collision.bounds_min() + collision.bounds_max()) * 0.5f;
        start = {{mid.x, mid.y, mid.z}, 0.0f};
    }
    const formats::Vec3 at(start.position[0], start.position[1], start.position[2]);
    // Drops the start onto the floor found at that point, or failing that onto the topmost floor
    // at the same x and z. If neither exists the height is kept.
    if (auto h = collision.floor_height(at))
        start.position[1] = *h;
    else if (auto top = collision.top_floor(at.x, at.z))
        start.position[1] = *top;
    return start;
}

float formation_angle(const formats::Population& population, std::int16_t start_entry) {
    // The first matching locator wins. Half a turn is added, so with a rotation of 0 a formation
    // offset of (0, 2) ends up at (0, -2) from the anchor.
    for (const formats::Locator& l : population.locators)
        if (l.code == 0 && l.tag == 1 && std::int32_t(l.slot) == start_entry) return l.rotation.y + detmath::kPi;
    return 0.0f;
}

std::vector<float> parse_warp(std::string_view text) {
    std::vector<float> out;
    while (true) {
        const std::size_t comma = text.find(',');
        // A piece that yields no number is skipped and leaves no gap, so later numbers move up:
        // "1,x,3" gives 1 and 3.
        if (auto v = files::parse_f32(files::trim(text.substr(0, comma)))) out.push_back(*v);
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

// The numbers are x, y, z and an optional facing in degrees, so 90 becomes about 1.571. Fewer than
// three means no warp, and an empty result tells the caller to keep the normal start.
std::optional<Spot> warped_start(std::span<const float> n, const formats::LevelCollision& collision, Spot start) {
    if (n.size() < 3) return std::nullopt;
    auto h = collision.player_floor_height({n[0], n[1], n[2]}, 1.5f);
    if (!h) {
        engine::log::warn("player",
                          "WUX_WARP: no floor a player stands on under [{}, {}, {}]; starting at the level's start",
                          n[0], n[1], n[2]);
        return std::nullopt;
    }
    // The given height only serves to look for a floor; the hero stands at the height found.
    Spot s{{n[0], *h, n[2]}, start.facing};
    if (n.size() > 3) s.facing = n[3] * (detmath::kPi / 180.0f);
    return s;
}

// Places heroes in the order given, one result each. The first one placed becomes the anchor, and
// later heroes without a remembered spot are arranged round it.
std::vector<std::pair<std::size_t, Spot>> place_party(std::span<const ToPlace> heroes, Spot start, float angle,
                                                      const Resume* resume, const formats::LevelCollision& collision) {
    std::vector<std::pair<std::size_t, Spot>> out;
    std::optional<std::pair<ToPlace, Spot>> anchor;
    const auto [sin_a, cos_a] = Det::dsin_cos(angle);
    for (const ToPlace& hero : heroes) {
        if (resume && hero.slot < party::kSlots && resume->spots[hero.slot]) {
            const Spot spot = *resume->spots[hero.slot];
            // A resumed hero can be the anchor too, so the others gather where it stood and not at
            // the level's start.
            if (!anchor) anchor = {hero, spot};
            out.emplace_back(hero.slot, spot);
            continue;
        }
        if (!anchor) {
            anchor = {hero, start};
            out.emplace_back(hero.slot, start);
            continue;
        }
        const Spot& a = anchor->second;
        // The spacing comes from the anchor's radius alone: a radius of 0.5 gives 1, so neighbours
        // in the formation stand 2 apart.
        const float s = anchor->first.radius + 0.5f;
        auto on_floor = [&](float x, float z) -> std::optional<Vec3> {
            auto h = collision.player_floor_height({x, a.position[1], z}, 1.5f);
            // A floor more than 3 above or below the anchor is refused, which keeps the party from
            // being split between storeys or put down a pit.
            if (h && std::abs(*h - a.position[1]) <= 3.0f) return Vec3{x, *h, z};
            return std::nullopt;
        };
        const auto& mine = kFormation[std::min<std::size_t>(hero.slot, 3)];
        const auto& theirs = kFormation[std::min<std::size_t>(anchor->first.slot, 3)];
        // With the anchor in slot 1 at (0, 2), slot 3 at (-2, 0) gets (-2, -2) times the spacing,
        // which is then turned by the formation angle.
        const float dx = (mine.first - theirs.first) * s, dz = (mine.second - theirs.second) * s;
        std::optional<Vec3> at =
            on_floor(a.position[0] + dx * cos_a + dz * sin_a, a.position[2] - dx * sin_a + dz * cos_a);
        // The fallback points are not turned by the angle, and the search ends at the first one
        // with a usable floor.
        for (std::size_t g = 0; !at && g < kGrid.size(); ++g)
            at = on_floor(a.position[0] + kGrid[g].first * s, a.position[2] + kGrid[g].second * s);
        // If nothing fits, the hero shares the anchor's position. The facing is the start's even
        // when the anchor was resumed.
        out.emplace_back(hero.slot, Spot{at.value_or(a.position), start.facing});
    }
    return out;
}

}  // namespace wux::player

namespace wux::player {

// Works on the change of screen. Leaving play for the select or loading screen stores the heroes'
// spots; staying on those screens keeps them; going anywhere else, or playing on once they are
// marked used, wipes them.
void RememberSpots::run(Resume& resume, bool select_or_loading, bool playing, bool online, std::string_view level,
                        std::span<const std::pair<std::size_t, Spot>> heroes) {
    if (select_or_loading && was_playing_) {
        // An online game stores nothing on leaving, and whatever was remembered before is left as
        // it is.
        if (!online) {
            resume = Resume{};
            resume.level = level;
            for (const auto& [slot, spot] : heroes)
                if (slot < party::kSlots) resume.spots[slot] = spot;
        }
    } else if ((!select_or_loading && !playing) || (playing && resume.used)) {
        resume = Resume{};
    }
    // Must come last, since the test above relies on the value from the previous call.
    was_playing_ = playing;
}

void RememberSpots::operator()(engine::World& world) {
    const std::optional<frontend::Screen> screen = frontend::screen(world);
    if (!screen) return;
    using frontend::Screen;
    const bool select_or_loading = *screen == Screen::Select || *screen == Screen::LoadingGame;
    const bool playing = *screen == Screen::Playing;
    std::vector<std::pair<std::size_t, Spot>> heroes;
    // The same condition as in run, tested before run updates the flag, so the heroes are
    // collected only on the one call that stores them.
    if (select_or_loading && was_playing_) {
        world.query<const Player>().each([&](const Player& p) {
            heroes.emplace_back(p.slot, Spot{p.mover.position, p.mover.facing});
        });
    }
    const auto* population = world.get_resource<population::LevelPopulation>();
    // The rules run on a copy, and the resource is opened for writing only when the copy came out
    // different.
    Resume before = world.init_resource<Resume>();
    Resume after = before;
    run(after, select_or_loading, playing, online::lockstep_running(world),
        population ? std::string_view(population->name) : "", heroes);
    if (!(after.level == before.level && after.spots == before.spots && after.used == before.used))
        world.resource_mut<Resume>() = std::move(after);
}

}  // namespace wux::player
