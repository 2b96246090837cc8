// The item tick: upkeep of every item, every hero's touches, leaving the
// level, falling items, the exit flame and the ambient sounds, and the
// messages all of it sends, in a fixed order.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "formats/detmath.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/items/tick_steps.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/world/world.hpp"

namespace wux::items {

namespace {

using formats::ItemClass;

constexpr std::uint8_t kHowToExit = 10;
// Used twice for the same blow: for take_blow in tick_items and for the HurtHero message in
// ItemTick.
constexpr std::uint32_t kPoisonBlow = 0x800;
constexpr std::uint8_t kLineVolume = 192;
constexpr std::string_view kEffectFolder = "POWERUPS";
// The distance used when no hero is alive. A sound of radius 100 gets a level of 2 * (150 - 1000)
// / 100 = -17 and is silent, while one of radius 2 or less plays on.
constexpr float kNoHeroDistance = 1000.0f;

// Only queues the entity; ItemTick despawns it after the tick. Clearing the model means a second
// call queues nothing.
void despawn_model(Item& item, TickOutput& output) {
    if (item.model) output.despawns.push_back(*item.model);
    item.model.reset();
}

// Chests of these subtypes stay in the level once open and empty; update_items removes the others.
bool stays_when_open(std::int32_t subtype) {
    return subtype == kStaysWhenEmpty || subtype == kExplodingChest || subtype == kGoldChest;
}

// Moves every item on by one tick: its clip, its delay, its leaving timer and, if opened, its
// opening. Timers run down by 2 per tick, so values set elsewhere are in units of half a tick.
void update_items(LevelItems& items, float dt, TickOutput& output) {
    for (Item& it : items.items) {
        // Gone items stay in the list and are skipped, so that the indices of the others don't
        // shift.
        if (it.gone) continue;
        // Before open_step, which reads `done`: a clip that ends in this tick is followed by the
        // next one in the same tick.
        it.advance(dt);
        if (it.delay > 0) it.delay -= 2;
        // A leaving item no longer opens. It keeps its model until the timer is used up.
        if (it.leaving) {
            it.timer -= 2;
            if (it.timer <= 0) {
                it.gone = true;
                despawn_model(it, output);
            }
            continue;
        }
        switch (it.item_class()) {
            case ItemClass::Container:
                if (it.flags & kOpened) open_step(it);
                // State 2 is set by open_step. A chest that still holds something waits here until
                // `holds` is empty.
                if (it.state == 2 && !it.holds && !stays_when_open(it.item_type.subtype)) {
                    engine::log::debug("items", "open chest {} ({}) holds nothing: gone", it.placement, it.name());
                    it.gone = true;
                    despawn_model(it, output);
                }
                break;
            case ItemClass::Door:
                if (it.flags & kOpened) open_step(it);
                break;
            case ItemClass::Obstacle:
                // An obstacle that falls is kept out of open_step even when its opened flag is
                // set.
                if (!falls(it) && (it.flags & kOpened)) open_step(it);
                break;
            default: break;
        }
    }
}

// Prepares the shared Out for one hero or for the level. The clear must come first, as it also
// zeroes the fields filled in below.
void reset_out(Out& out, const LevelItems& items, std::uint64_t slot, const TickContext& c) {
    out.clear();
    out.slot = slot;
    out.realm = items.realm;
    out.now = float(c.now);
    out.scrolls = items.scrolls;
    out.seen = c.hints;
}

// Adds one hero's or the level's results to the tick's output, moving most of them, so `out` must
// be reset before it is used again. Blows and shared pick-ups are not passed on here: tick_items
// has to deal with them first.
void flush(LevelItems& items, Out& out, const Vec3& at, std::size_t slot, TickOutput& output) {
    items.near.insert(items.near.end(), out.near.begin(), out.near.end());
    output.coins += out.coins;
    if (out.secret_exit) output.secret_exits.push_back(std::move(*out.secret_exit));
    for (auto& s : out.sounds) output.sounds.push_back(std::move(s));
    for (auto& l : out.lines) output.lines.push_back({std::move(l), at, kLineVolume});
    for (const hints::Hint& h : out.hints) output.hints.push_back({slot, h.id, h.parameter});
    for (auto& m : out.messages) output.messages.push_back(std::move(m));
    for (const auto& n : out.notices) output.notices.push_back(n);
    for (const auto& e : out.effects) output.effects.push_back(e);
}

// Sends a loop message for each ambient sound according to the nearest living hero. The index in
// the list names the loop, so it must mean the same sound from tick to tick.
void ambient_sounds(LevelItems& items, std::span<const Vec3> living, const TickContext& c, TickOutput& output) {
    for (std::size_t i = 0; i < items.ambient.size(); ++i) {
        Ambient& a = items.ambient[i];
        float d = kNoHeroDistance;
        for (std::size_t h = 0; h < living.size(); ++h) {
            const float dx = living[h][0] - a.position[0], dy = living[h][1] - a.position[1],
                        dz = living[h][2] - a.position[2];
            const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The first hero's distance replaces the default even when it is larger, so
            // kNoHeroDistance counts only when nobody is alive.
            if (h == 0 || dist < d) d = dist;
        }
        const float level = ambient_near(d, a.radius);
        // Written as a negated test so that a NaN level is silent too. The stop message is sent
        // once, only if the sound was playing, and a pending exit silences all of them.
        if (items.pending_exit || !(level > 0.0f)) {
            if (a.playing) output.loops.push_back({std::nullopt, std::nullopt, "ambient", std::uint32_t(i), false, 0});
            a.playing = false;
            continue;
        }
        // Sent again in each tick the sound is heard, so that the volume follows the heroes'
        // distance.
        output.loops.push_back({a.name, a.position, "ambient", std::uint32_t(i), true,
                                ambient_volume(level, c.time_stop || c.in_cut, items.loud_ambient)});
        a.playing = true;
    }
}

}  // namespace

// ---------------------------------------------------------------- Out

void Out::sound_as(std::string name, std::uint8_t volume) {
    sounds.push_back(audio::PlaySoundAt::centred(std::move(name), volume));
}

void Out::sound_at(std::string_view name, const Vec3& at) {
    // An empty name stands for no sound, so callers needn't test for it.
    if (name.empty()) return;
    sounds.push_back({std::string(name), at, true, 127});
}

// One Out serves every hero in turn and then the level, so a field added to Out must be reset here
// or it leaks from one to the next. Clearing a vector keeps its memory, which spares allocations
// in later ticks.
void Out::clear() {
    sounds.clear();
    lines.clear();
    blows.clear();
    hints.clear();
    messages.clear();
    effects.clear();
    near.clear();
    notices.clear();
    scrolls.clear();
    shared.clear();
    secret_exit.reset();
    sparkle_name.reset();
    seen = nullptr;
    slot = 0;
    realm = 0;
    now = 0.0f;
    coins = 0;
}

// Leaves `scratch` alone: its lists are kept between ticks for their memory, and tick_items resets
// each before use.
void TickOutput::clear() {
    sounds.clear();
    loops.clear();
    lines.clear();
    hints.clear();
    messages.clear();
    notices.clear();
    effects.clear();
    hurts.clear();
    changes.clear();
    secret_exits.clear();
    coins = 0;
    despawns.clear();
}

// Turns the waiting sparkle name into an effect, now that its place is known. The reset makes one
// name give one effect.
void Out::sparkle_at(const Vec3& at) {
    if (sparkle_name) effects.emplace_back(*sparkle_name, at);
    sparkle_name.reset();
}

// ---------------------------------------------------------------- clips

void Item::play(std::uint64_t k) {
    // Starts a clip from its first frame. `repeat` is dropped as well, so a caller that wants a
    // clip to repeat must set it after this call.
    action = k;
    frame = 0.0f;
    done = false;
    repeat = false;
}

// Whether the current clip starts over at its end. Triggers never loop and exits go by the clip's
// number alone; for the rest either the clip's own mark or `repeat` is enough.
bool Item::loops() const {
    switch (item_class()) {
        case ItemClass::Trigger: return false;
        case ItemClass::Exit: return action == 0 || action == 1 || action == 3;
        default: return (anim && action < anim->actions.size() && anim->actions[action].loops()) || repeat;
    }
}

void Item::advance(float dt) {
    // An item without a valid clip counts as done at once, so that nothing waits for an end that
    // can't come.
    if (!anim || action >= anim->actions.size()) {
        done = true;
        return;
    }
    const formats::Action& a = anim->actions[action];
    const float fps = character::clip_fps(a);
    const float end = character::clip_end(a);
    if (loops()) {
        frame += fps * dt;
        if (a.frames == 0) {
            frame = 0.0f;
            return;
        }
        const float step = fps / 30.0f;
        // Rounds the clip's end up to a whole number of steps of 1/30 second, and to one step at
        // least. At 15 frames a second a step is 0.5, so an end of 10.2 becomes 10.5.
        float length = std::max(std::ceil(end / step) * step, step);
        if (std::isnan(length)) length = step;
        if (frame >= length) {
            // The part past the end is carried over, so the loop keeps its pace. `done` is set at
            // the first wrap and stays set until play is called.
            frame = std::fmod(frame, length);
            done = true;
        }
    } else if (a.frames == 0) {
        frame = 0.0f;
        done = true;
    } else {
        // A clip that doesn't loop stops on its end and holds that frame.
        frame = std::min(frame + fps * dt, end);
        if (frame >= end) done = true;
    }
}

// One step of opening, called each tick while the item is flagged as opened. Clip 0 is the start,
// and the clips after it are played in turn. With 3 clips, it plays 1, then sets state 1 and plays
// 2, then sets state 2 and rests there.
void open_step(Item& item) {
    const std::uint64_t n = item.actions();
    // With no clip to play the item is open at once. A door then leaves with timer 0, so the next
    // update_items finds it at -2 and marks it gone.
    if (n < 2) {
        item.state = 2;
        if (item.item_class() == ItemClass::Door) {
            item.leaving = true;
            item.timer = 0;
        }
        return;
    }
    if (item.action == 0) {
        item.play(1);
        return;
    }
    if (!item.done) return;
    // The state is the highest clip played to its end and never goes back. After the last clip
    // this runs in every tick without changing anything.
    item.state = std::max(item.state, item.action);
    if (item.action + 1 < n) item.play(item.action + 1);
}

// ---------------------------------------------------------------- ambient

float ambient_near(float d, float radius) {
    // A radius of 2 or less is heard everywhere at full level, which also keeps the division below
    // away from 0.
    if (d < radius || radius <= 2.0f) return 1.0f;
    // Falls in a straight line from 1 at the radius to 0 at one and a half times the radius, and
    // below 0 beyond. With radius 10, a distance of 12 gives 2 * (15 - 12) / 10 = 0.6.
    return 2.0f * (1.5f * radius - d) / radius;
}

std::uint8_t ambient_volume(float level, bool hushed, bool loud) {
    // Hushed sounds ignore the level. At level 1 the volume is 224, which `loud` raises to the
    // limit of 255; a hushed sound goes from 16 to 64.
    std::int32_t v = hushed ? 16 : saturating_cast<std::int32_t>(std::max(level * 224.0f, 0.0f));
    if (loud) v = std::clamp(v * 4, 64, 255);
    return std::uint8_t(std::clamp(v, 0, 255));
}

// ---------------------------------------------------------------- one tick

TickOutput tick_items(LevelItems& items, const TickContext& c) {
    TickOutput output;
    tick_items(items, c, output);
    return output;
}

// Runs one whole tick into `output`, whose old content is dropped. The order is part of the
// result: item upkeep, exits under way, each hero by slot, the level's exits, falling items, the
// flame, and last the ambient sounds.
void tick_items(LevelItems& items, const TickContext& c, TickOutput& output) {
    output.clear();
    TickOutput::Scratch& scratch = output.scratch;
    update_items(items, c.dt, output);

    // Read before step_leaving is given the items, so that the rest of the tick goes by how it
    // began.
    const bool pending_at_start = items.pending_exit.has_value();
    step_leaving(items, output);
    bool took_go_out = false;
    if (!c.go_outs.empty() && !pending_at_start) {
        // When several GoOuts arrive in one tick, the last one wins.
        items.pending_exit = PendingExit{c.go_outs.back().level, 0, true};
        took_go_out = true;
    }
    // A GoOut during a pending exit is dropped.
    const bool under_way = pending_at_start || took_go_out;

    std::vector<player::Player*>& heroes = scratch.heroes;
    heroes.assign(c.heroes.begin(), c.heroes.end());
    // By slot, keeping the order of equal slots: an insertion sort, as the
    // list is a few heroes long and std::stable_sort takes a buffer each call.
    for (std::size_t i = 1; i < heroes.size(); ++i)
        for (std::size_t j = i; j > 0 && heroes[j]->slot < heroes[j - 1]->slot; --j)
            std::swap(heroes[j], heroes[j - 1]);
    // Counts filled slots, dead members included; it is used only to decide on the exit hint.
    std::size_t members = 0;
    if (c.party)
        for (std::size_t s = 0; s < party::kSlots; ++s) members += c.party->get(s) != nullptr;
    std::vector<Vec3>& living = scratch.living;
    living.clear();
    float first_yaw = 0.0f;
    // The exit lists of the heroes standing in the level, the first `listed` of `exits`.
    std::size_t listed = 0;
    Out& out = scratch.out;
    for (player::Player* body : heroes) {
        const std::size_t slot = body->slot;
        party::Member* member = c.party && slot < party::kSlots ? c.party->get(slot) : nullptr;
        // A body without a party member has no record to work on and takes no part in the tick.
        if (!member) continue;
        player_state::PlayerState& hero = member->record;
        // Slots from 3 up share the last track, which keeps the index inside the list.
        HeroTrack& t = items.heroes[std::min<std::size_t>(slot, 3)];
        reset_out(out, items, slot, c);
        // Grow the list before taking a reference into it. `listed` moves on only for a hero who
        // stands, so a list that isn't counted is reused by the next hero.
        if (listed == scratch.exits.size()) scratch.exits.emplace_back();
        std::vector<std::size_t>& exits = scratch.exits[listed];
        exits.clear();
        // While an exit is under way run_hero is not called, so heroes touch nothing.
        const bool stands = !under_way && run_hero(items, *body, hero, slot, c, out, exits);
        const bool in_ordinary = stands && std::any_of(exits.begin(), exits.end(), [&](std::size_t e) {
                                     return items.items[e].item_type.subtype != kSecretExit;
                                 });
        if (in_ordinary) {
            // Grows by 2 per tick, so the hint first comes in the third tick in a row on an
            // ordinary exit, and only with two members or more. Stepping off starts the count
            // again.
            t.exit_time += 2.0f;
            if (members >= 2 && t.exit_time >= 6.0f) out.hint({kHowToExit, 0});
        } else {
            t.exit_time = 0.0f;
        }
        if (hero.alive) {
            // The first living hero in slot order gives the place and the facing used for the
            // level's steps further down.
            if (living.empty()) first_yaw = body->mover.facing;
            living.push_back(body->mover.position);
        }
        if (stands) ++listed;
        // Poisoned food from this hero's pick-ups lands here. `living` is already filled, so a
        // blow doesn't change who counts as alive for this tick.
        for (float amount : out.blows) {
            const float damage = body->take_blow(kPoisonBlow, {0.0f, 0.0f, 0.0f}, amount);
            if (damage != 0.0f) output.hurts.push_back({slot, damage});
        }
        // Notices are queued without a slot; they must get it before flush copies them into the
        // common list.
        for (auto& n : out.notices) n.slot = slot;
        // Has to run before the next reset_out, which clears the shared list.
        if (c.party) share_pickup(out.shared, *c.party, slot, out.now);
        flush(items, out, body->mover.position, slot, output);
    }

    // Only the first `listed` lists belong to this tick; later ones may hold indices from earlier
    // ticks.
    const std::span<const std::vector<std::size_t>> lists(scratch.exits.data(), listed);
    // The same Out under another name: the last hero's results were flushed above, and the reset
    // empties it for the level's own.
    Out& level = out;
    reset_out(level, items, 0, c);
    const Vec3 first = living.empty() ? Vec3{} : living.front();
    ready_exits(items, lists, living.size(), scratch.ready);
    exits_step(items, scratch.ready, first, first_yaw, level);
    if (took_go_out) level.sounds.push_back(audio::PlaySoundAt::panned("S_TUNNEL", first, 127));
    items.in_exit = std::any_of(lists.begin(), lists.end(), [&](const std::vector<std::size_t>& l) {
        return std::any_of(l.begin(), l.end(),
                           [&](std::size_t e) { return items.items[e].item_type.subtype != kSecretExit; });
    });
    if (items.pending_exit) {
        for (player::Player* body : heroes) {
            const party::Member* m = c.party && body->slot < party::kSlots ? c.party->get(body->slot) : nullptr;
            // A hero already on the way out is skipped, so that the going out isn't started afresh
            // in each tick of the pending exit.
            if (body->going_out || !m || !m->record.alive) continue;
            body->going_out = going_out::GoingOut{std::nullopt, items.pending_exit->countdown, body->mover.position[1]};
        }
    }
    flush(items, level, first, 0, output);
    fall_items(items, c.ground, c, output);
    exit_flame(items, living.empty() ? std::nullopt : std::optional<Vec3>(first), output);
    // Comes after the exits, so that an exit begun in this tick silences the ambient sounds at
    // once.
    ambient_sounds(items, living, c, output);
}

// ---------------------------------------------------------------- the system

namespace {

// Whether a point counts as on screen this tick, by the rule of the tick.
struct ScreenRule {
    enum class Mode : std::uint8_t { Views, Camera, All };
    Mode mode = Mode::All;
    // A view into lists that belong to the thread: it holds until ScreenRule::of next runs there,
    // so a rule must not be kept past its tick.
    std::span<const monsters::View> views;  // the views kept below, for this tick
    glm::mat4 clip_from_view{1.0f};
    glm::mat4 world_from_view{1.0f};

    bool operator()(const Vec3& p) const {
        switch (mode) {
            case Mode::Views: return monsters::on_screen(views, p, 1.0f);
            case Mode::Camera: {
                const auto ndc = engine::world_to_ndc(clip_from_view, world_from_view, glm::vec3(p[0], p[1], p[2]));
                // Allows a margin of a tenth past each side of the screen: 1.05 counts as visible,
                // 1.2 does not. The depth has no margin.
                return ndc && std::fabs(ndc->x) <= 1.1f && std::fabs(ndc->y) <= 1.1f && ndc->z > 0.0f && ndc->z <= 1.0f;
            }
            default: return true;
        }
    }

    // Picks the rule for this tick. The game's views are used when any hero has `look` on or
    // lockstep runs; otherwise the first active fly camera decides. With no such camera the mode
    // stays All and every point counts as on screen.
    static ScreenRule of(engine::World& world, std::span<player::Player* const> heroes) {
        ScreenRule rule;
        const bool first_person =
            std::any_of(heroes.begin(), heroes.end(), [](const player::Player* p) { return p->look.on; });
        if (first_person || online::lockstep_running(world)) {
            rule.mode = Mode::Views;
            // Kept from tick to tick, so that a tick allocates nothing once they have grown.
            thread_local std::vector<play_camera::View> camera_views;
            thread_local std::vector<monsters::View> views;
            monsters::game_view(world.get_resource<play_camera::PlayCamera>(), camera_views, views);
            rule.views = views;
            return rule;
        }
        world.query<const camera::FlyCamera, const engine::Camera, const engine::GlobalTransform>().each(
            [&](engine::Entity e, const camera::FlyCamera&, const engine::Camera& cam,
                const engine::GlobalTransform& g) {
                // The walk over the cameras isn't broken off, so this test makes it ignore all
                // after the first active one.
                if (rule.mode == Mode::Camera || !cam.active) return;
                if (const auto* custom = world.get<engine::CustomProjection>(e)) {
                    rule.clip_from_view = custom->get().clip_from_view(true);
                } else {
                    const auto* window = world.get_resource<engine::Window>();
                    // Falls back from the physical size to the window's size, then to 1 by 1.
                    // Together with the minimum height of 1 below, the aspect ratio never divides
                    // by 0.
                    const glm::uvec2 size = window && window->physical_size.x > 0 ? window->physical_size
                                            : window                              ? window->size
                                                                                  : glm::uvec2(1, 1);
                    const auto* projection = world.get<engine::Projection>(e);
                    rule.clip_from_view = (projection ? *projection : engine::Projection{})
                                              .matrix(float(size.x) / float(std::max(size.y, 1u)), true);
                }
                rule.world_from_view = g.matrix;
                rule.mode = Mode::Camera;
            });
        return rule;
    }
};

}  // namespace

// Gathers what the tick needs from the world, runs tick_items, and only then sends the results.
// tick_items sees the world just through the context, so anything new it needs must be added
// there.
void ItemTick::operator()(engine::World& world) {
    std::vector<GoOut> go_out_list;
    for (const GoOut& g : go_outs.read(world)) go_out_list.push_back(g);
    auto* items = world.get_resource_mut<LevelItems>();
    if (!items) return;
    std::vector<player::Player*>& heroes = heroes_;
    heroes.clear();
    // Pointers into the world's own storage, collected anew in each tick; they must not be used
    // after it. The member list is kept only for its memory.
    world.query<player::Player>().each([&](player::Player& p) { heroes.push_back(&p); });
    const ScreenRule rule = ScreenRule::of(world, heroes);
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    const auto* stop = world.get_resource<player_state::TimeStop>();
    const auto& fixed = world.resource<engine::FixedTime>();

    // The context only refers to the hero list and go_out_list, so both must live until tick_items
    // returns.
    TickContext c{
        .dt = fixed.timestep_secs(),
        .now = fixed.elapsed_secs_f64(),
        .party = world.get_resource_mut<party::Party>(),
        .heroes = heroes,
        .ground = ground ? ground->collision.get() : nullptr,
        .on_screen = rule,
        .hints = world.get_resource<hints::Hints>(),
        .time_stop = stop && stop->on,
        .in_cut = camera && camera->in_cut(),
        .go_outs = go_out_list,
    };
    TickOutput& out = out_;
    tick_items(*items, c, out);

    auto& commands = world.commands();
    for (engine::Entity e : out.despawns) commands.despawn(e);
    // Sends a list in its order, with the message type taken from the element type. The elements
    // are moved out, so the list must not be read again before the next tick clears it.
    auto write_all = [&world]<class T>(std::vector<T>& list) {
        if (list.empty()) return;
        engine::MessageWriter<T> w(world);
        for (T& m : list) w.write(std::move(m));
    };
    // CoinTaken carries no count, so each coin is a message of its own.
    for (std::uint32_t i = 0; i < out.coins; ++i) engine::MessageWriter<exits::CoinTaken>(world).write({});
    write_all(out.secret_exits);
    write_all(out.changes);
    // The blow itself was dealt by take_blow in tick_items; these messages report the damage it
    // returned, marked with the same blow bits.
    std::vector<player_state::HurtHero> hurts;
    for (const auto& h : out.hurts) hurts.push_back({h.slot, h.damage, kPoisonBlow, player_state::Cry::Quiet});
    write_all(hurts);
    write_all(out.sounds);
    write_all(out.lines);
    write_all(out.hints);
    write_all(out.messages);
    write_all(out.notices);
    std::vector<effects::EffectAt> effects;
    // Every item effect comes from the one folder, so the tick passes on only its name and place.
    for (const auto& [name, at] : out.effects) effects.push_back({name, kEffectFolder, at, 0.0f, 1.0f});
    write_all(effects);
    write_all(out.loops);
}

}  // namespace wux::items
