// Steering: each fixed tick the autopilot writes its hero's move stick and
// buttons from its state, fights what comes near, acts at its goals and ends
// the run; the plug-in, its setting and the exit sequence.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/combat/combat.hpp"
#include "game/files/files.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/walker/walker.hpp"
#include "game/world/world.hpp"

namespace wux::walker {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Height above the hero's position from which targets are measured and sighted.
constexpr float kChest = 2.5f;
// Measured to the target's surface, as its radius is taken off the distance.
constexpr float kFightReach = 9.0f;
// Longest fight without a break. A target that can't be beaten or reached would otherwise hold the
// hero in place for good; after this the walk goes on for kRestTicks without looking for targets.
constexpr std::uint32_t kFightTicks = 240;
constexpr std::uint32_t kRestTicks = 120;
constexpr float kSlow = 0.3f;
constexpr std::uint32_t kCloseFrames = 45;

// What one tick yields: the next state and the input to write. Left at their defaults, stick and
// buttons mean standing still.
struct Out {
    State state;
    std::array<float, 2> stick{0.0f, 0.0f};
    std::uint32_t buttons = 0;
};

std::array<float, 2> xz(const Vec3& v) { return {v[0], v[2]}; }

const mechanics::Switch* switch_of(const std::vector<mechanics::Switch>& switches, std::uint64_t placement) {
    for (const mechanics::Switch& s : switches)
        if (s.placement == placement) return &s;
    return nullptr;
}

// One tick at a goal: an outcome, or stay with the goal's input.
Out arrived(Walker& w, Arrived a, const Sight& sight, float yaw) {
    a.ticks += 1;
    const auto switches = sight.mechanics->switches();
    const mechanics::Switch* sw = switch_of(switches, a.goal.placement);
    const bool on = sw && sw->done;
    const auto in_way_list = sight.items->in_way();
    const bool in_way = std::find(in_way_list.begin(), in_way_list.end(), a.goal.placement) != in_way_list.end();
    const std::array<float, 2> toward = stick_toward(xz(sight.at), xz(a.goal.at), 1.0f, yaw);
    const std::array<float, 2> slow{toward[0] * kSlow, toward[1] * kSlow};
    const items::Item* item = sight.items->find(a.goal.placement);
    const std::string name = item ? item->name() : std::string();
    const std::uint64_t p = a.goal.placement;
    // The follow-up state decides how soon planning resumes: Plan does so on the next tick, Wait
    // lets mechanics set off by the goal come to rest first.
    const auto mark = [&](std::string text, State next) {
        return Out{w.mark(a.goal, std::move(text), std::move(next))};
    };
    const auto stay = [&](std::array<float, 2> stick, std::uint32_t buttons) { return Out{a, stick, buttons}; };
    // The first six ticks only push the stick towards the goal, which gives the hero time to turn
    // to it before it strikes.
    const std::uint32_t attack = a.ticks >= 7 ? kAttack : 0;
    switch (a.goal.kind) {
        case Kind::Exit:
            // Only failure is handled here. An exit that takes the party sets pending_exit, which
            // steer() checks before it gets this far.
            if (a.ticks > 450) return mark(fmt::format("exit {} didn't take the hero", p), Plan{});
            return stay({0.0f, 0.0f}, 0);
        case Kind::Pad:
            // A pad that was on beforehand still gets five ticks of standing on it before it
            // counts as done.
            if (on && a.ticks >= 5) return mark(fmt::format("pad {} {} on", p, name), Wait{0});
            if (a.ticks > 60) return mark(fmt::format("pad {} {} stayed off", p, name), Wait{0});
            return stay({0.0f, 0.0f}, 0);
        case Kind::HitSwitch:
            if (on) return mark(fmt::format("hit switch {} {} on", p, name), Wait{0});
            if (a.ticks > 240) return mark(fmt::format("hit switch {} {} stayed off", p, name), Plan{});
            return stay(slow, attack);
        case Kind::Turner: {
            bool turning = false;
            for (const auto& t : sight.mechanics->turners())
                if (t.placement == p) turning = t.turning;
            if (turning) return mark(fmt::format("turner {} turning", p), Wait{0});
            if (a.ticks > 60) return mark(fmt::format("turner {} didn't turn", p), Wait{0});
            return stay({0.0f, 0.0f}, 0);
        }
        case Kind::Key: {
            if (!item || item->gone) return mark(fmt::format("key {} taken", p), Plan{});
            // The hero creeps towards the key for up to 45 ticks. On the 46th, or as soon as the
            // item is no longer free, the outcome is recorded from the item's state.
            if (item->free() && a.ticks < 46) return stay(slow, 0);
            return mark(fmt::format("key {} {}", p, item->free() ? "not taken" : "taken"), Plan{});
        }
        case Kind::Door:
            // Success is read from the list of items in the way, the same list that goes into the
            // map's key. An opened door therefore also makes plan() build a new map.
            if (!in_way) return mark(fmt::format("door {} {} open", p, name), Plan{});
            if (a.ticks > 150) return mark(fmt::format("door {} {} stayed shut", p, name), Plan{});
            return stay(toward, 0);
        case Kind::Blocker:
            if (!in_way) return mark(fmt::format("{} {} out of the way", name, p), Plan{});
            if (a.ticks > 300) return mark(fmt::format("{} {} stayed in the way", name, p), Plan{});
            return stay(slow, attack);
        // Reaching the floor is the whole goal. Idle then keeps the hero standing on it, so that
        // it is carried along while new plans are made every so often.
        case Kind::Floor: return mark(fmt::format("floor {} stood on", p - kFloorGoal), Idle{0});
    }
    return stay({0.0f, 0.0f}, 0);
}

// Follows the path one waypoint at a time. It returns the route with stick input, Arrived at its
// end, or Plan when the map is gone, the hero was displaced or it is stuck.
Out route(Walker& w, Route r, const Sight& sight, float yaw, bool continuous) {
    if (!w.map) return {Plan{}};
    const Map& map = *w.map;
    r.stall += 1;
    bool reached = false;
    // A loop, because several waypoints may lie within reach in the same tick. The height limit
    // keeps a place on another storey from counting as reached.
    while (r.next < r.path.size()) {
        const Vec3& wp = map.nodes[r.path[r.next]].at;
        if (!(level_distance(wp, sight.at) < 0.5f && std::fabs(wp[1] - sight.at[1]) < 3.0f)) break;
        r.next += 1;
        if (!reached) {
            reached = true;
            // A new waypoint gets a fresh time allowance and a fresh best distance, as the old
            // values say nothing about it.
            r.stall = 1;
            r.best = kInf;
        }
    }
    if (r.next == r.path.size()) return {Arrived{r.goal, 0}};
    const std::uint32_t to = r.path[r.next];
    const Vec3 target = map.nodes[to].at;
    const bool hop = r.next > 0 && map.hop(r.path[r.next - 1], to);
    // A jump in position makes the path doubtful, so it is planned anew. On a hop such a jump is
    // expected and the route is kept.
    if (!continuous && !hop) return {Plan{}};
    const float d = level_distance(sight.at, target);
    // Only a gain of more than 0.05 over the best distance so far counts as progress. With a best
    // of 2.00, reaching 1.97 leaves the stall count running and 1.94 resets it. Trembling against
    // a wall thus can't pass for walking.
    if (d < r.best - 0.05f) {
        r.stall = 0;
        r.best = d;
    }
    // A hop gets longer, because the stick stays neutral there and the hero has to be carried
    // across.
    if (r.stall > (hop ? 150u : 45u)) {
        if (r.next == 0) {
            // Not even the first place of the path was reached, so there is no link to blame.
            // Dropping the map makes plan() build one from where the hero stands.
            w.map.reset();
        } else {
            const std::uint32_t from = r.path[r.next - 1];
            const Vec3& a = map.nodes[from].at;
            engine::log::debug("walker", "no way from [{}, {}, {}] on to [{}, {}, {}]", a[0], a[1], a[2], target[0],
                               target[1], target[2]);
            // The link is taken out of the map, so the next plan has to find another way or
            // another goal. Without this the same route would be chosen again.
            w.map->cut(from, to);
        }
        return {Plan{}};
    }
    const std::array<float, 2> stick =
        hop ? std::array<float, 2>{0.0f, 0.0f} : stick_toward(xz(sight.at), xz(target), 1.0f, yaw);
    return {std::move(r), stick, 0};
}

// Lets go of the stick and of each button except those in kKeptButtons.
void release(party::SlotInput& input) {
    input.move = {0.0f, 0.0f};
    input.buttons &= kKeptButtons;
}

// The nearest monster or generator within reach and in clear sight of the chest.
std::optional<Vec3> target_near(engine::World& world, const Vec3& chest, const formats::LevelCollision& collision) {
    std::optional<Vec3> best;
    float best_d = kInf;
    world.query<const engine::GlobalTransform, const combat::Targetable>().each(
        [&](engine::Entity, const engine::GlobalTransform& g, const combat::Targetable& t) {
            if (t.kind != combat::TargetKind::Monster && t.kind != combat::TargetKind::Generator) return;
            if (t.aim) return;  // a boss critter's hit spheres are no single body
            const glm::vec3 p = g.translation();
            const float dx = p.x - chest[0], dy = p.y - chest[1], dz = p.z - chest[2];
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz) - t.radius;
            if (!(d < kFightReach) || !(std::fabs(dy) < 4.0f) || !(d < best_d)) return;
            // The sight line runs level at chest height, so a target standing higher or lower is
            // tested at the hero's height. This test comes last so that it runs only for targets
            // that would replace the best one.
            if (collision.wall(formats::Vec3(chest[0], chest[1], chest[2]), formats::Vec3(p.x, chest[1], p.z), 0.1f))
                return;
            best_d = d;
            best = Vec3{p.x, p.y, p.z};
        });
    return best;
}

}  // namespace

// Turns a direction in the level into stick axes for a camera with this yaw; the result has length
// scale. At yaw 0, going from (0, 0) to (3, 4) with scale 0.3 gives (0.18, 0.24).
std::array<float, 2> stick_toward(std::array<float, 2> from, std::array<float, 2> to, float scale, float yaw) {
    const float dx = to[0] - from[0], dz = to[1] - from[1];
    const float inv = 1.0f / std::sqrt(dx * dx + dz * dz);
    // With both points equal the inverse length is infinite, and with a huge distance it is zero.
    // Both give a neutral stick instead of NaN.
    const bool ok = inv > 0.0f && std::isfinite(inv);
    const float ux = ok ? dx * inv : 0.0f, uz = ok ? dz * inv : 0.0f;
    const float s = Det::dsin(yaw), c = Det::dcos(yaw);
    return {(c * ux - s * uz) * scale, (s * ux + c * uz) * scale};
}

// Three outcomes: nothing means no walk, false a walk that takes the first exit it can reach, true
// one that sees to the other goals first. Unset, empty, "0" and invalid UTF-8 switch it off; "ALL"
// gives true and "1" gives false.
std::optional<bool> walk_setting(const char* value) {
    if (!value) return std::nullopt;
    const std::string_view v(value);
    if (v.empty() || v == "0" || !valid_utf8(v)) return std::nullopt;
    return ascii_iequal(v, "all");
}

// Holds only if the plug-in has inserted a Walker and no lockstep session is running.
engine::Condition walking() {
    return [](const engine::World& w) { return w.has_resource<Walker>() && !online::lockstep_running(w); };
}

// One tick of the autopilot. The order matters: the end of the run, a new level, death, held input
// and a pending exit are dealt with before fighting, and fighting before the state machine. An
// early return leaves the state as it was, so a route or a goal goes on where it was interrupted.
void steer(engine::World& world) {
    auto* w = world.get_resource_mut<Walker>();
    auto* inputs = world.get_resource_mut<party::Inputs>();
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto* items = world.get_resource<items::LevelItems>();
    const auto* mech = world.get_resource<mechanics::Mechanics>();
    const auto* population = world.get_resource<population::LevelPopulation>();
    const auto* party = world.get_resource<party::Party>();
    if (!w || !inputs || !ground || !ground->collision || !items || !mech || !population || !party) return;

    // The hero walked is that of the first occupied slot whose controls don't skip input.
    std::optional<std::size_t> slot;
    for (std::size_t s = 0; s < party::kSlots && !slot; ++s)
        if (const party::Member* m = party->get(s); m && !m->controls.skip_input) slot = s;
    if (!slot) return;
    player::Player* hero = nullptr;
    world.query<player::Player>().each([&](engine::Entity, player::Player& p) {
        if (!hero && p.slot == *slot) hero = &p;
    });
    if (!hero) return;
    party::SlotInput& input = inputs->slots[*slot];

    // Checked before the level's name, so a walk that has reported doesn't begin again when the
    // next level loads.
    if (w->report) return release(input);
    if (w->level != population->name) {
        const bool all = w->all;
        *w = Walker{};
        w->level = population->name;
        w->all = all;
        engine::log::info("walker", "{} begins", w->level);
    }
    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    const player_state::PlayerState& record = party->get(*slot)->record;
    const Vec3 at = hero->mover.position;
    Sight sight;
    sight.ground = formats::FloorMemory{std::uint8_t(hero->ground.second ? 1 : 0), hero->ground.second.value_or(0),
                                        hero->ground.first};
    sight.collision = ground->collision.get();
    sight.items = items;
    sight.mechanics = mech;
    sight.at = at;
    sight.keys = record.keys;
    sight.radius = record.radius;
    sight.height = record.half_height;
    if (!record.alive) {
        // Nothing brings a fallen hero back and no game over ends the level,
        // so holding its input would keep the program running for ever
        // without a report: the walk ends where the hero fell.
        w->did.push_back(std::string(kHeroFell));
        w->end(sight, "STUCK");
        return release(input);
    }
    // Ticks spent here count neither for the report nor for any time limit. The last position
    // isn't updated either, so a hero moved during a cut is noticed as a jump afterwards.
    if ((camera && (camera->cut || camera->opening)) || player::others_hold_input(world)) return release(input);
    w->ticks += 1;

    if (items->pending_exit) {
        // The report names the exit that took the party, so that a run that
        // ends through another exit than the one planned shows it.
        const Goal* goal = nullptr;
        // These pointers look into the walker's state, which mark() leaves alone; the state it
        // returns is not needed, as the run ends here.
        if (const auto* a = std::get_if<Arrived>(&w->state)) goal = &a->goal;
        if (const auto* r = std::get_if<Route>(&w->state)) goal = &r->goal;
        if (goal && goal->kind == Kind::Exit)
            w->mark(*goal, fmt::format("exit {} took the party to {}", goal->placement, items->pending_exit->to),
                    Plan{});
        else
            w->did.push_back(fmt::format("an exit took the party to {}", items->pending_exit->to));
        w->end(sight, "FINISHED");
        return release(input);
    }
    const float yaw = camera ? camera->yaw_of(*slot) : 0.0f;
    bool continuous = true;
    // More than 3 units in one tick, level or in height, is taken for a displacement and not for
    // walking. The first tick has nothing to compare with and counts as continuous.
    if (w->last) continuous = level_distance(*w->last, at) <= 3.0f && std::fabs((*w->last)[1] - at[1]) <= 3.0f;
    w->last = at;

    const auto write = [&](std::array<float, 2> stick, std::uint32_t buttons) {
        input.move = {stick[0], stick[1]};
        input.buttons = (input.buttons & kKeptButtons) | buttons;
    };
    if (w->rest > 0) {
        w->rest -= 1;
    } else {
        const auto* a = std::get_if<Arrived>(&w->state);
        const std::optional<Vec3> target = target_near(world, {at[0], at[1] + kChest, at[2]}, *sight.collision);
        // At an exit the hero doesn't fight, since stepping away could keep the exit from taking
        // it.
        if (target && !(a && a->goal.kind == Kind::Exit)) {
            w->fight += 1;
            // On the 241st fighting tick in a row the rest begins. The hero still strikes in that
            // tick, then walks on for 120 ticks whatever is near.
            if (w->fight > kFightTicks) {
                w->fight = 0;
                w->rest = kRestTicks;
            }
            return write(stick_toward(xz(at), xz(*target), kSlow, yaw), kAttack);
        }
        w->fight = 0;
    }

    // Takes the state out so that its handler can own and move it. Until the result is stored
    // below, the walker holds a plain Plan.
    State state = std::exchange(w->state, Plan{});
    Out out{Plan{}};
    if (std::holds_alternative<Plan>(state)) {
        out.state = w->plan(sight);
    } else if (auto* r = std::get_if<Route>(&state)) {
        out = route(*w, std::move(*r), sight, yaw, continuous);
    } else if (auto* a = std::get_if<Arrived>(&state)) {
        out = arrived(*w, std::move(*a), sight, yaw);
    } else if (auto* wt = std::get_if<Wait>(&state)) {
        const bool moving = mech->on_the_move();
        // With everything at rest the wait ends once three ticks have been counted, which gives
        // mechanics time to start moving. While they move it lasts up to 1800, so that something
        // that moves without end can't block the walk. The count includes the moving time, so
        // planning starts at once when a long movement stops.
        if (moving ? wt->ticks > 1799 : wt->ticks >= 3)
            out.state = w->plan(sight);
        else
            out.state = Wait{wt->ticks + 1};
    } else if (auto* id = std::get_if<Idle>(&state)) {
        if (id->ticks < 20) {
            out.state = Idle{id->ticks + 1};
        } else {
            // Only a new situation clears this sum, so it grows across idle rounds. At a limit of
            // 600 the 31st round, with 620, is the first that may end the run.
            w->idle += 20;
            const auto& nodes = sight.collision->nodes();
            const bool riding =
                sight.ground.grounded && sight.ground.node < nodes.size() && nodes[sight.ground.node].moves();
            // A hero on a moving floor gets four times as long, because the ride may still bring
            // other places within reach.
            const std::uint32_t limit = riding ? 2400 : 600;
            out.state = w->plan(sight);
            // Giving up needs all three: the new plan found nothing, the time is used up and no
            // mechanics are moving that could still open a way.
            if (std::holds_alternative<Idle>(out.state) && w->idle > limit && !mech->on_the_move())
                w->end(sight, "STUCK");
        }
    }
    w->state = std::move(out.state);
    write(out.stick, out.buttons);
}

// Ends the program after the report. The first call asks for the screenshot, if a path is set, and
// starts the countdown; 45 further calls count it down, and the one after that sends the exit.
// Those frames let the picture be taken before the program goes.
void close(engine::World& world) {
    auto* w = world.get_resource_mut<Walker>();
    if (!w || !w->report) return;
    if (!w->closing) {
        if (const char* path = std::getenv("WUX_WALK_SHOT");
            path && world.has_resource<engine::Messages<engine::ScreenshotRequest>>())
            engine::MessageWriter<engine::ScreenshotRequest>(world).write({std::string(path)});
        w->closing = kCloseFrames;
        return;
    }
    if (*w->closing > 0) {
        *w->closing -= 1;
        return;
    }
    engine::MessageWriter<engine::AppExit>(world).write({0});
}

void WalkerPlugin::build(engine::App& app) const {
    const std::optional<bool> all = walk_setting(std::getenv("WUX_WALK"));
    // Without the setting no Walker resource exists, so walking() is false and steer() would
    // return at once.
    if (!all) return;
    Walker w;
    w.all = *all;
    app.insert_resource(std::move(w));
    // Nobody reads a scroll the walk finds: its pages turn by themselves.
    app.init_resource<message_box::PagesTurnThemselves>();
    app.add_systems(engine::Update, engine::system<&close>().writes<engine::ScreenshotRequest, engine::AppExit>());
}

}  // namespace wux::walker
