// Reading one level folder into a LevelData.
#include <map>

#include <fmt/format.h>

#include "game/level/level.hpp"

namespace wux::level {

namespace {
constexpr const char* kFiles[] = {"objects.ngc", "textures.ngc", "WORLDS.PS2", "ANIM.PS2"};
}  // namespace

std::vector<LevelFiles> read_files(const install::GameInstall& install, std::span<const std::string> names,
                                   const formats::Parallel& parallel) {
    std::vector<std::string> paths;
    paths.reserve(names.size() * 4);
    for (const std::string& name : names) {
        for (const char* file : kFiles) paths.push_back(fmt::format("LEVELS/{}/{}", name, file));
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
    LevelFiles f{
        .name = std::string(name),
        .objects = install.read(dir + kFiles[0]),
        .textures = install.read(dir + kFiles[1]),
        .world = install.read(dir + kFiles[2]),
        .anim = std::nullopt,
    };
    if (auto anim = install.read(dir + kFiles[3])) f.anim = std::move(*anim);
    return f;
}

Result<LevelData, std::string> parse_level(LevelFiles files) {
    // The three reads fail before any parse: a missing file is named even
    // when another one is damaged.
    for (const LevelFiles::Read* read : {&files.objects, &files.textures, &files.world}) {
        if (!read->ok()) return Err(read->error().text());
    }
    const std::vector<std::uint8_t>& world_bytes = *files.world;

    auto objects = formats::ModelFile::parse(*files.objects);
    if (!objects) return Err(fmt::format("objects.ngc: {}", objects.error().text()));
    auto world = formats::WorldFile::parse(world_bytes);
    if (!world) return Err(fmt::format("WORLDS.PS2: {}", world.error().text()));
    auto positions = world->world_positions();
    if (!positions) return Err(fmt::format("WORLDS.PS2: {}", positions.error().text()));
    auto population = formats::Population::parse(world_bytes);
    if (!population) return Err(fmt::format("WORLDS.PS2 population: {}", population.error().text()));
    auto collision = formats::LevelCollision::create(*world);
    if (!collision) return Err(fmt::format("WORLDS.PS2 collision: {}", collision.error().text()));
    auto particles = formats::psys::world_records(world_bytes);
    if (!particles) return Err(fmt::format("WORLDS.PS2 particles: {}", particles.error().text()));

    // When several objects share a name, the last one is the one placed.
    std::map<std::string, std::size_t, std::less<>> by_name;
    for (std::size_t i = 0; i < objects->objects.size(); ++i) by_name[objects->objects[i].name] = i;

    std::vector<PlacedObject> placements;
    std::vector<std::size_t> placement_nodes;
    const std::size_t walked = std::min(world->nodes.size(), positions->size());
    for (std::size_t i = 0; i < walked; ++i) {
        const formats::WorldNode& node = world->nodes[i];
        const std::optional<formats::Vec3>& at = (*positions)[i];
        if (!node.flag || !at) continue;
        auto found = by_name.find(node.name);
        if (found == by_name.end()) continue;
        placements.push_back({found->second, *at, node.word_18});
        placement_nodes.push_back(i);
    }

    std::vector<formats::TexMod> texmods;
    if (files.anim) {
        auto parsed = formats::TexMod::parse_all(*files.anim);
        if (!parsed) return Err(fmt::format("ANIM.PS2: {}", parsed.error().text()));
        texmods = std::move(*parsed);
    }

    return LevelData{
        .name = std::move(files.name),
        .objects = std::move(*objects),
        .textures = std::move(*files.textures),
        .placements = std::move(placements),
        .placement_nodes = std::move(placement_nodes),
        .nodes = std::move(world->nodes),
        .population = std::move(*population),
        .collision = std::move(*collision),
        .texmods = std::move(texmods),
        .particles = std::move(*particles),
    };
}

Result<LevelData, std::string> load_level(const install::GameInstall& install, std::string_view name) {
    return parse_level(read_files(install, name));
}

}  // namespace wux::level
