/*
 * Makes the hero stat files for a synthetic game copy. A fixed table gives each hero code its
 * numbers, hero_pdata() lays them out as floats in one PDAT chunk, and add_hero_pdata() files one
 * such result per code under PDATA/. Two further functions give a short and a cut-off file for
 * tests of bad input.
 */
#include "testkit/hero_pdata.hpp"

#include <cstring>

#include "testkit/chunk_writer.hpp"
#include "testkit/pdata_writer.hpp"

namespace wux::testkit {
namespace {

void put(std::vector<std::uint8_t>& b, std::size_t at, float v) {
    // A value that doesn't fit whole is dropped, so a short chunk_length loses its later fields
    // instead of writing past the end. With 90 bytes, the float at 88 is left out.
    if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);  // little-endian host
}

// Each pair is a base value and that value plus a fixed gain: WAR's strength runs 400 to 700 and
// its speed 300 to 650, with a head height of 5.0 * 0.52 = 2.6.
constexpr HeroStats stats(float strength, float speed, float armour, float magic, float height, float radius) {
    return {{strength, strength + 300.0f},
            {speed, speed + 350.0f},
            {armour, armour + 320.0f},
            {magic, magic + 300.0f},
            height,
            radius,
            height * 0.52f,
            1.0f};  // the sample figures' eyes: about 2.6 for a height of 5
}

}  // namespace

const std::array<std::pair<std::string_view, HeroStats>, 17>& hero_stats() {
    static const std::array<std::pair<std::string_view, HeroStats>, 17> table = {{
        {"WAR", stats(400, 300, 250, 100, 5.0f, 1.5f)},
        {"VAL", stats(300, 350, 350, 150, 5.2f, 1.5f)},
        {"WIZ", stats(150, 300, 100, 450, 5.0f, 1.4f)},
        {"ARC", stats(200, 450, 150, 200, 4.8f, 1.4f)},
        {"DWF", stats(350, 250, 300, 150, 4.2f, 1.6f)},
        {"KNI", stats(350, 280, 400, 100, 5.4f, 1.6f)},
        {"SOR", stats(180, 320, 120, 420, 5.0f, 1.4f)},
        {"JES", stats(250, 420, 180, 250, 4.6f, 1.3f)},
        {"MIN", stats(420, 280, 260, 90, 5.6f, 1.7f)},
        {"FAL", stats(300, 380, 320, 160, 5.0f, 1.5f)},
        {"JAC", stats(160, 320, 110, 430, 5.2f, 1.4f)},
        {"TIG", stats(220, 480, 150, 180, 4.8f, 1.5f)},
        {"OGR", stats(450, 220, 350, 80, 6.0f, 1.9f)},
        {"UNI", stats(330, 330, 380, 140, 5.6f, 1.7f)},
        {"MED", stats(200, 330, 130, 400, 5.0f, 1.4f)},
        {"HYE", stats(260, 440, 170, 240, 4.6f, 1.4f)},
        {"SUM", stats(500, 500, 500, 500, 5.0f, 1.5f)},
    }};
    return table;
}

std::vector<std::uint8_t> hero_pdata(const HeroStats& s, std::size_t chunk_length) {
    std::vector<std::uint8_t> chunk(chunk_length, 0);
    // The array order is the file layout: strength at 40 and 44, on through height at 72, radius
    // at 76 and head height at 80. Bytes 84 to 87 stay zero.
    const float at40[] = {s.strength[0], s.strength[1], s.speed[0], s.speed[1], s.armour[0],  s.armour[1],
                          s.magic[0],    s.magic[1],    s.height,   s.radius,   s.head_height};
    for (std::size_t i = 0; i < std::size(at40); ++i) put(chunk, 40 + 4 * i, at40[i]);
    put(chunk, 88, s.powerup_time);
    // The familiar's perch above the right shoulder and where its spit starts.
    const float familiar[] = {1.0f, s.height + 0.8f, -0.6f, 1.0f, s.height + 0.6f, 0.4f};
    for (std::size_t i = 0; i < std::size(familiar); ++i) put(chunk, 356 + 4 * i, familiar[i]);
    ChunkWriter w;
    w.add("PDAT", 1, std::move(chunk));
    return w.finish();
}

std::vector<std::uint8_t> short_hero_pdata() { return pdata_file(91); }

std::vector<std::uint8_t> malformed_hero_pdata() {
    auto file = hero_pdata(hero_stats()[0].second);
    // Starts from a complete file and cuts its last 9 bytes, so the beginning still looks right
    // and the data ends too soon.
    file.resize(file.size() - 9);
    return file;
}

void add_hero_pdata(GameCopy& copy) {
    for (const auto& [code, s] : hero_stats()) copy.add("PDATA/" + std::string(code) + ".WAD", hero_pdata(s));
}

}  // namespace wux::testkit
