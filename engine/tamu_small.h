// Small blocks carved from larger chunks, for a program that makes and
// drops many small objects and always says how large a block is when it
// frees or resizes one (as the script engine's allocation callback does):
// blocks up to TAMU_SMALL_LARGEST bytes come from one free list per size
// class, cut from 64 KiB chunks; larger ones go to the system allocator.
// Blocks are 8-byte aligned. A heap is used from one thread only.
//
// In the sanitizer and stress builds every block passes straight to the
// system allocator, so that the address sanitizer sees each block on its
// own and catches a use after free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(ZORVA_GC_STRESS)
#define TAMU_SMALL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMU_SMALL_PASS_THROUGH 1
#endif
#endif
#ifndef TAMU_SMALL_PASS_THROUGH
#define TAMU_SMALL_PASS_THROUGH 0
#endif

constexpr size_t TAMU_SMALL_GRAIN = 8;
constexpr size_t TAMU_SMALL_LARGEST = 1024;
constexpr size_t TAMU_SMALL_CLASSES = TAMU_SMALL_LARGEST / TAMU_SMALL_GRAIN + 1;
constexpr size_t TAMU_SMALL_CHUNK = 64 * 1024;
// What a large block has beyond the bytes asked for.
constexpr size_t TAMU_SMALL_SLACK = 8;

struct tamu_small_block {
    tamu_small_block *next;
};

struct tamu_small_heap {
    tamu_small_block *free_list[TAMU_SMALL_CLASSES];  // by size / TAMU_SMALL_GRAIN
    char *carve;                                      // the newest chunk's unused bytes
    char *carve_end;
    void *chunks;   // every chunk, linked through its first word
    size_t live;    // small blocks handed out and not yet freed
    size_t chunk_count;
    void *(*get_chunk)(size_t size);  // null: the system's malloc (tests refuse chunks here)
};

// The heap the console's scripts allocate from.
extern tamu_small_heap tamu_script_heap;

// Slow paths: a block cut from a new chunk; every chunk given back to the
// system (when no small block is live any more); a block that shrinks
// when no new chunk can be had (a shrink never fails: the script engine
// shrinks blocks inside its collector).
void *tamu_small_carve(tamu_small_heap *heap, size_t size_class);
void tamu_small_release_chunks(tamu_small_heap *heap);
void *tamu_small_shrink_in_place(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n);
// A resize to another size class, or between a small and a large block
// (out of line, so that the quick paths need no registers saved).
void *tamu_small_move(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n);

inline size_t tamu_small_class(size_t n) { return (n + TAMU_SMALL_GRAIN - 1) / TAMU_SMALL_GRAIN; }

// A block of n bytes (n > 0), or null when the system has none.
inline void *tamu_small_alloc(tamu_small_heap *heap, size_t n) {
    if (TAMU_SMALL_PASS_THROUGH) return std::malloc(n);
    if (n > TAMU_SMALL_LARGEST) return std::malloc(n + TAMU_SMALL_SLACK);
    size_t c = tamu_small_class(n);
    tamu_small_block *b = heap->free_list[c];
    if (b) {
        heap->free_list[c] = b->next;
        heap->live++;
        return b;
    }
    return tamu_small_carve(heap, c);
}

// Frees a block of n bytes from tamu_small_alloc (n as it was asked for).
inline void tamu_small_free(tamu_small_heap *heap, void *p, size_t n) {
    if (TAMU_SMALL_PASS_THROUGH || n > TAMU_SMALL_LARGEST) {
        std::free(p);
        return;
    }
    size_t c = tamu_small_class(n);
    auto *b = static_cast<tamu_small_block *>(p);
    b->next = heap->free_list[c];
    heap->free_list[c] = b;
    if (--heap->live == 0) tamu_small_release_chunks(heap);
}

// The block of old_n bytes at p (null for none) as a block of new_n bytes
// (new_n > 0), its contents kept up to the smaller size; null when the
// system has no memory, and p is then left as it was. A block that
// shrinks always gets its new size.
inline void *tamu_small_resize(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    if (!p) return tamu_small_alloc(heap, new_n);
    if (TAMU_SMALL_PASS_THROUGH) return std::realloc(p, new_n);
    if (old_n > TAMU_SMALL_LARGEST && new_n > TAMU_SMALL_LARGEST) return std::realloc(p, new_n + TAMU_SMALL_SLACK);
    if (old_n <= TAMU_SMALL_LARGEST && new_n <= TAMU_SMALL_LARGEST && tamu_small_class(old_n) == tamu_small_class(new_n))
        return p;
    return tamu_small_move(heap, p, old_n, new_n);
}
