// After the critter tick: what it queued for heroes, effects and the camera
// goes out as messages, and the boss's rock blows land on the level's safe
// rocks. A broken rock that a blow lands on is made whole again once its
// delay has run out; the pending rocks are synced state.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/items/items.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::critters {

namespace {

using SafeRock = std::tuple<std::uint64_t, Vec3f, bool>;

// Clearing happens whether or not the message type is registered in this world, so a queue nobody
// listens to starts empty again next tick.
template <class T>
void send_all(engine::World& world, std::vector<T>& list) {
    engine::write_all_if_registered(world, list);
    list.clear();
}

// Both the class and the effective subtype have to match; make_rock checks this before it touches
// an item, so a placement that now holds something else is left alone.
bool is_rock_item(const items::Item& item) {
    return item.item_class() == formats::ItemClass::Obstacle && item.effective_subtype() == items::kSafeRock;
}

// The translation of an item's model, when it has one with a transform.
std::optional<engine::Transform> model_pose(const engine::World& world, const items::Item* item) {
    if (!item || !item->model) return std::nullopt;
    const engine::Transform* t = world.get<engine::Transform>(*item->model);
    if (!t) return std::nullopt;
    return *t;
}

// The rock of placement `p` stands again whole, with its third-stage model.
void make_rock(engine::World& world, items::LevelItems& items, std::uint64_t p, const population::ContentModels* models,
               engine::Commands& commands) {
    // The pose is taken before anything changes, because the old model that carries it is
    // despawned further down. Without a model transform the item's stored position stands in,
    // unturned.
    items::Item* item = items.find(p);
    engine::Transform pose;
    if (const auto t = model_pose(world, item)) {
        pose = *t;
    } else if (item) {
        pose = engine::Transform::from_translation({item->position[0], item->position[1], item->position[2]});
    }
    // A pending placement may have lost its item, had it removed, or hold another kind by now; the
    // rock is then dropped without a trace.
    if (!item || item->gone || !is_rock_item(*item)) return;
    const formats::ItemType& type = item->item_type;
    item->stage = kRockWhole;
    // The product is worked out in 32 bits and clamped before it is narrowed: 40000 would be
    // stored as 32767 instead of wrapping to a negative number.
    const std::int32_t hp = std::int32_t(kRockWhole) * items::record::i16(type, items::record::kHitPoints);
    item->hit_points = std::int16_t(std::clamp<std::int32_t>(hp, -32768, 32767));
    item->blocking = std::int8_t(type.raw[items::record::kBlocking]);
    // Back in play: out of reach only when its type says so.
    item->flags = std::uint16_t((item->flags & ~items::kOutOfReach) |
                                (items::record::u16(type, items::record::kFlags) & items::kOutOfReach));
    const std::string name = item->name();
    item->anim.reset();
    // The old model goes and the link to it is cleared before the whole one is spawned at the same
    // pose, so the item never points at a despawned entity.
    if (item->model) commands.despawn(*item->model);
    item->model.reset();
    if (models) (void)models->spawn(fmt::format("{}3", name), pose, std::size_t(p), commands);
    engine::log::info("critters", "the boss's rock at placement {} is made", p);
}

}  // namespace

// Returns indices into `rocks`, not placements, so the caller must use the same list for both. A
// blow for all rocks takes each index and leaves `last` alone, as does an empty list; a single
// choice writes its index to `last`.
std::vector<std::size_t> rock_targets(const RockBlow& blow, std::span<const SafeRock> rocks, std::int32_t& last) {
    std::vector<std::size_t> out;
    if (rocks.empty()) return out;
    if (blow.all_rocks) {
        for (std::size_t i = 0; i < rocks.size(); ++i) out.push_back(i);
        return out;
    }
    std::optional<std::size_t> chosen;
    if (blow.target) {
        const Vec3f& aim = *blow.target;
        float best = 0.0f;
        for (std::size_t i = 0; i < rocks.size(); ++i) {
            const auto& [placement, place, standing] = rocks[i];
            // Standing rocks are passed over here, so an aimed blow can only pick a broken one.
            if (standing) continue;
            // Distance is measured on the ground plane, x and z, so height does not count. With
            // the strict comparison below, the earlier rock wins a tie.
            const float d = Det::dhypot(place[0] - aim[0], place[2] - aim[2]);
            if (!chosen || d < best) {
                chosen = i;
                best = d;
            }
        }
    } else {
        const auto broken = std::find_if(rocks.begin(), rocks.end(), [](const SafeRock& r) { return !std::get<2>(r); });
        if (broken != rocks.end()) {
            const auto n = std::int64_t(rocks.size());
            const std::int64_t k = broken - rocks.begin();
            chosen = std::size_t(((std::int64_t(last) + 1 + k) % n + n) % n);
        }
    }
    if (!chosen) {
        // With nothing to land on, the memory of the previous rock is reset, and the next unaimed
        // blow counts from index 0.
        last = -1;
        return out;
    }
    last = std::int32_t(*chosen);
    out.push_back(*chosen);
    return out;
}

// Runs in a fixed order: queued messages first, then the countdown of pending rocks, then new
// blows. Without a CritterLevel nothing happens; without items the messages still go out.
void rock_blows(engine::World& world) {
    auto* level = world.get_resource_mut<CritterLevel>();
    if (!level) return;

    // What the tick queued, in this order.
    send_all(world, level->grabs);
    send_all(world, level->throws);
    for (engine::Entity hero : level->releases) engine::write_if_registered(world, player::ReleaseHero{hero});
    level->releases.clear();
    send_all(world, level->blasts);
    send_all(world, level->bank_effects);
    if (level->shake) {
        // The request is a single flag, so several shakes asked for in one tick give one message.
        level->shake = false;
        engine::write_if_registered(world, play_camera::Shake{kShakeAmplitude, 0, 0.0f, kShakeFields, kShakePriority});
    }

    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!items) return;
    const auto* models = world.get_resource<population::ContentModels>();
    engine::Commands& commands = world.commands();

    // Rocks whose time has come are made; a rock thrown this tick waits for
    // the next one.
    std::vector<std::uint64_t> due;
    // Each pending rock is counted down once per call. Those that reach zero are moved to `due`,
    // and make_rock runs only after the list has been settled.
    std::erase_if(level->rocks, [&](std::pair<std::uint64_t, float>& r) {
        r.second += -kRockTick;
        if (r.second > 0.0f) return false;
        due.push_back(r.first);
        return true;
    });
    for (std::uint64_t p : due) make_rock(world, *items, p, models, commands);

    // The queue is taken over and emptied first, so a blow is handled once.
    std::vector<RockBlow> blows = std::move(level->rock_blows);
    level->rock_blows.clear();
    for (const RockBlow& blow : blows) {
        // The list is rebuilt for each blow. The cut to kMostRocks matches the one made when
        // setup_level draws the first rock index.
        std::vector<SafeRock> rocks = safe_rocks(*items);
        if (rocks.size() > kMostRocks) rocks.resize(kMostRocks);
        for (auto& [placement, place, standing] : rocks) {
            // A live model's position is preferred; a rock without one keeps the centre of its
            // item's shape.
            if (const auto t = model_pose(world, items->find(placement)))
                place = {t->translation.x, t->translation.y, t->translation.z};
        }
        for (std::size_t i : rock_targets(blow, rocks, level->rock)) {
            const auto& [placement, place, standing] = rocks[i];
            if (blow.effect && *blow.effect) {
                const engine::Entity shown = character::CharacterModel::spawn(
                    *blow.effect, engine::Transform::from_translation({place[0], place[1], place[2]}), commands);
                commands.insert(shown, effects::OneShot{blow.life});
                commands.insert(shown, world::LevelEntity{});
            }
            // The blast is centred on the rock, while `by` still names the critter that dealt the
            // blow.
            effects::CritterBlast blast;
            blast.by = blow.critter;
            blast.at = place;
            blast.kind = blow.kinds;
            blast.damage = blow.damage;
            blast.reach = blow.radius;
            blast.duration = blow.life;
            blast.heroes = effects::kHurtHeroes;
            engine::write_if_registered(world, blast);
            for (const audio::PlaySoundAt& sound : blow.sounds) engine::write_if_registered(world, sound);
            // A blow on all rocks ends here: it blasts and sounds at each, but starts no countdown
            // to make them.
            if (blow.all_rocks) continue;
            // Frames become seconds at 30 per second, less one frame: 31 frames give 1.0 s, and 1
            // or 0 frames give 0, which makes the rock on the next call.
            const float delay = float(std::max(std::int32_t(blow.frames) - 1, 0)) / 30.0f;
            // An older countdown for this placement is replaced, so a placement has at most one
            // entry and the latest blow sets the time.
            std::erase_if(level->rocks, [p = placement](const auto& r) { return r.first == p; });
            level->rocks.emplace_back(placement, delay);
            engine::log::info("critters", "the boss throws down the rock at placement {}: made in {:.2f} s", placement,
                              delay);
        }
    }
}

}  // namespace wux::critters
