#pragma once
// What the effect systems share: finding effect models through the world's
// cache, install and asset stores.
#include <optional>
#include <string_view>

#include "engine/world.hpp"
#include "game/effects/effects.hpp"

namespace wux::effects::detail {

// The cache with the stores it loads into; without a game install or the
// stores nothing is found.
class Loader {
public:
    explicit Loader(engine::World& world);
    std::optional<EffectModel> effect(std::string_view name);
    std::optional<EffectModel> effect_from(std::optional<std::string_view> folder, std::string_view name);
    std::optional<EffectModel> effect_named(const std::string& name);
    engine::Assets<engine::Mesh>* meshes() const { return meshes_; }

private:
    bool ready() const { return models_ && install_ && meshes_ && materials_ && images_; }
    ModelStores stores() const { return {*meshes_, *materials_, *images_}; }
    EffectModels* models_ = nullptr;
    const install::GameInstall* install_ = nullptr;
    engine::Assets<engine::Mesh>* meshes_ = nullptr;
    engine::Assets<level_material::LevelMaterial>* materials_ = nullptr;
    engine::Assets<engine::Image>* images_ = nullptr;
};

}  // namespace wux::effects::detail
