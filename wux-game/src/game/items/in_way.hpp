#pragma once
// The rocks and statues in a missile's way among items picked out once a
// tick: a tick of many missiles tests the few items that can stop one
// instead of every item. The same tests as LevelItems::rock_in_way and
// statue_in_way, which they give the same answers as when the list holds,
// in item order, every item those would consider.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace wux::items {

struct Item;
using Vec3 = std::array<float, 3>;

// `rocks`: the safe rocks not gone, `statues`: the statues not gone, each in
// item order.
std::optional<std::pair<float, std::uint64_t>> rock_in_way(std::span<const Item* const> rocks, const Vec3& from,
                                                           const Vec3& to, std::uint32_t flags, float radius);
std::optional<std::pair<float, std::uint64_t>> statue_in_way(std::span<const Item* const> statues, const Vec3& from,
                                                             const Vec3& to, bool skip, float radius);

}  // namespace wux::items
