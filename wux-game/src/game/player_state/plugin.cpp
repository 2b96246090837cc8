// The hero-record plug-in and its systems.
#include <cstdlib>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "game/critters/critters.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/player_state/hurts.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::player_state {
namespace {

// Where each slot's hero stands, for the heroes in the level.
std::array<std::optional<std::array<float, 3>>, party::kSlots> bodies(engine::World& w) {
    std::array<std::optional<std::array<float, 3>>, party::kSlots> out{};
    w.query<const player::Player>().each([&](const player::Player& p) {
        if (p.slot < party::kSlots && !out[p.slot]) out[p.slot] = p.mover.position;
    });
    return out;
}

template <class T>
std::vector<T> take(engine::MessageReader<T>& reader, const engine::World& w) {
    std::vector<T> out;
    for (const T& m : reader.read(w)) out.push_back(m);
    return out;
}

// The same into a list the caller keeps.
template <class T>
void take_into(engine::MessageReader<T>& reader, const engine::World& w, std::vector<T>& out) {
    out.clear();
    for (const T& m : reader.read(w)) out.push_back(m);
}

// Powers stand still, and are not spent, in the realm-13 levels.
bool in_realm13(const engine::World& w) {
    const auto* pop = w.get_resource<population::LevelPopulation>();
    const auto level = pop ? quest::level_of(pop->name) : std::nullopt;
    return level && level->first == 13;
}

bool in_cut(const engine::World& w) {
    const auto* camera = w.get_resource<play_camera::PlayCamera>();
    return camera && camera->in_cut();
}

// Hurts are held during a camera cut and the boss's victory sequence.
bool hurts_held(const engine::World& w) {
    const auto* watch = w.get_resource<critters::BossWatch>();
    return in_cut(w) || (watch && watch->victory);
}

// A boss level's power timers run only while its boss is awake and past its intro.
bool boss_running(const engine::World& w) {
    const auto* watch = w.get_resource<critters::BossWatch>();
    const auto* level = w.get_resource<critters::CritterLevel>();
    return watch && watch->left_state_zero && !(level && level->intro_running());
}

struct SetMembers {
    engine::MessageReader<PartyChange> changes;
    void operator()(engine::World& w) {
        auto pending = take(changes, w);
        if (pending.empty()) return;
        // The select screen opened over a running game changes nobody.
        if (frontend::select_over_game(w)) return;
        // Without the loaded game the members take the stand-in size.
        const auto* game = w.get_resource<level::LoadedGame>();
        apply_party_changes(w.init_resource<party::Party>(), pending, game ? &game->install : nullptr);
    }
};

// The hurts of a busy tick (a crowd's blows, missiles and blasts on every
// hero), and what the heroes say to them: a fight allocates nothing for them.
constexpr std::size_t kHurtsRoom = 64;

struct TakeDamage {
    engine::MessageReader<HealPlayer> heals;
    engine::MessageReader<DamagePlayer> damages;
    engine::MessageReader<HurtHero> hurts;
    std::array<Cries, party::kSlots> cries{};
    // Kept from tick to tick, so that a fight allocates nothing here.
    std::vector<HealPlayer> h;
    std::vector<DamagePlayer> d;
    std::vector<HurtHero> u;
    Said said;

    static TakeDamage with_room() {
        TakeDamage t;
        t.h.reserve(kHurtsRoom);
        t.d.reserve(kHurtsRoom);
        t.u.reserve(kHurtsRoom);
        t.said.sounds.reserve(kHurtsRoom);
        t.said.lines.reserve(kHurtsRoom);
        t.said.voices.reserve(kHurtsRoom);
        return t;
    }

    void operator()(engine::World& w) {
        take_into(heals, w, h);
        take_into(damages, w, d);
        take_into(hurts, w, u);
        // Only touch the party (and so mark it changed) when something happens.
        if (h.empty() && d.empty() && u.empty()) {
            for (Cries& c : cries) c.wait -= 2;
            return;
        }
        auto* party = w.get_resource_mut<party::Party>();
        if (!party) return;
        HurtContext at;
        at.hold = hurts_held(w);
        at.elapsed = w.resource<engine::FixedTime>().elapsed_secs_f64();
        at.bodies = bodies(w);
        take_damage_into(*party, cries, h, d, u, at, said);
        engine::write_all_if_registered(w, said.sounds);
        engine::write_all_if_registered(w, said.lines);
        engine::write_all_if_registered(w, said.voices);
    }
};

struct SpendPowers {
    engine::MessageReader<SpendPower> uses;
    void operator()(engine::World& w) {
        auto pending = take(uses, w);
        if (pending.empty() || in_realm13(w)) return;
        auto* party = w.get_resource_mut<party::Party>();
        if (!party) return;
        for (const SpendPower& s : pending)
            if (party::Member* m = party->get(s.slot)) m->record.spend_power(s.subtype, s.value);
    }
};

// The sounds list is kept from tick to tick.
struct RunPowerTimers {
    PowersTicked ticked;
    void operator()(engine::World& w);
};

void RunPowerTimers::operator()(engine::World& w) {
    auto* party = w.get_resource_mut<party::Party>();
    if (!party) return;
    PowerContext at;
    at.realm13 = in_realm13(w);
    at.in_cut = in_cut(w);
    const auto* monsters = w.get_resource<monsters::MonsterLevel>();
    at.boss_level = monsters && monsters->boss_level();
    at.boss_running = boss_running(w);
    at.dt = w.resource<engine::FixedTime>().timestep_secs();
    at.bodies = bodies(w);
    const float scale = w.init_resource<EnemyScale>().value;
    powers_and_warning_into(*party, scale, at, ticked);
    engine::write_all_if_registered(w, ticked.sounds);
    if (ticked.enemy_scale != scale) w.resource_mut<EnemyScale>().value = ticked.enemy_scale;
    if (w.init_resource<TimeStop>().on != ticked.time_stop) w.resource_mut<TimeStop>().on = ticked.time_stop;
}

// Names the sounds each member of the party can make when hurt for the
// level's load, once a level for each member (a member who joins or changes
// class mid-level is named then).
struct NameHurtSounds {
    std::array<std::string, party::kSlots> named;  // the class and variant named, per slot
    void operator()(engine::World& w) {
        const auto* pop = w.get_resource<population::LevelPopulation>();
        auto* load = w.get_resource_mut<audio::SoundsToLoad>();
        const auto* party = w.get_resource<party::Party>();
        if (!pop || !load || !party) return;
        if (w.resource_changed<population::LevelPopulation>())
            for (std::string& n : named) n.clear();
        for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
            const party::Member* m = party->get(slot);
            if (!m) continue;
            const std::string& code = m->record.class_;
            std::string& n = named[slot];
            if (n.size() == code.size() + m->variant.size() && n.starts_with(code) && n.ends_with(m->variant)) continue;
            hurt_sounds(*m, load->names);
            n = code + m->variant;
        }
    }
};

// Tried once per run, after the first level built with a hero in slot 0.
struct TestPowers {
    bool done = false;
    void operator()(engine::World& w) {
        auto* party = w.get_resource_mut<party::Party>();
        if (done || !party || !party->get(0)) return;
        done = true;
        const char* v = std::getenv("WUX_POWERS");
        if (!v || !valid_utf8(v)) return;
        grant_test_powers(party->get(0)->record, parse_power_grants(v));
    }
};

}  // namespace

void PlayerStatePlugin::build(engine::App& app) {
    using namespace engine;
    app.add_message<DamagePlayer>(kHurtsRoom);
    app.add_message<HurtHero>(kHurtsRoom);
    app.add_message<SpendPower>();
    app.add_message<HealPlayer>(kHurtsRoom);
    app.add_message<PartyChange>();
    app.init_resource<party::Party>();
    app.init_resource<EnemyScale>();
    app.init_resource<TimeStop>();
    app.add_systems(Update, chain(system("player_state::set_members", SetMembers{}).reads<PartyChange>(),
                                  system("player_state::name_hurt_sounds", NameHurtSounds{}))
                                .before(player::PlayerSpawn));
    app.add_systems(
        FixedUpdate,
        chain(
            system("player_state::take_damage", TakeDamage::with_room())
                .reads<HealPlayer, DamagePlayer, HurtHero>()
                .writes<audio::PlaySoundAt, audio::QueueHeroLine, audio::QueueVoice>(),
            system("player_state::spend_powers", SpendPowers{}).reads<SpendPower>(),
            system("player_state::run_power_timers", RunPowerTimers{}).writes<audio::PlaySoundAt>().in_set(PowersTick))
            .after(player::PlayerTick));
    app.add_systems(
        Update,
        system("player_state::test_powers", TestPowers{}).run_if(resource_changed<population::LevelPopulation>()));
}

}  // namespace wux::player_state
