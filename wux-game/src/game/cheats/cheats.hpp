#pragma once
// Cheat codes and the names they hide in.
#include <string>
#include <string_view>

namespace wux::cheats {

// The folder under PLAYERS/{class}/ that holds a hero variant's models: a
// variant spelt as a colour code (BLU, GRE, RED, YEL, any case) followed only
// by letters lives in the folder named by those letters; any other name,
// a bare colour code included, is its own folder.
std::string model_folder(std::string_view variant);

}  // namespace wux::cheats
