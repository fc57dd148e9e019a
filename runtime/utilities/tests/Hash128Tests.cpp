/*
 * Tests the 128-bit hash value: its hex text form and lenient parser, its ordering, its fold to 32
 * bits, its byte-array setters and its field-by-field serialization.
 */
#include "runtime/utilities/Hash128.h"

#include "runtime/utilities/tests/RecordingTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// Builds a hash from up to 16 listed bytes; any bytes not listed stay zero.
Hash128 HashOfBytes(std::initializer_list<std::uint8_t> bytes)
{
    std::vector<std::uint8_t> v(bytes);
    return Hash128(v.data(), v.size());
}

TEST(Hash128, ZeroHashPrintsAsZerosAndPacksToZero)
{
    Hash128 zero;
    EXPECT_EQ(core::string("00000000000000000000000000000000"), Hash128ToString(zero));
    EXPECT_EQ(0u, zero.PackToUInt32());
}

TEST(Hash128, TextIsBytesInOrderHighNibbleFirst)
{
    Hash128 h = HashOfBytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0, 0x0F, 0x10, 0x01, 0x00, 0xFF, 0x7E, 0x80});
    // Each byte prints as two lowercase hex digits, high nibble first, in byte order.
    EXPECT_EQ(core::string("0123456789abcdeff00f100100ff7e80"), Hash128ToString(h));
    // The word form lays the words out little-endian, so each word prints low byte first.
    EXPECT_EQ(core::string("78563412000000000000000001000000"), Hash128ToString(0x12345678u, 0u, 0u, 1u));
    // Passing in the four words read from the hash gives the byte form back, so the word form
    // follows the hash's own memory layout.
    EXPECT_EQ(Hash128ToString(h), Hash128ToString(h.hashData.u32[0], h.hashData.u32[1], h.hashData.u32[2], h.hashData.u32[3]));
}

TEST(Hash128, ParsesTextLeniently)
{
    struct Case
    {
        const char* text;
        std::size_t length;
        std::vector<std::uint8_t> bytes; // the first bytes; the rest are 0
    };
    // Parsing takes characters in pairs for at most 16 bytes; characters past the 32nd are
    // ignored, so the 34-character case matches the 32-character one.
    const Case cases[] = {
        {"", 0, {}},
        {"f", 1, {}},
        {"0123456789abcdef0123456789ABCDEF", 32, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"0123456789abcdef0123456789ABCDEFff", 34, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"zz12", 4, {0x00, 0x12}},
        {"g1a", 3, {0x01}},          // a non-digit counts as 0; an odd last character is ignored
        {"ab\xC3\xA9", 4, {0xAB, 0x00}}, // bytes of 128 and above are not digits
    };
    for (const Case& c : cases)
    {
        Hash128 expected;
        // Copies the expected leading bytes over a zero hash, just as the parser leaves the bytes
        // it does not reach at zero.
        std::copy(c.bytes.begin(), c.bytes.end(), expected.hashData.u8);
        EXPECT_EQ(expected, StringToHash128(c.text, c.length)) << c.text;
        EXPECT_EQ(expected, StringToHash128(core::string(c.text, c.length))) << c.text;
    }
}

TEST(Hash128, PrintThenParseGivesBackEveryHash)
{
    // Both 64-bit halves are random, so every byte position is covered; the text always has 32
    // characters and parses back to the same value.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200; ++i)
    {
        Hash128 h;
        h.hashData.u64[0] = rng();
        h.hashData.u64[1] = rng();
        core::string text = Hash128ToString(h);
        ASSERT_EQ(32u, text.size());
        EXPECT_EQ(h, StringToHash128(text));
    }
}

TEST(Hash128, OrderReadsTheFirstWordLittleEndian)
{
    // Byte 7 is the most significant byte of the first word: it decides over bytes 0 to 6.
    Hash128 a = HashOfBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    Hash128 b = HashOfBytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // Byte 0 decides only when bytes 1 to 7 are equal.
    Hash128 c = HashOfBytes({0x01, 0x05});
    Hash128 d = HashOfBytes({0x02, 0x05});
    EXPECT_TRUE(c < d);
    // The second word decides only when the first words are equal.
    Hash128 e = HashOfBytes({0x09, 0, 0, 0, 0, 0, 0, 0, 0x01});
    Hash128 f = HashOfBytes({0x09, 0, 0, 0, 0, 0, 0, 0, 0x02});
    EXPECT_TRUE(e < f);
    EXPECT_FALSE(e < e);
    EXPECT_NE(e, f);
}

TEST(Hash128, PackXorsTheFourWords)
{
    Hash128 h;
    h.hashData.u32[0] = 0x11111111;
    h.hashData.u32[1] = 0x22222222;
    h.hashData.u32[2] = 0x44444444;
    h.hashData.u32[3] = 0x88888881;
    // 0x11111111 ^ 0x22222222 ^ 0x44444444 gives 0x77777777, and XOR with 0x88888881 then gives
    // 0xFFFFFFF6.
    EXPECT_EQ(0xFFFFFFF6u, h.PackToUInt32());
}

TEST(Hash128, SetDataCopiesAtMostSixteenBytesAndZeroesTheRest)
{
    const std::uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Only the first 16 of the 20 bytes are kept; a later SetData with 3 bytes zeroes the other
    // 13.
    Hash128 h(bytes, 20);
    EXPECT_EQ(0, std::memcmp(h.hashData.u8, bytes, 16));
    h.SetData(bytes, 3);
    EXPECT_EQ(HashOfBytes({1, 2, 3}), h);
    h.Reset();
    EXPECT_EQ(Hash128(), h);
}

TEST(Hash128, TransfersSixteenByteFieldsInOrder)
{
    unsigned char stored[16];
    for (int i = 0; i < 16; ++i)
        stored[i] = static_cast<unsigned char>(0xA0 + i);
    Hash128 h;
    RecordingTransfer transfer;
    transfer.readFrom = stored;
    // Reading from stored fills the hash through sixteen one-byte fields named bytes[0] to
    // bytes[15], each at its own byte of the hash.
    h.Transfer(transfer);
    ASSERT_EQ(16u, transfer.fields.size());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ("bytes[" + std::to_string(i) + "]", transfer.fields[i].name);
        EXPECT_EQ(1u, transfer.fields[i].size);
        EXPECT_EQ(&h.hashData.u8[i], transfer.fields[i].address);
    }
    EXPECT_EQ(0, std::memcmp(stored, h.hashData.u8, 16));
}
}
