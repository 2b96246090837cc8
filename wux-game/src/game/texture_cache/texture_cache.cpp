/*
 * Decodes a model's texture bindings into engine images, each at most once, and picks the alpha
 * mode their pixels call for. The lists asked_, started_, ahead_ and images_ run in parallel,
 * indexed by binding. The decode-ahead calls start pool tasks that fill ahead_, and get takes a
 * result from there or decodes on the spot, then stores the image and its answer in images_. A
 * ticket from decode_ahead has to be finished before get reads its bindings, since get itself
 * waits only for all_ahead_. A map of materials by group key can be kept alongside.
 */
#include "game/texture_cache/texture_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/log.hpp"

namespace wux::texture_cache {

using engine::AlphaMode;

// Alpha is the last of a pixel's four bytes, and only this byte order puts it in the top eight
// bits that the shifts below take out.
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

namespace {

// Alpha bytes from 8 to 247 count as partly transparent.
constexpr std::uint8_t kNearClear = 8;
constexpr std::uint8_t kNearOpaque = 247;

// What classify_alpha needs of the pixels: how many are partly transparent,
// and whether every alpha byte is 255.
struct AlphaCensus {
    std::size_t partial = 0;
    // Starts true and is only ever narrowed, so an image without pixels counts as opaque.
    bool opaque = true;
};

// The plain count of pixels [from, to), word by word.
void count_words(const std::uint8_t* px, std::size_t from, std::size_t to, AlphaCensus& census) {
    // Every pixel is ANDed into this word, so its top byte is still 255 at the end only if no
    // alpha byte had a bit clear.
    std::uint32_t all = 0xFFu << 24;
    std::size_t partial = 0;
    for (std::size_t i = from; i < to; ++i) {
        std::uint32_t word;
        std::memcpy(&word, px + 4 * i, 4);
        const std::uint32_t a = word >> 24;  // the fourth byte
        // One unsigned comparison tests both ends: 8 becomes 0 and 247 becomes 239, which count,
        // while 248 becomes 240 and 7 wraps to a huge value, which don't.
        partial += (a - kNearClear) <= unsigned(kNearOpaque - kNearClear) ? 1u : 0u;
        all &= word;
    }
    census.partial += partial;
    census.opaque = census.opaque && (all >> 24) == 255;
}

// Counts whole blocks of sixteen pixels with SSE2 where it is available and leaves the rest to
// count_words. Without SSE2, i stays 0 and count_words does the whole image.
AlphaCensus count_alpha(const std::uint8_t* px, std::size_t pixels) {
    AlphaCensus census;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step: their alpha bytes packed into one register,
    // counted in byte lanes (255 steps at most before the lanes are summed).
    const __m128i zero = _mm_setzero_si128();
    // Adding 248 to a byte is the same as subtracting 8 with wrap-around: alpha 8 becomes 0 and
    // alpha 7 becomes 255.
    const __m128i shift = _mm_set1_epi8(char(256 - kNearClear));
    const __m128i span = _mm_set1_epi8(char(kNearOpaque - kNearClear));
    __m128i all = _mm_set1_epi8(char(0xFF));
    constexpr std::size_t kStep = 16, kMaxSteps = 255;
    while (pixels - i >= kStep) {
        const std::size_t steps = std::min((pixels - i) / kStep, kMaxSteps);
        __m128i counts = zero;
        for (std::size_t s = 0; s < steps; ++s, i += kStep) {
            const std::uint8_t* p = px + 4 * i;
            const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 24);
            const __m128i a1 = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), 24);
            const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 24);
            const __m128i a3 = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 24);
            // After the shifts each value is 0 to 255, so neither saturating pack changes it. The
            // lanes come out in pixel order, though the counting would not mind another order.
            const __m128i a = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
            all = _mm_and_si128(all, a);
            // a - 8 (wrapping) at most 239: the saturating difference to 239 is zero.
            const __m128i in_span = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_add_epi8(a, shift), span), zero);
            // A matching lane holds 0xFF, which is -1, so subtracting it adds one to that lane's
            // count.
            counts = _mm_sub_epi8(counts, in_span);
        }
        // Summing the differences to zero adds up eight lanes into each 64-bit half, at most 8 *
        // 255 = 2040, and the two halves are then added together.
        const __m128i sums = _mm_sad_epu8(counts, zero);
        census.partial +=
            std::size_t(_mm_cvtsi128_si32(sums)) + std::size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    // One mask bit per lane, all sixteen set only if every alpha byte seen was 255. With fewer
    // than sixteen pixels the register still has its starting value, and the tail below decides.
    census.opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(char(0xFF)))) == 0xFFFF;
#endif
    count_words(px, i, pixels, census);
    return census;
}

}  // namespace

AlphaMode classify_alpha(const formats::RgbaImage& image, std::uint8_t selector) {
    // The alpha-only formats blend whatever their pixels hold.
    if ((selector & 0x80) != 0) return AlphaMode::blend();
    const std::size_t pixels = image.pixels.size() / 4;
    const AlphaCensus census = count_alpha(image.pixels.data(), pixels);
    // Blends when more than one pixel in fifty is partly transparent, in whole numbers to avoid
    // rounding. Of 4096 pixels, 81 give 4050 and stay below, while 82 give 4100 and blend.
    if (census.partial * 50 > pixels) return AlphaMode::blend();
    // Too few soft pixels to blend, but some alpha is below 255, even if only 250, so the texture
    // is cut out at half alpha.
    if (!census.opaque) return AlphaMode::mask(0.5f);
    return AlphaMode::opaque();
}

namespace {

// A binding decoded and classified, ready to become an image.
Result<DecodedTexture, formats::TextureError> decode_binding(Bytes textures, const formats::MaterialBinding& b) {
    auto decoded = formats::texture::decode(textures, b);
    if (!decoded) return Err(decoded.error());
    // Has to come before the return, which moves the pixels away.
    const AlphaMode alpha = classify_alpha(*decoded, b.selector);
    return DecodedTexture{std::move(*decoded), alpha};
}

}  // namespace

void TextureCache::size_lists() {
    const std::size_t n = model_->bindings.size();
    // asked_ stands for all four lists. Returning here also keeps ahead_ in place while tasks hold
    // pointers to its slots; a resize could move them.
    if (asked_.size() == n) return;
    images_.resize(n);
    asked_.resize(n);
    started_.resize(n);
    ahead_.resize(n);
}

namespace {

// Starts decoding the bindings not asked for nor started yet into their
// slots. The tasks hold what they read, not the cache, which may be moved
// meanwhile: the binding list's room and the slots' list's move with it.
formats::WorkPool::Ticket start_decoding(std::span<const formats::MaterialBinding> model_bindings, Bytes textures,
                                         std::span<const std::uint16_t> bindings, std::span<const std::uint8_t> asked,
                                         std::span<std::uint8_t> started, std::span<DecodedAhead> ahead) {
    // Shared with the task function, because the list has to outlive this call.
    auto slots = std::make_shared<std::vector<std::pair<const formats::MaterialBinding*, DecodedAhead*>>>();
    for (std::uint16_t b : bindings) {
        // The asked list may be empty, as EarlyDecode passes it, so its size is tested before it
        // is read.
        if (b >= started.size() || (b < asked.size() && asked[b]) || started[b]) continue;
        // Marked at once, so a binding repeated in the list gets a single slot and no two tasks
        // write to the same place.
        started[b] = 1;
        slots->emplace_back(&model_bindings[b], &ahead[b]);
    }
    if (slots->empty()) return {};
    return formats::WorkPool::shared().start(slots->size(), [textures, slots](std::size_t i) {
        auto [binding, slot] = (*slots)[i];
        // A failed decode is stored as well, so get can report its error without decoding again.
        slot->emplace(decode_binding(textures, *binding));
    });
}

// Every binding a submesh of the model draws with, repeats and all.
std::vector<std::uint16_t> submesh_bindings(const formats::ModelFile& model) {
    std::vector<std::uint16_t> used;
    for (const formats::ModelObject& object : model.objects) {
        for (const formats::Submesh& sub : object.submeshes) {
            used.push_back(sub.descriptor.binding);
            // A second binding of 0 is taken to mean that there is none.
            if (sub.descriptor.second_binding != 0) used.push_back(sub.descriptor.second_binding);
        }
    }
    return used;
}

}  // namespace

// Starts decoding a model's submesh textures before there is a cache to hold them. The tasks point
// into model.bindings and read the texture bytes, so both must stay where they are until the
// ticket is finished.
EarlyDecode::EarlyDecode(const formats::ModelFile& model, Bytes textures)
    : bindings_(model.bindings.data()),
      textures_(textures),
      started_(model.bindings.size()),
      ahead_(model.bindings.size()) {
    // Done in the body because the tasks write into started_ and ahead_, which must have their
    // full size first.
    ticket_ = start_decoding(model.bindings, textures, submesh_bindings(model), {}, started_, ahead_);
}

formats::WorkPool::Ticket TextureCache::decode_ahead(std::span<const std::uint16_t> bindings) {
    size_lists();
    return start_decoding(model_->bindings, textures_, bindings, asked_, started_, ahead_);
}

void TextureCache::decode_submeshes_ahead() {
    // The new tasks can start while earlier ones still run: started_ keeps them off the same
    // slots. The old ticket is finished before it is replaced.
    formats::WorkPool::Ticket started = decode_ahead(submesh_bindings(*model_));
    all_ahead_.finish();  // an earlier one
    all_ahead_ = std::move(started);
}

void TextureCache::decode_submeshes_ahead(EarlyDecode&& early) {
    size_lists();
    // Taking over the early lists replaces the cache's own, so that is done only while nothing
    // here has been asked for or started.
    const bool fresh = std::none_of(asked_.begin(), asked_.end(), [](std::uint8_t a) { return a != 0; }) &&
                       std::none_of(started_.begin(), started_.end(), [](std::uint8_t s) { return s != 0; });
    // Compares addresses and sizes, not contents: the early results count only if they were made
    // from the very same binding list and texture bytes.
    const bool same = early.bindings_ == model_->bindings.data() && early.ahead_.size() == ahead_.size() &&
                      early.textures_.data() == textures_.data() && early.textures_.size() == textures_.size();
    if (!fresh || !same) {
        // The running tasks still write into the early object's slots, so they have to end before
        // it goes away. The cache then decodes for itself.
        early.finish();
        decode_submeshes_ahead();
        return;
    }
    // The tasks write through pointers into the early lists' room, which
    // these moves keep.
    all_ahead_.finish();
    ahead_ = std::move(early.ahead_);
    // Comes along with the slots, so that a later decode_ahead does not start the same bindings
    // again.
    started_ = std::move(early.started_);
    all_ahead_ = std::move(early.ticket_);
}

// Switches on the material map, starting empty, and hands the cache on by move. Without this call
// remember stores nothing and the lookups find nothing.
TextureCache TextureCache::sharing_materials() && {
    materials_.emplace();
    return std::move(*this);
}

std::optional<CachedTexture> TextureCache::get(std::uint16_t binding, engine::Assets<engine::Image>& images) {
    // The tasks fill the slots without a lock, so they must all have ended before any slot is
    // read.
    all_ahead_.finish();
    size_lists();
    if (binding >= asked_.size()) {
        // The set makes sure that a missing binding is logged once and not at every request.
        if (missing_.insert(binding).second)
            engine::log::debug("textures", "texture binding {} missing ({} bindings)", binding, asked_.size());
        return std::nullopt;
    }
    std::optional<CachedTexture>& slot = images_[binding];
    // An empty slot is an answer too: a binding that failed once is neither decoded nor logged
    // again.
    if (asked_[binding]) return slot;
    asked_[binding] = 1;
    // A placeholder, as the result has to hold something; both branches below replace it.
    Result<DecodedTexture, formats::TextureError> decoded = Err(formats::TextureError::no_texture());
    if (DecodedAhead& ready = ahead_[binding]) {
        decoded = std::move(*ready);
        // Frees the decoded copy, since images_ answers from now on.
        ready.reset();
    } else {
        decoded = decode_binding(textures_, model_->bindings[binding]);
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
    // The slot keeps its own copy of the handle, so callers may move from the value they receive,
    // as flipbook_images does.
    slot = CachedTexture{images.add(std::move(image)), alpha};
    return slot;
}

MaterialsByBinding TextureCache::materials_by_binding() const {
    MaterialsByBinding out;
    if (!materials_) return out;
    // Several group keys can share a binding, so each binding leads to a list.
    for (const auto& [key, handle] : *materials_) out[key.binding].push_back(handle);
    return out;
}

MaterialsByBinding TextureCache::materials_by_binding(std::span<const std::uint16_t> only) const {
    MaterialsByBinding out;
    if (!materials_) return out;
    std::vector<std::uint16_t> wanted(only.begin(), only.end());
    // The binary search needs sorted input, and the caller's list may come in any order or hold
    // repeats.
    std::sort(wanted.begin(), wanted.end());
    for (const auto& [key, handle] : *materials_) {
        if (std::binary_search(wanted.begin(), wanted.end(), key.binding)) out[key.binding].push_back(handle);
    }
    return out;
}

// Null means either that materials are not shared or that this key has none yet. The pointer leads
// into the map, so a later remember for the same key changes what it points to.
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
