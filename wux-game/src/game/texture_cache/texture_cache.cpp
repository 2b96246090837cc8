#include "game/texture_cache/texture_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/log.hpp"

namespace wux::texture_cache {

using engine::AlphaMode;

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

AlphaMode classify_alpha(const formats::RgbaImage& image, std::uint8_t selector) {
    // One pass over the pixels as words counts the partly transparent ones
    // and notes any that is not fully opaque; in blocks whose counts fit 32
    // bits, so that the loop runs several pixels a step.
    const std::size_t pixels = image.pixels.size() / 4;
    const std::uint8_t* px = image.pixels.data();
    constexpr std::size_t kBlock = std::size_t(1) << 16;
    std::size_t partial = 0;
    std::uint32_t all = 0xFFu << 24;
    for (std::size_t start = 0; start < pixels; start += kBlock) {
        const std::size_t end = std::min(pixels, start + kBlock);
        std::uint32_t block = 0;
        for (std::size_t i = start; i < end; ++i) {
            std::uint32_t word;
            std::memcpy(&word, px + 4 * i, 4);
            const std::uint32_t a = word >> 24;   // the fourth byte
            block += (a - 8u) <= 239u ? 1u : 0u;  // 8 to 247
            all &= word;
        }
        partial += block;
    }
    if ((selector & 0x80) != 0 || partial * 50 > pixels) return AlphaMode::blend();
    if ((all >> 24) != 255) return AlphaMode::mask(0.5f);
    return AlphaMode::opaque();
}

namespace {

// A binding decoded and classified, ready to become an image.
Result<TextureCache::Decoded, formats::TextureError> decode_binding(const formats::ModelFile& model, Bytes textures,
                                                                    std::uint16_t binding) {
    const formats::MaterialBinding& b = model.bindings[binding];
    auto decoded = formats::texture::decode(textures, b);
    if (!decoded) return Err(decoded.error());
    const AlphaMode alpha = classify_alpha(*decoded, b.selector);
    return TextureCache::Decoded{std::move(*decoded), alpha};
}

}  // namespace

void TextureCache::size_lists() {
    const std::size_t n = model_->bindings.size();
    if (asked_.size() == n) return;
    images_.resize(n);
    asked_.resize(n);
    started_.resize(n);
    ahead_.resize(n);
}

formats::WorkPool::Ticket TextureCache::decode_ahead(std::span<const std::uint16_t> bindings) {
    size_lists();
    auto slots = std::make_shared<std::vector<std::pair<std::uint16_t, Ahead*>>>();
    for (std::uint16_t b : bindings) {
        if (b >= started_.size() || asked_[b] || started_[b]) continue;
        started_[b] = 1;
        slots->emplace_back(b, &ahead_[b]);
    }
    if (slots->empty()) return {};
    // The tasks hold what they read, not the cache, which may be moved
    // meanwhile (the slots are in a list whose room moves with it).
    return formats::WorkPool::shared().start(slots->size(), [model = model_, textures = textures_, slots](std::size_t i) {
        auto [binding, slot] = (*slots)[i];
        slot->emplace(decode_binding(*model, textures, binding));
    });
}

void TextureCache::decode_submeshes_ahead() {
    std::vector<std::uint16_t> used;
    for (const formats::ModelObject& object : model_->objects) {
        for (const formats::Submesh& sub : object.submeshes) {
            used.push_back(sub.descriptor.binding);
            if (sub.descriptor.second_binding != 0) used.push_back(sub.descriptor.second_binding);
        }
    }
    formats::WorkPool::Ticket started = decode_ahead(used);
    all_ahead_.finish();  // an earlier one
    all_ahead_ = std::move(started);
}

TextureCache TextureCache::sharing_materials() && {
    materials_.emplace();
    return std::move(*this);
}

std::optional<CachedTexture> TextureCache::get(std::uint16_t binding, engine::Assets<engine::Image>& images) {
    all_ahead_.finish();
    size_lists();
    if (binding >= asked_.size()) {
        if (missing_.insert(binding).second)
            engine::log::debug("textures", "texture binding {} missing ({} bindings)", binding, asked_.size());
        return std::nullopt;
    }
    std::optional<CachedTexture>& slot = images_[binding];
    if (asked_[binding]) return slot;
    asked_[binding] = 1;
    Result<Decoded, formats::TextureError> decoded = Err(formats::TextureError::no_texture());
    if (Ahead& ready = ahead_[binding]) {
        decoded = std::move(*ready);
        ready.reset();
    } else {
        decoded = decode_binding(*model_, textures_, binding);
    }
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
    formats::RgbaImage& rgba = decoded->image;
    const AlphaMode alpha = decoded->alpha;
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

MaterialsByBinding TextureCache::materials_by_binding(std::span<const std::uint16_t> only) const {
    MaterialsByBinding out;
    if (!materials_) return out;
    std::vector<std::uint16_t> wanted(only.begin(), only.end());
    std::sort(wanted.begin(), wanted.end());
    for (const auto& [key, handle] : *materials_) {
        if (std::binary_search(wanted.begin(), wanted.end(), key.binding)) out[key.binding].push_back(handle);
    }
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
