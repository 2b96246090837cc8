#include "engine/asset_drops.hpp"

namespace wux::engine::detail {

namespace {

struct Drop {
    std::weak_ptr<DropQueue> queue;
    std::uint32_t index;
    std::uint32_t generation;
};

// Apart, so that handles dropped as the thread ends, after the list is
// gone, find no batch open without touching it.
constinit thread_local bool open = false;
thread_local std::vector<Drop> drops;  // in the order dropped; kept between batches

}  // namespace

DropBatch::DropBatch() : outermost_(!open) { open = true; }

DropBatch::~DropBatch() {
    if (!outermost_) return;
    open = false;
    for (std::size_t k = 0, n = drops.size(); k < n;) {
        const std::weak_ptr<DropQueue>& queue = drops[k].queue;
        std::size_t end = k + 1;
        while (end < n && !queue.owner_before(drops[end].queue) && !drops[end].queue.owner_before(queue)) ++end;
        if (auto q = queue.lock()) {
            std::lock_guard lock(q->mutex);
            for (std::size_t j = k; j < end; ++j) q->dropped.push_back({drops[j].index, drops[j].generation});
        }
        k = end;
    }
    drops.clear();
}

bool DropBatch::take(std::weak_ptr<DropQueue>& queue, std::uint32_t index, std::uint32_t generation) {
    if (!open) return false;
    drops.push_back({std::move(queue), index, generation});
    return true;
}

}  // namespace wux::engine::detail
