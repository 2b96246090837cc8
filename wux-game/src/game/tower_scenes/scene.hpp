#pragma once
// The scene's step with what it reads gathered, and its helpers.
#include <optional>
#include <string>
#include <vector>

#include "engine/world.hpp"
#include "formats/world/population.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/message_box/message_box.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/quest/quest.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::mechanics {
struct LevelNodes;
}
namespace wux::party {
struct Party;
}

namespace wux::tower_scenes {

using Vec3 = glm::vec3;

struct Context {
    engine::World* world = nullptr;  // for what is written rarely (the party, the light, the mechanisms)
    engine::Commands* commands = nullptr;
    play_camera::PlayCamera* camera = nullptr;
    const std::vector<formats::Locator>* locators = nullptr;
    const mechanics::LevelNodes* nodes = nullptr;
    message_box::Captions* captions = nullptr;
    const party::Party* party = nullptr;
    std::vector<Vec3> heroes;  // every hero's feet, in query order
    std::optional<engine::Entity> hero_entity;
    Vec3 hero_point{0.0f};
    std::vector<std::string> playing;  // the sounds playing now
    std::uint32_t marks = 0;           // the party's boss marks
    std::uint32_t runes = 0;           // the party's runestones

    quest::ShardLight* light() const { return world ? world->get_resource_mut<quest::ShardLight>() : nullptr; }
};

struct Out {
    std::vector<message_box::ShowCaption> captions;
    std::vector<play_camera::StartCut> cuts;
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<effects::EffectAt> effects_at;
    std::vector<effects::EffectOn> effects_on;
    std::vector<audio::QueueVoice> voices;
};

void step_scene(Scene& scene, Context& c, Out& out);
// Kind 0 for a rank, 1 for the shard announcements, 2 for the others.
void appear(Scene& scene, std::uint8_t kind, const Context& c, Out& out);
void place(Scene& scene, const Announce& announce, std::uint32_t marks, std::uint32_t runes, const Context& c,
           Out& out);
void place_cut(const std::vector<formats::Locator>& locators, std::uint16_t id, Out& out);
void leave(Scene& scene, play_camera::PlayCamera* camera, message_box::Captions* captions, engine::Commands* commands);

}  // namespace wux::tower_scenes
