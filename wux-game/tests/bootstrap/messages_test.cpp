// The messages of the game's whole plug-in list, as the program entry
// assembles it: the module that reads a type registers it, so every type a
// system writes has a queue, and the types nobody reads are those whose
// reading modules are not built yet. Each module that comes to read one
// takes it off the list below.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "../whole_game.hpp"

using namespace wux;

namespace {

std::vector<engine::MessageUse> game_message_uses() {
    const auto app = test::whole_game();
    std::vector<engine::MessageUse> uses = engine::message_uses(app->world());
    // The engine's own notices (input, assets, screenshots) are read by its
    // runner and renderer outside the schedules, or by whoever wants them.
    std::erase_if(uses, [](const engine::MessageUse& u) { return u.type.starts_with("wux::engine::"); });
    return uses;
}

}  // namespace

TEST(GameMessages, UnreadAreTheTypesWhoseReadersAreNotBuilt) {
    const std::vector<engine::MessageUse> uses = game_message_uses();
    std::vector<std::string> unread;
    for (const engine::MessageUse& u : uses) {
        if (!u.writers.empty() && u.readers.empty()) unread.push_back(u.type);
    }
    // Every type written has its reader.
    const std::vector<std::string> expected{};
    EXPECT_EQ(unread, expected);
}

TEST(GameMessages, EveryTypeWrittenOrReadHasItsQueue) {
    const std::vector<engine::MessageUse> uses = game_message_uses();
    ASSERT_GT(uses.size(), 40u);
    for (const engine::MessageUse& u : uses) {
        if (u.writers.empty() && u.readers.empty()) continue;
        std::string who;
        for (const std::string& w : u.writers) who += " " + w;
        EXPECT_TRUE(u.registered) << u.type << " has no queue: what" << who << " write is lost";
    }
}
