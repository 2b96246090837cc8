// A critter's effects and sounds: the sound chains of its SFXX records, the
// still effects of its blows, and effect models or effect-bank effects.
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "engine/transform.hpp"
#include "game/critters/blow_effects.hpp"
#include "game/character/character.hpp"
#include "game/world/world.hpp"

namespace wux::critters {

namespace {

// The rotation part of a transform, its scale divided out.
glm::quat rotation_of(const glm::mat4& m) {
    // quat_cast needs unit axes, so each column is divided by its length: (2, 0, 0) becomes (1, 0,
    // 0). A zero column is left alone to avoid dividing by zero.
    glm::mat3 r(m);
    for (int i = 0; i < 3; ++i) {
        const float n = glm::length(r[i]);
        if (n > 0.0f) r[i] /= n;
    }
    return glm::quat_cast(r);
}

}  // namespace

// Follows the next links from record i and appends to names. The walk ends at a negative or
// out-of-range index, or after kChainLength records, which also stops a chain that loops. A record
// without a sound adds nothing but is still followed.
void sound_chain(std::span<const CritterSound> records, std::int64_t i, char letter, std::vector<std::string>& names) {
    for (std::size_t visited = 0; visited < kChainLength && i >= 0 && std::uint64_t(i) < records.size(); ++visited) {
        const CritterSound& r = records[std::size_t(i)];
        if (!r.sound.empty()) names.push_back(with_letter(r.sound, letter));
        i = r.next;
    }
}

// Appends the chain's sounds at the critter's position and returns whether a record in the chain
// carries kSfxShake; the shaking itself is left to the caller.
bool effect_sounds(const Critter& critter, std::int64_t i, char letter, std::vector<audio::PlaySoundAt>& sounds) {
    const std::span<const CritterSound> records = critter.kind->sounds;
    std::vector<std::string> names;
    sound_chain(records, i, letter, names);
    const std::optional<std::int32_t> move =
        critter.moves.current ? critter.move_kind(*critter.moves.current) : std::nullopt;
    // False only during a death move. With no current move the optional is empty, which compares
    // unequal, so fade stays true.
    const bool fade = move != kMoveDeath;
    for (std::string& name : names)
        sounds.push_back(audio::PlaySoundAt{std::move(name), critter.position, fade, kCritterVolume});

    std::uint32_t flags = 0;
    // sound_chain took i by value, so this second walk starts at the same record. It gathers flags
    // from silent records too.
    for (std::size_t visited = 0; visited < kChainLength && i >= 0 && std::uint64_t(i) < records.size(); ++visited) {
        flags |= records[std::size_t(i)].flags;
        i = records[std::size_t(i)].next;
    }
    return (flags & kSfxShake) != 0;
}

void show_effect(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const BlowNode& node,
                 CritterLevel& level, engine::Commands& commands) {
    const CritterSound* sound = sound_of(*critter.kind, blow.effect);
    if (!sound) return;
    const Anchor where = anchor(critter, entity, blow, *sound, node, std::nullopt);
    spawn_effect(*critter.kind, blow.effect, where, node, level, commands, record_life(*critter.kind, blow.effect));
}

// A model registered for index i takes precedence over a bank effect. The model needs no sound
// record and then uses scale 1, while the bank effect needs a record with a name.
void spawn_effect(const CritterKind& kind, std::int64_t i, const Anchor& anchor, const BlowNode& node,
                  CritterLevel& level, engine::Commands& commands, float life) {
    const CritterSound* sound = sound_of(kind, i);
    const float scale = sound ? sound->scale : 1.0f;
    // Tested before the cast, since -1 would turn into a huge unsigned key.
    if (i >= 0) {
        if (auto it = kind.missile_models.find(std::uint64_t(i)); it != kind.missile_models.end()) {
            engine::Transform t;
            t.translation = {anchor.at[0], anchor.at[1], anchor.at[2]};
            t.scale = glm::vec3(scale);
            // A following model is parented below and turns with its parent, so only a free one
            // takes the node's rotation.
            if (!anchor.follow) t.rotation = rotation_of(node.world);
            const engine::Entity model = character::CharacterModel::spawn(it->second, t, commands);
            if (anchor.follow) commands.set_parent(model, *anchor.follow);
            commands.insert(model, effects::OneShot{life});
            commands.insert(model, world::LevelEntity{});
            return;
        }
    }
    if (!sound || sound->name.empty()) return;
    effects::BankEffect bank;
    bank.rotation = rotation_of(node.world);
    bank.name = sound->name;
    // When following, anchor.at is an offset from the followed entity and the position comes from
    // the node's translation column; otherwise anchor.at is the position itself.
    if (anchor.follow) {
        bank.attach = anchor.follow;
        bank.offset = anchor.at;
        const glm::vec3 t(node.world[3]);
        bank.at = {t.x, t.y, t.z};
    } else {
        bank.at = anchor.at;
    }
    bank.scale = scale;
    bank.life = life;
    level.bank_effects.push_back(std::move(bank));
}

}  // namespace wux::critters
