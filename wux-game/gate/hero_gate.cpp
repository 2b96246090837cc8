/*
 * Plays four scripted heroes over a collision course and turns their state into text lines that
 * can be compared word by word. Building a `Session` parses the course, spawns the heroes and
 * gives their animators one shared clip tree. Each `step` moves the lift, advances the clips,
 * works out every slot's input from its script and runs the hero tick, all from one tick counter.
 * `run` steps a session to its end and gathers `sample` lines at intervals, and `first_difference`
 * names the first field where two such lists part. `sample` and `is_name` have to agree on the
 * field names.
 */
#include "hero_gate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <sstream>

#include <fmt/format.h>

#include "formats/detmath.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/player/player.hpp"
#include "testkit/hero_course.hpp"

namespace wux::hero_gate {
namespace {

constexpr float DT = float(1.0 / 30.0);

}  // namespace

std::shared_ptr<const formats::Atree> action_clips() {
    auto tree = std::make_shared<formats::Atree>();
    tree->name = "GATE";
    for (unsigned a = 0; a <= actions::LAST_ACTION; ++a) {
        formats::Action clip;
        clip.name = std::string(actions::name(actions::Action(a)));
        const bool loops = a <= 3 || (a >= 9 && a <= 22) || a == 148;
        // One-shot lengths vary with the code, so neighbouring actions finish on different ticks:
        // 39 gives 8 + 39 % 9 = 11 frames, 40 gives 12.
        clip.frames = std::uint16_t(loops ? 20 : 8 + a % 9);
        clip.flags = loops ? 1 : 0;
        tree->actions.push_back(clip);
    }
    return tree;
}

namespace {

// A stick held for a stretch of ticks.
struct Leg {
    // The last tick the leg covers. `step` takes the first leg whose `until` is not below the
    // tick, so legs have to be listed by rising `until`.
    std::uint64_t until = 0;
    glm::vec2 move{0.0f};
    glm::vec2 look{0.0f};
};

struct Script {
    std::vector<player::ScriptEntry> buttons;
    std::uint32_t always = 0;  // option bits held throughout
    std::vector<Leg> legs;
};

// Each slot tries other parts of the course: walls, the step, the ledge, the
// water, the lift; attacks, powers, defends, charges, strafes, turbo and
// magic; twin-stick aiming and the first-person view.
std::array<Script, 4> scripts() {
    std::array<Script, 4> s;
    s[0].buttons = player::parse_buttons("a@60-62,a@64-66,a@68-70,y@300-320,b@500-540,l@700-760,r@900-990");
    // Slot 0 holds {1, 0} through tick 400 and {0, 1} from tick 401. The last leg of each script
    // ends at 3000, the session's last tick.
    s[0].legs = {{400, {1, 0}}, {800, {0, 1}}, {1200, {-1, 0}}, {1600, {0, -1}}, {2000, {0.7f, 0.7f}},
                 {2400, {0.3f, -0.2f}}, {3000, {-0.6f, 0.8f}}};
    s[1].always = 0x4000000 | 0x1000000;  // twin stick, auto aim
    s[1].buttons = player::parse_buttons("b@450-452,a@450,a@1500-1560,y@1700,l@2100-2160");
    s[1].legs = {{66, {0.385f, -0.923f}}, {400, {0, 0}}, {700, {1, -0.2f}, {0, 1}}, {1100, {0, 1}}, {1400, {0, 0}, {1, 0}},
                 {2000, {-1, -1}}, {3000, {0.5f, 0}, {-1, 0}}};
    s[2].buttons = player::parse_buttons("x@100-140,x@400,shieldmagic@600-610,throwmagic@800-860,a@1000-1100");
    s[2].legs = {{500, {-1, -1}}, {900, {0, 0}}, {1300, {1, 0}}, {1900, {0, 1}}, {2500, {-0.4f, 0}}, {3000, {1, 1}}};
    s[3].always = 0x2000000;  // auto attack
    s[3].buttons = player::parse_buttons("y@120-200,a@250-251,a@253-254,r@1800-1900");
    s[3].legs = {{600, {1, 0.5f}}, {1000, {0, 0}}, {1200, {0, 1}, {0.5f, 0}}, {2200, {-1, 0}}, {3000, {0, -1}}};
    return s;
}

// Writes the exact bits instead of a decimal, so no rounding can hide a difference: 1.0f becomes
// 3f800000, and 0.0f and -0.0f print differently.
std::string hex(float f) { return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(f)); }
std::string hex(double d) { return fmt::format("{:016x}", std::bit_cast<std::uint64_t>(d)); }

}  // namespace

// The constructor fills this by position (collision, lift, heroes, animators) and leaves `scripts`
// and `tick` to their initializers, so a change of member order has to be made there too.
struct Session::State {
    formats::LevelCollision collision;
    std::size_t lift = 0;
    std::array<player::Player, 4> heroes;
    std::array<character::Animator, 4> animators;
    std::array<Script, 4> scripts = hero_gate::scripts();
    std::uint64_t tick = 0;
};

namespace {

// Hands the lift's node back through `lift` for `step` to move. A course that can't be parsed or
// turned into collision throws, so no session starts without its level.
formats::LevelCollision course_collision(std::size_t& lift) {
    const testkit::HeroCourse course = testkit::hero_course();
    lift = course.lift_node;
    auto file = formats::WorldFile::parse(course.world);
    if (!file.ok()) throw std::runtime_error("hero course: " + file.error().text());
    auto collision = formats::LevelCollision::create(file.value());
    if (!collision.ok()) throw std::runtime_error("hero course: " + collision.error().text());
    return std::move(collision.value());
}

}  // namespace

Session::Session() {
    std::size_t lift = 0;
    // Braced initializers are evaluated left to right, so `course_collision` has already set
    // `lift` when the second element copies it.
    s_ = std::unique_ptr<State>(new State{course_collision(lift), lift, {}, {}});
    const auto tree = action_clips();
    const std::array<player::Vec3, 4> starts{{{0, 0, 0}, {0, 0, 4}, {-4, 0, 4}, {-4, 0, 0}}};
    for (std::size_t i = 0; i < 4; ++i) {
        player::Player::ClassValues values;
        values.class_index = i;
        // The slots run at base speeds 8, 9, 10 and 11 and take class indices 0 to 3, so they part
        // even on equal input.
        values.speed = 8.0f + float(i);
        s_->heroes[i] = player::Player::spawned(i, starts[i], 0.0f, values);
        s_->animators[i].clips = tree;
        s_->animators[i].play(0);
    }
}

Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

std::uint64_t Session::tick() const { return s_->tick; }

void Session::step() {
    State& s = *s_;
    // Counted first, so the first step plays tick 1 and a sample carries the number of the tick
    // just played.
    ++s.tick;
    // The lift rides up and down 5 units every 10 seconds.
    formats::NodePose pose;
    // The height comes from the tick alone and gathers no error: 0 at tick 0, 5 at tick 150, 0
    // again at tick 300.
    pose.t = formats::Vec3(0.0f, 2.5f - 2.5f * Det::dcos(float(s.tick) * (6.2831855f / 300.0f)), 0.0f);
    s.collision.set_pose(s.lift, pose);
    // The lift and the clips move before any hero does, so all four heroes meet the same lift pose
    // and each sees its clip's position for this tick. Swapping these steps would shift the
    // results by a tick.
    for (auto& a : s.animators)
        if (const formats::Action* clip = a.action()) character::advance_clip(a, *clip, DT);
    player::HeroTick t;
    t.dt = DT;
    // Multiplied out afresh each tick instead of summed, so the clock doesn't drift over thousands
    // of ticks.
    t.now = double(s.tick) * double(DT);
    t.collision = &s.collision;
    for (std::size_t i = 0; i < 4; ++i) {
        const Script& script = s.scripts[i];
        party::SlotInput input;
        for (const Leg& leg : script.legs)
            if (s.tick <= leg.until) {
                input.move = leg.move;
                input.look = leg.look;
                break;
            }
        // Starts from the slot's constant option bits; script entries that hold on the same tick
        // are ORed together, so presses may overlap.
        input.buttons = script.always;
        for (const auto& e : script.buttons)
            if (e.holds(s.tick)) input.buttons |= e.bits;
        // `t` is reused for the four calls, so the count has to be set for each slot. Slot 2, the
        // one whose script presses the magic buttons, is given 3 again on every tick.
        t.potions = i == 2 ? 3 : 0;
        player::tick_hero(s.heroes[i], s.animators[i], input, t);
    }
}

std::vector<std::string> Session::sample() const {
    std::vector<std::string> out;
    for (const player::Player& h : s_->heroes) {
        const auto& m = h.mover;
        const auto& a = h.actions;
        // Each name is followed by a fixed number of words, with "-" standing in for an empty
        // optional, so the same field sits at the same word in every line. A new name here also
        // belongs in `is_name`.
        std::string line = fmt::format(
            "tick {} slot {} position {} {} {} facing {} knockback {} {} {} gait {} factors {} {} ground {} {} "
            "previous {} {} {} {} action {} latched {:x} edges {:x} combo {} range {:x} target_angle {} request {} "
            "last_clip {} {} idle_ticks {} look {} {} {} move_factor {} turbo {} turbo_cost {} attack_started {} "
            "came_round {} held {:x} magic {:x} {} wall_hit {}",
            s_->tick, h.slot, hex(m.position[0]), hex(m.position[1]), hex(m.position[2]), hex(m.facing),
            hex(m.knockback[0]), hex(m.knockback[1]), hex(m.knockback[2]), int(m.gait), hex(m.factors.first),
            hex(m.factors.second), hex(h.ground.first), h.ground.second ? fmt::format("{}", *h.ground.second) : "-",
            hex(h.previous.first[0]), hex(h.previous.first[1]), hex(h.previous.first[2]), hex(h.previous.second),
            int(a.action), a.latched, a.edges, a.combo, a.range, hex(a.target_angle), int(h.request),
            h.last_clip.first, hex(h.last_clip.second), h.idle_ticks, int(h.look.on), hex(h.look.yaw),
            hex(h.look.pitch), hex(h.move_factor), hex(h.turbo), hex(h.turbo_cost), hex(h.attack_started),
            int(h.came_round), h.held, h.magic.flags, hex(h.magic.charge),
            h.wall_hit ? fmt::format("{}", h.wall_hit->first) : "-");
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> run() {
    Session session;
    std::vector<std::string> out;
    while (session.tick() < TICKS) {
        session.step();
        // 3000 ticks give 100 samples of four lines each, 400 lines in all.
        if (session.tick() % 30 == 0)
            for (auto& line : session.sample()) out.push_back(std::move(line));
    }
    return out;
}

namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Field names never look like values: values are numbers, hexadecimal bit
// patterns or "-".
bool is_name(const std::string& w) {
    // A name left out of this list isn't recognised, and a difference in its values would be
    // reported under the field before it.
    static const std::array<std::string_view, 28> names{
        "tick", "slot", "position", "facing", "knockback", "gait", "factors", "ground", "previous", "action",
        "latched", "edges", "combo", "range", "target_angle", "request", "last_clip", "idle_ticks", "look",
        "move_factor", "turbo", "turbo_cost", "attack_started", "came_round", "held", "magic", "wall_hit", "speed"};
    return std::find(names.begin(), names.end(), w) != names.end();
}

}  // namespace

// Finds the first unequal line, then the first unequal word in it, and reports the last field name
// passed on the way. If the word after "position" differs in a line starting "tick 30 slot 2", the
// answer reads "tick 30, slot 2, field position: got ..., expected ...". A list that stops early
// is a difference too.
std::optional<std::string> first_difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        if (i >= got.size()) return fmt::format("the session ended early: missing \"{}\"", expected[i]);
        if (i >= expected.size()) return fmt::format("the golden file ends before \"{}\"", got[i]);
        if (got[i] == expected[i]) continue;
        const auto g = words(got[i]), e = words(expected[i]);
        std::string field = "?";
        std::size_t k = 0;
        for (; k < std::min(g.size(), e.size()); ++k) {
            // The name is noted before the words are compared, so a mismatch on a name itself is
            // reported under the expected name.
            if (is_name(e[k])) field = e[k];
            if (g[k] != e[k]) break;
        }
        // Tick and slot are read by position from the expected line, as words 1 and 3.
        const std::string tick = e.size() > 1 ? e[1] : "?", slot = e.size() > 3 ? e[3] : "?";
        return fmt::format("tick {}, slot {}, field {}: got {}, expected {}", tick, slot, field,
                           k < g.size() ? g[k] : "nothing", k < e.size() ? e[k] : "nothing");
    }
    return std::nullopt;
}

}  // namespace wux::hero_gate
