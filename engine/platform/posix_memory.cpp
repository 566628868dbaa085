// Memory pages on Linux: anonymous mappings.
#include "tamu_platform.h"

#include <sys/mman.h>

namespace {
void *map(size_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
}  // namespace

void *tamu_platform_chunk_alloc(size_t size) {
    // The system puts a new mapping next to the last one, so that one of
    // the size is mostly aligned already; otherwise one of twice the size
    // is cut down to its aligned part.
    void *p = map(size);
    if (!p) return nullptr;
    if ((reinterpret_cast<uintptr_t>(p) & (size - 1)) == 0) return p;
    munmap(p, size);
    if (size > SIZE_MAX / 2 || !(p = map(2 * size))) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + size - 1) & ~uintptr_t(size - 1);
    if (aligned > start) munmap(p, aligned - start);
    uintptr_t tail = start + 2 * size - (aligned + size);
    if (tail) munmap(reinterpret_cast<void *>(aligned + size), tail);
    return reinterpret_cast<void *>(aligned);
}

void tamu_platform_chunk_free(void *chunk, size_t size) {
    if (chunk) munmap(chunk, size);
}
