// Reading one level folder into a LevelData.
#include <array>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "formats/work_pool.hpp"
#include "game/level/level.hpp"

namespace wux::level {

std::vector<LevelFiles> read_files(const install::GameInstall& install, std::span<const std::string> names,
                                   const formats::Parallel& parallel) {
    std::vector<std::string> paths;
    paths.reserve(names.size() * 4);
    for (const std::string& name : names) {
        for (std::string_view file : kLevelFiles) paths.push_back(fmt::format("LEVELS/{}/{}", name, file));
    }
    // One batch: a disc image decodes the groups under all of them on several cores.
    auto got = install.read_many(paths, parallel);
    std::vector<LevelFiles> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* r = &got[i * 4];
        LevelFiles f{.name = names[i],
                     .objects = std::move(r[0]),
                     .textures = std::move(r[1]),
                     .world = std::move(r[2]),
                     .anim = std::nullopt};
        if (r[3]) f.anim = std::move(*r[3]);
        out.push_back(std::move(f));
    }
    return out;
}

LevelFiles read_files(const install::GameInstall& install, std::string_view name) {
    // One level alone is read plainly: a batch's helper threads would cost more than they save.
    const std::string dir = fmt::format("LEVELS/{}/", name);
    auto read = [&](std::string_view file) { return install.read(fmt::format("{}{}", dir, file)); };
    LevelFiles f{
        .name = std::string(name),
        .objects = read(kLevelFiles[0]),
        .textures = read(kLevelFiles[1]),
        .world = read(kLevelFiles[2]),
        .anim = std::nullopt,
    };
    if (auto anim = read(kLevelFiles[3])) f.anim = std::move(*anim);
    return f;
}

namespace {

// What a parse builds: the whole level, or only what its summary counts
// (no meshes, no collision world), failing all the same.
enum class Build : std::uint8_t { Level, Summary };

// What the world file and ANIM.PS2 parse to.
struct WorldParts {
    formats::WorldFile world;
    std::vector<std::optional<formats::Vec3>> positions;
    formats::Population population;
    formats::LevelCollision collision;  // empty for a summary
    std::vector<formats::ParticleRecord> particles;
    std::vector<formats::TexMod> texmods;  // empty without ANIM.PS2
};

// Fails on the first part in file order that does not parse.
Result<WorldParts, std::string> parse_world(Bytes world_bytes, std::optional<Bytes> anim, Build build) {
    auto world = formats::WorldFile::parse(world_bytes);
    if (!world) return Err(fmt::format("WORLDS.PS2: {}", world.error().text()));
    auto positions = world->world_positions();
    if (!positions) return Err(fmt::format("WORLDS.PS2: {}", positions.error().text()));
    auto population = formats::Population::parse(world_bytes);
    if (!population) return Err(fmt::format("WORLDS.PS2 population: {}", population.error().text()));
    formats::LevelCollision collision;
    if (build == Build::Level) {
        // As LevelCollision::create makes it, the world's tables moved in rather than copied.
        auto made = formats::LevelCollision::scene(*world);
        if (!made) return Err(fmt::format("WORLDS.PS2 collision: {}", made.error().text()));
        collision = std::move(*made);
        collision.add_triangles(std::move(world->collision));
    } else if (auto checked = formats::LevelCollision::check(*world); !checked) {
        return Err(fmt::format("WORLDS.PS2 collision: {}", checked.error().text()));
    }
    auto particles = formats::psys::world_records(world_bytes);
    if (!particles) return Err(fmt::format("WORLDS.PS2 particles: {}", particles.error().text()));
    std::vector<formats::TexMod> texmods;
    if (anim) {
        auto parsed = formats::TexMod::parse_all(*anim);
        if (!parsed) return Err(fmt::format("ANIM.PS2: {}", parsed.error().text()));
        texmods = std::move(*parsed);
    }
    return WorldParts{std::move(*world),    std::move(*positions), std::move(*population),
                      std::move(collision), std::move(*particles), std::move(texmods)};
}

// Reads a file of the level's folder into `into`, its memory used again.
Result<Ok, install::InstallError> read_level_file(const install::GameInstall& install, std::string_view level,
                                                  std::string_view file, std::vector<std::uint8_t>& into) {
    return install.read_into(fmt::format("LEVELS/{}/{}", level, file), into);
}

// A level's parse in two steps, so that its texture file may still be on
// its way while the model parses. Made, it has parsed the model (on this
// thread and the work pool) and, `in_parts`, parsed the world file on a
// helper meanwhile; `finish` takes the texture bytes and makes the level.
// The bytes it was made with stay put until it is finished or dropped.
class Parse {
public:
    Parse(Bytes object_bytes, Bytes world_bytes, std::optional<Bytes> anim, Build build, bool in_parts)
        : world_bytes_(world_bytes), anim_(anim), build_(build), in_parts_(in_parts) {
        if (in_parts_) {
            world_aside_ = formats::WorkPool::shared().start_aside(
                [this] { parts_.emplace(parse_world(world_bytes_, anim_, build_)); });
        }
        objects_.emplace(formats::ModelFile::parse(
            object_bytes, build == Build::Level ? formats::ModelKeep::Meshes : formats::ModelKeep::Counts));
    }
    Parse(const Parse&) = delete;
    Parse& operator=(const Parse&) = delete;

    // `textures` becomes the level's. The error is the first in the order
    // objects.ngc, WORLDS.PS2, ANIM.PS2.
    Result<LevelData, std::string> finish(std::string name, std::vector<std::uint8_t> textures, EarlyWork* early) {
        auto& objects = *objects_;
        if (!objects) return Err(fmt::format("objects.ngc: {}", objects.error().text()));
        // Ended before the model and the bytes are freed when a later step fails.
        struct Started {
            EarlyWork* work = nullptr;
            ~Started() {
                if (work) work->abandon();
            }
        } started;
        if (early && build_ == Build::Level) {
            early->start(*objects, textures);
            started.work = early;
        }
        // When several objects share a name, the last one is the one placed.
        // The names are the model's, which stays put until the level is made.
        std::unordered_map<std::string_view, std::size_t> by_name;
        by_name.reserve(objects->objects.size());
        for (std::size_t i = 0; i < objects->objects.size(); ++i) by_name[objects->objects[i].name] = i;

        if (in_parts_) {
            world_aside_.finish();
        } else {
            parts_.emplace(parse_world(world_bytes_, anim_, build_));
        }
        if (!*parts_) return Err(std::move(parts_->error()));
        WorldParts& w = **parts_;

        std::vector<PlacedObject> placements;
        std::vector<std::size_t> placement_nodes;
        const std::size_t walked = std::min(w.world.nodes.size(), w.positions.size());
        for (std::size_t i = 0; i < walked; ++i) {
            const formats::WorldNode& node = w.world.nodes[i];
            const std::optional<formats::Vec3>& at = w.positions[i];
            if (!node.flag || !at) continue;
            auto found = by_name.find(node.name);
            if (found == by_name.end()) continue;
            placements.push_back({found->second, *at, node.word_18});
            placement_nodes.push_back(i);
        }

        started.work = nullptr;
        return LevelData{
            .name = std::move(name),
            .objects = std::move(*objects),
            .textures = std::move(textures),
            .placements = std::move(placements),
            .placement_nodes = std::move(placement_nodes),
            .nodes = std::move(w.world.nodes),
            .population = std::move(w.population),
            .collision = std::move(w.collision),
            .texmods = std::move(w.texmods),
            .particles = std::move(w.particles),
        };
    }

private:
    Bytes world_bytes_;
    std::optional<Bytes> anim_;
    Build build_;
    bool in_parts_;
    std::optional<Result<formats::ModelFile, formats::ModelError>> objects_;
    std::optional<Result<WorldParts, std::string>> parts_;
    // Last: the helper is done before the parts go.
    formats::WorkPool::Ticket world_aside_;
};

// Parses files read into buffers held elsewhere, in turn on this thread and
// the work pool; `textures` becomes the level's.
Result<LevelData, std::string> parse_read(std::string name, Bytes object_bytes, std::vector<std::uint8_t> textures,
                                          Bytes world_bytes, std::optional<Bytes> anim, Build build) {
    return Parse(object_bytes, world_bytes, anim, build, false).finish(std::move(name), std::move(textures), nullptr);
}

}  // namespace

Result<LevelData, std::string> parse_level(LevelFiles files) {
    // The three reads fail before any parse: a missing file is named even
    // when another one is damaged.
    for (const LevelFiles::Read* read : {&files.objects, &files.textures, &files.world}) {
        if (!read->ok()) return Err(read->error().text());
    }
    std::optional<Bytes> anim;
    if (files.anim) anim = Bytes(*files.anim);
    return parse_read(std::move(files.name), *files.objects, std::move(*files.textures), *files.world, anim,
                      Build::Level);
}

Result<LevelData, std::string> load_level(const install::GameInstall& install, std::string_view name) {
    return parse_level(read_files(install, name));
}

Result<LevelData, std::string> load_level_in_parts(const install::GameInstall& install, std::string_view name,
                                                   LevelBuffers& buffers, EarlyWork* early) {
    auto read = [&](std::string_view file, std::vector<std::uint8_t>& into) {
        return read_level_file(install, name, file, into);
    };
    // The texture file, the largest, comes on a helper while this thread
    // reads the others and parses the model; the files are read as
    // read_files reads them and the first of the three that failed is the
    // error, whatever the model's parse made of the others.
    std::optional<Result<Ok, install::InstallError>> textures;
    formats::WorkPool::Ticket reading =
        formats::WorkPool::shared().start_aside([&] { textures.emplace(read(kLevelFiles[1], buffers.textures)); });
    const Result<Ok, install::InstallError> objects = read(kLevelFiles[0], buffers.objects);
    const Result<Ok, install::InstallError> world = read(kLevelFiles[2], buffers.world);
    const bool anim = read(kLevelFiles[3], buffers.anim).ok();
    std::optional<Parse> parse;
    if (objects && world)
        parse.emplace(buffers.objects, buffers.world, anim ? std::optional<Bytes>(buffers.anim) : std::nullopt,
                      Build::Level, true);
    reading.finish();
    const std::array<const Result<Ok, install::InstallError>*, 3> reads = {&objects, &*textures, &world};
    for (const auto* r : reads) {
        if (!*r) return Err(r->error().text());
    }
    return parse->finish(std::string(name), std::move(buffers.textures), early);
}

Result<LevelSummary, std::string> check_level(const install::GameInstall& install, std::string_view name,
                                              LevelBuffers& buffers) {
    auto read = [&](std::string_view file, std::vector<std::uint8_t>& into) {
        return read_level_file(install, name, file, into);
    };
    // Read as read_files reads, every file whatever became of the others.
    const Result<Ok, install::InstallError> reads[] = {read(kLevelFiles[0], buffers.objects),
                                                       read(kLevelFiles[1], buffers.textures),
                                                       read(kLevelFiles[2], buffers.world)};
    const bool anim = read(kLevelFiles[3], buffers.anim).ok();
    for (const auto& r : reads) {
        if (!r) return Err(r.error().text());
    }
    auto data = parse_read(std::string(name), buffers.objects, std::move(buffers.textures), buffers.world,
                           anim ? std::optional<Bytes>(buffers.anim) : std::nullopt, Build::Summary);
    if (!data) return Err(std::move(data.error()));
    LevelSummary summary = summarize(*data);
    buffers.textures = std::move(data->textures);
    return summary;
}

}  // namespace wux::level
