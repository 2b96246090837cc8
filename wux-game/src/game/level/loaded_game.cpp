// The start-up check of every level, and the choice of the start level.
#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/models/texture.hpp"
#include "formats/work_pool.hpp"
#include "game/level/level.hpp"

namespace wux::level {

// Reads only bindings, placements, submesh triangle counts and the population, so it gives a
// summary for a parse that kept no meshes and built no collision world. Each placement's object
// index must lie within the level's objects; the parse takes it from the objects' own names, so it
// does.
LevelSummary summarize(const LevelData& level) {
    LevelSummary s;
    s.name = level.name;
    for (const formats::MaterialBinding& b : level.objects.bindings) {
        if (!b.is_textured()) continue;
        // A texture that does not decode is only counted; the level still passes its check.
        // Untextured bindings enter neither count.
        if (formats::texture::check(level.textures, b)) {
            ++s.textures;
        } else {
            ++s.unsupported_textures;
        }
    }
    s.objects = level.placements.size();
    for (const PlacedObject& p : level.placements) {
        // An object with submeshes of 100 and 50 triangles that is placed twice adds 300; one that
        // is never placed adds nothing.
        for (const formats::Submesh& m : level.objects.objects[p.object].submeshes) s.triangles += m.triangle_count;
    }
    s.placements = level.population.placements.size();
    return s;
}

std::vector<Result<LevelSummary, std::string>> check_levels(const install::GameInstall& install,
                                                            std::span<const std::string> names) {
    // Optional because a Result has no value until its level is checked. Every slot must be filled
    // before the loop at the end unwraps it.
    std::vector<std::optional<Result<LevelSummary, std::string>>> slots(names.size());
    // A level at a time per thread: no thread waits at the end of a batch,
    // a level read alone decodes the groups wholly inside its files straight
    // into them, and the buffers of a finished level take the next one's
    // files, so the memory is mapped once rather than once a level. Results
    // land in their own slot, so the order is the install's whatever
    // finishes first.
    std::mutex m;
    // Holds the buffers no thread is using. A new set is made only when this is empty, so there
    // are never more sets than levels being checked at once.
    std::vector<std::unique_ptr<LevelBuffers>> spare;
    formats::WorkPool::shared().run(names.size(), [&](std::size_t i) {
        std::unique_ptr<LevelBuffers> buffers;
        {
            // The lock covers only the take and, below, the return; check_level runs outside it,
            // or the levels would be checked one by one.
            std::lock_guard lock(m);
            if (!spare.empty()) {
                buffers = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!buffers) buffers = std::make_unique<LevelBuffers>();
        slots[i].emplace(check_level(install, names[i], *buffers));
        std::lock_guard lock(m);
        // Buffers come back after a failed level too. Its texture memory may be gone by then, and
        // the next read fills the vector afresh.
        spare.push_back(std::move(buffers));
    });
    std::vector<Result<LevelSummary, std::string>> out;
    out.reserve(names.size());
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

namespace {

void escape_into(std::string& out, std::string_view s) {
    out += '"';
    // The bytes are taken as unsigned: as signed chars, those from 0x80 up would be negative, pass
    // the `< 0x20` test and be escaped. This way UTF-8 text goes through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
}

}  // namespace

std::string debug_failure(const std::pair<std::string, std::string>& failure) {
    std::string out = "Some((";
    escape_into(out, failure.first);
    out += ", ";
    escape_into(out, failure.second);
    out += "))";
    return out;
}

Result<LoadedGame, std::string> LoadedGame::load(install::GameInstall install, std::optional<std::string> start) {
    const std::vector<std::string> names = install.levels;
    if (names.empty()) return Err(std::string("The game data has no levels."));

    std::vector<LevelSummary> levels;
    std::vector<std::pair<std::string, std::string>> failed;
    auto results = check_levels(install, names);
    // Results match `names` by index, but `levels` closes up over failures: if the second of three
    // levels fails, the third gets index 1. `current` therefore indexes `levels`, not the
    // install's list.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (results[i]) {
            levels.push_back(std::move(*results[i]));
        } else {
            failed.emplace_back(names[i], std::move(results[i].error()));
        }
    }
    // With at least one name and nothing loaded, `failed` cannot be empty here.
    if (levels.empty())
        return Err(fmt::format("No level could be loaded. First failure: {}", debug_failure(failed.front())));

    std::size_t current = 0;
    if (start) {
        auto named = [&](const std::string& n) { return ascii_iequal(n, *start); };
        auto hit = std::find_if(levels.begin(), levels.end(), [&](const LevelSummary& s) { return named(s.name); });
        if (hit != levels.end()) {
            current = std::size_t(hit - levels.begin());
        } else {
            // A named level that failed its check ends the load with its own error rather than
            // falling back to another level.
            for (const auto& [name, error] : failed) {
                if (named(name)) return Err(fmt::format("Level {} failed to load: {}", name, error));
            }
            return Err(fmt::format("No level named '{}'. Levels: {}", *start, fmt::join(names, ", ")));
        }
    } else {
        // Unlike a given name, this one is matched with exact case; without a match `current`
        // stays 0, the first level that loaded.
        auto a1 = std::find_if(levels.begin(), levels.end(), [](const LevelSummary& s) { return s.name == "levelA1"; });
        if (a1 != levels.end()) current = std::size_t(a1 - levels.begin());
    }
    return LoadedGame{std::move(install), std::move(levels), std::move(failed), current};
}

// Reads the files afresh and builds the meshes and collision world the check left out, so it can
// still fail for a level that passed.
Result<LevelData, std::string> LoadedGame::load_current() const { return load_level(install, levels[current].name); }

Result<LevelData, std::string> LoadedGame::load_current_in_parts(LevelBuffers& buffers, EarlyWork* early) const {
    return load_level_in_parts(install, levels[current].name, buffers, early);
}

std::string LoadedGame::summary_line() const {
    std::size_t triangles = 0, textures = 0;
    for (const LevelSummary& s : levels) {
        triangles += s.triangles;
        textures += s.textures;
    }
    // Totals cover loaded levels only: 10 loaded and 2 failed show as 10/12.
    return fmt::format("Loaded {}/{} levels: {} triangles, {} textures", levels.size(), levels.size() + failed.size(),
                       triangles, textures);
}

void each_world_data(const install::GameInstall& install, std::string_view concern,
                     const std::function<void(const formats::WorldData&)>& visit) {
    for (const std::string& path : install.files) {
        if (!formats::world_data::is_world_data_path(path)) continue;
        auto bytes = install.read(path);
        if (!bytes) {
            engine::log::warn(concern, "{}: {}", path, bytes.error().text());
            continue;
        }
        auto data = formats::WorldData::parse(Bytes(bytes->data(), bytes->size()));
        if (!data) {
            engine::log::warn(concern, "{}: {}", path, data.error().text());
            continue;
        }
        // `data` ends with this turn of the loop, so `visit` must copy whatever it wants to keep.
        visit(*data);
    }
}

}  // namespace wux::level
