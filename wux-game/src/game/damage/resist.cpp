#include "game/damage/damage.hpp"

namespace wux::damage {

namespace {

// Blow bits the formula reads besides combat::MAGIC: the element (1 fire,
// 2 electricity, 3 light, 4 acid) and poison gas. Magic and gas blows pass
// the armour value.
constexpr std::uint32_t kElement = 0xf;
constexpr std::uint32_t GAS = 0x800;

// Defence bits.
constexpr std::uint32_t kResistsMagic = 0x10;
constexpr std::uint32_t kImmuneToMagic = 0x1000;
constexpr std::uint32_t kImmuneToGas = 0x2000;
constexpr std::uint32_t kImmune = 0x10000;
constexpr std::uint32_t kKnockArmour = 0x40000;  // strips the knock bits
constexpr std::uint32_t kHealed = 0x100000;      // blows heal a tenth of their amount

// Per element: the defence bits that resist it, stop it and let it hurt more.
struct Masks {
    std::uint32_t resisted, immune, weak;
};
constexpr Masks kElements[4] = {{0x1, 0x100, 0x202}, {0x2, 0x200, 0x101}, {0x4, 0x400, 0x808}, {0x8, 0x800, 0x404}};

}  // namespace

float resist(std::uint32_t& blow, std::uint32_t defence, bool boss_level, float amount, float armour) {
    if (defence & kHealed) return amount <= 1.0f ? 0.0f : -0.1f * amount;
    if (defence & kImmune) return 0.0f;
    const std::uint32_t flags = blow;
    if ((defence & kImmuneToMagic) && (flags & combat::MAGIC)) return 0.0f;
    if ((defence & kImmuneToGas) && (flags & GAS)) return 0.0f;
    const float resisted = boss_level ? 0.75f : 0.5f;
    const float normal = boss_level ? 1.25f : 1.5f;
    const float weak = boss_level ? 1.5f : 2.0f;
    if (defence & kKnockArmour) blow = flags & ~kKnockBits;
    float a = ((flags & combat::MAGIC) && (defence & kResistsMagic)) ? amount * resisted : amount;
    if (!(flags & (combat::MAGIC | GAS))) {
        if (a < 0.0f) {
            a = -a;
        } else if (a > armour) {
            a -= armour;
        } else {
            return 0.0f;
        }
    }
    const std::uint32_t e = flags & kElement;
    if (a > 0.0f && e >= 1 && e <= 4) {
        const Masks& m = kElements[e - 1];
        if (defence & m.resisted) return a * resisted;
        if (defence & m.immune) return 0.0f;
        if (defence & m.weak) return a * weak;
        return a * normal;
    }
    return a;
}

}  // namespace wux::damage
