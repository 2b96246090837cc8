// The program's entry: the command line, then the game copy.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/bootstrap/bootstrap.hpp"
#include "install/install.hpp"

int main(int argc, char** argv) {
    using namespace wux;
    auto args = bootstrap::Args::parse(std::vector<std::string>(argv, argv + argc));
    if (!args) {
        // Scripts rely on command-line errors ending with status 0.
        fmt::print("{}\n", args.error());
        return 0;
    }
    auto game = bootstrap::resolve(*args, bootstrap::system_host());
    if (!game) {
        fmt::print(stderr, "{}\n", game.error());
        return 1;
    }
    const install::GameInstall& g = *game;
    fmt::print("Game: {} ({}) from {} {}\n", g.title.value_or(std::string(install::kGameName)),
               g.id.value_or("id unknown"), g.source_kind(), install::display(g.path));
    std::fflush(stdout);
    if (g.warning) fmt::print(stderr, "warning: {}\n", *g.warning);
    fmt::print("Levels are not loaded yet: this build stops after opening the game.\n");
    return 0;
}
