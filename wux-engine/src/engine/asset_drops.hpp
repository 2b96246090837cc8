#pragma once
// Where a dropped handle goes: each asset store's queue of ids whose last
// handle is gone, read by the store's maintenance.
#include <atomic>
#include <cstddef>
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

// Where a store's handles get their shared blocks: a block given back is
// kept for the next handle instead of going back to the allocator, so that
// a level change, which drops hundreds of handles and makes as many, asks
// the allocator for none once the pool has grown to the busiest level. A
// block may be given back on any thread; only the store's owner takes.
// Alive while the store or any of its blocks is; what it grew to stays
// until then.
class RefPool {
public:
    static constexpr std::size_t kNode = 64;  // bytes a block may take

    RefPool() = default;
    RefPool(const RefPool&) = delete;
    RefPool& operator=(const RefPool&) = delete;

    // Taking and giving back count as holding the pool.
    void* take();
    void give(void* block) noexcept;
    void retain() noexcept { holders_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    struct Node {
        Node* next;
    };
    ~RefPool() = default;
    void grow();

    std::atomic<Node*> given_{nullptr};  // given back since the last take ran dry
    Node* free_ = nullptr;               // the taker's own
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::size_t blocks_ = 0;
    std::atomic<std::size_t> holders_{1};  // the store's own hold, from the start
};

// Hands the pool's blocks to shared_ptr's control blocks of one size.
template <class T>
struct RefAllocator {
    using value_type = T;
    RefPool* pool;

    explicit RefAllocator(RefPool* p) noexcept : pool(p) {}
    template <class U>
    RefAllocator(const RefAllocator<U>& other) noexcept : pool(other.pool) {}

    static constexpr bool pooled(std::size_t n) {
        return n == 1 && sizeof(T) <= RefPool::kNode && alignof(T) <= alignof(std::max_align_t);
    }
    T* allocate(std::size_t n) {
        if (!pooled(n)) return std::allocator<T>().allocate(n);
        void* block = pool->take();
        pool->retain();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (!pooled(n)) return std::allocator<T>().deallocate(p, n);
        RefPool* const home = pool;  // this allocator may live in the block
        home->give(p);
        home->release();
    }
    template <class U>
    friend bool operator==(const RefAllocator& a, const RefAllocator<U>& b) {
        return a.pool == b.pool;
    }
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
