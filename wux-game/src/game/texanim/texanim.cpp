/*
 * Turns texture modifiers into running animations for level materials and for characters. On the
 * level side, bank_anims builds the TexAnims held in the LevelTexAnims resource; step_frames
 * counts its tick and swaps flip-book textures, and scroll reads the same tick to slide texture
 * coordinates. On the character side, ModelMods::make binds modifiers once to actions and node
 * lists, and ModelMods::run turns an action and a time into a frame number, from which
 * RunMod::apply writes the Looks. Both sides get flip-book images through a FrameLoader, so
 * decoding happens while binding and not while playing.
 */
#include "game/texanim/texanim.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/time.hpp"
#include "formats/detmath.hpp"

namespace wux::texanim {

using engine::AlphaMode;
using formats::TexMod;
using Kind = formats::TexModKind::Type;
using level_material::LevelMaterial;

bool is_flipbook(const TexMod& texmod) { return texmod.kind.type == Kind::Index || texmod.kind.type == Kind::Named; }

std::vector<TexAnim> bank_anims(std::span<const TexMod> texmods, const texture_cache::MaterialsByBinding& by_binding,
                                const FrameLoader& frames, engine::Assets<LevelMaterial>& materials) {
    std::vector<TexAnim> out;
    for (const TexMod& texmod : texmods) {
        auto bound = by_binding.find(texmod.target);
        if (bound == by_binding.end()) continue;
        // Modifiers with another tag still go through the flip-book branch for their first frame
        // and alpha mode, but get no TexAnim and so never advance here.
        const bool free_running = texmod.tag == kFreeRunning;
        if (is_flipbook(texmod)) {
            std::optional<Frames> f = frames(texmod);
            if (!f) continue;
            for (const auto& handle : bound->second) {
                LevelMaterial* m = materials.get_mut(handle);
                if (!m) continue;
                // An empty first handle leaves the material's own texture in place; the alpha mode
                // is widened all the same, as later frames may need it.
                if (!f->images.empty() && f->images.front()) m->diffuse_texture = f->images.front();
                m->widen_alpha(f->alpha);
            }
            // The images are moved out only after the loop above has read them. The new TexAnim
            // has no current frame, so the first step_frames applies whatever frame it computes,
            // even frame 0.
            if (free_running) out.emplace_back(texmod, bound->second, std::move(f->images));
        } else if (texmod.kind.type == Kind::Code2 || texmod.kind.type == Kind::Code3) {
            if (free_running) out.emplace_back(texmod, bound->second, std::vector<engine::Handle<engine::Image>>{});
        }
    }
    return out;
}

std::optional<Frames> flipbook_images(const TexMod& texmod, texture_cache::TextureCache& primary,
                                      texture_cache::TextureCache* second, engine::Assets<engine::Image>& images) {
    if (!is_flipbook(texmod)) return std::nullopt;
    // Only the size of the count matters here: -4 and 4 both mean four frames. A count of 0 gives
    // a Frames with no images, which is not the same as none.
    const std::uint32_t n = std::uint32_t(std::abs(std::int32_t(texmod.count)));
    texture_cache::TextureCache* source = &primary;
    std::uint32_t first = 0;
    if (texmod.kind.type == Kind::Index) {
        first = texmod.kind.index;
    } else {
        auto find = [&](const texture_cache::TextureCache& cache) -> std::optional<std::uint16_t> {
            for (const formats::TextureName& t : cache.model().texture_names) {
                if (t.name == texmod.kind.name) return t.binding;
            }
            return std::nullopt;
        };
        // A binding number means something only in the cache whose model lists it, so source has
        // to follow the cache in which the name was found.
        std::optional<std::uint16_t> found = find(primary);
        if (!found && second) {
            found = find(*second);
            source = second;
        }
        if (!found) return std::nullopt;
        first = *found;
    }

    Frames out;
    out.alpha = AlphaMode::opaque();
    bool blend = false;
    std::optional<AlphaMode> mask;
    for (std::uint32_t k = 0; k < n; ++k) {
        // The sum is kept in 32 bits so that running past the last binding is noticed instead of
        // wrapping to 0: from 65534 with four frames, the first two are looked up and the other
        // two stay empty.
        const std::uint32_t binding = first + k;
        std::optional<texture_cache::CachedTexture> t;
        if (binding <= 0xFFFF) t = source->get(std::uint16_t(binding), images);
        if (!t) {
            // A failed frame still takes its place, because step_frames and apply use the frame
            // number as an index into images.
            out.images.emplace_back();
            continue;
        }
        // One alpha mode has to serve all frames, so a single blended frame makes the whole
        // flip-book blend; failing that, the last masked frame supplies the mask, and otherwise it
        // stays opaque.
        blend |= t->alpha.kind == AlphaMode::Kind::Blend;
        if (t->alpha.kind == AlphaMode::Kind::Mask) mask = t->alpha;
        out.images.push_back(std::move(t->image));
    }
    if (blend) {
        out.alpha = AlphaMode::blend();
    } else if (mask) {
        out.alpha = *mask;
    }
    return out;
}

void step_frames(engine::World& world) {
    auto* anims = world.get_resource_mut<LevelTexAnims>();
    if (!anims) return;
    // The tick goes up before any frame is worked out, so the first run after a level change works
    // with tick 1.
    ++anims->tick;
    auto* materials = world.get_resource_mut<engine::Assets<LevelMaterial>>();
    for (TexAnim& a : anims->anims) {
        if (!is_flipbook(a.texmod)) continue;
        const std::uint32_t f = a.texmod.frame(anims->tick);
        if (a.current == f) continue;
        // Recorded before the checks below, so a frame without an image is passed over once and
        // the previous picture stays up until the next change.
        a.current = f;
        if (f >= a.frames.size() || !a.frames[f] || !materials) continue;
        for (const auto& handle : a.materials) {
            if (LevelMaterial* m = materials->get_mut(handle)) m->diffuse_texture = a.frames[f];
        }
    }
}

void scroll(engine::World& world) {
    const auto* anims = world.get_resource<LevelTexAnims>();
    if (!anims || anims->anims.empty()) return;
    // Tick 120 with a quarter of a timestep left over gives 120.25, so the offset moves between
    // fixed ticks too.
    double t = double(anims->tick);
    if (const auto* fixed = world.get_resource<engine::FixedTime>()) {
        t += engine::secs_f64(fixed->overstep()) / engine::secs_f64(fixed->timestep());
    }
    auto* materials = world.get_resource_mut<engine::Assets<LevelMaterial>>();
    if (!materials) return;
    for (const TexAnim& a : anims->anims) {
        // Code2 slides x and Code3 slides y. Each writes its own component only, so one material
        // can take both.
        const bool x = a.texmod.kind.type == Kind::Code2;
        if (!x && a.texmod.kind.type != Kind::Code3) continue;
        const float v = a.texmod.scroll(t);
        for (const auto& handle : a.materials) {
            LevelMaterial* m = materials->get_mut(handle);
            if (!m) continue;
            (x ? m->uv_offset.x : m->uv_offset.y) = v;
        }
    }
}

void TexAnimPlugin::build(engine::App& app) {
    // The count has to advance at the fixed rate, independent of the drawing rate, while scroll
    // has to run in every Update to show the part of a tick in between.
    app.add_systems(engine::FixedUpdate, engine::system<&step_frames>());
    app.add_systems(engine::Update, engine::system<&scroll>());
}

// ---- characters

bool backwards(const formats::Action& action) { return (action.extra[2] & 1) != 0; }

float fade(const TexMod& texmod, std::int32_t frame) {
    // Widened to 64 bits so the subtraction cannot overflow. With first 4 and count 8, frame 4
    // gives 0, frame 10 gives 6/8 = 0.75, and frame 12 and later give 1. A count below 1 gives 0
    // and never reaches the division.
    const std::int64_t since = std::int64_t(frame) - texmod.first;
    if (texmod.count < 1 || since < 1) return 0.0f;
    return std::min(float(since) / float(texmod.count), 1.0f);
}

void RunMod::apply(std::int32_t frame, std::span<const std::size_t> nodes, std::vector<Look>& looks) const {
    if (is_flipbook(texmod)) {
        if (!frames || nodes.empty()) return;
        const std::int32_t h = texmod.action_frame(frame);
        // A negative frame, one past the end or one without an image writes nothing, so the nodes
        // keep the look they had.
        if (h < 0 || std::size_t(h) >= frames->images.size() || !frames->images[std::size_t(h)]) return;
        const LookTexture shown{texmod.target, frames->images[std::size_t(h)], frames->alpha};
        for (std::size_t n : nodes) {
            if (n < looks.size()) looks[n].texture = shown;
        }
        return;
    }
    if (texmod.kind.type != Kind::Code4 && texmod.kind.type != Kind::Code5) return;
    const float p = fade(texmod, frame);
    // Code4 brings the node in and Code5 takes it out. A quarter of the way, Code4 has v = 0.75,
    // 191.25 is cut to 191 and the byte is 64; Code5 has v = 0.25, 63.75 is cut to 63 and the byte
    // is 192.
    const float v = texmod.kind.type == Kind::Code4 ? 1.0f - p : p;
    const auto b = std::uint8_t(255 - int(std::trunc(std::clamp(255.0f * v, 0.0f, 255.0f))));
    for (std::size_t n : nodes) {
        if (n < looks.size()) looks[n].fade = b;
    }
}

// Walks down from start with an explicit stack, searching the whole node list for the children of
// each node it takes off. It relies on the parent links forming a tree, so that no node is met
// twice. The start node is included whatever its own flags are.
std::vector<std::size_t> reach(const formats::Atree& tree, std::size_t start) {
    std::vector<std::size_t> out{start};
    std::vector<std::size_t> stack{start};
    std::vector<std::size_t> children;
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        children.clear();
        for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
            if (tree.nodes[i].parent >= 0 && std::size_t(tree.nodes[i].parent) == n) children.push_back(i);
        }
        // A flagged first child keeps the modifier off the whole family.
        if (children.empty() || (tree.nodes[children.front()].flags & 0x10) != 0) continue;
        for (std::size_t c : children) {
            // A flagged later child is never pushed, so everything below it is left out too, while
            // its siblings go on.
            if ((tree.nodes[c].flags & 0x10) != 0) continue;
            out.push_back(c);
            stack.push_back(c);
        }
    }
    return out;
}

std::optional<ModelMods> ModelMods::make(const formats::Atree& tree, std::span<const TexMod> texmods,
                                         const FrameLoader& frames,
                                         const texture_cache::MaterialsByBinding& by_binding) {
    ModelMods mods;
    auto bind = [&](const TexMod& t) { return RunMod{t, frames(t)}; };
    bool any = false;
    for (const formats::Action& a : tree.actions) {
        // Added even when it stays empty, so that an action's index is also its index in
        // per_action.
        std::vector<RunMod>& list = mods.per_action.emplace_back();
        const formats::Action::TexModRange range = a.texmods();
        // Counted in 64 bits so that first plus count cannot wrap; indices past the end of texmods
        // are skipped.
        for (std::uint64_t k = range.first; k < std::uint64_t(range.first) + range.count; ++k) {
            if (k < texmods.size()) list.push_back(bind(texmods[std::size_t(k)]));
        }
        any |= !list.empty();
    }
    for (const auto& [node, index] : tree.texmod_nodes) {
        if (index < texmods.size()) mods.node_mods.emplace_back(reach(tree, node), bind(texmods[index]));
    }
    if (!any && mods.node_mods.empty()) return std::nullopt;
    // Turns the map around, so that a material's id leads back to the binding it draws.
    for (const auto& [binding, handles] : by_binding) {
        for (const auto& h : handles) mods.bindings[h.id()] = binding;
    }
    if (!tree.nodes.empty()) mods.targets = reach(tree, 0);
    return mods;
}

void ModelMods::run(const formats::Atree& clips, std::size_t action, std::vector<Look>& looks, float time) const {
    if (action >= clips.actions.size()) return;
    const formats::Action& a = clips.actions[action];
    const std::int32_t last = std::int32_t(a.frames) - 1;
    const std::int32_t r = saturating_cast<std::int32_t>(time + 0.5f);
    // The time is rounded to the nearest frame and held between 0 and last. The outer max lets 0
    // win when an action has no frames and last is -1.
    const std::int32_t f = std::max(std::min(r, last), 0);
    // In an action of 20 frames played backwards, frame 4 reads the modifiers at 15.
    const std::int32_t at = backwards(a) ? last - f : f;
    std::int32_t frame = at;
    if (action < per_action.size()) {
        for (const RunMod& m : per_action[action]) {
            // The game multiplies in 32 bits and lets it wrap.
            const auto period = std::int32_t(std::uint32_t(std::int32_t(m.texmod.count)) * m.texmod.step);
            // Repeats the modifier within a longer action: with period 12, frame 30 becomes 6,
            // while frame 12 itself is left as it is. The variable outlives the loop step, so
            // later modifiers of the list start from the wrapped frame and their order matters.
            if (period < frame && period >= 2 && a.flags != 0) frame %= period;
            m.apply(frame, targets, looks);
        }
    }
    // These get the unwrapped frame, and run last so that they win on nodes that an action's
    // modifier has also written.
    for (const auto& [nodes, m] : node_mods) m.apply(at, nodes, looks);
}

}  // namespace wux::texanim
