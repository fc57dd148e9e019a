/*
 * Tests core::StringBuilder, which stores appended text in fixed-size blocks filled in order and
 * joins them in ToString, and GrowableBuffer, an aligned byte buffer for typed writes that grows
 * by a fixed step. The tests check block counts and fill levels, number formatting, and a
 * randomized comparison against std::string. For the buffer they check capacity after growth,
 * alignment padding and copying.
 */
#include "runtime/utilities/StringBuilder.h"

#include "runtime/utilities/GrowableBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace
{
TEST(StringBuilder, FillsFixedBlocksInOrder)
{
    // With 512-byte blocks, 1000 bytes fill the first block and leave 488 in the second.
    core::StringBuilder builder(kMemTempAlloc, 512);
    const std::string text(1000, 'q');
    builder.append(text.c_str(), text.size());
    ASSERT_EQ(builder.GetBlocks().size(), 2u);
    EXPECT_EQ(builder.GetBlocks()[0].used, 512u);
    EXPECT_EQ(builder.GetBlocks()[1].used, 488u);
    const core::string result = builder.ToString();
    EXPECT_EQ(result.size(), 1000u);
    EXPECT_EQ(result.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(std::string(result.c_str()), text);

    core::StringBuilder empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(empty.ToString().empty());
    // An empty append allocates no block.
    empty.append("", 0);
    EXPECT_TRUE(empty.GetBlocks().empty());
}

TEST(StringBuilder, AppendsNumbersInTheirTextForms)
{
    // Blocks of 8 bytes make the longer numbers span block boundaries.
    core::StringBuilder builder(kMemTempAlloc, 8);
    builder.append(static_cast<signed char>(-5)).append(',');
    builder.append(static_cast<short>(-300)).append(',');
    builder.append(std::numeric_limits<int>::min()).append(',');
    builder.append(std::numeric_limits<long long>::min()).append(',');
    builder.append(static_cast<unsigned char>(255)).append(',');
    builder.append(static_cast<unsigned short>(65535)).append(',');
    builder.append(4000000000u).append(',');
    builder.append(std::numeric_limits<unsigned long long>::max()).append(',');
    // Floating-point values are written with six decimals: 1.5f becomes "1.500000".
    builder.append(1.5f).append(',');
    builder.append(-0.25);
    EXPECT_STREQ(builder.ToString().c_str(), "-5,-300,-2147483648,-9223372036854775808,255,65535,4000000000,"
                                             "18446744073709551615,1.500000,-0.250000");
}

TEST(StringBuilder, RandomAppendsMatchAStandardString)
{
    // A fixed seed makes each run repeat the same appends; block size 1 puts every character in a
    // block of its own.
    std::mt19937 random(42);
    for (std::size_t blockSize : {1u, 7u, 64u})
    {
        core::StringBuilder builder(kMemTempAlloc, blockSize);
        std::string reference;
        for (int step = 0; step < 300; ++step)
        {
            const std::size_t length = random() % 40;
            std::string piece;
            for (std::size_t i = 0; i < length; ++i)
                piece.push_back(static_cast<char>('a' + random() % 26));
            // About one step in four appends a single character, which exercises the char
            // overload.
            if (random() % 4 == 0 && !piece.empty())
                builder.append(piece[0]), reference.push_back(piece[0]);
            else
                builder.append(piece.c_str(), piece.size()), reference += piece;
            ASSERT_EQ(builder.size(), reference.size());
        }
        // Every block, including the last one, which is only partly filled, has the configured
        // size.
        for (const core::StringBuilder::Block& block : builder.GetBlocks())
            EXPECT_EQ(block.size, blockSize);
        EXPECT_EQ(std::string(builder.ToString().c_str()), reference) << blockSize;
    }
}

TEST(GrowableBuffer, GrowsByTheStepAndKeepsAlignment)
{
    // An initial size of 104 with a step of 8192: needing 112 bytes adds one step, 104 + 8192 =
    // 8296, and the data stays 64-byte aligned after the move.
    GrowableBuffer buffer(kMemTempAlloc, 104, 8192);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.GetData()) % 64, 0u);
    buffer.EnlargeBuffer(100, 112);
    EXPECT_EQ(buffer.GetCapacity(), 8296u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.GetData()) % 64, 0u);

    GrowableBuffer commands(kMemTempAlloc, 256, 8192);
    commands.WriteValue<std::uint8_t>(7);
    commands.WriteValue<std::uint64_t>(0x1122334455667788ull);
    // The 8-byte value is aligned to 8, so 7 padding bytes follow the first byte: 1 + 7 + 8 = 16.
    EXPECT_EQ(commands.GetSize(), 16u);
    for (int i = 0; i < 40; ++i)
        commands.WriteValue<std::uint64_t>(i);
    // 16 + 40 × 8 = 336 bytes exceed 256, so exactly one step is added.
    EXPECT_EQ(commands.GetCapacity(), 256u + 8192u);

    // The copy keeps the size, capacity, label and bytes of the original.
    const GrowableBuffer copy(commands);
    EXPECT_EQ(copy.GetSize(), commands.GetSize());
    EXPECT_EQ(copy.GetCapacity(), commands.GetCapacity());
    EXPECT_EQ(copy.GetLabel(), kMemTempAlloc);
    EXPECT_EQ(copy.GetData()[0], 7);
    std::uint64_t value;
    std::memcpy(&value, copy.GetData() + 8, 8);
    EXPECT_EQ(value, 0x1122334455667788ull);
}

TEST(GrowableBuffer, AlignmentPaddingNeverWritesPastTheBlock)
{
    // A step smaller than the padding: growing by the value's size alone would fall short.
    GrowableBuffer buffer(kMemTempAlloc, 5, 0);
    for (int i = 0; i < 5; ++i)
        buffer.WriteValue<std::uint8_t>(1);
    // Five bytes are used, so the value needs 3 padding bytes and 8 data bytes, 16 in all, while
    // the 5-byte block with a zero step cannot grow by the value's size alone.
    buffer.WriteValue<std::uint64_t>(~0ull);
    EXPECT_EQ(buffer.GetSize(), 16u);
    EXPECT_GE(buffer.GetCapacity(), 16u);
}
} // namespace
