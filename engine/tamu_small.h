// Small blocks carved from 64 KiB chunks, for a program that makes and
// drops many small objects and always says how large a block is when it
// frees or resizes one (as the script engine's allocation callback does).
//
// Blocks up to TAMU_SMALL_LARGEST bytes come from one free list per size
// class, and new ones are cut one after another from 64 KiB chunks (blocks
// made together lie together, whatever their sizes); larger blocks come
// from the system allocator. A chunk is TAMU_SMALL_CHUNK bytes at an
// address that is a multiple of its size, so a block finds its chunk from
// its address alone. The quick paths are a free list's push and pop; the
// heap follows what it holds in bytes (`cut` from chunks, `live` handed
// out), and a sweep finds the chunks whose blocks are all free, takes their
// blocks off the lists and gives the chunks up (a few are kept as spare
// chunks for the next one needed). tamu_small_trim sweeps once the free
// bytes have grown enough since the last sweep (to twice what it left, and
// TAMU_SMALL_TRIM_LEAST at least), so that sweeping costs a fixed share of
// the freeing; a program calls it where it has just freed much (the
// console after its collections). So what the heap holds follows what is
// live, whatever sizes a program used before. All chunks go back once no
// small block is live.
//
// Every byte the heap has from the system (chunks, spare ones included,
// and large blocks) is counted in `held`; with a `limit`, a block that
// would take it past the limit is refused (after a sweep, when a chunk's
// worth was freed since the last), so that a chunk kept by a single live
// block counts as the whole chunk it keeps. A block that shrinks is never
// refused: the script engine shrinks blocks inside its collector. Blocks
// are 8-byte aligned. A heap is used from one thread only.
//
// Built with the address sanitizer, the heap tells it which bytes may be
// used: free blocks and the chunks' uncut bytes are poisoned, a block is
// unpoisoned up to the size asked for when it is handed out, every block
// has a poisoned redzone of TAMU_SMALL_REDZONE bytes after it, and freed
// blocks wait in a quarantine before they join their lists (until the
// heap's limit needs them), so that a use after free, a free of a block
// that is not in use and a write past a block's end are reported where
// they happen. There (only) the environment variable ZORVA_SYSTEM_HEAP=1
// hands every block to the system allocator instead, as the build option
// ZORVA_SYSTEM_HEAP does in any build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TAMU_SMALL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMU_SMALL_POISON 1
#endif
#endif
#ifndef TAMU_SMALL_POISON
#define TAMU_SMALL_POISON 0
#endif

#ifdef ZORVA_SYSTEM_HEAP
#define TAMU_SMALL_SYSTEM_HEAP 1
#else
#define TAMU_SMALL_SYSTEM_HEAP 0
#endif

constexpr size_t TAMU_SMALL_GRAIN = 8;
constexpr size_t TAMU_SMALL_LARGEST = 1024;
// The poisoned bytes after every block where the sanitizer sees the heap.
constexpr size_t TAMU_SMALL_REDZONE = TAMU_SMALL_POISON ? 16 : 0;
constexpr size_t TAMU_SMALL_CLASSES = (TAMU_SMALL_LARGEST + TAMU_SMALL_REDZONE) / TAMU_SMALL_GRAIN + 1;
constexpr size_t TAMU_SMALL_CHUNK = 64 * 1024;
// Empty chunks kept for the next one needed (the last of them only for a
// block that shrinks when the system has no chunk to give).
constexpr size_t TAMU_SMALL_SPARE_CHUNKS = 32;
// The free bytes below which tamu_small_trim does not sweep.
constexpr size_t TAMU_SMALL_TRIM_LEAST = 4 * 1024 * 1024;
// What freed blocks wait in before they are used again (sanitizer builds).
constexpr size_t TAMU_SMALL_QUARANTINE = 1024 * 1024;

struct tamu_small_block {
    tamu_small_block *next;
};

// At the start of every chunk. (The chunk being cut keeps its counts in
// the heap until the next one is started.)
struct tamu_small_chunk {
    tamu_small_chunk *next;  // the next chunk in use, or the next spare one
    uint32_t cut;            // blocks cut from it
    uint32_t cut_bytes;
    uint32_t seen;           // of its blocks, the free ones a sweep found
};

struct tamu_small_heap {
    tamu_small_block *free_list[TAMU_SMALL_CLASSES];  // by size / TAMU_SMALL_GRAIN
    size_t live;  // bytes of the small blocks handed out and not freed, by their size classes
    char *carve;  // the uncut bytes of the chunk being cut
    char *carve_end;
    tamu_small_chunk *carving;  // that chunk, and its counts so far
    uint32_t carving_cut, carving_bytes;
    tamu_small_chunk *chunks;  // every chunk in use
    tamu_small_chunk *spare;
    size_t spare_count;
    size_t chunk_count;        // chunks held, spare ones included
    size_t cut;                // bytes of the blocks cut from the chunks in use
    size_t free_after_sweep;   // cut - live when the last sweep ended
    size_t held;               // bytes from the system: chunks and large blocks
    size_t limit;              // what `held` may reach when a block grows (0: no limit)
    void *(*get_chunk)();  // null: tamu_small_system_chunk (tests refuse chunks here)
    // Sanitizer builds: the freed blocks waiting, oldest first.
    tamu_small_block *quarantine_first, *quarantine_last;
    size_t quarantine_bytes;
};

// The heap the console's scripts allocate from.
extern tamu_small_heap tamu_script_heap;

// Whether every block goes to the system allocator (the build option, or
// the environment variable in sanitizer builds).
bool tamu_small_system_heap();

// A new chunk from the system (TAMU_SMALL_CHUNK bytes, aligned to its
// size), or null when it has none; how every chunk is given back.
void *tamu_small_system_chunk();
void tamu_small_release_system_chunk(void *chunk);

// Sweeps when the free bytes have grown enough since the last sweep.
void tamu_small_trim(tamu_small_heap *heap);
// Sweeps now: every chunk whose blocks are all free goes to the spare
// chunks or back to the system.
void tamu_small_sweep(tamu_small_heap *heap);
// The free bytes: of the blocks cut from chunks in use, those not live.
inline size_t tamu_small_free_bytes(const tamu_small_heap *heap) { return heap->cut - heap->live; }

// Slow paths: a new block cut from a chunk; every chunk given back (once no
// small block is live); large blocks; a resize to another size class or
// between a small and a large block (out of line, so that the quick paths
// need no registers saved). In sanitizer builds every call goes through
// the checked_ functions.
void *tamu_small_carve(tamu_small_heap *heap, size_t size_class);
void tamu_small_release_chunks(tamu_small_heap *heap);
void *tamu_small_alloc_large(tamu_small_heap *heap, size_t n);
void tamu_small_free_large(tamu_small_heap *heap, void *p, size_t n);
void *tamu_small_resize_large(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n);
void *tamu_small_move(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n);
void *tamu_small_checked_alloc(tamu_small_heap *heap, size_t n);
void tamu_small_checked_free(tamu_small_heap *heap, void *p, size_t n);
void *tamu_small_checked_resize(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n);

inline size_t tamu_small_class(size_t n) { return (n + TAMU_SMALL_REDZONE + TAMU_SMALL_GRAIN - 1) / TAMU_SMALL_GRAIN; }

inline tamu_small_chunk *tamu_small_chunk_of(void *p) {
    return reinterpret_cast<tamu_small_chunk *>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(TAMU_SMALL_CHUNK - 1));
}

// A block of n bytes (n > 0), or null when the system has none or the
// heap's limit is reached.
inline void *tamu_small_alloc(tamu_small_heap *heap, size_t n) {
    if (TAMU_SMALL_SYSTEM_HEAP) return std::malloc(n);
    if (TAMU_SMALL_POISON) return tamu_small_checked_alloc(heap, n);
    if (n > TAMU_SMALL_LARGEST) return tamu_small_alloc_large(heap, n);
    size_t c = tamu_small_class(n);
    if (tamu_small_block *b = heap->free_list[c]) {
        heap->free_list[c] = b->next;
        heap->live += c * TAMU_SMALL_GRAIN;
        return b;
    }
    return tamu_small_carve(heap, c);
}

// Frees a block of n bytes from this heap (n as it was last asked for).
inline void tamu_small_free(tamu_small_heap *heap, void *p, size_t n) {
    if (TAMU_SMALL_SYSTEM_HEAP) return std::free(p);
    if (TAMU_SMALL_POISON) return tamu_small_checked_free(heap, p, n);
    if (n > TAMU_SMALL_LARGEST) return tamu_small_free_large(heap, p, n);
    size_t c = tamu_small_class(n);
    auto *b = static_cast<tamu_small_block *>(p);
    b->next = heap->free_list[c];
    heap->free_list[c] = b;
    if ((heap->live -= c * TAMU_SMALL_GRAIN) == 0) tamu_small_release_chunks(heap);
}

// The block of old_n bytes at p (null for none) as a block of new_n bytes
// (new_n > 0), its contents kept up to the smaller size; null when the
// system has no memory or the limit is reached, and p is then left as it
// was. A block that shrinks always gets its new size.
inline void *tamu_small_resize(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    if (!p) return tamu_small_alloc(heap, new_n);
    if (TAMU_SMALL_SYSTEM_HEAP) return std::realloc(p, new_n);
    if (TAMU_SMALL_POISON) return tamu_small_checked_resize(heap, p, old_n, new_n);
    if (old_n > TAMU_SMALL_LARGEST && new_n > TAMU_SMALL_LARGEST) return tamu_small_resize_large(heap, p, old_n, new_n);
    if (old_n <= TAMU_SMALL_LARGEST && new_n <= TAMU_SMALL_LARGEST && tamu_small_class(old_n) == tamu_small_class(new_n))
        return p;
    return tamu_small_move(heap, p, old_n, new_n);
}

// A script engine's allocation callback over a heap: the block of old_n
// bytes at p (null for none; old_n is then not a size) as one of new_n
// bytes, freed when new_n is 0.
inline void *tamu_small_realloc(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    if (new_n == 0) {
        if (p) tamu_small_free(heap, p, old_n);
        return nullptr;
    }
    return tamu_small_resize(heap, p, p ? old_n : 0, new_n);
}
