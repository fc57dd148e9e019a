#include "runtime/allocator/Tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct alignas(16) Area
{
    explicit Area(std::size_t bytes) : storage(bytes / 16 + 1) {}
    void* data() { return storage.data(); }
    struct alignas(16) Chunk
    {
        unsigned char b[16];
    };
    std::vector<Chunk> storage;
};

TEST(Tlsf, CreateRefusesUnsuitableAreas)
{
    EXPECT_EQ(tlsf_overhead(), 6552u);
    Area area(8192);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(area.data(), 6575), nullptr);
    // A usable size above 2^32 is refused before the area is touched.
    EXPECT_EQ(tlsf_create(area.data(), (std::size_t(1) << 32) + 6552 + 8), nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("tlsf_create: Pool size must be at least 6576 bytes.\n"), std::string::npos);

    tlsf_t tlsf = tlsf_create(area.data(), 6576);
    ASSERT_NE(tlsf, nullptr);
    void* p = tlsf_malloc(tlsf, 24);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(tlsf_malloc(tlsf, 24), nullptr);
    tlsf_free(tlsf, p);
    EXPECT_EQ(tlsf_check_heap(tlsf), 0);
}

TEST(Tlsf, AlignedBlocksAndInPlaceReallocation)
{
    Area area(1 << 20);
    tlsf_t tlsf = tlsf_create(area.data(), 1 << 20);
    ASSERT_NE(tlsf, nullptr);

    for (std::size_t align : {8u, 16u, 64u, 256u, 4096u})
    {
        void* p = tlsf_memalign(tlsf, align, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << align;
        EXPECT_GE(tlsf_block_size(p), 100u);
        tlsf_free(tlsf, p);
    }
    EXPECT_EQ(tlsf_check_heap(tlsf), 0);

    // a, b, c in a row; freeing b lets a grow in place, then shrink again in place.
    void* a = tlsf_memalign(tlsf, 16, 256);
    void* b = tlsf_memalign(tlsf, 16, 256);
    void* c = tlsf_memalign(tlsf, 16, 256);
    ASSERT_TRUE(a && b && c);
    std::memset(a, 0x5A, 256);
    tlsf_free(tlsf, b);
    EXPECT_EQ(tlsf_realloc_align(tlsf, a, 16, 400), a);
    EXPECT_GE(tlsf_block_size(a), 400u);
    EXPECT_EQ(tlsf_realloc_align(tlsf, a, 16, 64), a);
    EXPECT_EQ(static_cast<unsigned char*>(a)[63], 0x5A);

    // Growing past c moves the block and keeps its contents.
    void* moved = tlsf_realloc_align(tlsf, a, 16, 2000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(static_cast<unsigned char*>(moved)[0], 0x5A);
    EXPECT_EQ(static_cast<unsigned char*>(moved)[63], 0x5A);

    // A misaligned block moves to meet a larger alignment; size 0 frees.
    void* realigned = tlsf_realloc_align(tlsf, moved, 1024, 64);
    ASSERT_NE(realigned, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(realigned) % 1024, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(realigned)[10], 0x5A);
    EXPECT_EQ(tlsf_realloc_align(tlsf, realigned, 16, 0), nullptr);

    // A request the pool cannot hold fails and keeps the old block.
    EXPECT_EQ(tlsf_realloc_align(tlsf, c, 16, 2 << 20), nullptr);
    EXPECT_GE(tlsf_block_size(c), 256u);
    tlsf_free(tlsf, c);
    EXPECT_EQ(tlsf_check_heap(tlsf), 0);

    // Everything freed: the pool is one free block again.
    int used = 0, free = 0;
    auto count = [](void*, std::size_t, int isUsed, void* user)
    {
        int* counters = static_cast<int*>(user);
        counters[isUsed ? 0 : 1]++;
    };
    int counters[2] = {0, 0};
    tlsf_walk_heap(tlsf, count, counters);
    used = counters[0];
    free = counters[1];
    EXPECT_EQ(used, 0);
    EXPECT_EQ(free, 1);
}

// In an area that starts 16-byte aligned, 16-byte aligned requests are packed with no
// alignment gaps: each block starts right after the previous one's end and header.
TEST(Tlsf, SixteenByteAlignedBlocksArePackedWithoutGaps)
{
    Area area(65536);
    tlsf_t tlsf = tlsf_create(area.data(), 65536);
    std::vector<char*> blocks;
    for (std::size_t size : {112u, 1008u, 24u, 5120u, 48u, 200u, 16u, 1000u})
    {
        char* p = static_cast<char*>(tlsf_memalign(tlsf, 16, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_GE(tlsf_block_size(p), size);
        EXPECT_LT(tlsf_block_size(p), size + 24);
        if (!blocks.empty())
        {
            EXPECT_EQ(p, blocks.back() + tlsf_block_size(blocks.back()) + tlsf_alloc_overhead()) << size;
        }
        blocks.push_back(p);
    }
    // A freed block is reused by the next request of its size.
    char* third = blocks[3];
    tlsf_free(tlsf, third);
    EXPECT_EQ(tlsf_memalign(tlsf, 16, 5120), third);
    EXPECT_EQ(tlsf_check_heap(tlsf), 0);
}

TEST(Tlsf, DefaultWalkerPrintsEveryBlock)
{
    Area area(16384);
    tlsf_t tlsf = tlsf_create(area.data(), 16384);
    void* p = tlsf_malloc(tlsf, 64);
    testing::internal::CaptureStdout();
    tlsf_walk_heap(tlsf, nullptr, nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(" used size: 48 ("), std::string::npos) << printed;
    EXPECT_NE(printed.find(" free size: "), std::string::npos) << printed;
    tlsf_free(tlsf, p);
}
} // namespace
