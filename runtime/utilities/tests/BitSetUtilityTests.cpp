/*
 * Tests the bit set helpers on arrays of 32-bit blocks. ToBits reads every bit through IsBitSet
 * into a vector of bool, which serves as the reference. Whole-block operations are expected to act
 * on the full last block, including bits past the count. The random tests check SetBits, CopyBits
 * and MoveBits against loops that work one bit at a time on that reference.
 */
#include "runtime/utilities/BitSetUtility.h"

#include "runtime/allocator/Allocation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
std::vector<bool> ToBits(const std::vector<std::uint32_t>& blocks)
{
    // Expands every bit of every block, including bits past any count, so whole-block effects show
    // in the comparison.
    std::vector<bool> bits(blocks.size() * 32);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = BitSetUtility::IsBitSet(blocks.data(), static_cast<std::uint32_t>(i));
    return bits;
}

std::vector<std::uint32_t> RandomBlocks(std::mt19937& random, std::size_t count)
{
    std::vector<std::uint32_t> blocks(count);
    for (auto& block : blocks)
        block = random();
    return blocks;
}

TEST(BitSetUtility, BlockCountRoundsUpToWholeBlocks)
{
    // The block count is the bit count rounded up to a multiple of 32, for example 33 bits giving
    // 2 blocks and 0 bits giving 0.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (const auto& [bitCount, blocks] : cases)
        EXPECT_EQ(blocks, BitSetUtility::GetNumberOfBlocks(bitCount)) << bitCount;
}

TEST(BitSetUtility, CreateGivesZeroedAlignedBlocksAndDestroyNullsThePointer)
{
    std::uint32_t* bits = BitSetUtility::CreateBitSet(33, kMemDefault);
    ASSERT_NE(nullptr, bits);
    // 33 bits need two blocks; both must come back zeroed and 16-byte aligned.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(bits) % 16);
    EXPECT_EQ(0u, bits[0]);
    EXPECT_EQ(0u, bits[1]);
    BitSetUtility::DestroyBitSet(bits, kMemDefault);
    EXPECT_EQ(nullptr, bits);

    // A set of zero bits is still passed to DestroyBitSet, which nulls the pointer here too.
    std::uint32_t* empty = BitSetUtility::CreateBitSet(0, kMemDefault);
    BitSetUtility::DestroyBitSet(empty, kMemDefault);
    EXPECT_EQ(nullptr, empty);
}

TEST(BitSetUtility, WholeBlockOperationsIncludeBitsPastTheCount)
{
    // 40 bits: the second block's bits 8 to 31 lie past the count and still take part.
    std::uint32_t source[2] = {0x0000FFFFu, 0xFFFFFF00u};
    std::uint32_t destination[2] = {0, 0};
    BitSetUtility::CopyBitSet(source, 40, destination);
    // Bits past the count still take part, so the whole second block is copied, including its bits
    // past bit 40.
    EXPECT_EQ(0xFFFFFF00u, destination[1]);
    BitSetUtility::InitBitSet(destination, 40);
    EXPECT_EQ(0u, destination[0]);
    EXPECT_EQ(0u, destination[1]);

    std::uint32_t same[2] = {0xDEADBEEFu, 0x12345678u};
    // With the source and destination the same, d & ~d clears every block.
    BitSetUtility::AndNotBitSet(same, 40, same);
    EXPECT_EQ(0u, same[0]);
    EXPECT_EQ(0u, same[1]);

    // A count of 0 touches nothing.
    std::uint32_t untouched = 0xAAAAAAAAu;
    BitSetUtility::InitBitSet(&untouched, 0);
    BitSetUtility::AndNotBitSet(source, 0, &untouched);
    EXPECT_EQ(0xAAAAAAAAu, untouched);
}

TEST(BitSetUtility, AndNotMatchesBlockByBlockForEveryLength)
{
    std::mt19937 random(7);
    // The lengths start at 0 blocks, so an empty set is covered too.
    for (std::uint32_t blocks = 0; blocks <= 13; ++blocks)
    {
        const auto source = RandomBlocks(random, blocks);
        auto destination = RandomBlocks(random, blocks);
        std::vector<std::uint32_t> expected(blocks);
        for (std::uint32_t i = 0; i < blocks; ++i)
            expected[i] = destination[i] & ~source[i];
        BitSetUtility::AndNotBitSet(source.data(), blocks * 32, destination.data());
        EXPECT_EQ(expected, destination) << blocks;
    }
}

TEST(BitSetUtility, RangeOperationsMatchABitVector)
{
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round)
    {
        const std::size_t blocks = 8;
        auto a = RandomBlocks(random, blocks);
        auto b = RandomBlocks(random, blocks);
        const std::uint32_t bitCount = blocks * 32;
        // The range includes bitCount, so a start at the very end with a count of 0 can occur.
        std::uniform_int_distribution<std::uint32_t> position(0, bitCount);
        const std::uint32_t first = position(random);
        std::uint32_t second = position(random);
        // Every other round both ranges start at the same bit of a block (the block path).
        if (round % 2 == 0)
            second = (second & ~31u) | (first & 31u);
        if (second > bitCount)
            second -= 32;
        // Both ranges fit inside the set; for example, with first 200 and second 229 the count is
        // at most 27.
        const std::uint32_t count = position(random) % (bitCount - std::max(first, second) + 1);

        // SetBits
        auto bits = ToBits(a);
        // Odd rounds set bits and even rounds clear them, so the aligned rounds always clear.
        const bool value = (round & 1) != 0;
        for (std::uint32_t i = 0; i < count; ++i)
            bits[first + i] = value;
        auto set = a;
        BitSetUtility::SetBits(set.data(), first, count, value);
        ASSERT_EQ(bits, ToBits(set)) << "SetBits " << first << " " << count;

        // CopyBits between two sets
        auto expected = ToBits(b);
        const auto from = ToBits(a);
        for (std::uint32_t i = 0; i < count; ++i)
            expected[second + i] = from[first + i];
        auto copied = b;
        BitSetUtility::CopyBits(a.data(), first, count, copied.data(), second);
        ASSERT_EQ(expected, ToBits(copied)) << "CopyBits " << first << " " << second << " " << count;

        // MoveBits within one set, ranges overlapping or not
        auto moved = a;
        // The expected result is built from the unmoved bits, so overlapping ranges must come out
        // as if the source had been copied first.
        std::vector<bool> expectedMove = from;
        for (std::uint32_t i = 0; i < count; ++i)
            expectedMove[second + i] = from[first + i];
        BitSetUtility::MoveBits(moved.data(), first, count, second);
        ASSERT_EQ(expectedMove, ToBits(moved)) << "MoveBits " << first << " " << second << " " << count;
    }
}
} // namespace
