#include "game/damage/damage.hpp"

namespace wux::damage {

namespace {

struct Masks {
    std::uint32_t resisted, immune, weak;
};
constexpr Masks ELEMENTS[4] = {{0x1, 0x100, 0x202}, {0x2, 0x200, 0x101}, {0x4, 0x400, 0x808}, {0x8, 0x800, 0x404}};

}  // namespace

float resist(std::uint32_t& blow, std::uint32_t defence, bool boss_level, float amount, float armour) {
    if (defence & 0x100000) return amount <= 1.0f ? 0.0f : -0.1f * amount;
    if (defence & 0x10000) return 0.0f;
    const std::uint32_t flags = blow;
    if ((defence & 0x1000) && (flags & 0x200)) return 0.0f;
    if ((defence & 0x2000) && (flags & 0x800)) return 0.0f;
    const float resisted = boss_level ? 0.75f : 0.5f;
    const float normal = boss_level ? 1.25f : 1.5f;
    const float weak = boss_level ? 1.5f : 2.0f;
    if (defence & 0x40000) blow = flags & ~KNOCK_BITS;
    float a = ((flags & 0x200) && (defence & 0x10)) ? amount * resisted : amount;
    if (!(flags & 0xa00)) {
        if (a < 0.0f) {
            a = -a;
        } else if (a > armour) {
            a -= armour;
        } else {
            return 0.0f;
        }
    }
    const std::uint32_t e = flags & 0xf;
    if (a > 0.0f && e >= 1 && e <= 4) {
        const Masks& m = ELEMENTS[e - 1];
        if (defence & m.resisted) return a * resisted;
        if (defence & m.immune) return 0.0f;
        if (defence & m.weak) return a * weak;
        return a * normal;
    }
    return a;
}

}  // namespace wux::damage
