// The shop's plug-in: the screen from the start, its data from start-up, the
// drawing while it is open and the delivery of its sound requests.
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"
#include "game/shop/shop.hpp"

namespace wux::shop {

namespace {

// Start and stop requests for the tally loop both carry this key, so a stop only finds the loop if
// the two stay the same.
constexpr std::string_view kTallyLoop = "shop_tally";
constexpr float kVoiceWait = 3.0f;

bool screen_open(const engine::World& world) {
    const auto* s = world.get_resource<ShopScreen>();
    return s && s->is_open();
}

}  // namespace

// Without a loaded game it returns early, and neither the shop's data nor its textures are
// inserted.
void load_shop(engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game) return;
    ShopData data = ShopData::load(game->install);
    ShopTextures textures{font::UiTextures::load(game->install, {"INVENTORY"})};
    world.commands().insert_resource(std::move(data));
    world.commands().insert_resource(std::move(textures));
}

void play_sounds(engine::World& world) {
    auto* screen = world.get_resource_mut<ShopScreen>();
    if (!screen || screen->sounds.empty()) return;
    std::vector<ShopSound> sounds = std::move(screen->sounds);
    // A moved-from vector is valid but not guaranteed to be empty; the clear keeps a request from
    // being delivered twice.
    screen->sounds.clear();
    for (ShopSound& s : sounds) {
        if (auto* play = std::get_if<ShopSound::Play>(&s.v)) {
            engine::write_if_registered(world, audio::PlaySound{std::move(play->name)});
        } else if (auto* at = std::get_if<ShopSound::PlayAt>(&s.v)) {
            engine::write_if_registered(world, audio::PlaySoundAt{std::move(at->name), std::nullopt, false, at->param});
        } else if (auto* loop = std::get_if<ShopSound::Loop>(&s.v)) {
            // A Loop request with a name starts the loop under kTallyLoop, and one without a name
            // stops it.
            if (loop->name)
                engine::write_if_registered(
                    world, audio::LoopSoundAt{std::move(loop->name), std::nullopt, kTallyLoop, 0, false, 224});
            else
                engine::write_if_registered(world, audio::LoopSoundAt::stop(kTallyLoop));
        } else if (auto* up = std::get_if<ShopSound::LevelUp>(&s.v)) {
            // The three clips go out as one queued message, so the name line, "has" and "gained
            // level" are heard as one sentence.
            engine::write_if_registered(
                world,
                audio::QueueVoice{
                    {std::move(up->voice), "S_HAS", "S_GAINEDLEVEL"}, kVoiceWait, audio::VoiceQueue::Announcer, false});
        }
    }
}

void ShopPlugin::build(engine::App& app) {
    // Inserted while the app is built, so the screen exists, closed, before load_shop has run.
    app.insert_resource(ShopScreen{});
    app.add_systems(engine::Startup, engine::system<&load_shop>());
    app.add_systems(engine::Update, engine::system<&draw_screen>()
                                        .in_set(ShopDraw::Draw)
                                        .after(engine::label_of<&frontend::run>())
                                        .run_if([](const engine::World& w) { return screen_open(w); }));
    // Unlike the drawing, this has no run condition: closing the screen can queue the loop's stop
    // in the same step that clears its kind, and a check for an open screen would leave that
    // request undelivered.
    app.add_systems(engine::Update,
                    engine::system<&play_sounds>()
                        .in_set(ShopDraw::Draw)
                        .after(engine::label_of<&frontend::run>())
                        .writes<audio::PlaySound, audio::PlaySoundAt, audio::LoopSoundAt, audio::QueueVoice>());
}

}  // namespace wux::shop
