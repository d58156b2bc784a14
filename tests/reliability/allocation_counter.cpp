// Counting replacements of the global allocation functions. Each block
// carries its size in a header in front of the bytes handed out. Counters are atomic: gtest and the decoders may
// allocate from more than one thread.
#include "reliability/allocation_counter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Sum of the requested sizes now in use, headers excluded. Relaxed order is enough because no
// other data is published through the counters.
std::atomic<int64_t> held{0};
std::atomic<int64_t> highest{0};
// Allocations on other threads than `spared` left before one fails; negative
// when none is to fail.
std::atomic<int64_t> failing_countdown{-1};
std::atomic<std::thread::id> spared;

// Only threads other than the spared one use up the countdown. With 2 left, two allocations
// succeed and the third fails, leaving -1, which disarms it. If several threads pass the first
// check at 0, just one sees 0 from fetch_sub, so one allocation fails.
bool fails_here() {
    if (failing_countdown.load(std::memory_order_relaxed) < 0) return false;
    if (std::this_thread::get_id() == spared.load(std::memory_order_relaxed)) return false;
    return failing_countdown.fetch_sub(1, std::memory_order_relaxed) == 0;
}

void note_allocated(int64_t bytes) {
    const int64_t now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t seen = highest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has recorded a higher
    // peak.
    while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

// The header is at least 16 bytes, so its last two words can hold the
// request's size and the header's own length right in front of the bytes
// handed out.
std::size_t header_for(std::size_t alignment) {
    // Using the alignment itself as header length keeps the bytes behind the header aligned.
    return alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment;
}

void* allocate(std::size_t size, std::size_t alignment) {
    const std::size_t header = header_for(alignment);
    // The size limit keeps the sums below from wrapping. It is tested first, so an oversized
    // request does not use up the countdown.
    if (size > SIZE_MAX / 2 - header || fails_here()) return nullptr;
    // aligned_alloc gets a multiple of the alignment: 100 bytes aligned to 64 become 227 / 64 * 64
    // = 192.
    void* raw = header > alignof(std::max_align_t)
                    ? std::aligned_alloc(header, (header + size + header - 1) / header * header)
                    : std::malloc(header + size);
    if (!raw) return nullptr;
    char* bytes = static_cast<char*>(raw) + header;
    reinterpret_cast<std::size_t*>(bytes)[-2] = size;
    reinterpret_cast<std::size_t*>(bytes)[-1] = header;
    note_allocated(static_cast<int64_t>(size));
    return bytes;
}

// Takes size and block start from the header, so one routine serves every form of delete. Both
// words must be read before the block is freed.
void release(void* pointer) {
    if (!pointer) return;
    char* bytes = static_cast<char*>(pointer);
    const std::size_t size = reinterpret_cast<std::size_t*>(bytes)[-2];
    const std::size_t header = reinterpret_cast<std::size_t*>(bytes)[-1];
    held.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
    std::free(bytes - header);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    for (;;) {
        // A zero-byte request still needs a distinct non-null pointer, so it becomes 1 byte and is
        // counted as such.
        if (void* p = allocate(size == 0 ? 1 : size, alignment)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        // The handler may free memory, install another handler or throw; otherwise the loop tries
        // again. A planned failure happens once, so with a handler installed the retry can
        // succeed.
        handler();
    }
}

// Goes through the throwing form so the new handler still runs; whatever it throws must stop here,
// as the function is noexcept.
void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate_or_throw(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

namespace reliability_test {

int64_t AllocationCounter::current() { return held.load(std::memory_order_relaxed); }
int64_t AllocationCounter::peak() { return highest.load(std::memory_order_relaxed); }
// The peak restarts from what is held now, not from zero.
void AllocationCounter::reset_peak() { highest.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed); }

// Spares the calling thread and lets n allocations on others pass first; 0 fails the next one and
// a negative n cancels. The thread is stored before the countdown is armed.
void AllocationCounter::fail_on_other_threads(int64_t n) {
    spared.store(std::this_thread::get_id(), std::memory_order_relaxed);
    failing_countdown.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

// Turns false once the planned failure has been delivered.
bool AllocationCounter::failure_pending() { return failing_countdown.load(std::memory_order_relaxed) >= 0; }

}  // namespace reliability_test

constexpr std::size_t kPlain = alignof(std::max_align_t);

// The whole family is replaced together: these pointers lie behind a header, so a library delete
// would free the wrong address.
void* operator new(std::size_t size) { return allocate_or_throw(size, kPlain); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, std::size_t(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The passed size is ignored in favour of the one in the header.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// Called when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
