// Memory pages on Linux: anonymous mappings.
#include "tamu_platform.h"

#include <mutex>

#include <sys/mman.h>

namespace {

// Chunks are cut from a mapping of several at a time (taking no memory
// until they are touched), so that lining one up on its size costs no
// calls of its own; each is unmapped on its own when given back.
constexpr size_t REGION_CHUNKS = 16;

std::mutex region_lock;
uintptr_t region_next = 0, region_end = 0;
size_t region_size = 0;

void *map(size_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// A mapping of count chunks of the size, lined up on the size.
uintptr_t map_aligned(size_t size, size_t count) {
    if (size > SIZE_MAX / (count + 1)) return 0;
    size_t span = size * (count + 1);
    void *p = map(span);
    if (!p) return 0;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + size - 1) & ~uintptr_t(size - 1);
    if (aligned > start) munmap(p, aligned - start);
    uintptr_t end = aligned + size * count;
    if (start + span > end) munmap(reinterpret_cast<void *>(end), start + span - end);
    return aligned;
}

}  // namespace

void *tamu_platform_chunk_alloc(size_t size) {
    std::lock_guard<std::mutex> hold(region_lock);
    if (size != region_size || region_next == region_end) {
        uintptr_t region = map_aligned(size, REGION_CHUNKS);
        // When the system has no room for several, one may do.
        size_t count = REGION_CHUNKS;
        if (!region) {
            region = map_aligned(size, 1);
            count = 1;
        }
        if (!region) return nullptr;
        // What was left of the last region stays mapped, untouched.
        region_next = region;
        region_end = region + size * count;
        region_size = size;
    }
    void *chunk = reinterpret_cast<void *>(region_next);
    region_next += size;
    return chunk;
}

void tamu_platform_chunk_free(void *chunk, size_t size) {
    if (chunk) munmap(chunk, size);
}
