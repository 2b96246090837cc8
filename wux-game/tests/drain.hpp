#pragma once
// Takes every message of one type that the world holds, oldest first, and
// empties the buffer: what the systems under test sent since the last look.

#include <cstdint>
#include <vector>

#include "engine/messages.hpp"
#include "engine/world.hpp"

namespace wux::test {

template <class T>
std::vector<T> drain(engine::World& world) {
    auto* m = world.get_resource_mut<engine::Messages<T>>();
    std::vector<T> out;
    if (!m) return out;
    for (std::uint64_t s = m->oldest(); s < m->count(); ++s) out.push_back(m->at(s));
    m->clear();
    return out;
}

}  // namespace wux::test
