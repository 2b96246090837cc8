/*
 * Takes the flat hit-flash colour and two chrome pictures from the power-up bank, and writes mesh
 * tags onto entities. The plug-in inserts FlashColours and schedules the loader in the update
 * stage; the loader returns early until a LoadedGame exists, does its work in one pass and then
 * stays idle through the `loaded` flag. Tag writing is independent of that: the caller supplies
 * the tag value, and set_tag changes it in place or queues an insert.
 */
#include "game/flash/flash.hpp"

#include <algorithm>
#include <string_view>

#include "engine/log.hpp"
#include "formats/models/texture.hpp"
#include "game/level/level.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::flash {

void set_tag(engine::World& world, engine::Entity entity, std::uint32_t tag) {
    if (const engine::MeshTag* t = world.get<engine::MeshTag>(entity)) {
        if (t->value != tag) world.get_mut<engine::MeshTag>(entity)->value = tag;
        return;
    }
    if (tag != 0) world.commands().insert(entity, engine::MeshTag{tag});
}

void tag_body(engine::World& world, std::span<const engine::Entity> meshes, std::span<const std::uint32_t> tags) {
    // Stops at the shorter span: surplus meshes keep their present tag, surplus tags are ignored.
    for (std::size_t i = 0; i < meshes.size() && i < tags.size(); ++i) set_tag(world, meshes[i], tags[i]);
}

std::optional<std::uint32_t> white_of(const formats::ModelFile& model, Bytes textures) {
    const auto named = std::find_if(model.texture_names.begin(), model.texture_names.end(),
                                    [](const formats::TextureName& t) { return t.name == "AAAWHITE"; });
    if (named == model.texture_names.end() || named->binding >= model.bindings.size()) return std::nullopt;
    auto image = formats::texture::decode(textures, model.bindings[named->binding]);
    if (!image || image->pixels.size() < 4) return std::nullopt;
    const std::vector<std::uint8_t>& px = image->pixels;
    // Each later pixel is compared with the first. The i + 3 bound drops an incomplete last pixel:
    // with 10 bytes only i = 4 is compared.
    for (std::size_t i = 4; i + 3 < px.size(); i += 4) {
        if (!std::equal(px.begin() + std::ptrdiff_t(i), px.begin() + std::ptrdiff_t(i + 4), px.begin())) {
            engine::log::warn("hit flashes", "AAAWHITE isn't one colour; hit flashes are off");
            return std::nullopt;
        }
    }
    // Alpha is dropped, so the value stays within bits 0-23 and the flag bits can be or-ed on top.
    return std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | std::uint32_t(px[2]);
}

void load_powerups_white(engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    auto* colours = world.get_resource_mut<FlashColours>();
    if (!game || !colours || colours->loaded) return;
    // Set before the reads, so a missing bank is tried and warned about once, not in every frame.
    colours->loaded = true;

    std::optional<formats::ModelFile> model;
    if (auto objects = game->install.read("POWERUPS/objects.ngc")) {
        if (auto parsed = formats::ModelFile::parse(*objects)) model = std::move(parsed.value());
    }
    auto textures = game->install.read("POWERUPS/textures.ngc");
    if (!model || !textures) {
        engine::log::warn("hit flashes", "no powerups bank");
        return;
    }
    colours->powerups_white = white_of(*model, *textures);
    if (colours->powerups_white) {
        engine::log::info("hit flashes", "AAAWHITE is {:06x}", *colours->powerups_white);
    } else {
        engine::log::warn("hit flashes", "the powerups bank has no AAAWHITE");
    }
    texture_cache::TextureCache cache(*model, *textures);
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    const std::string_view names[2] = {"CHROMESILVER", "CHROMEGOLD"};
    for (std::size_t i = 0; i < 2; ++i) {
        auto& slot = colours->chrome[i];
        slot.reset();
        for (const formats::TextureName& t : model->texture_names) {
            if (t.name != names[i]) continue;
            if (auto image = cache.get(t.binding, images)) slot = image->image;
            // The first entry of that name decides, even when its image could not be had.
            break;
        }
        if (!slot) engine::log::warn("hit flashes", "the powerups bank has no {}", names[i]);
    }
}

void FlashPlugin::build(engine::App& app) {
    app.insert_resource(FlashColours{});
    app.add_systems(engine::Update, engine::system<load_powerups_white>());
}

}  // namespace wux::flash
