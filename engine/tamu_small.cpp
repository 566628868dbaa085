// Small blocks carved from 64 KiB chunks: the slow paths, the sweep, large
// blocks, and the sanitizer's view of the heap.
#include "tamu_small.h"

#include "tamu_platform.h"

#include <cstdio>

#if TAMU_SMALL_POISON
#include <sanitizer/asan_interface.h>
#endif

tamu_small_heap tamu_script_heap;

namespace {

// The blocks of a chunk start after its header, 8-byte aligned.
constexpr size_t HEADER = (sizeof(tamu_small_chunk) + TAMU_SMALL_GRAIN - 1) / TAMU_SMALL_GRAIN * TAMU_SMALL_GRAIN;
constexpr size_t BLOCK_BYTES = TAMU_SMALL_CHUNK - HEADER;
static_assert(TAMU_SMALL_LARGEST + TAMU_SMALL_REDZONE + TAMU_SMALL_GRAIN <= BLOCK_BYTES);
static_assert((TAMU_SMALL_CHUNK & (TAMU_SMALL_CHUNK - 1)) == 0);
// What a sweep marks an empty chunk with (more than any chunk's blocks).
constexpr uint32_t EMPTY = UINT32_MAX;

char *first_block(tamu_small_chunk *chunk) { return reinterpret_cast<char *>(chunk) + HEADER; }
char *chunk_end(tamu_small_chunk *chunk) { return reinterpret_cast<char *>(chunk) + TAMU_SMALL_CHUNK; }

// What the sanitizer is told (nothing in other builds).
#if TAMU_SMALL_POISON
void poison(const void *p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison(const void *p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
void poison(const void *, size_t) {}
void unpoison(const void *, size_t) {}
#endif

// A block of the size class handed out for n bytes: those may be used,
// the rest of the block (its redzone at least) may not.
void expose(void *p, size_t size_class, size_t n) {
    if (!TAMU_SMALL_POISON) return;
    poison(p, size_class * TAMU_SMALL_GRAIN);
    unpoison(p, n);
}

// The link a free block holds (poisoned around it in sanitizer builds).
tamu_small_block *next_of(tamu_small_block *b) {
    unpoison(b, sizeof *b);
    tamu_small_block *next = b->next;
    poison(b, sizeof *b);
    return next;
}

void set_next(tamu_small_block *b, tamu_small_block *next) {
    unpoison(b, sizeof *b);
    b->next = next;
    poison(b, sizeof *b);
}

// ---------------------------------------------------------------------------
// Chunks

void give_back(tamu_small_heap *heap, tamu_small_chunk *chunk) {
    unpoison(chunk, TAMU_SMALL_CHUNK);
    tamu_small_release_system_chunk(chunk);
    heap->held -= TAMU_SMALL_CHUNK;
    heap->chunk_count--;
}

void push_spare(tamu_small_heap *heap, tamu_small_chunk *chunk) {
    poison(first_block(chunk), BLOCK_BYTES);
    chunk->next = heap->spare;
    heap->spare = chunk;
    heap->spare_count++;
}

tamu_small_chunk *pop_spare(tamu_small_heap *heap) {
    tamu_small_chunk *chunk = heap->spare;
    heap->spare = chunk->next;
    heap->spare_count--;
    return chunk;
}

// An empty chunk: kept as a spare while there are few, else given back.
void retire(tamu_small_heap *heap, tamu_small_chunk *chunk) {
    if (heap->spare_count < TAMU_SMALL_SPARE_CHUNKS)
        push_spare(heap, chunk);
    else
        give_back(heap, chunk);
}

tamu_small_chunk *system_chunk(tamu_small_heap *heap) {
    void *memory = heap->get_chunk ? heap->get_chunk() : tamu_small_system_chunk();
    if (!memory) return nullptr;
    heap->held += TAMU_SMALL_CHUNK;
    heap->chunk_count++;
    auto *chunk = static_cast<tamu_small_chunk *>(memory);
    poison(first_block(chunk), BLOCK_BYTES);
    return chunk;
}

bool within_limit(const tamu_small_heap *heap, size_t more) {
    return !heap->limit || (heap->held <= heap->limit && more <= heap->limit - heap->held);
}

// Sanitizer builds: a freed block waits in the quarantine (its size class
// kept, poisoned, in the word after its link) before it joins its list.
void quarantine(tamu_small_heap *heap, tamu_small_block *b, size_t size_class) {
    static_assert(TAMU_SMALL_REDZONE + 1 >= 2 * sizeof(void *) || !TAMU_SMALL_POISON);
    set_next(b, nullptr);
    unpoison(b + 1, sizeof size_class);
    std::memcpy(b + 1, &size_class, sizeof size_class);
    poison(b + 1, sizeof size_class);
    if (heap->quarantine_last)
        set_next(heap->quarantine_last, b);
    else
        heap->quarantine_first = b;
    heap->quarantine_last = b;
    heap->quarantine_bytes += size_class * TAMU_SMALL_GRAIN;
}

void release_oldest(tamu_small_heap *heap) {
    tamu_small_block *oldest = heap->quarantine_first;
    heap->quarantine_first = next_of(oldest);
    if (!heap->quarantine_first) heap->quarantine_last = nullptr;
    size_t size_class;
    unpoison(oldest + 1, sizeof size_class);
    std::memcpy(&size_class, oldest + 1, sizeof size_class);
    poison(oldest + 1, sizeof size_class);
    heap->quarantine_bytes -= size_class * TAMU_SMALL_GRAIN;
    set_next(oldest, heap->free_list[size_class]);
    heap->free_list[size_class] = oldest;
}

// At the limit: a sweep, when a chunk's worth has been freed since the
// last one (a block refused at the limit costs the script engine a whole
// collection; the sweep costs less than that). True when it gave up a
// chunk.
bool sweep_for_room(tamu_small_heap *heap) {
    // The blocks waiting in the quarantine join their lists first, so that
    // their chunks can go.
    while (heap->quarantine_first) release_oldest(heap);
    if (tamu_small_free_bytes(heap) < heap->free_after_sweep + TAMU_SMALL_CHUNK) return false;
    size_t chunks = heap->chunk_count - heap->spare_count;
    tamu_small_sweep(heap);
    return heap->chunk_count - heap->spare_count < chunks;
}

// An empty chunk to cut blocks from. The last spare chunk is kept
// for a block that shrinks, which takes a chunk whatever the limit; a heap
// without spare chunks takes one more from the system for that, when it
// can.
tamu_small_chunk *take_chunk(tamu_small_heap *heap, bool shrinking) {
    if (heap->spare_count > 1) return pop_spare(heap);
    if (!shrinking && !within_limit(heap, TAMU_SMALL_CHUNK)) {
        if (!sweep_for_room(heap)) return nullptr;
        if (heap->spare_count > 1) return pop_spare(heap);
        if (!within_limit(heap, TAMU_SMALL_CHUNK)) return nullptr;
    }
    tamu_small_chunk *chunk = system_chunk(heap);
    if (!chunk) return shrinking && heap->spare ? pop_spare(heap) : nullptr;
    if (!heap->spare && within_limit(heap, TAMU_SMALL_CHUNK))
        if (tamu_small_chunk *reserve = system_chunk(heap)) push_spare(heap, reserve);
    return chunk;
}

// The chunk being cut is done with: it keeps its counts.
void leave_carving(tamu_small_heap *heap) {
    if (tamu_small_chunk *chunk = heap->carving) {
        chunk->cut = heap->carving_cut;
        chunk->cut_bytes = heap->carving_bytes;
    }
    heap->carving = nullptr;
    heap->carve = heap->carve_end = nullptr;
    heap->carving_cut = heap->carving_bytes = 0;
}

// A new block of the class (its bytes as they were: poisoned in sanitizer
// builds), cut from the chunk being cut or a new one (what was left of the
// old one too small for it stays unused until the chunk goes); null when
// there is none to be had.
void *cut_block(tamu_small_heap *heap, size_t size_class, bool shrinking) {
    size_t size = size_class * TAMU_SMALL_GRAIN;
    if (size_t(heap->carve_end - heap->carve) < size) {
        tamu_small_chunk *chunk = take_chunk(heap, shrinking);
        if (!chunk) return nullptr;
        leave_carving(heap);
        chunk->next = heap->chunks;
        heap->chunks = chunk;
        heap->carving = chunk;
        heap->carve = first_block(chunk);
        heap->carve_end = chunk_end(chunk);
    }
    void *b = heap->carve;
    heap->carve += size;
    heap->carving_cut++;
    heap->carving_bytes += uint32_t(size);
    heap->cut += size;
    heap->live += size;
    return b;
}

// A block of the class, from its free list or new.
void *take_block(tamu_small_heap *heap, size_t size_class, bool shrinking) {
    if (tamu_small_block *b = heap->free_list[size_class]) {
        heap->free_list[size_class] = next_of(b);
        heap->live += size_class * TAMU_SMALL_GRAIN;
        return b;
    }
    return cut_block(heap, size_class, shrinking);
}

// Sanitizer builds: the block at p must be one in use.
void check_in_use([[maybe_unused]] void *p) {
#if TAMU_SMALL_POISON
    if (__asan_address_is_poisoned(p)) {
        std::fprintf(stderr, "tamu_small: the block at %p is not in use (freed twice, or never handed out)\n", p);
        // The sanitizer's own report of the access, with where it came from.
        (void)*static_cast<volatile char *>(p);
    }
#endif
}

}  // namespace

bool tamu_small_system_heap() {
    if (TAMU_SMALL_SYSTEM_HEAP) return true;
    if (!TAMU_SMALL_POISON) return false;
    // Decided once: every block must go back where it came from.
    static const bool chosen = [] {
        const char *value = std::getenv("ZORVA_SYSTEM_HEAP");
        return value && value[0] == '1';
    }();
    return chosen;
}

void *tamu_small_system_chunk() {
#if TAMU_SMALL_POISON
    // From the system allocator, so that the leak checker looks inside.
    return std::aligned_alloc(TAMU_SMALL_CHUNK, TAMU_SMALL_CHUNK);
#else
    return tamu_platform_chunk_alloc(TAMU_SMALL_CHUNK);
#endif
}

void tamu_small_release_system_chunk(void *chunk) {
#if TAMU_SMALL_POISON
    std::free(chunk);
#else
    tamu_platform_chunk_free(chunk, TAMU_SMALL_CHUNK);
#endif
}

void *tamu_small_carve(tamu_small_heap *heap, size_t size_class) { return cut_block(heap, size_class, false); }

void tamu_small_trim(tamu_small_heap *heap) {
    size_t free = tamu_small_free_bytes(heap);
    if (free >= TAMU_SMALL_TRIM_LEAST && free / 2 >= heap->free_after_sweep) tamu_small_sweep(heap);
}

// Counts each chunk's free blocks; the chunks where all blocks cut are
// free lose their blocks from the lists and go.
void tamu_small_sweep(tamu_small_heap *heap) {
    if (tamu_small_chunk *chunk = heap->carving) {
        chunk->cut = heap->carving_cut;
        chunk->cut_bytes = heap->carving_bytes;
    }
    for (tamu_small_chunk *chunk = heap->chunks; chunk; chunk = chunk->next) chunk->seen = 0;
    for (tamu_small_block *list : heap->free_list)
        for (tamu_small_block *b = list; b; b = next_of(b)) tamu_small_chunk_of(b)->seen++;
    bool any = false;
    for (tamu_small_chunk *chunk = heap->chunks; chunk; chunk = chunk->next)
        if (chunk->seen == chunk->cut) {
            chunk->seen = EMPTY;
            any = true;
        }
    if (any) {
        for (tamu_small_block *&list : heap->free_list) {
            tamu_small_block *kept_last = nullptr;
            for (tamu_small_block *b = list; b;) {
                tamu_small_block *next = next_of(b);
                if (tamu_small_chunk_of(b)->seen != EMPTY) {
                    if (kept_last)
                        set_next(kept_last, b);
                    else
                        list = b;
                    kept_last = b;
                }
                b = next;
            }
            if (kept_last)
                set_next(kept_last, nullptr);
            else
                list = nullptr;
        }
        tamu_small_chunk **link = &heap->chunks;
        while (tamu_small_chunk *chunk = *link) {
            if (chunk->seen != EMPTY) {
                link = &chunk->next;
                continue;
            }
            *link = chunk->next;
            heap->cut -= chunk->cut_bytes;
            if (heap->carving == chunk) {
                heap->carving = nullptr;
                leave_carving(heap);
            }
            retire(heap, chunk);
        }
    }
    heap->free_after_sweep = tamu_small_free_bytes(heap);
}

void tamu_small_release_chunks(tamu_small_heap *heap) {
    while (tamu_small_chunk *chunk = heap->chunks) {
        heap->chunks = chunk->next;
        give_back(heap, chunk);
    }
    while (heap->spare) give_back(heap, pop_spare(heap));
    // Large blocks may still be live.
    tamu_small_heap kept{};
    kept.held = heap->held;
    kept.limit = heap->limit;
    kept.get_chunk = heap->get_chunk;
    *heap = kept;
}

// ---------------------------------------------------------------------------
// Large blocks

namespace {
// Room for more bytes from the system under the limit, giving back spare
// chunks (but the last) to make it, and sweeping when that is worth it.
bool room_for(tamu_small_heap *heap, size_t more) {
    for (;;) {
        while (!within_limit(heap, more) && heap->spare_count > 1) give_back(heap, pop_spare(heap));
        if (within_limit(heap, more)) return true;
        if (!sweep_for_room(heap)) return false;
    }
}
}  // namespace

void *tamu_small_alloc_large(tamu_small_heap *heap, size_t n) {
    if (!room_for(heap, n)) return nullptr;
    void *p = std::malloc(n);
    if (p) heap->held += n;
    return p;
}

void tamu_small_free_large(tamu_small_heap *heap, void *p, size_t n) {
    std::free(p);
    heap->held -= n;
}

void *tamu_small_resize_large(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    if (new_n > old_n && !room_for(heap, new_n - old_n)) return nullptr;
    void *moved = std::realloc(p, new_n);
    // (A block that shrinks keeps its memory if the system cannot move it.)
    if (!moved) return new_n < old_n ? p : nullptr;
    heap->held = heap->held - old_n + new_n;
    return moved;
}

void *tamu_small_move(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    bool shrinks = new_n < old_n;
    void *moved;
    if (new_n > TAMU_SMALL_LARGEST) {
        moved = tamu_small_alloc_large(heap, new_n);
    } else {
        // A large block that shrinks takes a chunk whatever the limit.
        moved = take_block(heap, tamu_small_class(new_n), shrinks && old_n > TAMU_SMALL_LARGEST);
        if (moved) expose(moved, tamu_small_class(new_n), new_n);
    }
    if (!moved) {
        if (!shrinks) return nullptr;
        if (old_n > TAMU_SMALL_LARGEST) {
            // No chunk at all, not even the one kept for this: nothing the
            // engine could be told would keep its collector going.
            std::fputs("out of memory (a block shrinking to a small one)\n", stderr);
            std::abort();
        }
        // A small block stays where it is, holding more than it needs
        // until it is freed, then into the list of its new size.
        heap->live -= (tamu_small_class(old_n) - tamu_small_class(new_n)) * TAMU_SMALL_GRAIN;
        expose(p, tamu_small_class(old_n), new_n);
        return p;
    }
    std::memcpy(moved, p, shrinks ? new_n : old_n);
    tamu_small_free(heap, p, old_n);
    return moved;
}

// ---------------------------------------------------------------------------
// Sanitizer builds

void *tamu_small_checked_alloc(tamu_small_heap *heap, size_t n) {
    if (tamu_small_system_heap()) return std::malloc(n);
    if (n > TAMU_SMALL_LARGEST) return tamu_small_alloc_large(heap, n);
    void *b = take_block(heap, tamu_small_class(n), false);
    if (b) expose(b, tamu_small_class(n), n);
    return b;
}

void tamu_small_checked_free(tamu_small_heap *heap, void *p, size_t n) {
    if (tamu_small_system_heap()) return std::free(p);
    if (n > TAMU_SMALL_LARGEST) return tamu_small_free_large(heap, p, n);
    check_in_use(p);
    // Poisoned at once, it waits in the quarantine before it joins its
    // free list, so that a late use of it is found. (Its chunk cannot go
    // meanwhile: a sweep counts only the blocks on the lists.)
    size_t c = tamu_small_class(n);
    auto *b = static_cast<tamu_small_block *>(p);
    poison(b, c * TAMU_SMALL_GRAIN);
    quarantine(heap, b, c);
    if ((heap->live -= c * TAMU_SMALL_GRAIN) == 0) {
        tamu_small_release_chunks(heap);
        return;
    }
    while (heap->quarantine_bytes > TAMU_SMALL_QUARANTINE) release_oldest(heap);
}

void *tamu_small_checked_resize(tamu_small_heap *heap, void *p, size_t old_n, size_t new_n) {
    if (tamu_small_system_heap()) return std::realloc(p, new_n);
    if (old_n > TAMU_SMALL_LARGEST && new_n > TAMU_SMALL_LARGEST) return tamu_small_resize_large(heap, p, old_n, new_n);
    if (old_n <= TAMU_SMALL_LARGEST) {
        check_in_use(p);
        if (new_n <= TAMU_SMALL_LARGEST && tamu_small_class(old_n) == tamu_small_class(new_n)) {
            expose(p, tamu_small_class(new_n), new_n);
            return p;
        }
    }
    return tamu_small_move(heap, p, old_n, new_n);
}
