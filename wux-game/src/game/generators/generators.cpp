#include "game/generators/generators.hpp"

namespace wux::generators {

std::optional<SpecialGenerator> special_generators(std::uint32_t realm) {
    switch (realm) {
        case 5: return SpecialGenerator{2, {{{16, 7}, {23, 7}, {14, 7}, {13, 7}}}};
        case 6: return SpecialGenerator{3, {{{2, 30}, {24, 30}, {20, 7}, {25, 7}}}};
        default: return std::nullopt;
    }
}

}  // namespace wux::generators
