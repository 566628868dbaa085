// Small blocks carved from larger chunks: the slow paths.
#include "tamu_small.h"

tamu_small_heap tamu_script_heap;

namespace {
// A chunk starts with the link to the next one, padded so that the blocks
// after it stay 8-byte aligned on every build (the system's blocks are
// 8-byte aligned at least, and every size class is a multiple of 8).
struct alignas(8) chunk_link {
    void *next;
};
static_assert(sizeof(chunk_link) % TAMU_SMALL_GRAIN == 0);
}  // namespace

void *tamu_small_carve(tamu_small_heap *heap, size_t size_class) {
    size_t size = size_class * TAMU_SMALL_GRAIN;
    if (size_t(heap->carve_end - heap->carve) < size) {
        // What is left of the old chunk is too small for this class; it
        // stays unused until the chunks go back to the system.
        auto *chunk = static_cast<chunk_link *>(std::malloc(TAMU_SMALL_CHUNK));
        if (!chunk) return nullptr;
        chunk->next = heap->chunks;
        heap->chunks = chunk;
        heap->chunk_count++;
        heap->carve = reinterpret_cast<char *>(chunk + 1);
        heap->carve_end = reinterpret_cast<char *>(chunk) + TAMU_SMALL_CHUNK;
    }
    void *block = heap->carve;
    heap->carve += size;
    heap->live++;
    return block;
}

void tamu_small_release_chunks(tamu_small_heap *heap) {
    void *chunk = heap->chunks;
    while (chunk) {
        void *next = static_cast<chunk_link *>(chunk)->next;
        std::free(chunk);
        chunk = next;
    }
    *heap = tamu_small_heap{};
}
