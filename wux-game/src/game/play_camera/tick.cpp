// One fixed tick of the game camera: own cameras, the rig, shakes, cuts and
// the opening flight.
#include <algorithm>
#include <cmath>

#include "engine/input/input.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/detmath.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"

namespace wux::play_camera {

namespace {

// 38 degrees of the shake's circle per field.
constexpr float kShakeTurn = 0.6632251f;
// The opening flight can be cut short once fewer fields than this remain.
constexpr float kSkipBelow = 45.0f;
// Each glide tick closes a tenth of the remaining gap, and the glide ends once eye and target are
// both nearer than 0.3. Towards a still view, a gap of 10 takes 34 ticks.
constexpr float kGlide = 0.1f;
constexpr float kGlideDone = 0.3f;
constexpr float kDegrees = 57.29578f;
// Bits that carry player settings, not presses.
constexpr std::uint32_t kSettingBits = party::buttons::kFirstPerson | 0x07000000u;

float length(Vec3 v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

// The offset is cleared first, so a finished or delayed shake leaves none behind. Duration and
// delay run down together by 2 a tick: with 10 fields and a delay of 4, the first tick shows
// nothing, the next four shake at 6, 4, 2 and 0 fields, and the sixth ends it.
void step_shake(PlayCamera& c) {
    c.shake_offset = {Vec3(0.0f), Vec3(0.0f)};
    if (!c.shake) return;
    Shake& s = *c.shake;
    s.fields -= 2.0f;
    s.delay = std::max(s.delay - 2.0f, 0.0f);
    if (s.fields < 0.0f) {
        c.shake.reset();
        return;
    }
    if (s.delay > 0.0f) return;
    const float phase = s.fields * kShakeTurn;
    const Vec3 o{s.amplitude * Det::dsin(phase), 0.0f, s.amplitude * Det::dcos(phase)};
    // A value of 0 shakes only the target, 1 only the eye, and other values move both alike.
    if (s.what != 1) c.shake_offset.second = o;
    if (s.what != 0) c.shake_offset.first = o;
}

}  // namespace

// This is the middle of the bounding box, not the average: x values 0, 0 and 10 give 5. NaN
// coordinates are skipped, and an axis with no usable value comes out as NaN, so callers should
// pass at least one point.
Vec3 box_centre(std::span<const Vec3> points) {
    Vec3 out{0.0f};
    for (int axis = 0; axis < 3; ++axis) {
        float lo = NAN, hi = NAN;
        for (const Vec3& p : points) {
            const float v = p[axis];
            if (std::isnan(v)) continue;
            if (std::isnan(lo) || v < lo) lo = v;
            if (std::isnan(hi) || v > hi) hi = v;
        }
        out[axis] = (lo + hi) * 0.5f;
    }
    return out;
}

std::vector<boss_camera::Hero> hero_list(std::span<const HeroSeen> heroes) {
    std::vector<boss_camera::Hero> list;
    hero_list(heroes, list);
    return list;
}

// Refills the caller's list rather than returning a new one, so its storage can be reused from
// tick to tick.
void hero_list(std::span<const HeroSeen> heroes, std::vector<boss_camera::Hero>& list) {
    const auto make = [](const HeroSeen& h) {
        return boss_camera::Hero{h.feet, top_point(h.feet, h.head_height), h.half_height};
    };
    list.clear();
    for (const HeroSeen& h : heroes)
        if (h.member && h.alive) list.push_back(make(h));
    // With every hero down the camera keeps framing them all.
    if (list.empty())
        for (const HeroSeen& h : heroes) list.push_back(make(h));
}

// Advances the camera by one tick and returns false when there is no hero to frame. Own cameras
// are made or dropped before that check, so this happens even without heroes. The later order
// matters too: shakes and cuts use the centres and rigs worked out before them.
bool step(PlayCamera& c, const TickInput& in) {
    // 2. Own cameras, only in lockstep: made from the shared rig on request, all dropped when it ends.
    if (in.lockstep) {
        if (in.own_request && !c.per_hero()) {
            // Each own camera starts as a copy of the shared rig, so the view does not jump when
            // it takes over.
            for (std::size_t s = 0; s < kSlots; ++s)
                if (in.members[s]) c.own[s] = OwnCamera{c.rig, View{c.rig.eye(), c.rig.target}};
        } else if (!in.own_request && c.per_hero()) {
            c.own = {};
        }
    }

    // 3. The heroes framed.
    std::vector<boss_camera::Hero>& heroes = c.scratch.heroes;
    hero_list(in.heroes, heroes);
    if (heroes.empty()) return false;
    std::vector<Vec3>& heads = c.scratch.heads;
    std::vector<Vec3>& feet = c.scratch.feet;
    std::vector<camera_rig::HeroPoints>& pairs = c.scratch.pairs;
    heads.clear();
    feet.clear();
    pairs.clear();
    for (const auto& h : heroes) {
        heads.push_back(h.head);
        feet.push_back(h.feet);
        pairs.emplace_back(h.head, h.feet);
    }
    const Vec3 heads_centre = box_centre(heads);
    const Vec3 feet_centre = box_centre(feet);

    // 4-5. The shared view before this tick, then the boss framing while
    // the boss watch has an arena, else the path rig.
    c.previous = c.view();
    // While the boss framing runs, the shared path rig is not ticked and stays where it was.
    if (c.boss && in.watch && in.watch->anchor) {
        const critters::BossWatch& w = *in.watch;
        boss_camera::Inputs b;
        b.heroes = heroes;
        b.boss = w.boss();
        b.woke = w.left_state_zero;
        b.victory = w.victory;
        b.key_at = w.key_at;
        b.wizard_at = w.wizard_at;
        b.arena = *w.anchor;
        b.points = c.rig.points;
        b.bounds = c.rig.bounds;
        b.start = c.start_point;
        b.dt = in.dt;
        boss_camera::BossCam& f = *c.boss;
        f.tick(b);
        engine::log::debug(
            "camera", "boss camera: yaw {:.1f}° pitch {:.1f}° distance {:.1f} margin {:.2f} target [{}, {}, {}]",
            f.yaw() * kDegrees, f.pitch() * kDegrees, f.distance(), f.margin, f.target.x, f.target.y, f.target.z);
        c.boss_active = true;
    } else {
        c.rig.tick(heads_centre, feet_centre, pairs);
        c.boss_active = false;
    }

    // 6. Own cameras follow their own heroes.
    for (const HeroSeen& h : in.heroes) {
        // The range test must come first, as the slot indexes the array right after it.
        if (h.slot >= kSlots || !c.own[h.slot]) continue;
        OwnCamera& o = *c.own[h.slot];
        c.standing[h.slot] = h.member && h.alive;
        const Vec3 head = top_point(h.feet, h.head_height);
        // The shake offset is still that of the tick before, since shakes step further down, so
        // this records the view as it was last shown.
        o.previous = {o.rig.eye() + c.shake_offset.first, o.rig.target + c.shake_offset.second};
        const camera_rig::HeroPoints one[] = {{head, h.feet}};
        o.rig.tick(head, h.feet, one);
    }

    // 7-8. Shakes: a request of equal or higher priority takes over.
    for (const Shake& s : in.shakes)
        if (!c.shake || s.priority >= c.shake->priority) c.shake = s;
    // Stepping after the requests are taken means a new shake already loses its first 2 fields in
    // this tick.
    step_shake(c);

    // 9. Cut requests; the last valid one of the tick wins.
    for (const StartCut& r : in.cuts) {
        // A request naming a locator this population does not have is dropped.
        if (!in.population || r.locator >= in.population->locators.size()) continue;
        const formats::Locator& l = in.population->locators[r.locator];
        // An explicit length wins; otherwise a tag of 5 gives 30 fields, and a tag of 0 gives 40.
        const float length = r.fields ? *r.fields : (l.tag != 0 ? float(l.tag) * 6.0f : 40.0f);
        const View v = locator_view(l, feet_centre);
        c.cut = Cut{r.node, r.delay, v.eye, v.target, length, r.extra};
    }

    // 10. The cut runs; while it does, the intro waits.
    if (c.cut) {
        Cut& cut = *c.cut;
        // The delay has ticks of its own: a delay of 2 is used up in one tick, and the shot starts
        // counting on the next.
        if (cut.delay > 0.0f) {
            cut.delay -= 2.0f;
            return true;
        }
        // The extra time starts only after the main time is spent. With 4 fields and 2 extra the
        // cut ends on its third tick, unless its node is still moving, which holds the shot.
        if (cut.fields_left > 0.0f) {
            cut.fields_left -= 2.0f;
        } else {
            cut.extra -= 2.0f;
        }
        const bool held = cut.node && in.node_moving && in.node_moving(*cut.node);
        if (cut.fields_left > 0.0f || cut.extra > 0.0f || held) return true;
        // Over: glide back from the cut's view at once.
        c.intro = Intro{cut.eye, cut.target, 1.0f};
        // The reset comes last because cut refers into c.cut. The new intro has 1 field left,
        // below the 2 the hold needs, so the block below glides in this same tick; it also
        // replaces an intro that was waiting.
        c.cut.reset();
    }

    // 11-12. The opening flight holds its shot, then glides into play.
    const View play = c.play_view();
    if (c.intro) {
        Intro& i = *c.intro;
        if (i.fields_left >= 2.0f) {
            i.fields_left -= 2.0f;
            // A press made too early is not remembered: at 60 fields left it has no effect. Once
            // it counts, 1 field remains and the glide begins on the next tick.
            if (in.skip && i.fields_left < kSkipBelow) i.fields_left = 1.0f;
        } else {
            // The play view is taken anew each tick, so the glide follows heroes who are already
            // moving.
            i.eye = i.eye + (play.eye - i.eye) * kGlide;
            i.target = i.target + (play.target - i.target) * kGlide;
            if (length(i.eye - play.eye) < kGlideDone && length(i.target - play.target) < kGlideDone) {
                c.intro.reset();
                c.opening = false;
            }
        }
    }
    return true;
}

// Collects the world's state into a TickInput and hands it to step, which does the camera work
// without touching the world itself.
void Tick::operator()(engine::World& world) {
    PlayCamera* camera = world.get_resource_mut<PlayCamera>();
    if (!camera) return;
    const auto* party = world.get_resource<party::Party>();
    const auto* inputs = world.get_resource<party::Inputs>();

    TickInput in;
    if (const auto* mechanics = world.get_resource<mechanics::Mechanics>()) {
        in.node_moving = [mechanics](std::uint64_t node) {
            // The comparison guards the narrowing cast where size_t is smaller than 64 bits.
            return node <= std::uint64_t(SIZE_MAX) && mechanics->node_moving(std::size_t(node));
        };
    }
    std::vector<HeroSeen>& heroes = heroes_;
    heroes.clear();
    world.query<const player::Player>().each([&](const player::Player& p) {
        HeroSeen h;
        h.slot = p.slot;
        h.feet = {p.mover.position[0], p.mover.position[1], p.mover.position[2]};
        // A player without a party record keeps HeroSeen's defaults and is not counted as a
        // member.
        if (const party::Member* m = party ? party->get(p.slot) : nullptr) {
            h.member = true;
            h.alive = m->record.alive;
            h.head_height = m->record.head_height;
            h.half_height = m->record.half_height;
        }
        heroes.push_back(h);
    });
    in.heroes = heroes;
    for (std::size_t s = 0; s < kSlots; ++s) in.members[s] = party && party->get(s);
    in.lockstep = online::lockstep_running(world);

    std::array<std::uint32_t, kSlots> words{};
    if (inputs)
        for (std::size_t s = 0; s < kSlots; ++s) words[s] = inputs->slots[s].buttons;
    // Slot 0's button alone decides for the whole party, so all slots switch to own cameras
    // together.
    in.own_request = (words[0] & party::buttons::kOwnCamera) != 0;
    if (in.lockstep) {
        // Lockstep inputs only, so every machine skips on the same tick.
        for (std::size_t s = 0; s < kSlots; ++s) in.skip = in.skip || ((words[s] & ~held_[s] & ~kSettingBits) != 0);
    } else {
        const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
        // Outside lockstep a press of any key or gamepad button on this machine counts as a skip.
        in.skip = keys && !keys->get_tick_just_pressed().empty();
        world.query<const engine::Gamepad>().each(
            [&](const engine::Gamepad& g) { in.skip = in.skip || !g.buttons.get_tick_just_pressed().empty(); });
    }
    // Stored on every tick that has a camera, before the early return below, so a button held
    // since then does not pass for a new press once lockstep begins.
    held_ = words;

    // No hero: nothing moves and the requests wait for a later tick.
    if (heroes.empty()) {
        // This call still lets step make or drop own cameras before it stops for want of heroes.
        step(*camera, in);
        return;
    }
    std::vector<Shake>& shakes = shake_list_;
    shakes.clear();
    for (const Shake& s : shakes_.read(world)) shakes.push_back(s);
    std::vector<StartCut>& cuts = cut_list_;
    cuts.clear();
    for (const StartCut& s : cuts_.read(world)) cuts.push_back(s);
    // The input only views these lists, so they must stay unchanged until step returns.
    in.shakes = shakes;
    in.cuts = cuts;
    const auto* population = world.get_resource<population::LevelPopulation>();
    in.population = population ? &population->population : nullptr;
    in.watch = world.get_resource<critters::BossWatch>();
    if (const auto* fixed = world.get_resource<engine::FixedTime>()) in.dt = fixed->timestep_secs();
    step(*camera, in);
}

}  // namespace wux::play_camera
