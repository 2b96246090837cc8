#include "game_gate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>
#include <glm/vec2.hpp>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/messages.hpp"
#include "engine/render/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "formats/siphash.hpp"
#include "formats/sync_fields.hpp"
#include "game/audio/sound.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/breakables/breakables.hpp"
#include "game/critters/sync.hpp"
#include "game/critters/tick.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/magic.hpp"
#include "game/exits/exits.hpp"
#include "game/exits/secret_realm.hpp"
#include "game/generators/generators.hpp"
#include "game/items/items.hpp"
#include "game/items/sync.hpp"
#include "game/hazards/hazards.hpp"
#include "game/level/level.hpp"
#include "game/level_intro/level_intro.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/monsters/sync.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/systems.hpp"
#include "game/player/sync.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/tower_scenes/tower_scenes.hpp"
#include "install/install.hpp"
#include "testkit/boss_arena.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_critters.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/sample_hazards.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::game_gate {

namespace {

// The most keys a hero carries (the pick-ups' cap).
constexpr std::uint32_t kMostKeys = 9;

}  // namespace

std::shared_ptr<const formats::Atree> action_clips() {
    auto tree = std::make_shared<formats::Atree>();
    tree->name = "GATE";
    for (unsigned a = 0; a <= actions::kLastAction; ++a) {
        formats::Action clip;
        clip.name = std::string(actions::name(actions::Action(a)));
        const bool loops = a <= 3 || (a >= 9 && a <= 22) || a == 148;
        clip.frames = std::uint16_t(loops ? 20 : 8 + a % 9);
        clip.flags = loops ? 1 : 0;
        tree->actions.push_back(clip);
    }
    return tree;
}

// ---- what is compared and counted

// The rows of one record: a visitor of its field list that starts a row for
// each element of a list that is more than one leaf, named after the list
// and the element's key ("monsters[12]", "critters.0.parts.1").
class Rows {
public:
    static constexpr bool every_field = true;

    struct Row {
        std::string name;
        std::string values;
        std::vector<std::string_view> fields;
    };

    explicit Rows(std::set<std::string, std::less<>>& names) : names_(names) {}

    // A module's record (none: no rows) or a list of them.
    template <class T>
    void of(std::string_view name, const T& value) {
        if constexpr (ron::detail::is_optional<T>::value) {
            if (value) of(name, *value);
        } else {
            rows.push_back({"record", {}, {}});
            frames_.push_back({0, {}});
            if constexpr (ron::Record<T>)
                sync_fields::walk_fields(value, *this);
            else
                sync_fields::walk(name, value, *this);
            frames_.clear();
        }
    }

    void enter(std::string_view name) { frames_.back().prefix.push_back(join(name)); }
    void leave() { frames_.back().prefix.pop_back(); }
    void enter_item(std::string_view place, std::optional<std::uint64_t> key) {
        const Frame& f = frames_.back();
        std::string name = f.row == 0 ? std::string() : rows[f.row].name + '.';
        name += f.prefix.empty() ? std::string() : f.prefix.back();
        name += key ? fmt::format("[{}]", *key) : fmt::format(".{}", place);
        rows.push_back({std::move(name), {}, {}});
        frames_.push_back({rows.size() - 1, {}});
    }
    void leave_item() { frames_.pop_back(); }

    // Each leaf as it stands in a sample: floats as their bit patterns, a
    // text quoted with its spaces and controls escaped, an absent
    // optional's leaves as "-".
    template <class T>
    void leaf(std::string_view name, T value, bool present) {
        Row& row = rows[frames_.back().row];
        row.fields.push_back(*names_.insert(join(name)).first);
        std::string& out = row.values;
        out.push_back(' ');
        if (!present)
            out.push_back('-');
        else if constexpr (std::is_enum_v<T>)
            out += fmt::format("{}", std::underlying_type_t<T>(value));
        else if constexpr (std::is_same_v<T, bool>)
            out.push_back(value ? '1' : '0');
        else if constexpr (std::is_same_v<T, float>)
            out += fmt::format("{:08x}", std::bit_cast<std::uint32_t>(value));
        else if constexpr (std::is_same_v<T, double>)
            out += fmt::format("{:016x}", std::bit_cast<std::uint64_t>(value));
        else if constexpr (std::is_same_v<T, std::string_view>) {
            out.push_back('"');
            for (const char c : value) {
                const auto u = static_cast<unsigned char>(c);
                if (u <= ' ' || u >= 0x7f || c == '"' || c == '\\')
                    out += fmt::format("\\x{:02x}", unsigned(u));
                else
                    out.push_back(c);
            }
            out.push_back('"');
        } else
            out += fmt::format("{}", value);
    }

    std::vector<Row> rows;

private:
    struct Frame {
        std::size_t row;
        std::vector<std::string> prefix;
    };
    std::string join(std::string_view name) const {
        const auto& prefix = frames_.back().prefix;
        std::string p = prefix.empty() ? std::string() : prefix.back();
        if (!name.empty()) {
            if (!p.empty()) p += '.';
            p += name;
        }
        return p;
    }
    std::set<std::string, std::less<>>& names_;
    std::vector<Frame> frames_;
};

const std::vector<Part>& parts() {
    // A module joins here as it lands, in module order, with the record its
    // save writes at a sync point.
    static const std::vector<Part> list{
        {"heroes", &player::sync_hash,
         [](engine::World& world, Rows& rows) { rows.of("heroes", player::save_synced(world)); }},
        // Each slot's quest record (an empty slot as a 0).
        {"quest",
         [](engine::World& world) {
             SyncHasher h;
             for (const auto& slot : world.resource<party::Party>().slots)
                 h.write_u64(slot ? slot->record.quest.sync_hash() : 0);
             return h.finish();
         }},
        {"camera", [](engine::World& world) { return play_camera::sync_hash(world); },
         [](engine::World& world, Rows& rows) { rows.of("camera", play_camera::save_synced(world)); }},
        {"voices", [](engine::World& world) { return audio::sync_hash(world); },
         [](engine::World& world, Rows& rows) {
             if (const auto* q = world.get_resource<audio::VoiceQueues>()) rows.of("voices", q->save_synced());
         }},
        {"monsters", &monsters::sync_hash,
         [](engine::World& world, Rows& rows) { rows.of("monsters", monsters::save_synced(world)); }},
        // Missiles and blasts save no record: the online checksum's hash is all.
        {"missiles", &projectiles::sync_hash},
        {"mechanics",
         [](engine::World& world) {
             const auto* m = world.get_resource<mechanics::Mechanics>();
             return m ? m->sync_hash() : std::uint64_t(0);
         },
         [](engine::World& world, Rows& rows) {
             if (const auto* m = world.get_resource<mechanics::Mechanics>()) rows.of("mechanics", m->save_synced());
         }},
        {"hazards", [](engine::World& world) { return hazards::sync_hash(world); },
         [](engine::World& world, Rows& rows) {
             if (const auto* h = world.get_resource<hazards::Hazards>()) rows.of("hazards", h->save_synced());
         }},
        {"breakables", &breakables::sync_hash,
         [](engine::World& world, Rows& rows) { rows.of("breakables", breakables::save_synced(world)); }},
        {"blasts", &effects::blasts_key},
        {"items", [](engine::World& world) { return items::sync_hash(world); },
         [](engine::World& world, Rows& rows) { rows.of("items", items::save_synced(world)); }},
        {"critters",
         [](engine::World& world) {
             const auto* level = world.get_resource<critters::CritterLevel>();
             SyncHasher h;
             h.write_u64(level ? critters::sync_hash(*level) : 0);
             h.write_u64(critters::critters_hash(world));
             return h.finish();
         },
         [](engine::World& world, Rows& rows) { rows.of("critters", critters::save_synced(world)); }},
        {"secret_realm", [](engine::World& world) { return exits::secret_realm::sync_hash(world); },
         [](engine::World& world, Rows& rows) { rows.of("secret_realm", exits::secret_realm::save_synced(world)); }},
        // The wizard's scene saves no record: its sync key is all.
        {"scenes", &tower_scenes::sync_key},
    };
    return list;
}

namespace {

template <class F>
void each_hero(engine::World& world, F&& f) {
    world.query<const player::Player>().each([&](engine::Entity, const player::Player& p) { f(p); });
}

// Counts the heroes that start doing something: `on` is asked of every hero
// after every tick and counts when it turns true.
Counter starts(std::string_view name, bool (*on)(const player::Player&)) {
    auto was = std::make_shared<std::array<bool, party::kSlots>>();
    return {name, [was, on](engine::World& world) {
                std::uint64_t n = 0;
                each_hero(world, [&](const player::Player& p) {
                    if (p.slot >= party::kSlots) return;
                    const bool now = on(p);
                    n += now && !(*was)[p.slot];
                    (*was)[p.slot] = now;
                });
                return n;
            }};
}

}  // namespace

std::vector<Counter> counters() {
    std::vector<Counter> out;
    out.push_back({"ticks", [](engine::World&) { return std::uint64_t(1); }, true});
    // Fallen out of the level and put back where it started: a jump of more
    // than 4 units onto the safe spot.
    out.push_back({"falls", [last = std::make_shared<std::array<std::optional<player::Vec3>, party::kSlots>>()](
                                engine::World& world) {
                       std::uint64_t n = 0;
                       each_hero(world, [&](const player::Player& p) {
                           if (p.slot >= party::kSlots) return;
                           const auto& now = p.mover.position;
                           if (const auto& was = (*last)[p.slot]) {
                               const float dx = now[0] - (*was)[0], dy = now[1] - (*was)[1], dz = now[2] - (*was)[2];
                               n += now == p.safe_spot.first && dx * dx + dy * dy + dz * dz > 16.0f;
                           }
                           (*last)[p.slot] = now;
                       });
                       return n;
                   }});
    // Knocked faster than a unit a second (a knock's long tail toward zero
    // is not counted).
    out.push_back(starts("knockbacks", [](const player::Player& p) {
        const auto& k = p.mover.knockback;
        return k[0] * k[0] + k[2] * k[2] > 1.0f;
    }));
    out.push_back(starts("wall_hits", [](const player::Player& p) { return p.wall_hit.has_value(); }));
    out.push_back(starts("first_person", [](const player::Player& p) { return p.look.on; }));
    // Triggers turning on (state 0 to 2) in the mechanisms.
    auto states = std::make_shared<std::vector<std::uint8_t>>();
    out.push_back({"triggers_fired", [states](engine::World& world) {
                       std::uint64_t n = 0;
                       const auto* m = world.get_resource<mechanics::Mechanics>();
                       if (!m) return n;
                       states->resize(m->triggers.size(), 0);
                       for (std::size_t i = 0; i < m->triggers.size(); ++i) {
                           n += m->triggers[i].state != 0 && (*states)[i] == 0;
                           (*states)[i] = m->triggers[i].state;
                       }
                       return n;
                   }});
    out.push_back(starts("turbo_attacks", [](const player::Player& p) {
        const std::string_view a = actions::name(p.actions.action);
        return a == "ATTPWRB" || a == "ATTPWRC" || a == "ATTBREATHE";
    }));
    // Monsters made this tick (the level's count of monsters grows by them).
    out.push_back({"monsters_spawned", [last = std::uint32_t(0)](engine::World& world) mutable {
                       const auto* level = world.get_resource<monsters::MonsterLevel>();
                       const std::uint32_t now = level ? level->created : 0;
                       const std::uint64_t made = now >= last ? now - last : now;
                       last = now;
                       return made;
                   }});
    // Items taken (on their way out of the level; doors, which leave when
    // opened, are counted apart) and doors opened with a key.
    const auto items_newly = [](std::string_view name, bool (*counts)(const items::Item&)) {
        return Counter{name, [seen = std::make_shared<std::set<std::uint64_t>>(), counts](engine::World& world) {
                           std::uint64_t n = 0;
                           if (const auto* li = world.get_resource<items::LevelItems>())
                               for (const items::Item& i : li->items)
                                   if (counts(i) && seen->insert(i.placement).second) ++n;
                           return n;
                       }};
    };
    out.push_back(items_newly(
        "items_taken", [](const items::Item& i) { return i.leaving && i.item_class() != formats::ItemClass::Door; }));
    out.push_back(items_newly("doors_opened", [](const items::Item& i) {
        return i.item_class() == formats::ItemClass::Door && (i.flags & items::kOpened);
    }));
    out.push_back({"teleports", [was = std::make_shared<std::array<std::uint32_t, 4>>()](engine::World& world) {
                       std::uint64_t n = 0;
                       if (const auto* li = world.get_resource<items::LevelItems>()) {
                           for (std::size_t s = 0; s < li->heroes.size(); ++s) {
                               n += li->heroes[s].transport == 1 && (*was)[s] == 0;
                               (*was)[s] = li->heroes[s].transport;
                           }
                       }
                       return n;
                   }});
    // Monsters whose death began this tick.
    out.push_back({"monsters_killed", [dying = std::make_shared<std::set<std::uint32_t>>()](engine::World& world) {
                       std::uint64_t n = 0;
                       world.query<const monsters::Monster>().each([&](engine::Entity, const monsters::Monster& m) {
                           if (m.dying && dying->insert(m.number).second) ++n;
                       });
                       return n;
                   }});
    // Generators that were in the level at the last tick and are gone now.
    out.push_back(
        {"generators_destroyed", [standing = std::make_shared<std::set<std::uint64_t>>()](engine::World& world) {
             std::set<std::uint64_t> now;
             world.query<const generators::Generator>().each(
                 [&](engine::Entity, const generators::Generator& g) { now.insert(g.placement); });
             std::uint64_t n = 0;
             for (std::uint64_t p : *standing) n += !now.contains(p);
             *standing = std::move(now);
             return n;
         }});
    // Heroes hurt by a wall or a tile this tick: a guard set anew.
    out.push_back(
        {"hazard_hurts", [tiles = std::array<hazards::TileGuard, hazards::kGuards>{}](engine::World& world) mutable {
             std::uint64_t n = 0;
             const auto* h = world.get_resource<hazards::Hazards>();
             if (!h) return n;
             for (std::size_t s = 0; s < hazards::kGuards; ++s) {
                 n += h->wall_guard[s] == hazards::kWallGuard;
                 n += h->tile_guard[s] && h->tile_guard[s] != tiles[s];
             }
             tiles = h->tile_guard;
             return n;
         }});
    // Missiles that flew their first tick, and the hits and hurts they landed.
    auto missiles = [](std::uint64_t projectiles::MissileCounts::*field) {
        return [field, last = std::uint64_t(0)](engine::World& world) mutable {
            const auto* counts = world.get_resource<projectiles::MissileCounts>();
            const std::uint64_t now = counts ? counts->*field : 0;
            const std::uint64_t made = now >= last ? now - last : now;
            last = now;
            return made;
        };
    };
    out.push_back({"missiles_spawned", missiles(&projectiles::MissileCounts::spawned)});
    out.push_back({"missile_hits", missiles(&projectiles::MissileCounts::hits)});
    // Breakables broken: standing at the last tick, gone or at 0 hit points now.
    out.push_back({"breakables_broken", [standing = std::make_shared<std::set<std::uint64_t>>()](engine::World& world) {
                       std::set<std::uint64_t> now;
                       world.query<const breakables::Breakable>().each(
                           [&](engine::Entity, const breakables::Breakable& b) {
                               if (b.hit_points > 0) now.insert(b.item);
                           });
                       std::uint64_t n = 0;
                       for (std::uint64_t p : *standing) n += !now.contains(p);
                       *standing = std::move(now);
                       return n;
                   }});
    // Breaths: the blasts of a hero's breath (aimed along the hero's facing)
    // stepped for the first time this tick.
    out.push_back({"breaths", [](engine::World& world) {
                       const float tick = world.resource<engine::FixedTime>().timestep_secs();
                       std::uint64_t n = 0;
                       world.query<const effects::Blast>().each([&](engine::Entity, const effects::Blast& b) {
                           const bool breath = b.anchor.kind == effects::BlastAnchor::Kind::FromHero && b.anchor.aim;
                           n += breath && b.age > 0.0f && b.age <= tick;
                       });
                       return n;
                   }});
    // Blasts stepped for the first time this tick.
    out.push_back({"blasts", [](engine::World& world) {
                       const float tick = world.resource<engine::FixedTime>().timestep_secs();
                       std::uint64_t n = 0;
                       world.query<const effects::Blast>().each(
                           [&](engine::Entity, const effects::Blast& b) { n += b.age > 0.0f && b.age <= tick; });
                       return n;
                   }});
    // Critters' blows that hurt a hero.
    out.push_back({"critter_blows", [last = std::uint64_t(0)](engine::World& world) mutable {
                       const auto* blows = world.get_resource<critters::CritterBlows>();
                       const std::uint64_t now = blows ? blows->landed : 0;
                       const std::uint64_t made = now >= last ? now - last : now;
                       last = now;
                       return made;
                   }});
    // Hit points the level's boss (body and parts) lost, in whole points
    // over the session.
    out.push_back(
        {"boss_damage", [last = std::make_shared<std::pair<std::optional<float>, double>>()](engine::World& world) {
             const auto* level = world.get_resource<critters::CritterLevel>();
             const auto* boss = level && level->boss ? world.get<critters::Critter>(*level->boss) : nullptr;
             if (!boss) {
                 last->first.reset();
                 return std::uint64_t(0);
             }
             const float now = boss->total_hit_points();
             const double before = last->second;
             if (last->first && now < *last->first) last->second += double(*last->first - now);
             last->first = now;
             return std::uint64_t(std::floor(last->second) - std::floor(before));
         }});
    // Levels the heroes' quests count as finished, over the party.
    out.push_back({"levels_finished",
                   [last = std::uint64_t(0)](engine::World& world) mutable {
                       std::uint64_t now = 0;
                       for (const auto& slot : world.resource<party::Party>().slots)
                           if (slot) now += slot->record.quest.levels_finished();
                       const std::uint64_t made = now >= last ? now - last : 0;
                       last = now;
                       return made;
                   },
                   true});
    // Exits whose countdown ran out and took the party to another level.
    out.push_back({"exits_taken",
                   [pending = false, level = std::string()](engine::World& world) mutable {
                       const auto* li = world.get_resource<items::LevelItems>();
                       const std::string& now = world.resource<level::LoadedGame>().current_name();
                       const bool taken = pending && now != level;
                       pending = li && ((li->pending_exit && !li->pending_exit->quiet) || li->exit_fired);
                       level = now;
                       return std::uint64_t(taken);
                   },
                   true});
    // Heroes whose keys reached the most a hero carries.
    out.push_back({"keys_capped", [was = std::make_shared<std::array<bool, party::kSlots>>()](engine::World& world) {
                       std::uint64_t n = 0;
                       const auto& party = world.resource<party::Party>();
                       for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
                           const party::Member* m = party.get(slot);
                           const bool now = m && m->record.keys >= kMostKeys;
                           n += now && !(*was)[slot];
                           (*was)[slot] = now;
                       }
                       return n;
                   }});
    // Food eaten (a hero at full health leaves it lying).
    out.push_back(items_newly("food_eaten", [](const items::Item& i) {
        return i.leaving && i.item_class() == formats::ItemClass::Powerup && i.item_type.subtype == items::kFood;
    }));
    // Bursts' blows at less than their full share (near their edge).
    out.push_back({"edge_shares", missiles(&projectiles::MissileCounts::edge_shares)});
    out.push_back({"statues_woken", [woken = std::make_shared<std::set<std::uint64_t>>()](engine::World& world) {
                       std::uint64_t n = 0;
                       if (const auto* level = world.get_resource<critters::CritterLevel>())
                           for (const critters::Statue& st : level->statues)
                               if (st.woken && woken->insert(st.placement).second) ++n;
                       return n;
                   }});
    // Critters' missiles that flew their first tick.
    out.push_back({"critter_missiles", [](engine::World& world) {
                       const float tick = world.resource<engine::FixedTime>().timestep_secs();
                       std::uint64_t n = 0;
                       world.query<const projectiles::Projectile>().each(
                           [&](engine::Entity, const projectiles::Projectile& p) {
                               n += p.stop.has_value() && p.age > 0.0f && p.age <= tick;
                           });
                       return n;
                   }});
    // Bosses beaten: a victory sequence begun.
    out.push_back({"boss_beaten", [was = std::make_shared<bool>(false)](engine::World& world) {
                       const auto* level = world.get_resource<critters::CritterLevel>();
                       const bool now = level && level->victory;
                       const std::uint64_t n = now && !*was;
                       *was = now;
                       return n;
                   }});
    // The victory sequence's steps, each counted as it is entered.
    out.push_back({"victory_steps", [last = std::make_shared<std::optional<std::uint8_t>>()](engine::World& world) {
                       const auto* level = world.get_resource<critters::CritterLevel>();
                       const std::optional<std::uint8_t> step =
                           level && level->victory ? std::optional<std::uint8_t>(level->victory->step) : std::nullopt;
                       const std::uint64_t n = step && step != *last;
                       *last = step;
                       return n;
                   }});
    // Critters other than the boss that start walking: moved across the
    // ground since the last tick, after standing.
    out.push_back(
        {"critters_walking",
         [last = std::make_shared<std::map<std::array<std::uint32_t, 3>, std::pair<critters::Vec3f, bool>>>()](
             engine::World& world) {
             const auto* level = world.get_resource<critters::CritterLevel>();
             std::uint64_t n = 0;
             world.query<const critters::Critter>().each([&](engine::Entity e, const critters::Critter& c) {
                 if (level && level->boss == e) return;
                 auto [it, fresh] = last->try_emplace(c.made_at, c.position, false);
                 const float dx = c.position[0] - it->second.first[0], dz = c.position[2] - it->second.first[2];
                 const bool walking = !fresh && dx * dx + dz * dz > 0.0f;
                 n += walking && !it->second.second;
                 it->second = {c.position, walking};
             });
             return n;
         }});
    return out;
}

// ---- the scripted session

namespace {

namespace b = party::buttons;
using glm::vec2;

// Where a hero heads next: points on the course (round the ends of the wall
// across it), left when reached or after a while (a wall or a ledge in the
// way, or a fall out of the pit back to the start).
struct Route {
    std::vector<vec2> points;  // (x, z)
    bool stays = false;        // at the last point, not round again
};

// Buttons held over windows of ticks, and bits held throughout.
struct Buttons {
    std::vector<player::ScriptEntry> entries;
    std::uint32_t always = 0;
};

// A stretch of first-person view: the view button held, the look stick
// turning it (fast with the mouse-look bit).
struct Look {
    std::uint64_t from = 0, to = 0;
    vec2 stick{0.0f};
    bool fast = false;
};

// A blow as a monster would land it between ticks.
struct Blow {
    std::uint64_t tick = 0;
    std::size_t slot = 0;
    std::uint32_t flags = 0;
    player::Vec3 push{};
    float amount = 0.0f;
};

// A hurt through the hero records' own message.
struct Hurt {
    std::uint64_t tick = 0;
    std::size_t slot = 0;
    float amount = 0.0f;
    std::uint32_t hit = 0;
};

struct Script {
    const char* class_;
    const char* variant;
    Route route;
    Buttons buttons;
    std::vector<Look> looks;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> still;  // ticks (from, to) with the move stick let go
};

// Each hero takes another way round the course (the slope, the pit, along
// the diagonal wall at a shallow angle, the step, the lift, the water, the
// wall across it) while attacking in combos, charging, strafing, using
// turbo, magic, twin-stick aim and the first-person view.
std::array<Script, party::kSlots> scripts() {
    std::array<Script, party::kSlots> s{{
        {"WAR",
         "BLU",
         {{{10, 33},
           {17, 31},
           {3, 22},
           {-12, 30},
           {-25, 23},
           {-35, 23},
           {-35, 39},
           {-25, 23},
           {-34, 18},
           {-25, 4},
           {-10, 13},
           {5, -8},
           {3, 18}}},
         {},
         {},
         {}},
        {"VAL",
         "RED",
         {{{10, -20}, {30, -22}, {27, -3}, {18, 5}, {12, -16}, {-6, -31}, {-24, -5}, {-10, 3}, {14, 12}}},
         {},
         {},
         {}},
        {"WIZ",
         "GRE",
         {{{-20, -20}, {-25, -12}, {-24, -2}, {-9, 9}, {-34, 17}, {-33, 24}, {-5, 33}, {8, 30}, {3, 15}, {2, -12}}},
         {},
         {},
         {}},
        {"ARC",
         "BLU",
         {{{-6, 18},
           {3, 22},
           {12, 37},
           {18, 30},
           {-10, 35},
           {-20, 22},
           {-36, 22},
           {-34, 39},
           {-34, 16},
           {-7, -14},
           {24, -33},
           {-27, -35}}},
         {},
         {},
         {}},
    }};
    s[0].buttons.entries = player::parse_buttons(
        "a@60-62,a@64-66,a@68-70,z@200-203,a@200-203,y@300-320,b@700-900,a@760-762,l@1000-1003,r@1200-1300,"
        "a@1250-1252,a@1500-1502,a@1505-1507,a@1510-1512,b@2000-2100,a@2050-2052,y@2600-2630,a@3300-3302,"
        "a@3304-3306,a@3308-3310,b@3900-3950,a@3920-3921,z@4100-4104,a@4101-4103");
    s[0].looks = {{2400, 2520, {0.43f, -0.27f}, false}};
    s[0].still = {{1490, 1530}, {3290, 3330}};
    s[1].buttons.always = b::kTwinStick | b::kAutoAim;
    s[1].buttons.entries = player::parse_buttons(
        "b@450-452,a@450-451,a@1500-1560,y@1700-1701,l@2100-2103,b@2800-2840,a@2810-2811,a@3600-3602,a@3605-3607");
    s[1].looks = {{900, 1100, {-0.31f, 0.17f}, false}, {3700, 3790, {0.77f, 0.52f}, true}};
    s[2].buttons.entries = player::parse_buttons(
        "x@100-140,x@400-401,shieldmagic@600-610,throwmagic@800-860,a@1000-1100,l@1400-1403,r@1600-1700,"
        "a@1620-1622,y@2300-2301,b@3000-3060,a@3030-3031,x@3500-3530,a@4000-4002,a@4004-4006");
    s[2].still = {{1000, 1100}, {2990, 3070}};
    s[3].buttons.always = b::kAutoAttack;
    s[3].buttons.entries = player::parse_buttons(
        "y@120-200,a@250-251,a@253-254,r@1800-1900,b@2500-2560,a@2530-2531,l@3200-3203,a@3800-3802,a@3804-3806");
    s[3].looks = {{1300, 1420, {0.61f, 0.0f}, true}};
    return s;
}

// In the boss arena the heroes close in on the boss from the front and the
// flanks, fighting: the warrior and the valkyrie in melee, the wizard with
// magic from a little way off, the archer shooting from the back.
std::array<Script, party::kSlots> arena_scripts() {
    std::array<Script, party::kSlots> s{{
        {"WAR", "BLU", {{{-3, 4}, {-2, 8}, {-5, 7}, {-1, 9}}}, {}, {}, {}},
        {"VAL", "RED", {{{4, 3}, {3, 8}, {6, 8}, {2, 9}}}, {}, {}, {}},
        {"WIZ", "GRE", {{{-8, 0}, {-6, 4}, {-9, 3}}}, {}, {}, {}},
        {"ARC", "BLU", {{{7, -4}, {4, -2}, {9, -1}}}, {}, {}, {}},
    }};
    s[0].buttons.always = b::kAutoAttack;
    s[0].buttons.entries = player::parse_buttons(
        "a@4620-4622,a@4624-4626,a@4628-4630,a@4700-4702,a@4704-4706,a@4780-4782,z@4860-4863,a@4861-4863,"
        "a@4950-4952,a@4954-4956,a@4958-4960,a@5050-5052,a@5150-5152,a@5154-5156,a@5250-5252,a@5300-5302");
    s[0].still = {{4640, 4680}, {4950, 4990}, {5150, 5200}};
    s[1].buttons.always = b::kTwinStick | b::kAutoAim | b::kAutoAttack;
    s[1].buttons.entries = player::parse_buttons(
        "a@4630-4632,a@4634-4636,a@4720-4722,a@4800-4802,a@4804-4806,a@4900-4902,a@5000-5002,a@5004-5006,"
        "a@5100-5102,a@5200-5202,a@5204-5206,a@5320-5322");
    s[1].still = {{4700, 4740}, {5000, 5040}};
    s[2].buttons.entries = player::parse_buttons("throwmagic@4700-4760,x@4900-4901,a@5000-5002,throwmagic@5100-5160");
    s[2].still = {{4700, 4770}, {5100, 5170}};
    s[3].buttons.always = b::kAutoAttack | b::kAutoAim;
    s[3].buttons.entries = player::parse_buttons("y@4650-4700,y@4900-4960,y@5150-5210");
    s[3].still = {{4650, 4700}, {4900, 4960}, {5150, 5210}};
    return s;
}

// Blows of every kind of reaction: light, medium and strong knocks, blasts
// and stuns, from every side.
constexpr Blow kBlows[] = {
    {400, 0, 0x10, {3.7f, 0.0f, -1.9f}, 12.0f},       {520, 3, 0x0, {0.0f, 0.0f, 0.0f}, 4.5f},
    {820, 1, 0x120, {-2.3f, 0.5f, 4.1f}, 14.0f},      {1300, 2, 0x40, {1.1f, 0.0f, 2.9f}, 15.0f},
    {1750, 3, 0x10000, {-4.4f, 0.25f, -0.6f}, 16.0f}, {2200, 0, 0x80, {0.3f, 0.0f, 0.2f}, 5.0f},
    {2650, 1, 0x2000, {0.0f, 0.0f, -2.0f}, 6.0f},     {3100, 2, 0x810, {-1.7f, 0.0f, -3.3f}, 9.0f},
    {3500, 3, 0x120, {2.6f, 0.0f, 2.2f}, 13.0f},      {3900, 0, 0x10, {-0.9f, 0.0f, 3.1f}, 10.0f},
    {4200, 1, 0x40, {3.3f, 0.0f, -0.4f}, 12.0f},
};

constexpr Hurt kHurts[] = {
    {600, 2, 3.5f, 0},
    {1900, 0, 2.25f, player_state::hit::ARROW},
    {3000, 3, 4.0f, player_state::hit::kFireBall},
    {4300, 1, 1.75f, player_state::hit::kPoisonGas},
};

// A throw of the troll archer (when it stands in the level) at a hero, as
// the monster tick would ask for it; AI 17 makes it a bomb.
struct Throw {
    std::uint64_t tick = 0;
    std::size_t slot = 0;
    std::uint16_t ai = 23;
};

constexpr Throw kThrows[] = {
    {300, 0, 23},  {420, 3, 23},  {610, 2, 17},  {900, 1, 23},  {1150, 0, 17}, {1400, 3, 23}, {1720, 2, 23},
    {2050, 1, 17}, {2300, 0, 23}, {2700, 3, 17}, {3050, 2, 23}, {3400, 1, 23}, {3800, 0, 17}, {4150, 3, 23},
};

// A special power granted at a tick and switched on at once, as the power
// menu would switch on a picked-up power (the course holds none): the
// warrior gets one fire breath before it stands still attacking at 1500.
struct Grant {
    std::uint64_t tick = 0;
    std::size_t slot = 0;
    std::uint32_t special = 0;
    float uses = 0.0f;
    float seconds = 0.0f;
};

constexpr Grant GRANTS[] = {{1480, 0, player_state::power::kFireBreath, 1.0f, 60.0f}};

// A statue of the boss arena woken at a tick, as a trigger's wake call at
// its feet would wake it (the arena holds no trigger); the statues in the
// order the arena placed them.
struct Wake {
    std::uint64_t tick = 0;
    std::size_t statue = 0;
};

constexpr Wake kWakes[] = {{4640, 0}, {4940, 1}};

// The course's exit, which the heroes make for at the end of the course
// (those beyond the wall across it round its east end), and the level it
// leads to: an ordinary level's exits lead to the hub, a room here.
constexpr std::uint64_t kExitAt = 4160;
constexpr vec2 kExitSpot{2.0f, -2.0f};
constexpr vec2 kRoundTheWall{6.0f, 24.0f};
constexpr char kHub[] = "levelL1";

struct RouteState {
    std::size_t next = 0;
    std::uint64_t since = 0;
};

constexpr char LEVEL[] = "levelA1";

// A level change's frames: 30 a second, as many as a loading screen takes.
constexpr auto kChangeFrame = std::chrono::nanoseconds(33'333'333);
constexpr int kChangeFrames = 600;

install::GameInstall course_install(const std::filesystem::path& dir) {
    testkit::GameCopy copy;
    testkit::LevelFileSet files = testkit::room_level({.props = 0, .items = 0, .anim = false});
    files.world = testkit::hero_course([](testkit::PopulationSpec& p) {
                      testkit::populate_course(p);
                      testkit::populate_course_items(p);
                      testkit::add_course_hazards(p);
                      // A ring of as many keys as a hero carries, on the warrior's way.
                      const std::uint16_t first = testkit::add_item_types(p);
                      testkit::place_item(p, first, testkit::kKeyItem, -12.0f, 30.0f).i16(0, std::int16_t(kMostKeys));
                      testkit::place_item(p, first, testkit::kExitItem, kExitSpot.x, kExitSpot.y);
                  }).world;
    testkit::add_level_files(copy, LEVEL, files);
    // The exit alone among the course's items has a model: its opening clips
    // let it open, so its countdown takes the party to the hub.
    testkit::add_exit_bank(copy, LEVEL);
    testkit::add_characters(copy);
    testkit::add_hero_pdata(copy);
    testkit::add_sample_world_data(copy);
    testkit::add_course_monsters(copy);
    testkit::add_boss_arena(copy, testkit::course_arena_cameras());
    testkit::add_level_files(copy, kHub, testkit::room_level({.props = 0, .items = 0, .anim = false}));
    testkit::WorldDataFile hub;
    hub.audio.push_back({.name = "hub", .stream = "hub"});
    hub.cameras.push_back({.id = 0, .value = 0.4f, .tail = {16.0f, 26.0f}});
    testkit::LevelRecord l;
    l.name = l.label = std::string(kHub).substr(5);
    l.light = {0.8f, 1.0f, -6.0f, 2.0f, 0.85f, 0.9f, 1.0f, 1.0f};
    hub.levels.push_back(l);
    copy.add("WDATA/HUB.WAD", testkit::world_data_file(hub));
    testkit::write_extracted(dir, copy);
    auto install = install::GameInstall::locate(dir);
    if (!install) throw std::runtime_error("gate: the course copy does not open");
    return std::move(*install);
}

std::string hex(std::uint64_t v) { return fmt::format("{:016x}", v); }

// The hero of a slot as its player joins, driven by the script alone; the
// wizard carries potions for its magic.
party::Member member(const install::GameInstall& install, const Script& script, std::size_t slot) {
    party::Member m = player_state::new_member(install, {script.class_, script.variant}, fmt::format("GATE{}", slot),
                                               nullptr, party::Controls{.pad = std::nullopt, .skip_input = true});
    if (slot == 2) m.record.potions = {0, 0, 0};
    return m;
}

}  // namespace

struct Session::State {
    testkit::TempDir dir;
    engine::App app;
    std::array<Script, party::kSlots> scripts = game_gate::scripts();
    std::array<RouteState, party::kSlots> routes{};
    std::vector<Counter> counters = game_gate::counters();
    std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(counters.size(), 0);
    std::uint64_t tick = 0;
    // Real time, which runs only while a level changes (its loading screen
    // counts real time, as it does online).
    engine::ManualClock* clock = nullptr;
    // The names of sampled fields, kept for the run's lines.
    std::shared_ptr<std::set<std::string, std::less<>>> names = std::make_shared<std::set<std::string, std::less<>>>();
};

Session::Session() : s_(std::make_unique<State>()) {
    engine::App& app = s_->app;
    install::GameInstall install = course_install(s_->dir.path());
    auto loaded = level::LoadedGame::load(std::move(install), std::string(LEVEL));
    if (!loaded) throw std::runtime_error("gate: " + loaded.error());
    party::Party party;
    for (std::size_t i = 0; i < party::kSlots; ++i) party.join(i, member(loaded->install, s_->scripts[i], i));

    // As the program entry builds it, without the window: the fixed tick
    // is held and driven one at a time, as the lockstep drives it online.
    app.add_plugin(engine::TransformPlugin{})
        .add_plugin(engine::RenderPlugin{})
        .add_plugin(engine::AudioPlugin{.silent = true});
    bootstrap::add_view_modules(app);
    app.insert_resource(std::move(*loaded));
    app.insert_resource(std::move(party));
    app.insert_resource(online::Lockstep{.running = true});
    bootstrap::add_game_modules(app, true);
    s_->clock = &app.use_manual_clock();
    app.world().resource_mut<engine::FixedTime>().set_held(true);
    // Frames without ticks until the level is built and the heroes stand in it.
    for (int frame = 0; frame < 20; ++frame) {
        app.update();
        if (app.world().query<const player::Player>().count() == party::kSlots) return;
    }
    throw std::runtime_error("gate: the heroes were never spawned on the course");
}

Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

std::uint64_t Session::tick() const { return s_->tick; }
engine::World& Session::world() { return s_->app.world(); }

namespace {

// The stick that heads a hero to its route's next point, seen through the
// camera (or its own first-person view), wobbling round the way.
party::SlotInput steer(const Script& script, RouteState& route, const player::Player& hero, float view,
                       std::uint64_t tick) {
    party::SlotInput in;
    const auto& p = hero.mover.position;
    const vec2 to = script.route.points[route.next];
    const float dx = to.x - p[0], dz = to.y - p[2];
    ++route.since;
    if (dx * dx + dz * dz < 6.25f || route.since > 240) {
        const std::size_t n = script.route.points.size();
        route.next = script.route.stays ? std::min(route.next + 1, n - 1) : (route.next + 1) % n;
        route.since = 0;
    }
    const float t = float(tick), slot = float(hero.slot);
    const float heading = Det::datan2(dx, dz) + 0.35f * Det::dsin(t * 0.041f + 1.3f * slot);
    const float magnitude = 0.6f + 0.38f * Det::dsin(t * 0.013f + slot);
    const auto [s, c] = Det::dsin_cos(heading - view);
    in.move = vec2(s, c) * magnitude;
    for (const auto& [from, to] : script.still)
        if (tick >= from && tick <= to) in.move = vec2(0.0f);
    in.buttons = script.buttons.always;
    for (const auto& e : script.buttons.entries)
        if (e.holds(tick)) in.buttons |= e.bits;
    for (const Look& l : script.looks) {
        if (tick < l.from || tick > l.to) continue;
        in.buttons |= b::kFirstPerson | (l.fast ? b::kMouseLook : 0u);
        in.look = l.stick;
    }
    return in;
}

}  // namespace

void Session::step() {
    State& s = *s_;
    engine::World& world = s.app.world();
    // The course's last tick has been sampled: on to the arena.
    if (s.tick == kArenaAt) enter_arena();
    const std::uint64_t tick = ++s.tick;
    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    auto& inputs = world.resource_mut<party::Inputs>();
    world.query<engine::Mut<player::Player>>().each([&](engine::Entity, engine::Mut<player::Player> hero) {
        const std::size_t slot = hero->slot;
        if (slot >= party::kSlots) return;
        const float view = hero->look.on ? hero->look.yaw : camera ? camera->yaw_of(slot) : 0.0f;
        inputs.slots[slot] = steer(s.scripts[slot], s.routes[slot], *hero, view, tick);
        for (const Blow& blow : kBlows)
            if (blow.tick == tick && blow.slot == slot) hero.write().take_blow(blow.flags, blow.push, blow.amount);
    });
    for (const Throw& t : kThrows) {
        if (t.tick != tick) continue;
        world.query<const monsters::Monster>().each([&](engine::Entity archer, const monsters::Monster& m) {
            if (m.ai != 23 || m.dying) return;
            world.query<const player::Player>().each([&](engine::Entity, const player::Player& hero) {
                if (hero.slot != t.slot) return;
                const monsters::Vec3 from = m.centre();
                const auto& p = hero.mover.position;
                const monsters::Vec3 to{p[0], p[1] + 2.5f, p[2]};
                const float facing = Det::datan2(to[0] - from[0], to[2] - from[2]);
                const float roll = float(tick % 97) / 97.0f;
                world.resource_mut<engine::Messages<projectiles::MonsterShot>>().write(
                    {archer, m.enemy, from, to, facing, roll, t.ai});
            });
        });
    }
    for (const Grant& g : GRANTS) {
        if (g.tick != tick) continue;
        if (party::Member* m = world.resource_mut<party::Party>().get(g.slot)) {
            player_state::PlayerState& record = m->record;
            record.powers[record.grant_power(player_state::power::SPECIAL, g.special, g.uses, g.seconds)].state =
                player_state::SlotState::On;
        }
    }
    // The end of the course: every hero makes for the exit.
    if (tick == kExitAt) {
        world.query<const player::Player>().each([&](engine::Entity, const player::Player& hero) {
            if (hero.slot >= party::kSlots) return;
            Route& r = s.scripts[hero.slot].route;
            r = Route{{}, true};
            if (hero.mover.position[2] > 20.0f) r.points.push_back(kRoundTheWall);
            r.points.push_back(kExitSpot);
            s.routes[hero.slot] = {};
        });
    }
    for (const Wake& w : kWakes) {
        if (w.tick != tick) continue;
        const auto* level = world.get_resource<critters::CritterLevel>();
        auto* mech = world.get_resource_mut<mechanics::Mechanics>();
        if (level && mech && w.statue < level->statues.size())
            mech->wake_calls.push_back(level->statues[w.statue].placement);
    }
    for (const Hurt& h : kHurts)
        if (h.tick == tick)
            world.resource_mut<engine::Messages<player_state::HurtHero>>().write(
                {h.slot, h.amount, h.hit, player_state::Cry::Hurt});
    // What online play's lockstep does for each tick it lets run.
    if (auto* lockstep = world.get_resource_mut<online::Lockstep>()) ++lockstep->tick;
    const std::string before = world.resource<level::LoadedGame>().current_name();
    world.resource_mut<engine::FixedTime>().run_ticks(1);
    s.app.update();
    // Online play runs the lockstep tick's own schedule once for the tick,
    // with every machine's inputs for it at hand (nobody has left).
    if (auto* run = world.get_resource_mut<online::LockstepRun>()) run->present.fill(true);
    world.run_schedule(online::NetTick);
    const std::string now = world.resource<level::LoadedGame>().current_name();
    const bool moved = now != before;
    if (moved) settle(now);
    for (std::size_t i = 0; i < s.counters.size(); ++i) {
        const std::uint64_t n = s.counters[i].step(world);
        if (!moved || s.counters[i].across_levels) s.counts[i] += n;
    }
}

// An exit took the party on: the level is built in frames without ticks, as
// online play holds the lockstep while a level loads.
void Session::settle(std::string_view level) {
    engine::World& world = s_->app.world();
    std::size_t living = 0;
    for (const auto& [slot, m] : world.resource<party::Party>().members()) living += m->record.alive;
    for (int frame = 0; frame < kChangeFrames; ++frame) {
        if (world.resource<level::LoadedGame>().current_name() == level && world.get_resource<items::LevelItems>() &&
            world.query<const player::Player>().count() >= living &&
            !world.resource<level_intro::LevelIntro>().active())
            return;
        s_->clock->advance(kChangeFrame);
        s_->app.update();
    }
    throw std::runtime_error(fmt::format("gate: the heroes never stood in {}", level));
}

// The party goes on to the boss arena as an exit would take it there; the
// level is built in frames without ticks (online play holds the lockstep
// while a level loads), then the heroes follow the arena's scripts.
void Session::enter_arena() {
    State& s = *s_;
    engine::World& world = s.app.world();
    // The players of fallen heroes join again for the fight.
    const auto arena = arena_scripts();
    auto& party = world.resource_mut<party::Party>();
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        const party::Member* m = party.get(slot);
        if (m && !m->record.alive)
            party.join(slot, member(world.resource<level::LoadedGame>().install, arena[slot], slot));
    }
    world.resource_mut<engine::Messages<exits::ChangeLevelTo>>().write(
        exits::ChangeLevelTo::finishing_at(testkit::kBossArenaLevel));
    for (int frame = 0; frame < kChangeFrames; ++frame) {
        s.clock->advance(kChangeFrame);
        s.app.update();
        const auto& game = world.resource<level::LoadedGame>();
        const auto* critters = world.get_resource<critters::CritterLevel>();
        if (game.current_name() == testkit::kBossArenaLevel && critters && critters->boss &&
            world.query<const player::Player>().count() == party::kSlots &&
            !world.resource<level_intro::LevelIntro>().active()) {
            s.scripts = arena;
            s.routes = {};
            // What the level change itself did (the course's breakables and
            // generators gone, the heroes moved to the arena's start) is not
            // the session's doing: the counters look at the arena afresh,
            // but for those that count across levels (the course finished).
            for (std::size_t i = 0; i < s.counters.size(); ++i) {
                const std::uint64_t n = s.counters[i].step(world);
                if (s.counters[i].across_levels) s.counts[i] += n;
            }
            return;
        }
    }
    const auto* critters = world.get_resource<critters::CritterLevel>();
    throw std::runtime_error(
        fmt::format("gate: the heroes never stood in the boss arena (level {}, boss {}, heroes {}, intro {})",
                    world.resource<level::LoadedGame>().current_name(), critters && critters->boss ? "set" : "none",
                    world.query<const player::Player>().count(), world.resource<level_intro::LevelIntro>().active()));
}

std::vector<std::string> Session::sample(std::vector<std::vector<std::string_view>>* fields) {
    engine::World& world = s_->app.world();
    std::vector<std::string> out;
    for (const Part& part : parts()) {
        if (part.record) {
            Rows rows(*s_->names);
            part.record(world, rows);
            for (Rows::Row& row : rows.rows) {
                out.push_back(fmt::format("tick {} {} {}{}", s_->tick, part.name, row.name, row.values));
                if (fields) fields->push_back(std::move(row.fields));
            }
        }
        out.push_back(fmt::format("tick {} {} hash {}", s_->tick, part.name, hex(part.hash(world))));
        if (fields) fields->emplace_back();
    }
    return out;
}

std::shared_ptr<const void> Session::names() const { return s_->names; }

std::string Session::counted() const {
    std::string out;
    for (std::size_t i = 0; i < s_->counters.size(); ++i)
        out += fmt::format("{}{}={}", i ? " " : "", s_->counters[i].name, s_->counts[i]);
    return out;
}

std::optional<std::string> checksums_apart(engine::World& a, engine::World& b) {
    const auto pa = online::checksum_parts(a), pb = online::checksum_parts(b);
    if (online::combine(pa) == online::combine(pb)) return std::nullopt;
    std::string parts;
    for (std::size_t i = 0; i < pa.size(); ++i)
        if (pa[i].second != pb[i].second) parts += fmt::format("{}{}", parts.empty() ? "" : ", ", pa[i].first);
    return parts;
}

Run run() {
    Session session, other;
    Run r;
    while (session.tick() < TICKS) {
        session.step();
        other.step();
        if (session.tick() % kEvery == 0) {
            if (!r.apart)
                if (auto parts = checksums_apart(session.world(), other.world()))
                    r.apart = fmt::format("tick {}: the machines' checksums differ in {}", session.tick(), *parts);
            for (auto& line : session.sample(&r.fields)) r.lines.push_back(std::move(line));
            ++r.samples;
        }
    }
    r.counted = session.counted();
    r.lines.push_back("counters " + r.counted);
    r.fields.emplace_back();
    r.names = session.names();
    return r;
}

FieldNames Run::field_names() const {
    return [this](std::size_t line, std::size_t value) -> std::string_view {
        if (line >= fields.size() || value >= fields[line].size()) return {};
        return fields[line][value];
    };
}

// ---- comparing with the golden file

namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string at(const std::vector<std::string>& w, std::size_t i) { return i < w.size() ? w[i] : "nothing"; }

}  // namespace

std::optional<std::string> first_difference(const std::vector<std::string>& got,
                                            const std::vector<std::string>& expected, const FieldNames& names) {
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        if (i >= got.size()) return fmt::format("the session ended early: missing \"{}\"", expected[i]);
        if (i >= expected.size()) return fmt::format("the golden file ends before \"{}\"", got[i]);
        if (got[i] == expected[i]) continue;
        const auto g = words(got[i]), e = words(expected[i]);
        std::size_t k = 0;
        while (k < std::min(g.size(), e.size()) && g[k] == e[k]) ++k;
        if (!e.empty() && e[0] == "counters") return fmt::format("counter: got {}, expected {}", at(g, k), at(e, k));
        // "tick T part row values..." and "tick T part hash H".
        if (e.size() < 4 || e[0] != "tick" || k < 3)
            return fmt::format("line {}: got \"{}\", expected \"{}\"", i + 1, got[i], expected[i]);
        if (k == 3) return fmt::format("tick {}, part {}: got row {}, expected row {}", e[1], e[2], at(g, k), at(e, k));
        if (e[3] == "hash")
            return fmt::format("tick {}, part {}, hash: got {}, expected {}", e[1], e[2], at(g, k), at(e, k));
        const std::string_view field = names ? names(i, k - 4) : std::string_view();
        return fmt::format("tick {}, part {}, row {}, field {}: got {}, expected {}", e[1], e[2], e[3],
                           field.empty() ? fmt::format("#{}", k - 4) : std::string(field), at(g, k), at(e, k));
    }
    return std::nullopt;
}

}  // namespace wux::game_gate
