#include <map>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "game/particles/particles.hpp"
#include "game/world/world.hpp"

namespace wux::particles {

std::optional<char> record_id(std::string_view name) {
    const auto at = name.find("PSYS");
    if (at == std::string_view::npos || at + 4 >= name.size()) return std::nullopt;
    return name[at + 4];
}

std::size_t spawn_emitters(std::span<const formats::ParticleRecord> records,
                           std::span<const std::pair<std::string, glm::vec3>> points, const TextureSource& textures,
                           engine::Commands& commands) {
    // Points of one id share their record and texture.
    std::map<char, std::optional<std::pair<std::size_t, std::optional<Texture>>>> by_id;
    std::size_t spawned = 0;
    for (const auto& [name, position] : points) {
        const auto id = record_id(name);
        if (!id) continue;
        auto it = by_id.find(*id);
        if (it == by_id.end()) {
            std::optional<std::pair<std::size_t, std::optional<Texture>>> found;
            for (std::size_t r = 0; r < records.size(); ++r) {
                if (char((records[r].words[1] >> 16) & 0xFF) == *id) {
                    found = std::pair{r, textures ? textures(records[r].texture()) : std::nullopt};
                    break;
                }
            }
            it = by_id.emplace(*id, std::move(found)).first;
        }
        if (!it->second) {
            engine::log::debug("particles", "no particle record for {}", name);
            continue;
        }
        engine::spawn_spatial(commands, engine::Transform{},
                              Emitter{it->second->first, position, it->second->second}, world::LevelEntity{});
        ++spawned;
    }
    return spawned;
}

}  // namespace wux::particles
