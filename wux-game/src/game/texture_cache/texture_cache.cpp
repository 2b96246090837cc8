#include "game/texture_cache/texture_cache.hpp"

#include <string_view>

#include "engine/log.hpp"

namespace wux::texture_cache {

using engine::AlphaMode;

AlphaMode classify_alpha(const formats::RgbaImage& image, std::uint8_t selector) {
    const std::size_t pixels = image.pixels.size() / 4;
    std::size_t partial = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t a = image.pixels[i * 4 + 3];
        partial += (a >= 8 && a <= 247) ? 1 : 0;
    }
    if ((selector & 0x80) != 0 || partial * 50 > pixels) return AlphaMode::blend();
    if (image.has_transparency()) return AlphaMode::mask(0.5f);
    return AlphaMode::opaque();
}

TextureCache TextureCache::sharing_materials() && {
    materials_.emplace();
    return std::move(*this);
}

std::optional<CachedTexture> TextureCache::get(std::uint16_t binding, engine::Assets<engine::Image>& images) {
    if (auto it = images_.find(binding); it != images_.end()) return it->second;
    std::optional<CachedTexture>& slot = images_[binding];
    const auto& bindings = model_->bindings;
    if (binding >= bindings.size()) {
        engine::log::debug("textures", "texture binding {} missing ({} bindings)", binding, bindings.size());
        return slot;
    }
    auto decoded = formats::texture::decode(textures_, bindings[binding]);
    if (!decoded) {
        std::string_view name = "?";
        for (const formats::TextureName& t : model_->texture_names) {
            if (t.binding == binding) {
                name = t.name;
                break;
            }
        }
        engine::log::debug("textures", "texture binding {} ({}) doesn't decode: {}", binding, name,
                           decoded.error().text());
        return slot;
    }
    formats::RgbaImage& rgba = decoded.value();
    const AlphaMode alpha = classify_alpha(rgba, bindings[binding].selector);
    engine::Image image;
    image.width = rgba.width;
    image.height = rgba.height;
    // The shader works on the stored values: no sRGB decoding on the way in.
    image.format = engine::ImageFormat::Rgba8Unorm;
    image.data = std::move(rgba.pixels);
    image.sampler = {.linear = true, .repeat = true};
    slot = CachedTexture{images.add(std::move(image)), alpha};
    return slot;
}

MaterialsByBinding TextureCache::materials_by_binding() const {
    MaterialsByBinding out;
    if (!materials_) return out;
    for (const auto& [key, handle] : *materials_) out[key.binding].push_back(handle);
    return out;
}

const engine::Handle<level_material::LevelMaterial>* TextureCache::material(const model_mesh::GroupKey& key) const {
    if (!materials_) return nullptr;
    auto it = materials_->find(key);
    return it == materials_->end() ? nullptr : &it->second;
}

void TextureCache::remember(const model_mesh::GroupKey& key,
                            const engine::Handle<level_material::LevelMaterial>& material) {
    if (materials_) materials_->insert_or_assign(key, material);
}

}  // namespace wux::texture_cache
