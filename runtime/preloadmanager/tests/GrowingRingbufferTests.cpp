/*
 * Tests the growing ring against a reference deque, checks how its blocks are sized and freed, and
 * races one writer thread against one reader.
 */
#include "runtime/preloadmanager/GrowingRingbuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <thread>

TEST(GrowingRingbuffer, RandomWritesAndReadsMatchAQueue)
{
    // A 64-byte first block holds 16 entries, so the long random run forces growth and wrap-around
    // many times.
    GrowingRingbuffer ring(kMemTempAlloc, 64);
    std::deque<std::uint32_t> reference;
    std::mt19937 random(7);
    std::uint32_t next = 0;
    for (int step = 0; step < 100000; ++step)
    {
        // Two steps in three write, so the ring tends to grow over the run instead of staying near
        // empty.
        if (random() % 3 != 0)
        {
            ring.Write(next);
            reference.push_back(next++);
        }
        else
        {
            std::uint32_t value = 0;
            // Peek reports whether an entry exists and copies it out without removing it, so it
            // must agree with the deque being non-empty.
            ASSERT_EQ(ring.Peek(value), !reference.empty());
            if (!reference.empty())
            {
                EXPECT_EQ(value, reference.front());
                ring.Consume<std::uint32_t>();
                reference.pop_front();
            }
        }
        ASSERT_EQ(ring.GetUsedBytes(), reference.size() * sizeof(std::uint32_t));
    }
    EXPECT_GE(ring.GetCapacity(), 64u);
}

TEST(GrowingRingbuffer, GrowsByDoublingAndFreesDrainedBlocks)
{
    GrowingRingbuffer ring(kMemTempAlloc, 24576);
    EXPECT_EQ(ring.GetCapacity(), 0u);
    ring.Write(std::uint64_t{1});
    EXPECT_EQ(ring.GetCapacity(), 32768u) << "the first block is rounded up to a power of two";
    // The first 8-byte entry plus 4096 more makes 32776 bytes, one entry past 32768, which forces
    // a second block of double size.
    for (std::uint64_t i = 0; i < 32768 / 8; ++i)
        ring.Write(i);
    EXPECT_EQ(ring.GetCapacity(), 65536u);
    EXPECT_EQ(ring.GetBlockCount(), 2u);
    std::uint64_t value = 0;
    // The loop runs 4097 times: the first write plus the 4096 of the loop, which drains both
    // blocks.
    for (std::uint64_t i = 0; i <= 32768 / 8; ++i)
    {
        ASSERT_TRUE(ring.Peek(value));
        ring.Consume<std::uint64_t>();
    }
    EXPECT_FALSE(ring.Peek(value));
    ring.Write(std::uint64_t{5});
    ASSERT_TRUE(ring.Peek(value));
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(ring.GetBlockCount(), 1u) << "the drained first block was freed";
    ring.Clear();
    EXPECT_EQ(ring.GetCapacity(), 0u);
}

TEST(GrowingRingbuffer, OneWriterAndOneReaderNeverLoseOrReorderEntries)
{
    // A 16-byte first block holds four entries, so the writer forces growth while the reader is
    // consuming.
    GrowingRingbuffer ring(kMemTempAlloc, 16);
    constexpr std::uint32_t kCount = 200000;
    std::thread writer(
        [&]
        {
            for (std::uint32_t i = 0; i < kCount; ++i)
                ring.Write(i);
        });
    std::uint32_t expected = 0;
    while (expected < kCount)
    {
        std::uint32_t value = 0;
        // Peek never blocks, so the reader spins while the ring looks empty.
        if (!ring.Peek(value))
            continue;
        ASSERT_EQ(value, expected);
        ring.Consume<std::uint32_t>();
        ++expected;
    }
    writer.join();
    EXPECT_TRUE(ring.IsEmpty());
}
