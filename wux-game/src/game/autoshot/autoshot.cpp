/*
 * Takes screenshot settings from environment variables and counts runs of a system against them.
 * AutoShotPlugin::build reads the settings once and schedules tick only if there are any; tick
 * keeps its count in the AutoShot resource and writes messages asking for a picture or for the
 * exit. The outcome of a request comes back as a ScreenshotSaved message, which Report logs.
 */
#include "game/autoshot/autoshot.hpp"

#include <cstdlib>
#include <limits>
#include <string_view>

#include "engine/log.hpp"
#include "engine/window/window.hpp"
#include "formats/bytes.hpp"

namespace wux::autoshot {
namespace fs = std::filesystem;
using namespace engine;

std::optional<std::uint32_t> parse_count(const char* value) {
    if (!value) return std::nullopt;
    std::string_view s(value);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
        // Checked after each digit, so n is below 2^32 before every multiplication and the 64-bit
        // value can't overflow, however long the text is.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return std::uint32_t(n);
}

std::optional<AutoShot> from_env() {
    const char* path = std::getenv("WUX_SCREENSHOT");
    if (!path) return std::nullopt;
    AutoShot a;
    a.path = fs::path(path);
    a.at = parse_count(std::getenv("WUX_SHOT_AT")).value_or(30);
    // Zero is raised to 1 here because tick divides by every and subtracts 1 from the unsigned
    // shots.
    a.shots = std::max<std::uint32_t>(parse_count(std::getenv("WUX_SHOTS")).value_or(1), 1);
    a.every = std::max<std::uint32_t>(parse_count(std::getenv("WUX_SHOT_EVERY")).value_or(10), 1);
    return a;
}

// A path without an extension gets "png" only from picture 1 on: "out/a" stays as it is for n = 0
// and becomes "out/a_2.png" for n = 2.
fs::path shot_path(const fs::path& path, std::uint32_t n) {
    if (n == 0) return path;
    const std::string ext = path.has_extension() ? path.extension().string().substr(1) : "png";
    // Names that are not UTF-8 are kept as they are: only the file system reads them.
    return path.parent_path() / (path.stem().string() + "_" + std::to_string(n) + "." + ext);
}

void tick(World& world) {
    auto* a = world.get_resource_mut<AutoShot>();
    if (!a) return;
    a->count += 1;
    const std::uint32_t last = a->at + (a->shots - 1) * a->every;
    // The first test also keeps the unsigned subtraction from wrapping. With at 12, shots 3 and
    // every 4, last is 20 and the pictures fall on runs 12, 16 and 20; run 16 gives n = 4 / 4 = 1.
    if (a->count >= a->at && a->count <= last && (a->count - a->at) % a->every == 0) {
        const fs::path target = shot_path(a->path, (a->count - a->at) / a->every);
        if (ascii_lower(target.extension().string()) != ".png") {
            log::error("autoshot", "Cannot save screenshot, requested format not recognized: {}", target.string());
        } else if (world.has_resource<Messages<ScreenshotRequest>>()) {
            MessageWriter<ScreenshotRequest>(world).write({target.string()});
        }
    }
    // Written on every run from then on, in case the first frame's message is missed.
    if (a->count >= last + 30) MessageWriter<AppExit>(world).write({0});
}

// Logs what became of each requested picture.
struct Report {
    MessageReader<ScreenshotSaved> saved;
    void operator()(World& world) {
        for (const ScreenshotSaved& s : saved.read(world)) {
            if (s.ok) {
                log::info("autoshot", "Screenshot saved to {}", s.path);
            } else {
                log::error("autoshot", "Cannot save screenshot, IO error: {}", s.error);
            }
        }
    }
};

void AutoShotPlugin::build(App& app) {
    // Every picture taken is reported here, whoever asked for it.
    if (app.world().has_resource<Messages<ScreenshotSaved>>())
        app.add_systems(Update, system(Report{}).reads<ScreenshotSaved>());
    auto settings = from_env();
    if (!settings) return;
    app.insert_resource(std::move(*settings));
    const char* clock = std::getenv("WUX_SHOT_CLOCK");
    // Any other value, or none, counts frames.
    const bool ticks = clock && ascii_iequal(clock, "ticks");
    app.add_systems(ticks ? FixedUpdate : Update, system<&tick>().writes<ScreenshotRequest, AppExit>());
}

}  // namespace wux::autoshot
