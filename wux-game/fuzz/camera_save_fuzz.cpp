// A peer's camera record on any text: whatever reads either loads into a
// game camera or is refused whole, and a loaded camera writes a record that
// reads back to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/ron/ron.hpp"
#include "game/play_camera/play_camera.hpp"

namespace {

using namespace wux;
using namespace wux::play_camera;

// A game camera with a three-point path, an own camera and a boss framing.
PlayCamera camera() {
    PlayCamera c;
    c.rig.points = {{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0},
                    {{10.0f, 0.0f, 0.0f}, 1.0f, 0.2f, 0},
                    {{0.0f, 0.0f, 10.0f}, 2.0f, 0.3f, 4}};
    c.own[1] = OwnCamera{c.rig, View{}};
    c.boss = boss_camera::BossCam::make({});
    return c;
}

// A full record's text: every part present, so that edits reach each field.
const std::string& fixture() {
    static const std::string text = [] {
        PlayCamera c = camera();
        c.own[1]->rig.current = 2;
        c.cut = Cut{std::uint64_t(4), 2.0f, Vec3(1.0f), Vec3(2.0f), 10.0f, 3.0f};
        c.intro = Intro{Vec3(3.0f), Vec3(4.0f), 11.0f};
        c.shake = Shake{0.5f, 2, 1.0f, 9.0f, 7};
        c.boss->point = 1;
        return *ron::to_text(CameraSave::of(c));
    }();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // An odd first byte: the rest as text. An even one: the rest edits the
    // fixture, two bytes of place and one of value at a time.
    std::string text;
    if (data[0] & 1) {
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        text = fixture();
        for (std::size_t i = 1; i + 3 <= size; i += 3)
            text[std::size_t(data[i] | (data[i + 1] << 8)) % text.size()] = char(data[i + 2]);
    }
    const auto saved = ron::from_text<CameraSave>(text);
    if (!saved) return 0;
    PlayCamera c = camera();
    const PlayCamera before = c;
    if (!saved->apply_to(c)) {
        if (!(c == before)) std::abort();  // a refused record changes nothing
        return 0;
    }
    (void)c.sync_hash();
    const CameraSave again = CameraSave::of(c);
    const auto written = ron::to_text(again);
    if (!written) std::abort();
    const auto back = ron::from_text<CameraSave>(*written);
    if (!back) std::abort();
    PlayCamera reloaded = c;
    if (!back->apply_to(reloaded)) std::abort();
    if (CameraSave::of(reloaded) != again) std::abort();
    return 0;
}
