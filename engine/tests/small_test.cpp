// The small-block heap: contents kept through resizes across size classes
// and to and from large blocks, blocks apart from one another, freed
// blocks reused, empty chunks given back while other blocks live, what the
// heap holds counted and limited, and (in sanitizer builds) the sanitizer
// told of every block's state.
#include "tamu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if TAMU_SMALL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

void fill(void *p, size_t n, uint8_t seed) {
    auto *b = static_cast<uint8_t *>(p);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(seed + i * 7);
}

bool holds(const void *p, size_t n, uint8_t seed) {
    auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != uint8_t(seed + i * 7)) return false;
    return true;
}

struct held_block {
    void *p;
    size_t n;
};

// Every block given back, the heap holds nothing.
void free_all(tamu_small_heap *heap, std::vector<held_block> &blocks) {
    for (const held_block &b : blocks) tamu_small_free(heap, b.p, b.n);
    blocks.clear();
}

TEST(SmallHeap, BlocksAreApartAlignedAndKeepTheirContents) {
    tamu_small_heap heap{};
    struct seeded {
        void *p;
        size_t n;
        uint8_t seed;
    };
    std::vector<seeded> blocks;
    for (size_t n = 1; n <= TAMU_SMALL_LARGEST + 40; n++) {
        void *p = tamu_small_alloc(&heap, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
        fill(p, n, uint8_t(n));
        blocks.push_back({p, n, uint8_t(n)});
    }
    for (const seeded &b : blocks) EXPECT_TRUE(holds(b.p, b.n, b.seed)) << b.n;
    // Each block grows, shrinks, crosses into and out of the large sizes.
    const size_t steps[] = {3, 9, 700, 16, 513, 512, 2000, 1};
    for (seeded &b : blocks) {
        for (size_t to : steps) {
            void *moved = tamu_small_resize(&heap, b.p, b.n, to);
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(holds(moved, b.n < to ? b.n : to, b.seed)) << b.n << " to " << to;
            b.p = moved;
            b.n = to;
            fill(b.p, b.n, b.seed);
        }
    }
    for (const seeded &b : blocks) EXPECT_TRUE(holds(b.p, b.n, b.seed)) << b.n;
    for (const seeded &b : blocks) tamu_small_free(&heap, b.p, b.n);
    EXPECT_EQ(heap.live, 0u);
    EXPECT_EQ(heap.chunk_count, 0u);
    EXPECT_EQ(heap.held, 0u);
}

TEST(SmallHeap, FreedBlocksAreReusedAndChunksGoBackWhenNoneIsLive) {
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this build";
    tamu_small_heap heap{};
    void *kept = tamu_small_alloc(&heap, 24);
    void *a = tamu_small_alloc(&heap, 40);
    tamu_small_free(&heap, a, 40);
    // The same size class, so the same block (the sanitizer holds freed
    // blocks back first).
    void *b = tamu_small_alloc(&heap, 33);
    if (!TAMU_SMALL_POISON) {
        EXPECT_EQ(b, a);
    }
    EXPECT_EQ(tamu_small_resize(&heap, b, 33, 38), b);
    tamu_small_free(&heap, b, 38);
    // Blocks past one chunk's worth take more chunks.
    std::vector<void *> many;
    for (int i = 0; i < 1000; i++) many.push_back(tamu_small_alloc(&heap, 200));
    EXPECT_GT(heap.chunk_count, 2u);
    EXPECT_EQ(heap.held, heap.chunk_count * TAMU_SMALL_CHUNK);
    for (void *p : many) tamu_small_free(&heap, p, 200);
    EXPECT_GT(heap.chunk_count, 0u);
    tamu_small_free(&heap, kept, 24);
    EXPECT_EQ(heap.live, 0u);
    EXPECT_EQ(heap.chunk_count, 0u);
    EXPECT_EQ(heap.held, 0u);
}

// Garbage of one size after another, each round freed and the heap
// trimmed (as the console does after its collections): the chunks whose
// blocks are all free go, while blocks of other chunks live on, so that
// the heap holds about as much as one round takes, however many sizes came
// before. One block kept from each round keeps at most the chunks it lies
// in.
TEST(SmallHeap, GarbageOfManySizesIsGivenBack) {
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this build";
    const size_t round = 2 * 1024 * 1024;
    // At most: what the trim leaves before it sweeps (twice what the last
    // sweep left, and its least), a round, the spare chunks, and
    // (sanitizer builds) the chunks the quarantine's blocks keep.
    const size_t slack = 2 * TAMU_SMALL_TRIM_LEAST + round + (TAMU_SMALL_SPARE_CHUNKS + 2) * TAMU_SMALL_CHUNK +
                         (TAMU_SMALL_POISON ? 2 * TAMU_SMALL_QUARANTINE : 0);
    struct pattern {
        const char *what;
        size_t first, last, step;
        bool keep_one;  // a block of each round kept
    };
    const pattern patterns[] = {
        {"rising", 41, TAMU_SMALL_LARGEST, 8, false},
        {"falling", TAMU_SMALL_LARGEST, 9, 8, false},
        {"every size", 1, TAMU_SMALL_LARGEST, 1, false},
        {"rising, one of each round kept", 41, TAMU_SMALL_LARGEST, 8, true},
    };
    for (const pattern &p : patterns) {
        SCOPED_TRACE(p.what);
        tamu_small_heap heap{};
        void *first = tamu_small_alloc(&heap, 100);
        std::vector<held_block> kept;
        size_t most = 0, rounds = 0;
        for (size_t n = p.first; p.first < p.last ? n <= p.last : n >= p.last;
             n = p.first < p.last ? n + p.step : n - p.step) {
            std::vector<held_block> garbage;
            size_t made = 0, size = round / (p.step == 1 ? 8 : 1);
            while (made < size) {
                void *b = tamu_small_alloc(&heap, n);
                ASSERT_NE(b, nullptr);
                (p.keep_one && made == size / 2 ? kept : garbage).push_back({b, n});
                made += n;
            }
            if (heap.held > most) most = heap.held;
            free_all(&heap, garbage);
            tamu_small_trim(&heap);
            rounds++;
        }
        // Without the trim, every round's blocks would stay on their lists.
        ASSERT_GT(rounds * (round / (p.step == 1 ? 8 : 1)), 4 * slack);
        EXPECT_LT(most, slack + (p.keep_one ? 2 * rounds * TAMU_SMALL_CHUNK : 0));
        tamu_small_sweep(&heap);
        EXPECT_LE(heap.held, (TAMU_SMALL_SPARE_CHUNKS + 1 + (p.keep_one ? 2 * rounds : 1)) * TAMU_SMALL_CHUNK +
                                 (TAMU_SMALL_POISON ? 2 * TAMU_SMALL_QUARANTINE : 0));
        free_all(&heap, kept);
        tamu_small_free(&heap, first, 100);
        EXPECT_EQ(heap.live, 0u);
        EXPECT_EQ(heap.chunk_count, 0u);
    }
}

// The free bytes are followed as blocks come and go, and the trim sweeps
// only once they have grown enough since the last sweep.
TEST(SmallHeap, TheTrimSweepsOnlyWhenEnoughWasFreed) {
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this build";
    tamu_small_heap heap{};
    void *first = tamu_small_alloc(&heap, 24);
    std::vector<held_block> garbage;
    auto make = [&](size_t bytes, size_t n) {
        for (size_t made = 0; made < bytes; made += n) garbage.push_back({tamu_small_alloc(&heap, n), n});
    };
    make(TAMU_SMALL_TRIM_LEAST / 2, 200);
    size_t live = heap.live;
    const size_t first_size = tamu_small_class(24) * TAMU_SMALL_GRAIN;
    EXPECT_EQ(live, first_size + garbage.size() * tamu_small_class(200) * TAMU_SMALL_GRAIN);
    free_all(&heap, garbage);
    EXPECT_EQ(heap.live, first_size);
    EXPECT_GE(tamu_small_free_bytes(&heap), TAMU_SMALL_TRIM_LEAST / 2);
    size_t chunks = heap.chunk_count;
    tamu_small_trim(&heap);
    EXPECT_EQ(heap.chunk_count, chunks);
    // Past the least, of another size.
    make(TAMU_SMALL_TRIM_LEAST, 300);
    free_all(&heap, garbage);
    tamu_small_trim(&heap);
    EXPECT_LT(heap.chunk_count, 4 + TAMU_SMALL_SPARE_CHUNKS + (TAMU_SMALL_POISON ? 2 * TAMU_SMALL_QUARANTINE / TAMU_SMALL_CHUNK : 0));
    EXPECT_LT(tamu_small_free_bytes(&heap), TAMU_SMALL_CHUNK + (TAMU_SMALL_POISON ? 2 * TAMU_SMALL_QUARANTINE : 0));
    // The blocks still on the lists are whole: they are handed out again.
    make(TAMU_SMALL_TRIM_LEAST / 4, 300);
    make(TAMU_SMALL_TRIM_LEAST / 4, 200);
    for (const held_block &b : garbage) fill(b.p, b.n, 7);
    free_all(&heap, garbage);
    tamu_small_free(&heap, first, 24);
    EXPECT_EQ(heap.chunk_count, 0u);
}

// A chunk that a single live block keeps counts whole: a program that
// keeps one block in each of many chunks holds all of them, and a limit on
// what the heap holds refuses a new chunk or large block past it. A block
// that shrinks is never refused; the chunks come back with their last
// blocks, and the heap has room again.
TEST(SmallHeap, ChunksKeptByOneBlockCountAgainstTheLimit) {
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this build";
    tamu_small_heap heap{};
    std::vector<held_block> pins, garbage;
    // Blocks of several sizes, one of every chunk's worth kept.
    for (size_t n : {24u, 200u, 1000u}) {
        size_t per_chunk = TAMU_SMALL_CHUNK / 2 / (tamu_small_class(n) * TAMU_SMALL_GRAIN);
        for (size_t i = 0; i < 80 * per_chunk; i++) {
            void *b = tamu_small_alloc(&heap, n);
            ASSERT_NE(b, nullptr);
            (i % per_chunk == 0 ? pins : garbage).push_back({b, n});
        }
    }
    free_all(&heap, garbage);
    tamu_small_sweep(&heap);
    EXPECT_GE(heap.chunk_count, 3 * 40u);
    EXPECT_EQ(heap.held, heap.chunk_count * TAMU_SMALL_CHUNK);

    heap.limit = heap.held + 3 * TAMU_SMALL_CHUNK;
    void *large = tamu_small_alloc(&heap, 5000);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.held % TAMU_SMALL_CHUNK, 5000u);
    fill(large, 5000, 1);
    // Blocks of a size the free lists do not have, up to the limit.
    size_t taken = 0;
    for (;;) {
        void *b = tamu_small_alloc(&heap, 512);
        if (!b) break;
        garbage.push_back({b, 512});
        taken += 512;
        ASSERT_LE(heap.held, heap.limit);
    }
    EXPECT_GT(taken, TAMU_SMALL_CHUNK);
    EXPECT_EQ(tamu_small_alloc(&heap, 2 * TAMU_SMALL_CHUNK), nullptr);
    EXPECT_EQ(tamu_small_resize(&heap, large, 5000, 5000 + TAMU_SMALL_CHUNK), nullptr);
    EXPECT_TRUE(holds(large, 5000, 1));
    // Past the limit for a block that shrinks.
    void *small = tamu_small_resize(&heap, large, 5000, 300);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(holds(small, 300, 1));
    tamu_small_free(&heap, small, 300);

    // The kept blocks go: a sweep at the limit makes room.
    free_all(&heap, pins);
    void *again = tamu_small_alloc(&heap, 3 * TAMU_SMALL_CHUNK);
    ASSERT_NE(again, nullptr);
    tamu_small_free(&heap, again, 3 * TAMU_SMALL_CHUNK);
    free_all(&heap, garbage);
    EXPECT_EQ(heap.live, 0u);
    EXPECT_EQ(heap.held, 0u);
}

// Garbage freed but never trimmed: at the limit, a block of another size
// is had by a sweep (enough was freed since the last); the sweep is not
// repeated for every block refused while nothing more is freed.
TEST(SmallHeap, AtTheLimitASweepMakesRoom) {
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this build";
    tamu_small_heap heap{};
    heap.limit = 40 * TAMU_SMALL_CHUNK;
    void *first = tamu_small_alloc(&heap, 16);
    std::vector<held_block> garbage;
    while (void *b = tamu_small_alloc(&heap, 100)) garbage.push_back({b, 100});
    EXPECT_GT(heap.held, heap.limit - 2 * TAMU_SMALL_CHUNK);
    free_all(&heap, garbage);
    size_t got = 0;
    while (void *b = tamu_small_alloc(&heap, 700)) {
        garbage.push_back({b, 700});
        got += 700;
    }
    EXPECT_GT(got, 30 * TAMU_SMALL_CHUNK);
    EXPECT_LE(heap.held, heap.limit);
    size_t after = heap.free_after_sweep;
    EXPECT_EQ(tamu_small_alloc(&heap, 700), nullptr);
    EXPECT_EQ(heap.free_after_sweep, after);
    free_all(&heap, garbage);
    tamu_small_free(&heap, first, 16);
    EXPECT_EQ(heap.held, 0u);
}

bool refuse_chunks = false;
void *chunk_unless_refused() { return refuse_chunks ? nullptr : tamu_small_system_chunk(); }

// The collector shrinks blocks and cannot take a failure there: a block
// that shrinks gets its size when the system has no new chunk to give,
// whether it was a small block or a large one; a growing one fails and
// stays as it was.
TEST(SmallHeap, ShrinkingSucceedsWhenNoChunkCanBeHad) {
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this build";
    tamu_small_heap heap{};
    heap.get_chunk = chunk_unless_refused;
    refuse_chunks = false;
    // The first chunk used up to its last byte.
    std::vector<held_block> held;
    held.push_back({tamu_small_alloc(&heap, TAMU_SMALL_LARGEST), TAMU_SMALL_LARGEST});
    size_t largest = tamu_small_class(TAMU_SMALL_LARGEST) * TAMU_SMALL_GRAIN;
    while (size_t(heap.carve_end - heap.carve) >= largest)
        held.push_back({tamu_small_alloc(&heap, TAMU_SMALL_LARGEST), TAMU_SMALL_LARGEST});
    if (size_t rest = size_t(heap.carve_end - heap.carve)) {
        if (rest > TAMU_SMALL_REDZONE) held.push_back({tamu_small_alloc(&heap, rest - TAMU_SMALL_REDZONE), rest - TAMU_SMALL_REDZONE});
    }
    ASSERT_EQ(heap.carve, heap.carve_end);
    void *large = tamu_small_alloc(&heap, 3000);
    ASSERT_NE(large, nullptr);
    fill(large, 3000, 9);
    fill(held[0].p, TAMU_SMALL_LARGEST, 5);
    refuse_chunks = true;
    // (The chunk kept for a block that shrinks is not for this.)
    EXPECT_EQ(tamu_small_alloc(&heap, 64), nullptr);
    // A small block shrinks where it is, and is then used as its new size.
    void *small = tamu_small_resize(&heap, held[0].p, TAMU_SMALL_LARGEST, 20);
    EXPECT_EQ(small, held[0].p);
    EXPECT_TRUE(holds(small, 20, 5));
    EXPECT_EQ(tamu_small_resize(&heap, small, 20, 600), nullptr);
    EXPECT_TRUE(holds(small, 20, 5));
    tamu_small_free(&heap, small, 20);
    held.erase(held.begin());
    if (!TAMU_SMALL_POISON) {
        // (The sanitizer holds freed blocks back.)
        void *again = tamu_small_alloc(&heap, 20);
        EXPECT_EQ(again, small);
        held.push_back({again, 20});
    }
    // A large block takes the chunk kept for this.
    void *shrunk = tamu_small_resize(&heap, large, 3000, 100);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(holds(shrunk, 100, 9));
    shrunk = tamu_small_resize(&heap, shrunk, 100, 104);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(holds(shrunk, 100, 9));
    // The largest small size, from what is left of that chunk.
    void *edge = tamu_small_alloc(&heap, TAMU_SMALL_LARGEST + 1);
    ASSERT_NE(edge, nullptr);
    fill(edge, TAMU_SMALL_LARGEST + 1, 3);
    edge = tamu_small_resize(&heap, edge, TAMU_SMALL_LARGEST + 1, TAMU_SMALL_LARGEST);
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(holds(edge, TAMU_SMALL_LARGEST, 3));
    fill(edge, TAMU_SMALL_LARGEST, 4);
    refuse_chunks = false;
    tamu_small_free(&heap, edge, TAMU_SMALL_LARGEST);
    tamu_small_free(&heap, shrunk, 104);
    free_all(&heap, held);
    EXPECT_EQ(heap.live, 0u);
    EXPECT_EQ(heap.held, 0u);
    EXPECT_EQ(heap.get_chunk, chunk_unless_refused);
}

// The system allocator takes every block (built so, or in the sanitizer
// builds with ZORVA_SYSTEM_HEAP=1, which a test of its own sets).
TEST(SmallHeap, TheSystemHeapTakesEveryBlock) {
    if (!tamu_small_system_heap()) GTEST_SKIP() << "the heap is the small-block heap in this run";
    tamu_small_heap heap{};
    std::vector<held_block> blocks;
    for (size_t n : {1u, 24u, 1000u, 5000u}) {
        void *p = tamu_small_alloc(&heap, n);
        ASSERT_NE(p, nullptr);
        fill(p, n, 1);
        p = tamu_small_resize(&heap, p, n, n + 100);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(holds(p, n, 1));
        blocks.push_back({p, n + 100});
    }
    EXPECT_EQ(heap.chunk_count, 0u);
    EXPECT_EQ(heap.held, 0u);
    free_all(&heap, blocks);
    EXPECT_EQ(heap.chunk_count, 0u);
}

// ---------------------------------------------------------------------------
// The sanitizer's view

#if TAMU_SMALL_POISON
bool poisoned(const void *p) { return __asan_address_is_poisoned(p); }
#else
bool poisoned(const void *) { return false; }
#endif

// Death tests run in a child; the heap there is the test's own.
tamu_small_heap death_heap;

TEST(SmallHeapPoisoned, BlocksAreUsableUpToTheirSizeOnly) {
    if (!TAMU_SMALL_POISON) GTEST_SKIP() << "the address sanitizer is not in this build";
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this run";
    tamu_small_heap heap{};
    void *keep = tamu_small_alloc(&heap, 8);
    for (size_t n : {1u, 7u, 8u, 13u, 200u, 1024u}) {
        SCOPED_TRACE(n);
        auto *p = static_cast<char *>(tamu_small_alloc(&heap, n));
        EXPECT_FALSE(poisoned(p));
        EXPECT_FALSE(poisoned(p + n - 1));
        // The bytes after it, its redzone at least.
        for (size_t i = 0; i < TAMU_SMALL_REDZONE; i++) EXPECT_TRUE(poisoned(p + n + i)) << i;
        // Grown within its class, then shrunk.
        p = static_cast<char *>(tamu_small_resize(&heap, p, n, n + 1));
        EXPECT_FALSE(poisoned(p + n));
        p = static_cast<char *>(tamu_small_resize(&heap, p, n + 1, 1));
        EXPECT_TRUE(poisoned(p + 1));
        tamu_small_free(&heap, p, 1);
        EXPECT_TRUE(poisoned(p));
    }
    tamu_small_free(&heap, keep, 8);
}

TEST(SmallHeapPoisonedDeathTest, FaultsAreReported) {
    if (!TAMU_SMALL_POISON) GTEST_SKIP() << "the address sanitizer is not in this build";
    if (tamu_small_system_heap()) GTEST_SKIP() << "every block is the system's in this run";
    struct fault {
        const char *what;
        void (*cause)();
        const char *report;
    };
    const fault faults[] = {
        {"double free",
         [] {
             void *keep = tamu_small_alloc(&death_heap, 40);
             void *p = tamu_small_alloc(&death_heap, 40);
             tamu_small_free(&death_heap, p, 40);
             tamu_small_free(&death_heap, p, 40);
             tamu_small_free(&death_heap, keep, 40);
         },
         "not in use \\(freed twice.*AddressSanitizer: use-after-poison"},
        {"use after free",
         [] {
             void *keep = tamu_small_alloc(&death_heap, 40);
             auto *p = static_cast<volatile char *>(tamu_small_alloc(&death_heap, 40));
             tamu_small_free(&death_heap, const_cast<char *>(p), 40);
             p[3] = 1;
             tamu_small_free(&death_heap, keep, 40);
         },
         "AddressSanitizer: use-after-poison.*WRITE of size 1"},
        // Other blocks of the class freed and made meanwhile: the freed one
        // waits in the quarantine rather than being handed out again.
        {"use after free and reuse",
         [] {
             void *keep = tamu_small_alloc(&death_heap, 40);
             auto *p = static_cast<volatile char *>(tamu_small_alloc(&death_heap, 40));
             tamu_small_free(&death_heap, const_cast<char *>(p), 40);
             for (int i = 0; i < 1000; i++) tamu_small_free(&death_heap, tamu_small_alloc(&death_heap, 40), 40);
             for (int i = 0; i < 1000; i++) tamu_small_alloc(&death_heap, 40);
             (void)p[0];
             tamu_small_free(&death_heap, keep, 40);
         },
         "AddressSanitizer: use-after-poison.*READ of size 1"},
        {"overflow into the next block",
         [] {
             auto *a = static_cast<volatile char *>(tamu_small_alloc(&death_heap, 40));
             void *b = tamu_small_alloc(&death_heap, 40);
             a[40] = 1;
             tamu_small_free(&death_heap, b, 40);
         },
         "AddressSanitizer: use-after-poison.*WRITE of size 1"},
        {"overflow of a block whose size is a multiple of the grain",
         [] {
             auto *a = static_cast<volatile char *>(tamu_small_alloc(&death_heap, 64));
             void *b = tamu_small_alloc(&death_heap, 64);
             (void)a[64 + 15];
             tamu_small_free(&death_heap, b, 64);
         },
         "AddressSanitizer: use-after-poison.*READ of size 1"},
        {"a block resized smaller, used to its old size",
         [] {
             void *keep = tamu_small_alloc(&death_heap, 8);
             auto *p = static_cast<volatile char *>(tamu_small_alloc(&death_heap, 600));
             p = static_cast<volatile char *>(tamu_small_resize(&death_heap, const_cast<char *>(p), 600, 590));
             p[595] = 1;
             tamu_small_free(&death_heap, keep, 8);
         },
         "AddressSanitizer: use-after-poison.*WRITE of size 1"},
        {"a block moved by a resize, used where it was",
         [] {
             void *keep = tamu_small_alloc(&death_heap, 8);
             auto *p = static_cast<volatile char *>(tamu_small_alloc(&death_heap, 100));
             void *moved = tamu_small_resize(&death_heap, const_cast<char *>(p), 100, 900);
             (void)p[10];
             tamu_small_free(&death_heap, moved, 900);
             tamu_small_free(&death_heap, keep, 8);
         },
         "AddressSanitizer: use-after-poison.*READ of size 1"},
        {"a chunk's uncut bytes",
         [] {
             auto *p = static_cast<volatile char *>(tamu_small_alloc(&death_heap, 16));
             (void)p[4000];
         },
         "AddressSanitizer: use-after-poison.*READ of size 1"},
        {"a free of a block the heap never handed out",
         [] {
             auto *p = static_cast<char *>(tamu_small_alloc(&death_heap, 16));
             tamu_small_free(&death_heap, p + 64, 16);
         },
         "not in use.*AddressSanitizer: use-after-poison"},
    };
    for (const fault &f : faults) {
        SCOPED_TRACE(f.what);
        EXPECT_DEATH(f.cause(), f.report);
    }
}

}  // namespace
