// Memory pages on Windows: reservations of the system's virtual memory,
// which start at multiples of its allocation granularity (64 KiB).
#include "tamu_platform.h"

#include <windows.h>

namespace {
void *commit(void *at, size_t size) { return VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }
}  // namespace

void *tamu_platform_chunk_alloc(size_t size) {
    void *p = commit(nullptr, size);
    if (!p || (reinterpret_cast<uintptr_t>(p) & (size - 1)) == 0) return p;
    // A larger alignment than the granularity: a reservation of twice the
    // size shows an aligned place, taken once it is released again (a few
    // tries, as another thread may take it meanwhile).
    VirtualFree(p, 0, MEM_RELEASE);
    for (int tries = 0; tries < 8; tries++) {
        void *area = VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS);
        if (!area) return nullptr;
        uintptr_t aligned = (reinterpret_cast<uintptr_t>(area) + size - 1) & ~uintptr_t(size - 1);
        VirtualFree(area, 0, MEM_RELEASE);
        if ((p = commit(reinterpret_cast<void *>(aligned), size))) return p;
    }
    return nullptr;
}

void tamu_platform_chunk_free(void *chunk, size_t) {
    if (chunk) VirtualFree(chunk, 0, MEM_RELEASE);
}
