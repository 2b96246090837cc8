// The secret realm's countdown, coins and the way back.
#include "game/exits/secret_realm.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "formats/siphash.hpp"
#include "game/audio/audio.hpp"
#include "game/generators/generators.hpp"
#include "game/items/items.hpp"
#include "game/message_box/message_box.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"

namespace wux::exits::secret_realm {

// Runs a timed secret level from its start to the party's return. start_level sets up the
// countdown and the coins when the level population changes, and run_timer steps that countdown,
// plays its sounds and sends the party out when it ends. CountCoins unlocks the hidden class and
// shortens the same LevelTimer. KeepLevel stores the level left through a secret exit in
// SecretReturn, time_up marks it as the destination, and restore_level applies it once the players
// have been added.
LevelTimer LevelTimer::of(std::optional<std::int16_t> limit) {
    LevelTimer t;
    t.limit = limit;
    // A limit of 60 starts at 60.99, so the first whole second reported is 59, after just under a
    // second. Untimed levels keep both values at 0.
    if (limit) t.total = t.left = float(double(*limit) + 0.99);
    return t;
}

// A total of 0 gives 0 instead of a division by zero. With 60.99 in total and 1 left the share is
// about 0.98.
float LevelTimer::gone() const { return total > 0.0f ? std::clamp((total - left) / total, 0.0f, 1.0f) : 0.0f; }

std::optional<std::variant<LevelTimer::Second, LevelTimer::TimeUp>> LevelTimer::step(float dt) {
    // A countdown longer than its limit allows (the last coin's second
    // aside) is taken for a short one.
    const float cap = float(limit.value_or(0)) + 1.0f;
    float before = left;
    // A limit of 60 gives a cap of 61, which the normal start of 60.99 stays under. Above the cap
    // both values become 5, so gone() starts again from 0.
    if (before > cap) {
        total = 5.0f;
        before = 5.0f;
    }
    left = before - dt;
    if (left > 0.0f) {
        // Whole seconds come from cutting off the fraction: a step from 10.01 to 9.99 reports 9. A
        // step longer than a second reports only the second it lands in.
        const auto now_s = std::int32_t(left);
        const auto then_s = std::int32_t(before);
        if (now_s != then_s && !last) return Second{now_s};
        return std::nullopt;
    }
    left = 0.0f;
    // This makes running() false, which run_timer checks before each step, so the time up is
    // reported once.
    over = true;
    return TimeUp{};
}

// Does nothing on an untimed or finished countdown. `total` stays as it was, so the hourglass
// jumps close to full.
void LevelTimer::last_coin() {
    if (!limit || over) return;
    left = 1.0f;
    last = true;
}

std::optional<std::string_view> class_code(std::size_t index) {
    if (index >= kClassCodes.size()) return std::nullopt;
    return kClassCodes[index];
}

// Class 8 has bit 0, class 10 has 0x0004 and class 16 has 0x0100. Always-open classes and indexes
// from 24 up give 0, which keeps the shift within 16 bits.
std::uint16_t unlock_bit(std::size_t index) {
    return index >= kFirstHiddenClass && index < kFirstHiddenClass + 16
               ? std::uint16_t(1u << (index - kFirstHiddenClass))
               : std::uint16_t(0);
}

bool class_open(std::size_t index, std::uint16_t mask) {
    return index <= kLastOpenClass || (index <= 255 && (mask & unlock_bit(index)) != 0);
}

// Class 10 gives "16_JACCOIN". Index 16 and everything above it share "16_SUM", so the code table
// is not read past its end.
std::string coin_icon(std::size_t index) {
    return index < 16 ? fmt::format("16_{}COIN", kClassCodes[index]) : std::string("16_SUM");
}

std::optional<std::uint8_t> secret_character(std::uint32_t index) {
    if (index >= kSecretCharacters.size()) return std::nullopt;
    return kSecretCharacters[index];
}

// Second 8 gives the even tick and the running-out line, even while leaving. Second 5 gives the
// odd tick and S_COUNT5, and second 7 the odd tick alone.
std::pair<std::string_view, std::optional<std::string>> second_sounds(std::int32_t second, bool leaving) {
    const std::string_view tick = second == 0 ? kLastTick : second % 2 == 0 ? kEvenTick : kOddTick;
    std::optional<std::string> extra;
    if (second == kRunningOutSecond)
        extra = std::string(kRunningOut);
    else if (second <= kFirstCountSecond && !leaving)
        extra = fmt::format("S_COUNT{}", second);
    return {tick, std::move(extra)};
}

// A missing resource leaves its fields at their defaults.
SecretRealmSave save_synced(const engine::World& world) {
    SecretRealmSave s;
    if (const auto* t = world.get_resource<LevelTimer>()) {
        s.limit = t->limit;
        s.total = t->total;
        s.left = t->left;
        s.last = t->last;
        s.over = t->over;
    }
    if (const auto* c = world.get_resource<SecretCoins>()) {
        s.count = c->count;
        s.character = c->character;
    }
    return s;
}

std::uint64_t sync_hash(const engine::World& world) {
    const SecretRealmSave s = save_synced(world);
    SyncHasher h;
    // Each optional is hashed as a presence flag and a value, so a limit of 0 differs from no
    // limit. The order of the writes is part of the result and must be the same on every machine
    // that compares it.
    h.write_bool(s.limit.has_value());
    h.write_i32(s.limit.value_or(0));
    h.write_f32(s.total);
    h.write_f32(s.left);
    h.write_bool(s.last);
    h.write_bool(s.over);
    h.write_u32(s.count);
    h.write_bool(s.character.has_value());
    h.write_u32(s.character.value_or(0));
    return h.finish();
}

namespace {

std::string optional_code(std::optional<std::uint8_t> character) {
    if (!character) return "None";
    return fmt::format("Some({})", class_code(*character).value_or(""));
}

}  // namespace

void start_level(engine::World& world) {
    const auto& level = world.resource<population::LevelPopulation>();
    const std::string name = ascii_lower(level.name);
    std::optional<std::int16_t> limit;
    if (const auto* clocks = world.get_resource<LevelClocks>()) {
        if (auto it = clocks->seconds.find(name); it != clocks->seconds.end()) limit = it->second;
    }
    // Replaces the previous level's timer even when there is no limit, so an old countdown cannot
    // run on.
    world.insert_resource(LevelTimer::of(limit));

    std::optional<std::pair<std::uint32_t, std::uint32_t>> id;
    if (const auto* ids = world.get_resource<LevelIds>()) id = ids->id(level.name);
    // Here quest::level_of also steps in when the level order does not know the name, unlike in
    // finish_level.
    if (!id) {
        if (const auto q = quest::level_of(level.name))
            id = std::pair<std::uint32_t, std::uint32_t>{q->first, q->second};
    }
    SecretCoins coins;
    if (const auto* items = world.get_resource<items::LevelItems>()) coins.count = std::uint32_t(items->gold_count);
    // The character stays empty outside realm 12 and for its indexes from 9 up; CountCoins then
    // ignores the level's coins.
    if (id && id->first == kSecretRealm) coins.character = secret_character(id->second);
    world.insert_resource(coins);

    if (auto* party = world.get_resource_mut<party::Party>())
        for (auto& slot : party->slots)
            if (slot) slot->record.coins = 0;
    auto& back = world.resource_mut<SecretReturn>();
    // `back_in` lasts only while the party is in that level; building a different one clears it.
    if (back.back_in && !ascii_iequal(*back.back_in, level.name)) back.back_in.reset();
    if (limit)
        engine::log::info("exits", "{}: timed, {} s; {} coins of {}", level.name, *limit, coins.count,
                          optional_code(coins.character));
}

void run_timer(engine::World& world) {
    auto* timer = world.get_resource_mut<LevelTimer>();
    if (!timer || !timer->running()) return;
    // The countdown stands still while the camera's opening runs.
    if (const auto* camera = world.get_resource<play_camera::PlayCamera>(); camera && camera->opening) return;
    const auto result = timer->step(world.resource<engine::FixedTime>().timestep_secs());
    if (!result) return;
    if (const auto* second = std::get_if<LevelTimer::Second>(&*result)) {
        const auto* items = world.get_resource<items::LevelItems>();
        const bool leaving = items && items->pending_exit.has_value();
        auto [tick, extra] = second_sounds(second->s, leaving);
        engine::MessageWriter<audio::PlaySoundAt> sounds(world);
        sounds.write({std::string(tick), std::nullopt, false, kTickVolume});
        if (extra) sounds.write({std::move(*extra), std::nullopt, false, kExtraVolume});
        return;
    }
    const auto* party = world.get_resource<party::Party>();
    // With no living hero nobody is sent out, and the kept level stays where it is.
    if (!party || !party->any([](const player_state::PlayerState& hero) { return hero.alive; })) return;
    const auto* level = world.get_resource<population::LevelPopulation>();
    const std::string here = level ? level->name : std::string();
    // Call this once per time-out: it uses up `kept`, and a second call would answer with the
    // tower.
    const std::string dest = world.resource_mut<SecretReturn>().time_up(here);
    engine::log::info("exits", "{}: out of time, back to {}", here, dest);
    engine::MessageWriter<items::GoOut>(world).write({dest});
}

void KeepLevel::operator()(engine::World& world) {
    const auto* level = world.get_resource<population::LevelPopulation>();
    if (!level) {
        // Without a current level there is no name to keep the record under, so the messages are
        // passed over.
        exits.skip(world);
        return;
    }
    for (const SecretExitTaken& e : exits.read(world)) {
        std::vector<std::size_t> woken;
        if (const auto* placed = world.get_resource<generators::PlacedMonsters>())
            for (const generators::PlacedMonster& m : placed->list)
                if (m.out) woken.push_back(std::size_t(m.placement));
        engine::log::info("exits", "{}: secret exit taken at {}; {} items gone", level->name, e.position,
                          e.changed.size());
        // The values are matched to KeptLevel's members by position. `changed` and `open_doors`
        // have the same type, so swapping them would still compile. With several messages the last
        // one stays.
        world.resource_mut<SecretReturn>().kept =
            KeptLevel{level->name, e.changed, e.open_doors, std::move(woken), e.position, e.yaw};
    }
}

void CountCoins::operator()(engine::World& world) {
    for ([[maybe_unused]] const CoinTaken& coin : coins.read(world)) {
        const SecretCoins& level = world.resource<SecretCoins>();
        if (!level.character) continue;
        const std::uint8_t klass = *level.character;
        const auto now = float(world.resource<engine::FixedTime>().elapsed_secs_f64());
        auto* party = world.get_resource_mut<party::Party>();
        if (!party) continue;
        std::vector<player_state::PlayerState*> heroes;
        for (auto& slot : party->slots)
            if (slot && slot->record.alive) heroes.push_back(&slot->record);
        if (heroes.empty()) continue;
        bool all = false;
        // A coin counts once for every living hero, whoever took it.
        for (player_state::PlayerState* hero : heroes) {
            // The pop-up code is 0x200 plus the class, so class 10 shows 0x20A.
            hero->popup = std::pair<std::uint16_t, float>{std::uint16_t(kCoinPopup + klass), now};
            ++hero->coins;
            // One hero reaching the count is enough; the counts are not added together.
            all = all || hero->coins >= level.count;
        }
        if (!all) continue;
        // Every living hero gets the unlock, including one whose own count is still short.
        for (player_state::PlayerState* hero : heroes) hero->secret_characters |= unlock_bit(klass);
        engine::log::info("exits", "all {} coins: the {} is unlocked", level.count, class_code(klass).value_or(""));
        engine::MessageWriter<audio::QueueVoice>(world).write(
            audio::QueueVoice::announcer(std::string(kAllCoinsLine), kAllCoinsWait).gated());
        engine::MessageWriter<message_box::ShowMessage>(world).write(
            {std::string(kAllCoinsText), 0, std::string(kAllCoinsLine), false});
        world.resource_mut<LevelTimer>().last_coin();
    }
}

void restore_level(engine::World& world) {
    // Every frame, so that "added since the last run" means since the last frame.
    bool arrived = false;
    world.query<engine::Ref<player::Player>>().each(
        [&](engine::Entity, engine::Ref<player::Player> p) { arrived = arrived || p.is_added(); });
    const auto* level = world.get_resource<population::LevelPopulation>();
    if (!level) return;
    const KeptLevel* restoring = world.resource<SecretReturn>().restoring(level->name);
    // The record waits until a player entity has been added, so nothing is restored before the
    // heroes are in the level.
    if (!restoring || !arrived) return;
    // A copy, because `restoring` points into `coming_back`, which is reset below while the record
    // is still needed.
    const KeptLevel kept = *restoring;
    // Monsters that were already out are marked so again, matched by placement.
    if (auto* placed = world.get_resource_mut<generators::PlacedMonsters>())
        for (generators::PlacedMonster& m : placed->list)
            if (std::find(kept.woken.begin(), kept.woken.end(), std::size_t(m.placement)) != kept.woken.end())
                m.out = true;
    auto& commands = world.commands();
    world.query<const generators::Generator>().each([&](engine::Entity e, const generators::Generator& g) {
        if (std::find(kept.gone.begin(), kept.gone.end(), g.placement) != kept.gone.end()) commands.despawn(e);
    });
    engine::log::info("exits", "back in {} at {}", kept.level, kept.spot);
    auto& back = world.resource_mut<SecretReturn>();
    // Clearing this makes the restore happen once and stops arrive from moving the start again.
    // `back_in` keeps coming_back_to true for this level.
    back.coming_back.reset();
    back.back_in = kept.level;
}

void SecretRealmPlugin::build(engine::App& app) const {
    using namespace engine;
    app.add_message<CoinTaken>();
    app.add_message<SecretExitTaken>();
    // The systems here read several of these resources without checking, so they must exist before
    // the first level does.
    app.init_resource<LevelTimer>();
    app.init_resource<LevelClocks>();
    app.init_resource<SecretCoins>();
    app.init_resource<SecretReturn>();
    // Must follow build_items, because the coin count is read from the items it builds.
    app.add_systems(Update, system<&start_level>()
                                .run_if(resource_changed<population::LevelPopulation>())
                                .after(label_of<&items::build_items>()));
    app.add_systems(PreUpdate, system<&restore_level>());
    app.add_systems(FixedUpdate,
                    system<&run_timer>().before(player::PlayerTick).writes<audio::PlaySoundAt, items::GoOut>());
    app.add_systems(FixedUpdate, group(system("exits::secret_realm::keep_level", KeepLevel{}).reads<SecretExitTaken>(),
                                       system("exits::secret_realm::count_coins", CountCoins{})
                                           .reads<CoinTaken>()
                                           .writes<audio::QueueVoice, message_box::ShowMessage>())
                                     .after(items::ItemTickSet));
}

}  // namespace wux::exits::secret_realm
