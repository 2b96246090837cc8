#pragma once
// A level's files and the list of levels the game can play.
//
// `load_level` reads one level folder (LEVELS/<name>/: objects.ngc,
// textures.ngc, WORLDS.PS2 and the optional ANIM.PS2) into a `LevelData`.
// `LoadedGame` owns the opened game for the whole run: at start-up it loads
// every level once as a check, keeps a small summary of each and drops the
// parsed data; entering a level parses it again (`load_current`).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/models/model.hpp"
#include "formats/models/psys.hpp"
#include "formats/models/texmod.hpp"
#include "formats/result.hpp"
#include "formats/stream.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/population.hpp"
#include "formats/world/world.hpp"
#include "formats/world/world_data.hpp"
#include "install/install.hpp"

namespace wux::level {

// A world node that places one model object of the level's objects file.
struct PlacedObject {
    std::size_t object = 0;  // index into LevelData::objects.objects
    formats::Vec3 position{0.0f};
    std::uint32_t flags = 0;  // the node's placement flags word, as stored
};

struct LevelData {
    std::string name;
    formats::ModelFile objects;
    std::vector<std::uint8_t> textures;  // textures.ngc, decoded on demand by the level build
    std::vector<PlacedObject> placements;
    std::vector<std::size_t> placement_nodes;  // the world node of each placement
    std::vector<formats::WorldNode> nodes;
    formats::Population population;
    formats::LevelCollision collision;
    std::vector<formats::TexMod> texmods;  // empty without ANIM.PS2
    std::vector<formats::ParticleRecord> particles;
};

// The files of a level folder (LEVELS/<name>/...), the optional ANIM.PS2 last.
inline constexpr std::array<std::string_view, 4> kLevelFiles = {"objects.ngc", "textures.ngc", "WORLDS.PS2",
                                                                "ANIM.PS2"};

// The raw files of one level folder, as read from the install. The three
// files a level needs hold the install's error when they cannot be read;
// ANIM.PS2 is none when it cannot be read (it is optional).
struct LevelFiles {
    using Read = Result<std::vector<std::uint8_t>, install::InstallError>;
    std::string name;
    Read objects;
    Read textures;
    Read world;
    std::optional<std::vector<std::uint8_t>> anim;
};

// Every read of a level's files goes through here: the files of several
// levels are read as one batch, in the order of `names`.
std::vector<LevelFiles> read_files(const install::GameInstall& install, std::span<const std::string> names,
                                   const formats::Parallel& parallel = {});
LevelFiles read_files(const install::GameInstall& install, std::string_view name);
// Parses files already read; the error is the text the user sees.
Result<LevelData, std::string> parse_level(LevelFiles files);
// read_files, then parse_level. Reads only; never logs.
Result<LevelData, std::string> load_level(const install::GameInstall& install, std::string_view name);

// Work a level build starts on the level's model and texture bytes as soon as
// they are parsed, while the rest of the files parse. The model is moved
// into the level afterwards, its lists' room and the bytes stay where they
// are while the level lives; a parse that fails after `start` calls
// `abandon` before it frees them.
class EarlyWork {
public:
    virtual void start(const formats::ModelFile& model, Bytes textures) = 0;
    virtual void abandon() noexcept = 0;

protected:
    ~EarlyWork() = default;
};
// The buffers one level's files are read into, used again for level after
// level. A parse takes `textures` away to keep in its level; a caller done
// with that level may give it back.
struct LevelBuffers {
    std::vector<std::uint8_t> objects, textures, world, anim;
};
// As load_level, in parts at once: the files read through `buffers`, the
// texture file and the world file's parse (the collision world whole) on
// helpers while this thread reads and parses the rest. Fails as load_level fails.
Result<LevelData, std::string> load_level_in_parts(const install::GameInstall& install, std::string_view name,
                                                   LevelBuffers& buffers, EarlyWork* early = nullptr);

// One level's start-up check.
struct LevelSummary {
    std::string name;                      // as the install's level list spells it
    std::size_t objects = 0;               // placed objects
    std::size_t triangles = 0;             // over every placed object (placed twice counts twice)
    std::size_t textures = 0;              // material bindings whose texture decoded
    std::size_t unsupported_textures = 0;  // material bindings whose texture failed to decode
    std::size_t placements = 0;            // population placements

    bool operator==(const LevelSummary&) const = default;
};

// Checks that every textured binding decodes (without making its image) and counts.
LevelSummary summarize(const LevelData& level);

// One level's start-up check: `summarize(*load_level(...))`, or its error,
// through `buffers` and without keeping any mesh (only triangle counts).
Result<LevelSummary, std::string> check_level(const install::GameInstall& install, std::string_view name,
                                              LevelBuffers& buffers);

// Loads and summarises each named level, results in the order of `names`.
// The threads of formats::WorkPool::shared() (this one among them) take the
// levels one at a time in that order, each reading, parsing and summarising
// its level whole.
std::vector<Result<LevelSummary, std::string>> check_levels(const install::GameInstall& install,
                                                            std::span<const std::string> names);

// The game as opened for this run: a resource read by most of the game.
struct LoadedGame {
    install::GameInstall install;
    std::vector<LevelSummary> levels;                         // never empty
    std::vector<std::pair<std::string, std::string>> failed;  // (name, error text), install order
    std::size_t current = 0;                                  // index into levels

    // Checks every level of the install and picks the start level: the one
    // named `start` (ASCII case ignored), or without a name "levelA1", else
    // the first that loaded. The error is the whole text to show.
    static Result<LoadedGame, std::string> load(install::GameInstall install, std::optional<std::string> start);

    // Parses the current level again; nothing is cached between calls.
    Result<LevelData, std::string> load_current() const;
    // load_current through load_level_in_parts.
    Result<LevelData, std::string> load_current_in_parts(LevelBuffers& buffers, EarlyWork* early = nullptr) const;
    const std::string& current_name() const { return levels[current].name; }
    // "Loaded {}/{} levels: {} triangles, {} textures".
    std::string summary_line() const;
};

// A (name, error) pair as the "No level could be loaded" text shows it:
// Some(("name", "error")) with quotes, backslashes and control characters escaped.
std::string debug_failure(const std::pair<std::string, std::string>& failure);

// Every world-data file of the install (WDATA/*.WAD), parsed, in the
// install's order; a file that cannot be read or parsed is logged under
// `concern` as "{path}: {error}" and passed over.
void each_world_data(const install::GameInstall& install, std::string_view concern,
                     const std::function<void(const formats::WorldData&)>& visit);

}  // namespace wux::level
