// The Animator's clip operations and the clip clock arithmetic.
#include <algorithm>
#include <cmath>

#include "game/character/character.hpp"

namespace wux::character {

// Keeps an animator's clip index, clock and key tracks in step. The clock counts frames of the
// current action: the rate helpers turn seconds into frames and set where it wraps or stops.
// Starting a clip sets the index first and then calls rebuild_tracks, which takes the decoded
// tracks from a TrackCache shared between animators, or makes a new cache when that one holds
// another tree or bone map. The last methods look up node names and turn them into entities.
float clip_fps(const formats::Action& action) { return action.rate != 0 ? 900.0f / float(action.rate) : 30.0f; }

float clip_end(const formats::Action& action) { return std::max(float(action.frames) - 0.5f, 0.0f); }

// One 30 Hz tick covers `step` clip frames. At rate 15 the clip runs at 60 frames a second, so
// step is 2; 21 frames end at 20.5, which is 10.25 steps, rounded up to 11, giving a length of 22.
float loop_length(const formats::Action& action) {
    const float step = clip_fps(action) / 30.0f;
    return std::max(std::ceil(clip_end(action) / step) * step, step);
}

void Animator::empty_keeping_room(Animator& a) {
    Animator fresh;
    // Each list emptied (its values let go: handles, shared clips) and its
    // room moved into the new animator.
    auto keep = [](auto& into, auto& from) {
        // Clearing first destroys the elements but keeps the capacity, so the swap hands over an
        // empty list with its room.
        from.clear();
        into.swap(from);
    };
    keep(fresh.nodes, a.nodes);
    keep(fresh.rest, a.rest);
    keep(fresh.clip_bones, a.clip_bones);
    keep(fresh.flipbooks, a.flipbooks);
    keep(fresh.parts, a.parts);
    keep(fresh.hand_meshes, a.hand_meshes);
    keep(fresh.blend.from, a.blend.from);
    keep(fresh.turns, a.turns);
    // The modifier lists sit in `mods` while it is set and in `mods_room` otherwise. They must be
    // taken before the assignment below, which drops `mods`.
    InstanceMods* mods = a.mods ? &*a.mods : nullptr;
    keep(fresh.mods_room.looks, mods ? mods->looks : a.mods_room.looks);
    keep(fresh.mods_room.parts, mods ? mods->parts : a.mods_room.parts);
    a = std::move(fresh);
}

void advance_clip(Animator& animator, const formats::Action& action, float dt) {
    float& time = animator.time;
    time += clip_fps(action) * dt;
    if (action.frames == 0) {
        time = 0.0f;
    } else if (action.loops()) {
        const float length = loop_length(action);
        // The remainder is kept instead of restarting at 0, so a loop loses no time: with length
        // 20, a clock of 20.5 becomes 0.5.
        if (time >= length) time = std::fmod(time, length);
    } else {
        time = std::min(time, clip_end(action));
    }
}

const formats::Action* Animator::action() const {
    return clips && clip < clips->actions.size() ? &clips->actions[clip] : nullptr;
}

const formats::Track* Animator::track(std::size_t node) const {
    if (!tracks || node >= tracks->size() || !(*tracks)[node]) return nullptr;
    return &*(*tracks)[node];
}

bool TrackCache::serves(const std::shared_ptr<const formats::Atree>& of,
                        const std::vector<std::optional<std::uint32_t>>& bones) const {
    // An unbound cache serves any request, since get() binds it to the first tree and bone map it
    // is given. After that the tree must be the same object, not merely an equal one.
    return !tree || (tree == of && clip_bones == bones);
}

std::shared_ptr<const ClipTracks> TrackCache::get(const std::shared_ptr<const formats::Atree>& of,
                                                  const std::vector<std::optional<std::uint32_t>>& bones,
                                                  std::size_t clip) {
    if (!tree) {
        tree = of;
        clip_bones = bones;
        clips.clear();
    }
    // Slots up to this clip are added empty, so clips are decoded one by one as they are first
    // asked for.
    if (clips.size() <= clip) clips.resize(clip + 1);
    if (!clips[clip]) {
        auto decoded = std::make_shared<ClipTracks>(bones.size());
        for (std::size_t i = 0; i < bones.size(); ++i) {
            if (!bones[i]) continue;
            // A track whose keys cannot be read leaves its node at rest.
            auto track = of->track(*bones[i], clip);
            if (track) (*decoded)[i] = std::move(track).value();
        }
        clips[clip] = std::move(decoded);
    }
    return clips[clip];
}

void Animator::rebuild_tracks() {
    if (!clips) {
        tracks.reset();  // every node at rest
        return;
    }
    // A cache made for another tree or bone map is left to its other users.
    if (!track_cache || !track_cache->serves(clips, clip_bones)) track_cache = std::make_shared<TrackCache>();
    tracks = track_cache->get(clips, clip_bones, clip);
}

namespace {

std::size_t clamp_clip(const Animator& a, std::size_t index) {
    const std::size_t n = a.clips ? a.clips->actions.size() : 0;
    // With 5 actions, index 9 becomes 4. Without actions the result is 0, for which action() still
    // returns null.
    return n == 0 ? 0 : std::min(index, n - 1);
}

}  // namespace

void Animator::play(std::size_t clip_index) {
    clip = clamp_clip(*this, clip_index);
    time = 0.0f;
    rebuild_tracks();
}

bool Animator::play_blended(std::string_view name, float blend_seconds) {
    if (!clips) return false;
    const auto& actions = clips->actions;
    const auto found =
        std::find_if(actions.begin(), actions.end(), [&](const formats::Action& a) { return a.name == name; });
    if (found == actions.end()) return false;
    const std::size_t index = std::size_t(found - actions.begin());
    // Asking again for the clip already playing leaves its clock alone, so repeated calls do not
    // restart it, even when it has stopped at its end.
    if (clip == index && tracks && !tracks->empty()) return true;
    clip = index;
    time = 0.0f;
    rebuild_tracks();
    // Only the request is recorded here; no pose is captured yet. With a blend time of 0 or less,
    // a blend already under way is left as it is.
    if (blend_seconds > 0.0f) {
        blend.state = Blend::State::Pending;
        blend.duration = blend_seconds;
        blend.elapsed = 0.0f;
        blend.from.clear();  // its room is kept for the next blend
    }
    return true;
}

void Animator::set_clip(std::size_t clip_index, float at) {
    clip = clamp_clip(*this, clip_index);
    rebuild_tracks();
    // The time is stored as given, without wrapping or clamping to the clip.
    time = at;
    blend = Blend{};
}

bool Animator::finished() const {
    const formats::Action* a = action();
    // advance_clip stops the clock exactly at clip_end, so the comparison does become true.
    return !a || (!a->loops() && time >= clip_end(*a));
}

std::vector<engine::Entity> Animator::meshes() const {
    std::vector<engine::Entity> out;
    out.reserve(parts.size());
    for (const auto& [node, entity] : parts) out.push_back(entity);
    return out;
}

std::optional<std::size_t> Animator::node(std::string_view name) const {
    if (!names) return std::nullopt;
    for (std::size_t i = 0; i < names->size(); ++i) {
        if ((*names)[i].first == name) return i;
    }
    return std::nullopt;
}

std::vector<std::pair<engine::Entity, engine::Entity>> Animator::first_person_arms(std::string_view class_code) const {
    const std::string_view right = hand_bone(class_code);
    std::string_view left = "L_WRIST";
    if (class_code.size() <= 15) {
        const std::optional<std::size_t> row = class_index(class_code);
        // Row 16, "SUM", lies past the end of ARMS and keeps the default left bone.
        if (row && *row < ARMS.size()) left = ARMS[*row].first;
    }
    std::vector<std::pair<engine::Entity, engine::Entity>> out;
    for (std::string_view bone : {right, left}) {
        const std::optional<std::size_t> hand = node(bone);
        // A missing hand is skipped, so the result can hold fewer than two pairs, and the first is
        // not necessarily the right one.
        if (!hand || *hand >= nodes.size()) continue;
        const std::optional<std::size_t> parent = (*names)[*hand].second;
        const std::size_t arm = parent.value_or(*hand);
        if (arm >= nodes.size()) continue;
        out.emplace_back(nodes[arm], nodes[*hand]);
    }
    return out;
}

}  // namespace wux::character
