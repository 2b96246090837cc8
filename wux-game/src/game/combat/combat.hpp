#pragma once
// What can be struck and how a blow travels: the `Targetable` mark, the one
// target search of heroes' blows and aim, the melee blow's amount and push,
// and the `Hit` message every landed blow becomes, which the damage module
// applies.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/messages.hpp"
#include "engine/render/material.hpp"
#include "engine/world.hpp"

namespace wux::combat {

using Vec3 = std::array<float, 3>;

enum class TargetKind : std::uint8_t { Monster = 0, Generator = 1, Breakable = 2, Object = 3, None = 0xff };
std::string_view name(TargetKind kind);

// The critter a collision sphere or body belongs to.
struct CritterAim {
    std::optional<std::uint64_t> part;  // body node followed; none for the critter's body
    float reach = 0.0f;                 // 0 or less: no limit
    float weight = 1.0f;
    engine::Entity critter;
};

struct Targetable {
    std::optional<CritterAim> aim{};
    float radius = 0.0f;
    float height = 0.0f;
    float top = 0.0f;
    bool critter_mark = false;  // a charging hero's contact passes it by
    TargetKind kind = TargetKind::Monster;
};

struct Found {
    engine::Entity entity{};
    float distance = 0.0f;  // surface distance
    Vec3 direction{};       // unit, searcher to centre
    Vec3 position{};
    float height = 0.0f;
    float top = 0.0f;
    TargetKind kind = TargetKind::None;
    bool contact_immune = false;  // the target's critter mark: a charge passes it by

    // Low enough for a low attack.
    bool is_low() const;
};

// The magic bit of a blow's flags (the bits damage::resist reads): armour
// does not stop it, it breaks open what holds the Death, it makes a hard
// blow strong, every potion's blast carries it and a missile with it passes
// the safe rocks.
inline constexpr std::uint32_t MAGIC = 0x200;

// One landed blow; its amount is final as far as the writer is concerned.
struct Hit {
    engine::Entity target;
    engine::Entity by;
    float amount = 0.0f;
    std::uint32_t flags = 0;
    Vec3 push{};
    Vec3 at{};
    TargetKind kind = TargetKind::Monster;
    bool missile = false;
    bool operator==(const Hit&) const = default;
};

struct Candidate {
    engine::Entity entity;
    Vec3 position{};  // world translation
    const Targetable* target = nullptr;
};

// The nearest target in front of `from` along `heading` within `reach`;
// ties go to the candidate met first.
std::optional<Found> search_within(Vec3 from, float heading, float reach, std::span<const Candidate> targets);
// Every entity with a world transform and Targetable, in query order.
std::vector<Candidate> targets_of(engine::World& world);

// A hero's melee blow before its power bits: (amount, flags).
std::pair<float, std::uint32_t> blow(std::uint32_t attack, float strength, const Found& found);
// The push of a blow along `heading`.
Vec3 push(float heading, float amount);

// Keeps each critter from being struck twice by one area blow: of a
// critter's spheres only the one with the lowest part index survives, and its
// body only when none of its spheres is in the list. Items without an aim
// survive; the order is kept. `aim_of` gives an item's optional CritterAim.
template <class T, class AimOf>
std::vector<T> one_per_critter(std::vector<T> list, AimOf aim_of) {
    // Without a critter's part in it the list stands as it is (and keeps its room).
    if (std::none_of(list.begin(), list.end(), [&](const T& item) { return aim_of(item).has_value(); })) return list;
    std::vector<T> out;
    for (const T& item : list) {
        const std::optional<CritterAim>& aim = aim_of(item);
        if (!aim) {
            out.push_back(item);
            continue;
        }
        std::optional<std::uint64_t> lowest;
        for (const T& other : list) {
            const std::optional<CritterAim>& o = aim_of(other);
            if (o && o->part && o->critter == aim->critter && (!lowest || *o->part < *lowest)) lowest = o->part;
        }
        if (aim->part ? *aim->part == lowest : !lowest) out.push_back(item);
    }
    return out;
}

// ---- the practice dummy (WUX_DUMMY): a struck cylinder that counts the hits on it

struct DummySpec {
    float ahead = 0.0f;  // in front of the hero
    float radius = 1.0f;
    float height = 4.0f;
    TargetKind kind = TargetKind::Monster;

    // "ahead[,kind[,radius[,height]]]", each field trimmed; none without a
    // number ahead. A kind other than "generator", "breakable" or "object"
    // is Monster; a radius or height that is not a number keeps its default.
    static std::optional<DummySpec> parse(std::string_view text);
    static std::optional<DummySpec> from_env();
    bool operator==(const DummySpec&) const = default;
};

struct Dummy {
    engine::Handle<engine::StandardMaterial> material;
    std::uint32_t count = 0;
    float total = 0.0f;
    float flash = 0.0f;  // seconds of red left
};

inline constexpr float kDummyFlash = 0.2f;

// Update, after the heroes spawn: a dummy ahead of every hero spawned since
// the last run.
void spawn_dummy(engine::World& world);
// Update: counts the hits that land on dummies and flashes them red.
struct DummyHits {
    engine::MessageReader<Hit> hits;
    void operator()(engine::World& world);
};

// The box on the ground plane round a tick's bodies, which the body grids of
// the monsters and the missiles are laid over.
struct PlaneBox {
    double lo_x = 0.0, lo_z = 0.0, hi_x = 0.0, hi_z = 0.0;
    bool any = false;  // no point added yet: the bounds mean nothing

    void add(double x, double z) {
        if (!any) {
            lo_x = hi_x = x;
            lo_z = hi_z = z;
            any = true;
        }
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
        lo_z = std::min(lo_z, z), hi_z = std::max(hi_z, z);
    }
};

// Registers Hit; with a usable WUX_DUMMY, the dummy's resource and systems.
struct CombatPlugin {
    void build(engine::App& app);
};

}  // namespace wux::combat
