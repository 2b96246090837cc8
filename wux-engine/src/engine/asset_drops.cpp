#include "engine/asset_drops.hpp"

#include <algorithm>
#include <new>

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

void* RefPool::take() {
    if (!free_) free_ = given_.exchange(nullptr, std::memory_order_acquire);
    if (!free_) grow();
    Node* const n = free_;
    free_ = n->next;
    return n;
}

void RefPool::give(void* block) noexcept {
    Node* const n = ::new (block) Node{given_.load(std::memory_order_relaxed)};
    while (!given_.compare_exchange_weak(n->next, n, std::memory_order_release, std::memory_order_relaxed)) {}
}

void RefPool::grow() {
    // Doubling: a store of a few handles keeps a few blocks.
    const std::size_t count = std::max<std::size_t>(32, blocks_);
    static_assert(kNode % alignof(std::max_align_t) == 0);
    chunks_.push_back(std::make_unique<std::byte[]>(count * kNode));
    std::byte* const base = chunks_.back().get();
    for (std::size_t k = count; k-- > 0;) free_ = ::new (base + k * kNode) Node{free_};
    blocks_ += count;
}

bool DropBatch::take(std::weak_ptr<DropQueue>& queue, std::uint32_t index, std::uint32_t generation) {
    if (!open) return false;
    drops.push_back({std::move(queue), index, generation});
    return true;
}

}  // namespace wux::engine::detail
