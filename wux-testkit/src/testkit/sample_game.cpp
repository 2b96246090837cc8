/*
 * Assembles the sample game by handing one GameCopy by reference from writer to writer, each
 * adding its own content, and returns the finished copy by value.
 */
#include "testkit/sample_game.hpp"

#include "testkit/class_folders.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/sample_audio.hpp"
#include "testkit/sample_front_end.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/sample_music.hpp"
#include "testkit/sample_select_hud.hpp"
#include "testkit/sample_shop.hpp"

namespace wux::testkit {

GameCopy sample_game() {
    GameCopy copy;
    copy.game_id = "WUXE00";
    copy.title = "Quillmar: Emberwake";
    add_sample_levels(copy);
    add_population_banks(copy);
    add_characters(copy);
    add_hero_pdata(copy);
    add_sample_monsters(copy);
    add_sample_items(copy);
    add_sample_audio(copy);
    // The "items" entry is also the stream name that item_world_data() gives its audio record, so
    // a rename has to touch both.
    add_sample_music(copy, {"realm_l", "realm_a", "realm_b", "realm_i", "items", "monsters", "arena", "rooms"});
    add_sample_front_end(copy);
    add_sample_select_hud(copy);
    add_sample_shop(copy);
    return copy;
}

}  // namespace wux::testkit
