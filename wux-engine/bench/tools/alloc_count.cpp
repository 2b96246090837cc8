// Counts each thread's C++ allocations. Preloaded into the game
// (LD_PRELOAD=.../libwux-alloc-count.so) with WUX_FPS on, it lets the frame
// diagnostics log the main thread's allocations per frame; without it the
// game counts nothing and pays nothing.
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

thread_local std::uint64_t allocations = 0;

void* counted(std::size_t size) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}

void* counted_or_throw(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

extern "C" std::uint64_t wux_allocation_count() { return allocations; }

// The default deletes free what these return.
void* operator new(std::size_t size) { return counted_or_throw(size); }
void* operator new[](std::size_t size) { return counted_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
