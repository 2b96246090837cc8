// The order in which the program entry adds the modules, game and viewer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/viewer/viewer.hpp"

using namespace wux;

namespace {

// The modules as recorded, without their namespaces.
std::vector<std::string> recorded(engine::App& app) {
    // Cuts each recorded name after its last "::", so a::b::CPlugin becomes CPlugin, and a name
    // without a namespace is kept whole.
    std::vector<std::string> out;
    for (std::string_view n : app.world().resource<bootstrap::AddedModules>().names) {
        const std::size_t at = n.rfind("::");
        out.emplace_back(at == std::string_view::npos ? n : n.substr(at + 2));
    }
    return out;
}

// The start of both expected lists. The comparison is exact and in order, so a module that is
// added, dropped or moved has to be changed here as well.
const std::vector<std::string> COMMON = {
    "LevelMaterialPlugin", "GammaBlendPlugin",  "CameraPlugin",    "CharacterPlugin",
    "BillboardPlugin",     "OptionsPlugin",     "TexAnimPlugin",   "ParticlesPlugin",
    "AutoShotPlugin",      "DiagnosticsPlugin", "FrameRatePlugin",
};

// The engine's own plugins go straight into the app and not through the bootstrap functions. They
// therefore don't show up in the recorded names, and the expected lists begin with
// LevelMaterialPlugin. Both tests call this before adding any module.
void platform(engine::App& app) {
    app.add_plugin(engine::TransformPlugin{})
        .add_plugin(engine::RenderPlugin{})
        .add_plugin(engine::AudioPlugin{.silent = true});
}

}  // namespace

TEST(ModuleOrder, TheViewerHasTheCommonModulesAndNoGameModule) {
    engine::App app;
    platform(app);
    bootstrap::add_common_modules(app, false);
    // Added through add_module, as that is what puts the name on the record.
    bootstrap::add_module(app, viewer::ViewerPlugin{});
    std::vector<std::string> want = COMMON;
    want.push_back("ViewerPlugin");
    EXPECT_EQ(recorded(app), want);
}

TEST(ModuleOrder, TheGameAddsItsModulesInTheirOrder) {
    engine::App app;
    platform(app);
    bootstrap::add_common_modules(app, false);
    // Default-made resources, present before the game's modules go in: the order can be tested
    // without a disc image or any heroes.
    app.insert_resource(level::LoadedGame{});
    app.insert_resource(party::Party{});
    bootstrap::add_game_modules(app, false);
    // The modules of the fixed list that are built, in its order.
    std::vector<std::string> want = COMMON;
    // These 53 names follow the 11 common ones, 64 in all. Since the whole vector is compared, two
    // neighbours that swap places fail the test just as a missing one does.
    for (const char* m :
         {"WorldPlugin",      "HudPlugin",           "PlayerPlugin",     "CombatPlugin",      "DamagePlugin",
          "PlayCameraPlugin", "FirstPersonPlugin",   "GameAudioPlugin",  "PopulationPlugin",  "CollisionDebugPlugin",
          "LevelIntroPlugin", "CheatsPlugin",        "TickPlacesPlugin", "MonstersPlugin",    "ProjectilesPlugin",
          "CrittersPlugin",   "EffectsPlugin",       "DeathsPlugin",     "FlashPlugin",       "FadePlugin",
          "QuestPlugin",      "SceneLightPlugin",    "SavesPlugin",      "PlayerStatePlugin", "ItemsPlugin",
          "MechanicsPlugin",  "HazardsPlugin",       "BreakablesPlugin", "ExitsPlugin",       "HintsPlugin",
          "StatusHudPlugin",  "PowerLooksPlugin",    "FamiliarsPlugin",  "LevelUpPlugin",     "FootstepsPlugin",
          "LootPlugin",       "PowerMenuPlugin",     "RumblePlugin",     "PartyPlugin",       "FakePadPlugin",
          "OnlinePlugin",     "ResyncPlugin",        "LagSignPlugin",    "WalkerPlugin",      "MenuArrowPlugin",
          "Screen2dPlugin",   "FrontendPlugin",      "GameHudPlugin",    "TowerPlugin",       "TowerScenesPlugin",
          "MessageBoxPlugin", "PickupNoticesPlugin", "ShopPlugin"})
        want.emplace_back(m);
    EXPECT_EQ(recorded(app), want);
}
