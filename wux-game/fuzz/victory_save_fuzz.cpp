// A peer's victory sequence, read and applied to a boss level: the reader
// never crashes or hangs, a step that never occurs or a number that is not
// finite refuses the whole record (nothing changes), and a record that is
// taken runs on for a few ticks from where it stands.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/audio/audio.hpp"
#include "game/audio/sound.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/sync.hpp"
#include "game/exits/exits.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

bool finite(const VictorySave& v) {
    bool ok = std::isfinite(v.timer) && std::isfinite(v.countdown);
    for (float x : v.key_at) ok = ok && std::isfinite(x);
    for (float x : v.wizard_at) ok = ok && std::isfinite(x);
    if (v.key) ok = ok && std::isfinite(v.key->first);
    return ok;
}

bool occurs(std::uint8_t step) { return step <= kStepCount || (step >= kStepVoices && step <= kStepOver); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<VictorySave>(text);
    if (!record) return 0;
    engine::World world;
    engine::register_message<combat::Hit>(world);
    engine::register_message<audio::PlaySoundAt>(world);
    engine::register_message<audio::QueueVoice>(world);
    engine::register_message<exits::ChangeLevelTo>(world);
    world.insert_resource(audio::VoiceQueues{});
    party::Party party;
    party::Member m;
    m.record.alive = true;
    party.join(0, std::move(m));
    world.insert_resource(std::move(party));
    world.spawn(player::Player::spawned(0, {1, 0, 1}, 0.0f, {}));
    CritterLevel level;
    level.level_number = 35;
    level.realm = 3;
    level.letter = 'C';
    const auto look = std::make_shared<const character::CharacterModel>();
    level.end_models.key = look;
    level.end_models.second_key = look;
    level.end_models.wizard = look;
    world.insert_resource(std::move(level));

    CrittersSave save = *save_synced(world);
    const CrittersSave before = save;
    save.victory = *record;
    const bool taken = load_synced(world, save);
    if (taken != (occurs(record->step) && finite(*record))) __builtin_trap();
    if (!taken) {
        if (!(*save_synced(world) == before)) __builtin_trap();
        return 0;
    }
    if (!(save_synced(world)->victory == *record)) __builtin_trap();
    for (int tick = 0; tick < 4; ++tick) {
        world.resource_mut<CritterLevel>().now += 1.0f / 30.0f;
        run_victory(world);
        world.apply_commands();
    }
    return 0;
}
