#include "testkit/sample_game.hpp"

namespace wux::testkit {

GameCopy sample_game() {
    GameCopy copy;
    copy.game_id = "WUXE00";
    copy.title = "Quillmar: Emberwake";
    add_sample_levels(copy);
    return copy;
}

}  // namespace wux::testkit
