// The game camera at online sync points: its record, the host's merge of the
// peers' own cameras, loading it back, and its share of the game checksum.
#include <algorithm>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/ron/finite.hpp"
#include "formats/siphash.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::play_camera {

namespace {

F3 f3(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 v3(const F3& v) { return {v[0], v[1], v[2]}; }

RigAt rig_at(const CameraRig& rig, const View& previous) {
    return {rig.save(), {f3(previous.eye), f3(previous.target)}};
}

void put(CameraRig& rig, View& previous, const RigAt& at) {
    rig.load(at.rig);
    previous = {v3(at.previous.first), v3(at.previous.second)};
}

void hash_vec(SyncHasher& h, Vec3 v) {
    h.write_len(3);
    for (int i = 0; i < 3; ++i) h.write_f32(v[i]);
}

}  // namespace

CameraSave CameraSave::of(const PlayCamera& c) {
    CameraSave s;
    s.shared = rig_at(c.rig, c.previous);
    for (std::size_t slot = 0; slot < kSlots; ++slot)
        if (c.own[slot]) s.own.emplace_back(slot, rig_at(c.own[slot]->rig, c.own[slot]->previous));
    s.standing = c.standing;
    if (c.intro) s.intro = IntroSave{f3(c.intro->eye), f3(c.intro->target), c.intro->fields_left};
    if (c.cut)
        s.cut = CutSave{c.cut->delay, f3(c.cut->eye), f3(c.cut->target), c.cut->fields_left, c.cut->extra, c.cut->node};
    if (c.shake) s.shake = ShakeSave{*c.shake};
    s.shake_offset = {f3(c.shake_offset.first), f3(c.shake_offset.second)};
    if (c.boss) s.boss = c.boss->save();
    s.boss_active = c.boss_active;
    s.opening = c.opening;
    return s;
}

// What a rig loads it repairs (a path point past this rig's path, short or
// long rings, a ring slot past the ring) and an own camera of a slot this
// machine lacks is skipped; only a boss framing's point past the path is
// refused.
std::optional<std::string> CameraSave::misfit(const PlayCamera& c) const {
    if (const auto at = ron::non_finite(*this)) return fmt::format("a number that is not finite ({})", *at);
    if (boss && c.boss && boss->point && *boss->point >= c.rig.points.size())
        return fmt::format("boss camera: path point {} of {}", *boss->point, c.rig.points.size());
    return std::nullopt;
}

bool CameraSave::apply_to(PlayCamera& c) const {
    if (misfit(c)) return false;
    if (shared) put(c.rig, c.previous, *shared);
    for (const auto& [slot, at] : own)
        if (slot < kSlots && c.own[slot]) put(c.own[slot]->rig, c.own[slot]->previous, at);
    c.standing = standing;
    c.intro.reset();
    if (intro) c.intro = Intro{v3(intro->eye), v3(intro->target), intro->fields_left};
    c.cut.reset();
    if (cut) c.cut = Cut{cut->node, cut->delay, v3(cut->eye), v3(cut->target), cut->fields_left, cut->extra};
    c.opening = opening;
    c.shake.reset();
    if (shake) c.shake = shake->shake;
    c.shake_offset = {v3(shake_offset.first), v3(shake_offset.second)};
    if (boss && c.boss) c.boss->load(*boss);
    c.boss_active = boss_active;
    return true;
}

void CameraSave::keep_own(const CameraSave& other, std::span<const std::uint8_t> slots) {
    for (const auto& entry : other.own) {
        // The slot's low byte names the peer's slot; an entry for a slot
        // past the last is skipped when the record is loaded.
        const auto low = std::uint8_t(entry.first & 0xFF);
        if (std::none_of(slots.begin(), slots.end(), [&](std::uint8_t s) { return s == low; })) continue;
        auto mine = std::find_if(own.begin(), own.end(), [&](const auto& e) { return e.first == entry.first; });
        if (mine != own.end()) {
            mine->second = entry.second;
        } else {
            own.push_back(entry);
        }
    }
}

std::optional<CameraSave> save_synced(const engine::World& world) {
    const auto* camera = world.get_resource<PlayCamera>();
    if (!camera) return std::nullopt;
    return CameraSave::of(*camera);
}

void load_synced(engine::World& world, const CameraSave& saved) {
    auto* camera = world.get_resource_mut<PlayCamera>();
    if (!camera) return;
    if (const auto bad = saved.misfit(*camera)) {
        engine::log::warn("camera", "sync record refused: {}", *bad);
        return;
    }
    saved.apply_to(*camera);
}

std::uint64_t sync_hash(const engine::World& world) {
    const auto* camera = world.get_resource<PlayCamera>();
    return camera ? camera->sync_hash() : 0;
}

std::uint64_t PlayCamera::sync_hash() const {
    SyncHasher h;
    const View v = view();
    hash_vec(h, v.eye);
    hash_vec(h, v.target);
    h.write_f32(yaw());
    h.write_u64(cut ? 1 : 0);
    if (cut) {
        h.write_f32(cut->delay);
        h.write_f32(cut->fields_left);
        h.write_f32(cut->extra);
    }
    h.write_u64(intro ? 1 : 0);
    if (intro) h.write_f32(intro->fields_left);
    h.write_bool(boss_active);
    h.write_bool(opening);
    h.write_len(kSlots);
    for (const bool s : standing) h.write_bool(s);
    for (const auto& o : own) {
        if (!o) continue;
        hash_vec(h, o->rig.eye());
        hash_vec(h, o->rig.target);
    }
    return h.finish();
}

}  // namespace wux::play_camera
