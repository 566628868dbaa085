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
        auto *chunk = static_cast<chunk_link *>(heap->get_chunk ? heap->get_chunk(TAMU_SMALL_CHUNK)
                                                                : std::malloc(TAMU_SMALL_CHUNK));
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

void *tamu_small_shrink_in_place(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    // A small block stays where it is: freed later as the smaller size,
    // it joins that size's list, and holds more than the size needs.
    if (old_n <= TAMU_SMALL_LARGEST) return p;
    // A large block becomes a chunk of its own, the small block after the
    // chunk's link (a large block has TAMU_SMALL_SLACK bytes more than was
    // asked for, room for the link before the largest small block).
    static_assert(sizeof(chunk_link) <= TAMU_SMALL_SLACK);
    auto *chunk = static_cast<chunk_link *>(p);
    char *block = reinterpret_cast<char *>(chunk + 1);
    std::memmove(block, p, new_n);
    chunk->next = heap->chunks;
    heap->chunks = chunk;
    heap->chunk_count++;
    heap->live++;
    return block;
}

void *tamu_small_move(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    void *moved = tamu_small_alloc(heap, new_n);
    if (!moved) return new_n < old_n ? tamu_small_shrink_in_place(heap, p, old_n, new_n) : nullptr;
    std::memcpy(moved, p, old_n < new_n ? old_n : new_n);
    tamu_small_free(heap, p, old_n);
    return moved;
}

void tamu_small_release_chunks(tamu_small_heap *heap) {
    void *chunk = heap->chunks;
    while (chunk) {
        void *next = static_cast<chunk_link *>(chunk)->next;
        std::free(chunk);
        chunk = next;
    }
    auto get_chunk = heap->get_chunk;
    *heap = tamu_small_heap{};
    heap->get_chunk = get_chunk;
}
