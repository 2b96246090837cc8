// The boss critters in online play: checksum entries, this machine's record
// at a sync point, applying the host's snapshot (refused whole when it names
// anything the live critters lack) and the divergence test.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "formats/ron/finite.hpp"
#include "formats/siphash.hpp"
#include "formats/world/collision.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/sync.hpp"
#include "game/items/items.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"

namespace wux::critters {

namespace {

// Goes first into each critter's hash in critters_hash, ahead of the position. Changing it changes
// the checksum, so machines comparing checksums must agree on it.
constexpr std::uint64_t kCritterHashTag = 3;
// A pattern step in a record has to be below this, so steps 0 to 7 pass misfit and step 8 is
// refused.
constexpr std::size_t kPatternSteps = 8;
// The width of the realms_beaten mask. Shifting a 32-bit one by 32 or more is undefined in C++, so
// restore_victory tests the realm against this before it shifts.
constexpr std::uint32_t kRealmBits = 32;

// Steps 0 to 6 and 9 to 11 pass; 7, 8 and anything from 12 up make a record impossible.
bool victory_step(std::uint8_t step) { return step <= 6 || (step >= 9 && step <= 11); }
// 99 is the step update_intro sets once the boss is dead, so it has to pass beside the running
// steps 0 to 6.
bool intro_step(std::int32_t step) { return (step >= 0 && step <= 6) || step == 99; }

std::uint8_t state_number(CritterState s) { return std::uint8_t(s); }
// A number that is neither asleep nor dead becomes Awake, so an unknown byte in a record cannot
// put an undefined value into the enum.
CritterState state_of(std::uint8_t n) {
    if (n == kStateAsleep) return CritterState::Asleep;
    if (n == kStateDead) return CritterState::Dead;
    return CritterState::Awake;
}

// Whether a record's indexes fit the live critter it would be written onto
// (and its parts, paired in order) and the level's collision, which has
// `nodes` nodes (a critter stands on one of them); the reason when not.
std::optional<std::string> misfit(const CritterSave& r, const Critter& c, std::size_t nodes, std::size_t depth) {
    // Parts are checked by recursion, so depth and width are bounded before anything else is read;
    // a record with 1025 parts on one body is turned down here.
    if (depth > kMostSynced || r.parts.size() > kMostSynced) return "body parts nested too deep";
    // With no kind, or a type outside it, there are no counts to compare with and the record
    // passes. CritterSave::onto takes the move count as 0 in the same case, so both move indexes
    // come out empty.
    if (!c.kind || c.type_index >= c.kind->types.size()) return std::nullopt;
    const CritterType& type = c.kind->types[c.type_index];
    // Starts at 1 so that clip 0 passes for a critter without a body or without actions. With 5
    // actions, clips 0 to 4 pass and 5 is refused.
    std::size_t clips = 1;
    if (c.type_index < c.kind->bodies.size() && c.kind->bodies[c.type_index])
        clips = std::max<std::size_t>(c.kind->bodies[c.type_index]->actions.size(), 1);
    if (std::get<0>(r.clip) >= clips) return fmt::format("clip {} of {}", std::get<0>(r.clip), clips);
    // A level without collision counts 0 nodes, so there a record that names a ground node is
    // refused, while one with no ground node still passes.
    if (r.ground_node && *r.ground_node >= nodes) return fmt::format("ground node {} of {}", *r.ground_node, nodes);
    const std::size_t patterns = type.patterns.size();
    // The pattern indexes matter just when the two lists of starts are equally long, because
    // CritterSave::onto copies them under the same condition and otherwise leaves the live ones
    // alone. Keep the two tests alike, or an unchecked index could reach a critter.
    if (r.pattern_starts.size() == c.pattern_starts.size()) {
        if (r.pattern && (r.pattern->first >= patterns || r.pattern->second >= kPatternSteps))
            return fmt::format("pattern ({}, step {}) of {}", r.pattern->first, r.pattern->second, patterns);
        if (r.chosen_pattern && *r.chosen_pattern >= patterns)
            return fmt::format("chosen pattern {} of {}", *r.chosen_pattern, patterns);
    }
    // Parts pair by position up to the shorter list, as in CritterSave::onto; parts beyond it are
    // written onto nothing and need no check.
    const std::size_t n = std::min(r.parts.size(), c.parts.size());
    // A misfit inside a part carries its path in front, for example "part 1: clip 7 of 5", and the
    // first one found ends the search.
    for (std::size_t i = 0; i < n; ++i)
        if (auto why = misfit(r.parts[i], c.parts[i], nodes, depth + 1)) return fmt::format("part {}: {}", i, *why);
    return std::nullopt;
}

// The heroes a critter and its parts hold.
void let_go(const Critter& c, std::vector<engine::Entity>& released) {
    // The body's hero comes before those of its parts. The critter is left unchanged, which suits
    // load_synced, where the critter is about to be despawned anyway.
    if (c.held) released.push_back(*c.held);
    for (const Critter& part : c.parts) let_go(part, released);
}

// The indexes a critter of the kind will have once made (its type, parts
// and pattern counts), without making it.
Critter unmade(const std::shared_ptr<const CritterKind>& kind) {
    // Fills in just what misfit reads: the kind, the type and the length of pattern_starts. The
    // type is used as an index unchecked, so the kind must have at least one type; refusal tests
    // for that before it calls unmade.
    auto of_type = [&](std::uint64_t type) {
        Critter c;
        c.kind = kind;
        c.type_index = type;
        c.pattern_starts.resize(kind->types[type].patterns.size());
        return c;
    };
    Critter body = of_type(0);
    // The parts all hang directly on the body, in the order part_chain gives, because misfit pairs
    // them with the record's parts by position.
    for (const std::uint64_t h : part_chain(*kind)) body.parts.push_back(of_type(h));
    return body;
}

// Entities mean something on one machine only, so the key is stored as its time and its `second`
// flag and the wizard as a plain yes or no; restore_victory finds or spawns the models again.
// sync_hash goes through this function too, so checksum and record describe the same state.
VictorySave victory_save(const Victory& v) {
    VictorySave s;
    s.step = v.step;
    s.timer = v.timer;
    s.key_at = v.key_at;
    if (v.key) s.key = std::pair{v.key->until, v.key->second};
    s.wizard = v.wizard.has_value();
    s.wizard_at = v.wizard_at;
    s.fade = v.fade;
    s.countdown = v.countdown;
    s.over = v.over;
    return s;
}

engine::Entity spawn_end_model(engine::Commands& commands,
                               const std::shared_ptr<const character::CharacterModel>& model, const Vec3f& at) {
    const engine::Entity e =
        character::CharacterModel::spawn(model, engine::Transform::from_translation({at[0], at[1], at[2]}), commands);
    commands.insert(e, world::LevelEntity{});
    return e;
}

// The victory sequence as the snapshot has it, keeping the live key and
// wizard models where they match.
void restore_victory(engine::World& world, CritterLevel& level, const std::optional<VictorySave>& saved) {
    engine::Commands& commands = world.commands();
    // Taking the sequence out first lets the old models be compared with the saved ones while
    // level.victory is rebuilt from nothing.
    std::optional<Victory> live = std::move(level.victory);
    // A moved-from optional still counts as holding a value, so without this reset the early
    // return below would leave a victory running that the snapshot does not have.
    level.victory.reset();
    // The snapshot has no victory, so the models of the live one go with it; otherwise they would
    // stand on with nothing that refers to them.
    if (!saved) {
        if (live && live->key) commands.despawn(live->key->entity);
        if (live && live->wizard) commands.despawn(*live->wizard);
        return;
    }
    Victory v;
    std::optional<Victory::Key> old_key = live ? live->key : std::nullopt;
    if (saved->key) {
        const auto [until, second] = *saved->key;
        // The same kind of key keeps its entity and just takes the new time, so the model is not
        // despawned and spawned again at each sync point.
        if (old_key && old_key->second == second) {
            v.key = Victory::Key{old_key->entity, until, second};
        } else {
            const auto& look = second ? level.end_models.second_key : level.end_models.key;
            // The old key is of the other kind and goes even when no model is loaded for the new
            // one; v.key then stays empty although the snapshot has a key.
            if (old_key) commands.despawn(old_key->entity);
            if (look && *look) v.key = Victory::Key{spawn_end_model(commands, *look, saved->key_at), until, second};
        }
    } else if (old_key) {
        commands.despawn(old_key->entity);
    }
    const std::optional<engine::Entity> old_wizard = live ? live->wizard : std::nullopt;
    if (saved->wizard) {
        // A live wizard is kept where it stands, and wizard_at serves as a spawn place just for a
        // new one. Without a loaded model v.wizard stays empty.
        if (old_wizard)
            v.wizard = old_wizard;
        else if (level.end_models.wizard && *level.end_models.wizard)
            v.wizard = spawn_end_model(commands, *level.end_models.wizard, saved->wizard_at);
    } else if (old_wizard) {
        commands.despawn(*old_wizard);
    }
    // A sequence past step 0 brings two side effects that the record does not carry: the hidden
    // meters and the realm marked as beaten for each filled party slot. They are redone here so
    // that this machine has them as well.
    if (saved->step != 0) {
        level.meters.hidden = true;
        if (auto* party = world.get_resource_mut<party::Party>();
            party && level.realm >= 0 && std::uint32_t(level.realm) < kRealmBits) {
            // Realm 3 sets bit 3, which is 8. The bit is or-ed in, so applying several snapshots
            // of the same victory changes nothing further.
            for (auto& slot : party->slots)
                if (slot) slot->record.realms_beaten |= std::uint32_t(1) << std::uint32_t(level.realm);
        }
    }
    v.timer = saved->timer;
    v.key_at = saved->key_at;
    v.wizard_at = saved->wizard_at;
    v.fade = saved->fade;
    v.countdown = saved->countdown;
    v.step = saved->step;
    v.over = saved->over;
    // Stored last, after the key and wizard have been settled, so the level receives the sequence
    // in one piece.
    level.victory = v;
}

}  // namespace

std::optional<std::string> VictorySave::impossible() const {
    // The step is a plain number in the record and is tested by range; the search for a non-finite
    // number then covers the whole record and names the place it found.
    if (!victory_step(step)) return fmt::format("victory step {}", step);
    if (const auto at = ron::non_finite(*this))
        return fmt::format("the victory sequence holds a number that is not finite ({})", *at);
    return std::nullopt;
}

// ---------------------------------------------------------------- checksums

std::uint64_t sync_hash(const CritterLevel& level) {
    // The order and width of the writes are part of the checksum. Adding, dropping or moving a
    // field gives another hash for the same state, so it has to change on all machines of a game
    // together.
    SyncHasher h;
    h.write_u32(level.rng);
    h.write_f32(level.now);
    h.write_f64(level.clock);
    h.write_i32(level.intro.first);
    h.write_bool(level.boss_dead);
    h.write_u64(level.players);
    // The victory sequence as its record carries it.
    h.write_bool(level.victory.has_value());
    // The hash takes the record form and not the live Victory, which holds entities that can
    // differ between machines in step. The flag written before it keeps "no victory" apart from a
    // victory whose fields are all zero.
    if (level.victory) {
        const VictorySave v = victory_save(*level.victory);
        h.write_u32(v.step);
        h.write_f32(v.timer);
        for (float x : v.key_at) h.write_f32(x);
        // The flag goes in whether or not there is a key, so the fields after it cannot be
        // mistaken for a key's time.
        h.write_bool(v.key.has_value());
        if (v.key) {
            h.write_f32(v.key->first);
            h.write_bool(v.key->second);
        }
        h.write_bool(v.wizard);
        for (float x : v.wizard_at) h.write_f32(x);
        h.write_i32(v.fade);
        h.write_f32(v.countdown);
        h.write_bool(v.over);
    }
    return h.finish();
}

namespace {

// A body part's hit points and its own parts', depth first: the damage a
// body shares with its heads lives only here.
void hash_parts(SyncHasher& h, const Critter& c) {
    // The count goes in before the parts so that different nestings hash differently. A body with
    // part A that has its own part B writes 1, A, 1, B, 0; a body with A and B side by side writes
    // 2, A, 0, B, 0.
    h.write_len(c.parts.size());
    for (const Critter& part : c.parts) {
        h.write_f32(part.hit_points);
        hash_parts(h, part);
    }
}

}  // namespace

std::uint64_t critters_hash(engine::World& world) {
    std::uint64_t sum = 0;
    // Each critter gets a hasher of its own and the results are added. Addition does not depend on
    // order, so machines whose queries visit the critters differently still agree; one hasher
    // running through all of them would not allow that.
    world.query<const Critter>().each([&](engine::Entity, const Critter& c) {
        SyncHasher h;
        h.write_u64(kCritterHashTag);
        for (float v : c.position) h.write_f32(v);
        h.write_f32(c.yaw);
        h.write_f32(c.hit_points);
        hash_parts(h, c);
        sum += h.finish();
    });
    return sum;
}

// ---------------------------------------------------------------- records

std::optional<float> death_of(const Critter& c) {
    if (c.state != CritterState::Dead) return std::nullopt;
    // Dead, but the death move has not begun: -1 keeps this apart from frame 0 of the move.
    if (!c.moves.current || c.move_kind(*c.moves.current) != kMoveDeath) return -1.0f;
    // While the death clip plays, its frame tells how far the death has come.
    if (!c.clip.ended) return c.clip.frame;
    // After the clip the value climbs to kDeathOver as the hold runs out: 1.5 s before hold_until
    // it is kDeathOver - 1.5, and from hold_until on it is kDeathOver itself.
    return kDeathOver - std::max(c.times.hold_until - c.now, 0.0f);
}

// The heroes a critter holds or tracks and its hit spheres do not enter the record. The two aims
// do, as player slots, since a hero's entity may differ from machine to machine.
CritterSave CritterSave::of(const Critter& c, const SlotOf& slot_of) {
    CritterSave s;
    s.made_at = c.made_at;
    s.state = state_number(c.state);
    s.hit_points = c.hit_points;
    s.position = c.position;
    s.yaw = c.yaw;
    s.home_yaw = c.home_yaw;
    s.previous = c.previous;
    s.floor = c.floor;
    s.ground_node = c.ground_node;
    s.moves = {c.moves.current, c.moves.queued};
    // An aim at an entity that is no player comes back from slot_of without a slot, and is then
    // recorded as no aim.
    s.aims = {slot_of(c.aims.chosen), slot_of(c.aims.running)};
    s.switched = c.switched;
    s.ends = c.ends;
    s.pattern_starts = c.pattern_starts;
    s.pattern = c.pattern;
    s.chosen_pattern = c.chosen_pattern;
    s.times = {c.times.hold_until, c.times.wake_at, c.times.hurt_at, c.times.frozen, c.times.stunned};
    s.done = {c.done.blows, c.done.cues};
    s.anger = c.anger;
    s.damage_taken = c.damage_taken;
    s.kinds = c.kinds;
    s.push = c.push;
    s.knock = c.knock;
    s.clip = {c.clip.clip, c.clip.frame, c.clip.frames, c.clip.fps, c.clip.looping, c.clip.ended};
    s.node_at = c.node_at;
    s.node_was = c.node_was;
    s.sphere_damage = c.sphere_damage;
    s.spent = c.spent;
    s.blows_dealt = c.blows_dealt;
    s.hp_before = c.hp_before;
    s.now = c.now;
    s.missile_hit = c.missile_hit;
    s.mirrored = c.mirrored;
    s.statue = c.statue;
    // Worked out from the state, move and clip at this moment, not read from a field of the
    // critter, and not written back by onto.
    s.death = death_of(c);
    for (const Critter& part : c.parts) s.parts.push_back(of(part, slot_of));
    return s;
}

// Expects a record that refusal has let through: the clip, the ground node and the pattern are
// written without another check. made_at, statue and death are not written, made_at being what
// paired the record with this critter.
void CritterSave::onto(Critter& c, const Heroes& heroes, std::vector<engine::Entity>& released) const {
    c.state = state_of(state);
    c.hit_points = hit_points;
    c.position = position;
    c.yaw = yaw;
    c.home_yaw = home_yaw;
    c.previous = previous;
    c.floor = floor;
    c.ground_node = ground_node;
    c.switched = switched;
    c.times = {std::get<0>(times), std::get<1>(times), std::get<2>(times), std::get<3>(times), std::get<4>(times)};
    c.done = {done.first, done.second};
    c.anger = anger;
    c.damage_taken = damage_taken;
    c.kinds = kinds;
    c.push = push;
    c.knock = knock;
    c.clip = {std::get<0>(clip), std::get<1>(clip), std::get<2>(clip),
              std::get<3>(clip), std::get<4>(clip), std::get<5>(clip)};
    c.node_at = node_at;
    c.node_was = node_was;
    c.blows_dealt = blows_dealt;
    c.hp_before = hp_before;
    c.now = now;
    c.missile_hit = missile_hit;
    c.mirrored = mirrored;

    const std::size_t move_count =
        c.kind && c.type_index < c.kind->types.size() ? c.kind->types[c.type_index].moves.size() : 0;
    // Move indexes are not among the things misfit refuses, so they are filtered here. With 12
    // moves, index 11 is kept and index 12 becomes no move.
    auto move = [&](const std::optional<std::uint64_t>& m) -> std::optional<std::uint64_t> {
        if (m && *m < move_count) return m;
        return std::nullopt;
    };
    c.moves = {move(moves.first), move(moves.second)};
    // Turns a slot back into this machine's entity for that player. A slot nobody plays here
    // leaves the critter without that aim.
    auto hero = [&](const std::optional<std::uint64_t>& slot) -> std::optional<engine::Entity> {
        if (!slot) return std::nullopt;
        for (const auto& [s, e] : heroes)
            if (s == *slot) return e;
        return std::nullopt;
    };
    c.aims = {hero(aims.first), hero(aims.second)};

    // The live lists keep their length: a list of another length is ignored, so indexes that fit
    // the critter before the snapshot still fit it after.
    if (ends.size() == c.ends.size()) c.ends = ends;
    // The running and the chosen pattern go together with the starts or not at all, which is the
    // condition misfit checked them under.
    if (pattern_starts.size() == c.pattern_starts.size()) {
        c.pattern_starts = pattern_starts;
        c.pattern = pattern;
        c.chosen_pattern = chosen_pattern;
    }
    if (sphere_damage.size() == c.sphere_damage.size()) c.sphere_damage = sphere_damage;
    if (spent.size() == c.spent.size()) c.spent = spent;

    // Nobody else lets go of a hero held here: release it on every machine.
    if (c.held) released.push_back(*c.held);
    c.held.reset();
    // The record carries no tracked heroes, so the list from before the snapshot must not outlive
    // it.
    c.tracked.clear();

    const std::size_t n = std::min(parts.size(), c.parts.size());
    // Parts go through the same steps, so a hero held by a part is let go as well and lands in the
    // same list.
    for (std::size_t i = 0; i < n; ++i) parts[i].onto(c.parts[i], heroes, released);
}

// ---------------------------------------------------------------- the sync point

std::optional<CrittersSave> save_synced(engine::World& world) {
    const CritterLevel* level = world.get_resource<CritterLevel>();
    if (!level) return std::nullopt;
    CrittersSave s;
    s.rng = level->rng;
    s.now = level->now;
    s.clock = level->clock;
    s.intro = level->intro;
    s.boss_dead = level->boss_dead;
    s.players = level->players;
    s.legendary_used = level->legendary_used;
    s.rocks = {level->rocks, level->rock};
    for (const Statue& statue : level->statues) s.statues.emplace_back(statue.placement, statue.woken, statue.done);
    // Left empty when no victory runs, which tells restore_victory on the receiving machine to
    // clear its own.
    if (level->victory) s.victory = victory_save(*level->victory);

    // The players are gathered once ahead of the critters, so slot_of searches a short list
    // instead of starting a player query inside the critter query.
    std::vector<std::pair<engine::Entity, std::uint64_t>> heroes;
    world.query<const player::Player>().each(
        [&](engine::Entity e, const player::Player& p) { heroes.emplace_back(e, std::uint64_t(p.slot)); });
    const CritterSave::SlotOf slot_of = [&](std::optional<engine::Entity> e) -> std::optional<std::uint64_t> {
        if (!e) return std::nullopt;
        for (const auto& [hero, slot] : heroes)
            if (hero == *e) return slot;
        return std::nullopt;
    };
    world.query<const Critter>().each(
        [&](engine::Entity, const Critter& c) { s.critters.push_back(CritterSave::of(c, slot_of)); });
    // Puts the records in an order that comes from the critters themselves and not from the way
    // this world's query happens to visit them.
    sort_by_made_at(s.critters);
    return s;
}

std::optional<std::string> refusal(engine::World& world, const CrittersSave& save) {
    const CritterLevel* level = world.get_resource<CritterLevel>();
    if (!level) return std::nullopt;
    // The sizes are bounded before any loop over the lists. The search for duplicate rocks
    // compares each rock with those before it, and each live critter may run through all the
    // records.
    if (save.critters.size() > kMostSynced || save.statues.size() > kMostSynced ||
        save.rocks.first.size() > kMostSynced)
        return fmt::format("it lists {} critters, {} statues and {} safe rocks", save.critters.size(),
                           save.statues.size(), save.rocks.first.size());
    if (!intro_step(save.intro.first)) return fmt::format("intro step {}", save.intro.first);
    // The level's clocks run every critter: one that is not finite stops them all.
    if (!std::isfinite(save.now) || !std::isfinite(save.clock) || !std::isfinite(save.intro.second))
        return fmt::format("the level's clocks at {} s, {} s and the intro's at {} s", save.now, save.clock,
                           save.intro.second);
    if (save.victory)
        if (auto why = save.victory->impossible()) return why;
    // The pending rocks are safe rocks of this level, each listed once with
    // a time; the last one thrown down is one of the first kMostRocks.
    const auto* li = world.get_resource<items::LevelItems>();
    std::size_t rocks = 0;
    // Counts the level's own safe rocks, to bound the index of the last one thrown down. Without
    // level items the count stays 0.
    if (li)
        for (const items::Item& i : li->items)
            if (i.item_class() == formats::ItemClass::Obstacle && i.effective_subtype() == items::kSafeRock) ++rocks;
    rocks = std::min(rocks, kMostRocks);
    for (std::size_t k = 0; k < save.rocks.first.size(); ++k) {
        const auto& [placement, seconds] = save.rocks.first[k];
        // With no level items nothing is found, so a snapshot that lists even one pending rock is
        // refused.
        const items::Item* item = li ? li->find(placement) : nullptr;
        if (!item || item->item_class() != formats::ItemClass::Obstacle ||
            item->effective_subtype() != items::kSafeRock)
            return fmt::format("safe rock {} the level lacks", placement);
        if (!std::isfinite(seconds)) return fmt::format("safe rock {} made in {} s", placement, seconds);
        for (std::size_t j = 0; j < k; ++j)
            if (save.rocks.first[j].first == placement) return fmt::format("safe rock {} listed twice", placement);
    }
    // -1 stands for none and passes. With 3 safe rocks the range is -1 to 2; with none, -1 alone.
    if (save.rocks.second < -1 || (save.rocks.second >= 0 && std::size_t(save.rocks.second) >= rocks))
        return fmt::format("last safe rock {} of {}", save.rocks.second, rocks);

    const auto* ground = world.get_resource<world::LevelGround>();
    const std::size_t nodes = ground && ground->collision ? ground->collision->nodes().size() : 0;
    std::optional<std::string> why;
    // Marks the records that have a live critter here, so that the statue check below looks at the
    // others.
    std::vector<bool> matched(save.critters.size(), false);
    world.query<const Critter>().each([&](engine::Entity, const Critter& c) {
        for (std::size_t i = 0; i < save.critters.size(); ++i) {
            const CritterSave& r = save.critters[i];
            // Takes the first record with the critter's made_at, the same choice load_synced
            // makes, so the record that was checked is the one that gets written.
            if (r.made_at != c.made_at) continue;
            matched[i] = true;
            // The query runs on after a misfit, so just the first reason is kept.
            if (auto m = misfit(r, c, nodes, 0); m && !why)
                why = fmt::format("critter {}/{}/{}: {}", c.made_at[0], c.made_at[1], c.made_at[2], *m);
            return;
        }
    });
    // A statue critter made here at this sync point gets the record written
    // into it at once, parts included, so it is checked against the body and
    // parts it will be made with.
    for (std::size_t i = 0; i < save.critters.size() && !why; ++i) {
        const CritterSave& r = save.critters[i];
        if (matched[i] || !r.statue) continue;
        for (const Statue& statue : level->statues) {
            if (statue.placement != *r.statue) continue;
            auto kind = level->kinds.find(statue.enemy);
            // Without a usable kind there are no counts to check against, and `unmade` must not be
            // called, since it reads type 0.
            if (kind == level->kinds.end() || !kind->second || kind->second->types.empty()) break;
            const Critter fresh = unmade(kind->second);
            if (auto m = misfit(r, fresh, nodes, 0)) why = fmt::format("statue {}'s critter: {}", statue.placement, *m);
            break;
        }
    }
    return why;
}

bool load_synced(engine::World& world, const CrittersSave& save) {
    if (!world.get_resource<CritterLevel>()) return false;
    // The whole snapshot is judged before the first write, because the steps below have no way
    // back once they have begun.
    if (auto why = refusal(world, save)) {
        engine::log::warn("critters", "sync point: the critters' record is refused ({}); the critters stay as they are",
                          *why);
        return false;
    }
    std::size_t made = 0;
    {
        CritterLevel& level = *world.get_resource_mut<CritterLevel>();
        level.rng = save.rng;
        level.now = save.now;
        level.clock = save.clock;
        level.intro = save.intro;
        level.boss_dead = save.boss_dead;
        level.players = save.players;
        level.legendary_used = save.legendary_used;
        level.rocks = save.rocks.first;
        level.rock = save.rocks.second;
        engine::Commands& commands = world.commands();
        for (const auto& [placement, woken, done] : save.statues) {
            auto statue = std::find_if(level.statues.begin(), level.statues.end(),
                                       [key = placement](const Statue& s) { return s.placement == key; });
            // A placement this level does not know is passed over, not refused.
            if (statue == level.statues.end()) continue;
            statue->woken = woken;
            // `done` moves one way: a statue that has already come alive here stays done even when
            // the snapshot says otherwise. Below this line the statue is one that came alive
            // elsewhere and not yet here.
            if (!done || statue->done) continue;
            statue->done = true;
            if (statue->model != engine::Entity::PLACEHOLDER && world.is_alive(statue->model))
                commands.despawn(statue->model);
            level.woken.push_back(placement);
            // A statue can be done while its critter is already gone on the host. Then no record
            // names it, and spawning one would just make a critter that the query below throws out
            // again.
            const bool listed = std::any_of(save.critters.begin(), save.critters.end(),
                                            [key = placement](const CritterSave& c) { return c.statue == key; });
            if (!listed) continue;
            auto kind = level.kinds.find(statue->enemy);
            if (kind == level.kinds.end()) continue;
            const std::optional<engine::Entity> critter =
                spawn_critter(level, kind->second, statue->position, placement, commands, statue->yaw);
            if (!critter) continue;
            if (statue->held) level.held_items[*critter] = *statue->held;
            ++made;
        }
    }
    // Spawning was queued. The commands have to run now so that the new critters show up in the
    // query below and receive their records.
    world.apply_commands();

    CritterSave::Heroes heroes;
    world.query<const player::Player>().each(
        [&](engine::Entity e, const player::Player& p) { heroes.emplace_back(std::uint64_t(p.slot), e); });
    // Entities to remove are collected during the query and despawned after it, so the world does
    // not change under the iteration.
    std::vector<engine::Entity> gone;
    std::vector<engine::Entity> despawn;
    std::vector<engine::Entity> released;
    world.query<Critter>().each([&](engine::Entity e, Critter& c) {
        auto r = std::find_if(save.critters.begin(), save.critters.end(),
                              [&](const CritterSave& s) { return s.made_at == c.made_at; });
        if (r != save.critters.end()) {
            r->onto(c, heroes, released);
            // The critter's clip and the animator keep separate positions; without this the model
            // would go on showing the pose from before the snapshot.
            if (auto* animator = world.get_mut<character::Animator>(e))
                animator->set_clip(saturating_cast<std::size_t>(double(std::get<0>(r->clip))), std::get<1>(r->clip));
            return;
        }
        // No record means that the critter no longer exists on the host. Its spheres are entities
        // of their own, so they are listed for removal beside it.
        gone.push_back(e);
        auto spheres_of = [&](const Critter& k) {
            despawn.insert(despawn.end(), k.spheres.begin(), k.spheres.end());
            despawn.push_back(k.hit_sphere);
        };
        spheres_of(c);
        for (const Critter& part : c.parts) spheres_of(part);
        // A hero in the grip of a critter that goes would stay frozen in
        // that grab: let go of it, as for a hold the snapshot clears.
        let_go(c, released);
    });
    engine::Commands& commands = world.commands();
    // Spheres may be gone already, since step_critter despawns those of a dead critter or part,
    // hence the test for life.
    for (engine::Entity e : despawn)
        if (e != engine::Entity::PLACEHOLDER && world.is_alive(e)) commands.despawn(e);
    for (engine::Entity e : gone)
        if (world.is_alive(e)) commands.despawn(e);
    {
        CritterLevel& level = *world.get_resource_mut<CritterLevel>();
        // Drops the entries keyed by critters that no longer exist.
        for (engine::Entity e : gone) level.held_items.erase(e);
        // Covers both kinds of release: holds cleared by onto on critters that stay, and holds of
        // critters that go.
        level.releases.insert(level.releases.end(), released.begin(), released.end());
        restore_victory(world, level, save.victory);
    }
    // Carries out the despawns and the new end models before watch_boss looks at the world.
    world.apply_commands();
    watch_boss(world);
    if (!released.empty())
        engine::log::info("critters", "sync point: {} heroes held by critters are let go", released.size());
    if (made > 0 || !gone.empty())
        engine::log::info("critters",
                          "sync point: {} critters awake on another machine wake here, {} dead on another are gone",
                          made, gone.size());
    return true;
}

void test_diverge(engine::World& world, bool slay) {
    if (!slay) {
        // Changes two values that critters_hash covers, on the body and not on its parts: 100 hit
        // points become 75 and the yaw grows by 0.3. The state is left alone, even when the hit
        // points fall below zero.
        world.query<Critter>().each([](engine::Entity, Critter& c) {
            c.hit_points += -kDivergeHitPoints;
            c.yaw += kDivergeYaw;
        });
        return;
    }
    std::vector<combat::Hit> hits;
    world.query<const Critter>().each([&](engine::Entity e, const Critter& c) {
        // Sleeping and dead critters get no hit.
        if (c.state != CritterState::Awake) return;
        combat::Hit h;
        h.target = e;
        h.by = engine::Entity::PLACEHOLDER;
        h.amount = kSlayingBlow;
        h.flags = 0;
        h.at = c.position;
        h.kind = combat::TargetKind::Object;
        h.missile = true;
        hits.push_back(h);
    });
    // Sent as ordinary hit messages once the query is over, so the damage is dealt by whatever
    // handles hits and not here.
    for (const combat::Hit& h : hits) engine::write_if_registered(world, h);
}

}  // namespace wux::critters
