// New party members. The class's own stats (its size, read from the disc)
// come with the hero records; until then every class has the fresh record's
// built-in values.
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "game/saves/saves.hpp"
#include "install/install.hpp"

namespace wux::player_state {

party::Member new_member(const install::GameInstall&, const PlayerChoice& choice, std::string_view name,
                         const saves::SavedCharacter* saved, const party::Controls& controls) {
    PlayerState record;
    record.class_ = choice.class_;
    for (char& c : record.class_) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    if (saved) saved->apply(record);
    return party::Member{choice.class_, choice.variant, std::string(name), std::move(record), controls};
}

}  // namespace wux::player_state
