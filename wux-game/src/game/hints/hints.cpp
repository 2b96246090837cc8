#include "game/hints/hints.hpp"

#include <algorithm>

#include "engine/messages.hpp"

namespace wux::hints {

namespace {

struct BitCode {
    std::uint8_t bit;
    std::uint8_t code;
};

constexpr BitCode kWeapon[] = {{19, 37}, {22, 47}, {21, 38}, {20, 48}, {28, 86}, {29, 87}};
constexpr BitCode kArmour[] = {{20, 54}, {16, 35}, {19, 49}, {17, 52}, {21, 91}, {22, 92}, {13, 132}};
constexpr BitCode kSpecial[] = {{2, 36},   {1, 39},   {3, 51},   {0, 53},   {4, 81},  {5, 82},  {6, 83},
                                {7, 84},   {8, 88},   {9, 89},   {10, 93},  {13, 98}, {12, 99}, {15, 100},
                                {14, 100}, {19, 113}, {20, 148}, {21, 149}, {22, 150}};

template <std::size_t N>
std::optional<std::uint8_t> first_set(const BitCode (&table)[N], std::uint32_t bits) {
    for (const BitCode& e : table)
        if (bits & (1u << e.bit)) return e.code;
    return std::nullopt;
}

}  // namespace

Hint Hint::for_power(std::uint32_t kind, std::uint32_t bits) {
    std::optional<std::uint8_t> code;
    switch (kind) {
        case 5:
            code = first_set(kWeapon, bits);
            if (!code) {
                const std::uint32_t n = bits & 0xF;
                if (n >= 1 && n <= 4) code = std::uint8_t(40 + (n - 1));
            }
            break;
        case 6: code = first_set(kArmour, bits); break;
        case 7: code = 32; break;
        case 8: code = 33; break;
        case 9: code = first_set(kSpecial, bits); break;
        default: break;
    }
    return code ? Hint{kItem, *code} : Hint{kNone, 0};
}

bool Hints::seen(std::size_t slot, Hint hint) const {
    auto in = [&](const std::vector<Hint>& list) { return std::find(list.begin(), list.end(), hint) != list.end(); };
    if (slot < seen_by.size()) return in(seen_by[slot]);
    return std::any_of(seen_by.begin(), seen_by.end(), in);
}

void HintsPlugin::build(engine::App& app) {
    app.add_message<ShowHint>();
    app.world().init_resource<Hints>();
}

}  // namespace wux::hints
