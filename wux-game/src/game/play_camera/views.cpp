// The views other modules read from the game camera.
#include "game/play_camera/play_camera.hpp"

namespace wux::play_camera {

namespace {

View rig_view(const CameraRig& rig) { return {rig.eye(), rig.target}; }

// A cut whose delay is still above zero exists but does not show yet, so the ordinary views stay
// up until the delay runs out.
bool cut_showing(const std::optional<Cut>& cut) { return cut && cut->delay <= 0.0f; }

}  // namespace

// Eye and target are mixed separately. At t = 0 the result is previous and at t = 1 current; t is
// not clamped, so a value outside that range extrapolates.
View blend(View previous, View current, float t) {
    return {previous.eye * (1.0f - t) + current.eye * t, previous.target * (1.0f - t) + current.target * t};
}

// While this holds, own_shown() returns null and every slot falls back to the common view.
bool PlayCamera::shared() const { return cut_showing(cut) || intro || boss_active; }

// The pointer leads into own, so it must not be kept past a change to that slot's camera. A slot
// out of range gives null.
const OwnCamera* PlayCamera::own_of(std::size_t slot) const {
    return slot < kSlots && own[slot] ? &*own[slot] : nullptr;
}

bool PlayCamera::per_hero() const {
    for (const auto& o : own)
        if (o) return true;
    return false;
}

const OwnCamera* PlayCamera::own_shown(std::optional<std::size_t> slot) const {
    if (!slot || shared()) return nullptr;
    return own_of(*slot);
}

View PlayCamera::shaken(View v) const { return {v.eye + shake_offset.first, v.target + shake_offset.second}; }

View PlayCamera::play_view() const {
    if (boss && boss_active) return {boss->eye(), boss->target};
    return rig_view(rig);
}

// A showing cut outranks the intro, which outranks the boss or rig view. The cut is returned
// without the shake offsets.
View PlayCamera::view() const {
    if (cut_showing(cut)) return {cut->eye, cut->target};
    if (intro) return shaken({intro->eye, intro->target});
    return shaken(play_view());
}

View PlayCamera::screen_view() const {
    if (const OwnCamera* o = own_shown(screen)) return shaken(rig_view(o->rig));
    return view();
}

View PlayCamera::screen_previous() const {
    if (const OwnCamera* o = own_shown(screen)) return o->previous;
    return previous;
}

// The shake is added here to the current end of the blend; the previous end is used as stored.
View PlayCamera::view_for(std::size_t slot, float t) const {
    if (const OwnCamera* o = own_shown(slot)) return blend(o->previous, shaken(rig_view(o->rig)), t);
    return blend(previous, view(), t);
}

float PlayCamera::yaw() const {
    if (boss && boss_active) return boss->yaw();
    return rig.angles.first;
}

// With no own camera showing, this gives the common yaw, which follows the boss or the rig even
// during a cut or intro.
float PlayCamera::yaw_of(std::size_t slot) const {
    if (const OwnCamera* o = own_shown(slot)) return o->rig.angles.first;
    return yaw();
}

float PlayCamera::screen_yaw() const { return screen ? yaw_of(*screen) : yaw(); }

std::vector<View> PlayCamera::game_views() const {
    std::vector<View> views;
    game_views(views);
    return views;
}

void PlayCamera::game_views(std::vector<View>& views) const {
    views.clear();
    if (!per_hero() || shared()) {
        views.push_back(rig_view(rig));
        return;
    }
    // Standing counts just for slots that have their own camera. With cameras in slots 0 and 1 and
    // slot 1 alone standing, the list holds slot 1's view; with neither standing it holds both.
    bool any_standing = false;
    for (std::size_t s = 0; s < kSlots; ++s) any_standing = any_standing || (own[s] && standing[s]);
    for (std::size_t s = 0; s < kSlots; ++s) {
        // Fallen heroes' cameras drop out, unless nobody stands.
        if (own[s] && (!any_standing || standing[s])) views.push_back(rig_view(own[s]->rig));
    }
}

bool PlayCamera::showing_shot() const { return cut_showing(cut) || (intro && intro->fields_left >= 2.0f); }

// The cut object itself stays set with its counts at zero, so cut_showing() does not change here.
void PlayCamera::end_cut() {
    if (!cut) return;
    cut->fields_left = 0.0f;
    cut->extra = 0.0f;
    cut->node.reset();
}

// Any cut suspends the hold, even one still in its delay.
const boss_camera::BossCam* PlayCamera::holding() const { return boss && boss_active && !cut ? &*boss : nullptr; }

Vec3 PlayCamera::keep_in_view(Vec3 position, Vec3 motion) const {
    const boss_camera::BossCam* b = holding();
    return b ? b->keep_in_view(position, motion) : motion;
}

std::optional<std::pair<float, float>> PlayCamera::cut_counts() const {
    if (!cut) return std::nullopt;
    return std::pair{cut->fields_left, cut->extra};
}

}  // namespace wux::play_camera
