#pragma once
// Between one model file's textures and the engine's image store: each
// texture binding is decoded at most once, made into an image (raw 8-bit
// RGBA, repeating, linear filtering) and given the alpha mode its pixels
// need. A sharing cache also keeps one LevelMaterial per group key, which
// model_mesh::build_flagged fills and texture animation looks up by binding.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "engine/assets.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "formats/bytes.hpp"
#include "formats/models/model.hpp"
#include "formats/models/texture.hpp"
#include "formats/result.hpp"
#include "formats/work_pool.hpp"
#include "game/level_material/level_material.hpp"
#include "game/model_mesh/model_mesh.hpp"

namespace wux::texture_cache {

struct CachedTexture {
    engine::Handle<engine::Image> image;
    engine::AlphaMode alpha;
};

// Opaque, Mask (0.5) when some pixel is not fully opaque, Blend for the
// alpha-only formats (selector 0x80 and above) or when more than 2 % of the
// pixels are partly transparent. Alpha bytes below 8 and above 247 count as
// fully transparent or opaque.
engine::AlphaMode classify_alpha(const formats::RgbaImage& image, std::uint8_t selector);

using MaterialsByBinding = std::map<std::uint16_t, std::vector<engine::Handle<level_material::LevelMaterial>>>;

// A binding's pixels decoded and classified, ready to become an image.
struct DecodedTexture {
    formats::RgbaImage image;
    engine::AlphaMode alpha;
};
// A binding's decode made ahead of its request: none until it is done.
using DecodedAhead = std::optional<Result<DecodedTexture, formats::TextureError>>;

// Every binding a submesh of a model draws with, decoding on the shared work
// pool before the cache that takes it over is made (a level's textures start
// while the rest of its files parse). Only the model's binding list is read,
// whose room a move of the model keeps; the texture bytes must stay where
// they are until the decode is finished or taken over.
class EarlyDecode {
public:
    EarlyDecode(const formats::ModelFile& model, Bytes textures);
    // Waits for the tasks under way; rethrows the first exception a task threw.
    void finish() { ticket_.finish(); }

private:
    friend class TextureCache;
    const formats::MaterialBinding* bindings_ = nullptr;
    Bytes textures_;
    std::vector<std::uint8_t> started_;
    std::vector<DecodedAhead> ahead_;
    // Writes into ahead_'s values: waited for before they are destroyed.
    formats::WorkPool::Ticket ticket_;
};

// Borrows the model and the texture bytes for its whole life.
class TextureCache {
public:
    TextureCache(const formats::ModelFile& model, Bytes textures) : model_(&model), textures_(textures) {}

    // The same cache with an empty material map: sharing on (a map it had is dropped).
    TextureCache sharing_materials() &&;
    bool shares_materials() const { return materials_.has_value(); }

    // The binding's image and alpha mode, decoded on the first request; none
    // (logged once) when the binding is missing or does not decode.
    std::optional<CachedTexture> get(std::uint16_t binding, engine::Assets<engine::Image>& images);

    // Starts decoding the bindings' pixels (those not made or started yet) on
    // the shared work pool. `get` then only makes the images, in the order it
    // is asked for them as before; the cache is not to be used until the
    // ticket is finished.
    [[nodiscard]] formats::WorkPool::Ticket decode_ahead(std::span<const std::uint16_t> bindings);
    // Starts decoding every binding a submesh of the model draws with (those
    // not made or started yet) on the shared work pool and keeps the ticket:
    // the first `get` waits for it (and rethrows what a task threw).
    // Meanwhile only `decode_ahead` may be called, which leaves these
    // bindings to it.
    void decode_submeshes_ahead();
    // The same, taking over a decode started early for the same model and
    // texture bytes (the cache must not have been used yet); a decode made
    // for another model is finished and the bindings decode as above.
    void decode_submeshes_ahead(EarlyDecode&& early);

    // Every shared material, grouped by its texture binding; empty when the
    // cache does not share.
    MaterialsByBinding materials_by_binding() const;
    // The same for the given bindings only (any order, repeats allowed).
    MaterialsByBinding materials_by_binding(std::span<const std::uint16_t> only) const;

    // The shared material of a group key (none when not sharing or not made yet).
    const engine::Handle<level_material::LevelMaterial>* material(const model_mesh::GroupKey& key) const;
    // Remembers a new material for the key; ignored when not sharing.
    void remember(const model_mesh::GroupKey& key, const engine::Handle<level_material::LevelMaterial>& material);

    const formats::ModelFile& model() const { return *model_; }

private:
    // Sizes the per-binding lists to the model's bindings (once).
    void size_lists();

    const formats::ModelFile* model_;
    Bytes textures_;
    // By binding, for the model's bindings: what `get` made (a binding that
    // does not decode stays none once asked), whether it was asked, whether
    // it was started ahead, and what decoded ahead and was not yet asked for.
    std::vector<std::optional<CachedTexture>> images_;
    std::vector<std::uint8_t> asked_;
    std::vector<std::uint8_t> started_;
    std::vector<DecodedAhead> ahead_;
    std::set<std::uint16_t> missing_;  // bindings past the model's, asked for (logged once)
    std::optional<std::map<model_mesh::GroupKey, engine::Handle<level_material::LevelMaterial>>> materials_;
    // Writes into ahead_'s values: ends before any other use of them, and
    // before they are destroyed (declared after them).
    formats::WorkPool::Ticket all_ahead_;
};

}  // namespace wux::texture_cache
