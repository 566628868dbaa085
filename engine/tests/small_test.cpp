// The small-block heap: contents kept through resizes across size classes
// and to and from large blocks, blocks apart from one another, freed
// blocks reused, and the chunks given back once no block is live.
#include "tamu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

TEST(SmallHeap, BlocksAreApartAlignedAndKeepTheirContents) {
    tamu_small_heap heap{};
    struct held {
        void *p;
        size_t n;
        uint8_t seed;
    };
    std::vector<held> blocks;
    for (size_t n = 1; n <= TAMU_SMALL_LARGEST + 40; n++) {
        void *p = tamu_small_alloc(&heap, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
        fill(p, n, uint8_t(n));
        blocks.push_back({p, n, uint8_t(n)});
    }
    for (const held &b : blocks) EXPECT_TRUE(holds(b.p, b.n, b.seed)) << b.n;
    // Each block grows, shrinks, crosses into and out of the large sizes.
    const size_t steps[] = {3, 9, 700, 16, 513, 512, 2000, 1};
    for (held &b : blocks) {
        for (size_t to : steps) {
            void *moved = tamu_small_resize(&heap, b.p, b.n, to);
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(holds(moved, b.n < to ? b.n : to, b.seed)) << b.n << " to " << to;
            b.p = moved;
            b.n = to;
            fill(b.p, b.n, b.seed);
        }
    }
    for (const held &b : blocks) EXPECT_TRUE(holds(b.p, b.n, b.seed)) << b.n;
    for (const held &b : blocks) tamu_small_free(&heap, b.p, b.n);
    EXPECT_EQ(heap.live, 0u);
    EXPECT_EQ(heap.chunks, nullptr);
}

TEST(SmallHeap, FreedBlocksAreReusedAndChunksGoBackWhenNoneIsLive) {
    if (TAMU_SMALL_PASS_THROUGH) GTEST_SKIP() << "every block is the system's in this build";
    tamu_small_heap heap{};
    void *kept = tamu_small_alloc(&heap, 24);
    void *a = tamu_small_alloc(&heap, 40);
    tamu_small_free(&heap, a, 40);
    // The same size class, so the same block.
    EXPECT_EQ(tamu_small_alloc(&heap, 33), a);
    EXPECT_EQ(tamu_small_resize(&heap, a, 33, 38), a);
    tamu_small_free(&heap, a, 38);
    // Blocks past one chunk's worth take more chunks.
    std::vector<void *> many;
    for (int i = 0; i < 1000; i++) many.push_back(tamu_small_alloc(&heap, 200));
    EXPECT_GT(heap.chunk_count, 1u);
    for (void *p : many) tamu_small_free(&heap, p, 200);
    EXPECT_GT(heap.chunk_count, 1u);
    tamu_small_free(&heap, kept, 24);
    EXPECT_EQ(heap.live, 0u);
    EXPECT_EQ(heap.chunk_count, 0u);
    EXPECT_EQ(heap.chunks, nullptr);
}

bool refuse_chunks = false;
void *chunk_unless_refused(size_t size) { return refuse_chunks ? nullptr : std::malloc(size); }

// The collector shrinks blocks and cannot take a failure there: a block
// that shrinks gets its size when the system has no new chunk to give,
// whether it was a small block or a large one; a growing one fails and
// stays as it was.
TEST(SmallHeap, ShrinkingSucceedsWhenNoChunkCanBeHad) {
    if (TAMU_SMALL_PASS_THROUGH) GTEST_SKIP() << "every block is the system's in this build";
    tamu_small_heap heap{};
    heap.get_chunk = chunk_unless_refused;
    refuse_chunks = false;
    // The first chunk used up to its last byte.
    std::vector<std::pair<void *, size_t>> held;
    held.push_back({tamu_small_alloc(&heap, TAMU_SMALL_LARGEST), TAMU_SMALL_LARGEST});
    while (size_t(heap.carve_end - heap.carve) >= TAMU_SMALL_LARGEST)
        held.push_back({tamu_small_alloc(&heap, TAMU_SMALL_LARGEST), TAMU_SMALL_LARGEST});
    if (size_t rest = size_t(heap.carve_end - heap.carve)) held.push_back({tamu_small_alloc(&heap, rest), rest});
    ASSERT_EQ(heap.chunk_count, 1u);
    void *large = tamu_small_alloc(&heap, 3000);
    ASSERT_NE(large, nullptr);
    fill(large, 3000, 9);
    fill(held[0].first, TAMU_SMALL_LARGEST, 5);
    refuse_chunks = true;
    EXPECT_EQ(tamu_small_alloc(&heap, 64), nullptr);
    // A small block shrinks where it is, and is then reused as its new size.
    void *small = tamu_small_resize(&heap, held[0].first, TAMU_SMALL_LARGEST, 20);
    EXPECT_EQ(small, held[0].first);
    EXPECT_TRUE(holds(small, 20, 5));
    EXPECT_EQ(tamu_small_resize(&heap, small, 20, 600), nullptr);
    tamu_small_free(&heap, small, 20);
    EXPECT_EQ(tamu_small_alloc(&heap, 24), small);
    held[0] = {small, 24};
    // A large block becomes a small one inside its own memory.
    void *shrunk = tamu_small_resize(&heap, large, 3000, 100);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(holds(shrunk, 100, 9));
    EXPECT_EQ(heap.chunk_count, 2u);
    shrunk = tamu_small_resize(&heap, shrunk, 100, 104);
    EXPECT_TRUE(holds(shrunk, 100, 9));
    // The largest small size fits in what the largest block that shrinks to it had.
    void *edge = tamu_small_alloc(&heap, TAMU_SMALL_LARGEST + 1);
    fill(edge, TAMU_SMALL_LARGEST + 1, 3);
    edge = tamu_small_resize(&heap, edge, TAMU_SMALL_LARGEST + 1, TAMU_SMALL_LARGEST);
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(holds(edge, TAMU_SMALL_LARGEST, 3));
    fill(edge, TAMU_SMALL_LARGEST, 4);
    refuse_chunks = false;
    tamu_small_free(&heap, edge, TAMU_SMALL_LARGEST);
    tamu_small_free(&heap, shrunk, 104);
    for (auto &b : held) tamu_small_free(&heap, b.first, b.second);
    EXPECT_EQ(heap.live, 0u);
    EXPECT_EQ(heap.chunks, nullptr);
    EXPECT_EQ(heap.get_chunk, chunk_unless_refused);
}

}  // namespace
