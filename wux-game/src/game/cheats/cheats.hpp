#pragma once
// Name codes: a hero name that is a secret character's code turns the hero
// into that character (its own model folder, class and colour).
//
// Only the secret-character lookup exists yet; the grant codes and the
// plug-in come with the front end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wux::cheats {

inline constexpr std::array<std::string_view, 4> COLOURS = {"YEL", "BLU", "RED", "GRE"};

// The hero class codes; a class index is a position in this list.
inline constexpr std::array<std::string_view, 17> kClassCodes = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI",
                                                                 "SOR", "JES", "MIN", "FAL", "JAC", "TIG",
                                                                 "OGR", "UNI", "MED", "HYE", "SUM"};

struct SecretCharacter {
    std::string_view code;     // six ASCII characters
    std::string_view folder;   // model folder under the class's folder
    std::uint32_t colour = 0;  // index into COLOURS (low two bits)
    std::size_t class_ = 0;    // index into kClassCodes
    bool excluded = false;     // never found by name
};

extern const std::array<SecretCharacter, 27> SECRET_CHARACTERS;

// The first row, not excluded, whose code equals the name without white
// space at both ends, ASCII letters compared without regard to case.
std::optional<SecretCharacter> secret_character(std::string_view name);
// The colour code followed directly by the row's folder.
std::string variant(const SecretCharacter& row);

// The folder under PLAYERS/{class}/ that holds a hero variant's models: a
// variant spelt as a colour code (any case) followed only by letters lives in
// the folder named by those letters; any other name, a bare colour code
// included, is its own folder.
std::string model_folder(std::string_view variant);

}  // namespace wux::cheats
