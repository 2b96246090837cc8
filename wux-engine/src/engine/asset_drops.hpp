#pragma once
// Where a dropped handle goes: each asset store's queue of ids whose last
// handle is gone, read by the store's maintenance.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace wux::engine::detail {

// Handles may be dropped on any thread (the audio thread holds sources), so
// the queue of dropped ids is locked.
struct DropQueue {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dropped;
};

// While one lives, the handles this thread drops are queued when it ends,
// each store's queue locked once for its run of them rather than once a
// handle: a despawn of a level drops hundreds. Only this thread's own
// maintenance could see the difference, and it does not run meanwhile.
class DropBatch {
public:
    DropBatch();
    ~DropBatch();
    DropBatch(const DropBatch&) = delete;
    DropBatch& operator=(const DropBatch&) = delete;

    // Takes the drop when a batch is open on this thread.
    static bool take(std::weak_ptr<DropQueue>& queue, std::uint32_t index, std::uint32_t generation);

private:
    bool outermost_;
};

struct StrongRef {
    std::uint32_t index;
    std::uint32_t generation;
    std::weak_ptr<DropQueue> queue;
    StrongRef(std::uint32_t i, std::uint32_t g, std::weak_ptr<DropQueue> q)
        : index(i), generation(g), queue(std::move(q)) {}
    StrongRef(const StrongRef&) = delete;
    StrongRef& operator=(const StrongRef&) = delete;
    ~StrongRef() {
        if (DropBatch::take(queue, index, generation)) return;
        if (auto q = queue.lock()) {
            std::lock_guard lock(q->mutex);
            q->dropped.push_back({index, generation});
        }
    }
};

}  // namespace wux::engine::detail
