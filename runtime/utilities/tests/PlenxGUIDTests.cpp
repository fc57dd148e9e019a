/*
 * Checks PlenxGUID's text forms, parser, ordering, random generation and transfer. The text form
 * writes each of the four 32-bit words as eight hex digits with the lowest nibble first, so text
 * order and numeric order disagree; the tests pin that down along with the parser's rejection
 * rules. The last test reads the four words through RecordingTransfer to check each field's name
 * and size.
 */
#include "runtime/utilities/PlenxGUID.h"

#include "runtime/utilities/tests/RecordingTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
TEST(PlenxGUID, TextWritesEachWordLowestNibbleFirst)
{
    struct Case
    {
        PlenxGUID guid;
        const char* text;
    };
    // Word 0x01234567 has nibbles 7, 6, ... 0 from the lowest up, giving "76543210"; 0xF00000FF
    // gives "ff00000f".
    const Case cases[] = {
        {PlenxGUID(), "00000000000000000000000000000000"},
        {PlenxGUID(1, 0, 0, 0), "10000000000000000000000000000000"},
        {PlenxGUID(0x10000000, 0, 0, 0), "00000001000000000000000000000000"},
        {PlenxGUID(0x01234567, 0x89ABCDEF, 0, 0xF00000FF), "76543210fedcba9800000000ff00000f"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(core::string(c.text), GUIDToString(c.guid));
        EXPECT_EQ(c.guid, StringToGUID(core::string(c.text)));
    }
}

TEST(PlenxGUID, BufferFormWritesExactlyThirtyTwoCharacters)
{
    // The two spare bytes prefilled with '#' show that the writer stops after 32 characters and
    // adds no terminator.
    char buffer[34];
    std::memset(buffer, '#', sizeof(buffer));
    GUIDToString(PlenxGUID(0xDEADBEEF, 1, 2, 3), buffer);
    EXPECT_EQ(0, std::memcmp(buffer, "feebdaed100000002000000030000000", 32));
    EXPECT_EQ('#', buffer[32]);
}

TEST(PlenxGUID, ParsingAcceptsOnlyThirtyTwoHexDigits)
{
    const PlenxGUID expected(0xABCDEF01, 0, 0, 0);
    EXPECT_EQ(expected, StringToGUID("10FEDCBA000000000000000000000000", 32)); // upper case too
    // A wrong length, a non-hex character, a space, a multibyte character or an empty string each
    // parse to the all-zero GUID.
    const char* bad[] = {
        "10fedcba00000000000000000000000",   // 31 characters
        "10fedcba0000000000000000000000000", // 33 characters
        "10fedcba0000000000000000000000g0",
        "10fedcba000000000000000000000 00",
        "10fedcba0000000000000000000000\xC3\xA9",
        "",
    };
    for (const char* text : bad)
        EXPECT_EQ(PlenxGUID(), StringToGUID(text, std::strlen(text))) << text;
}

TEST(PlenxGUID, HyphenatedTextAndTextOrder)
{
    EXPECT_EQ(core::string("76543210-fedc-ba98-0000-0000ff00000f"),
              GUIDToStringWithHyphens(PlenxGUID(0x01234567, 0x89ABCDEF, 0, 0xF00000FF)));
    // The text order differs from the word order: the lowest nibble is written first.
    const PlenxGUID low(0x00000001, 0, 0, 0);  // "1000..."
    // As words low is smaller, but as text "1000..." sorts after "0100...", so the string
    // comparison gives the opposite answer; it is also strict, so equal input gives false.
    const PlenxGUID high(0x00000010, 0, 0, 0); // "0100..."
    EXPECT_TRUE(low < high);
    EXPECT_TRUE(CompareGUIDStringLess(high, low));
    EXPECT_FALSE(CompareGUIDStringLess(low, high));
    EXPECT_FALSE(CompareGUIDStringLess(low, low));
}

TEST(PlenxGUID, InitGivesNewRandomIdentifiers)
{
    PlenxGUID a, b;
    a.Init();
    b.Init();
    EXPECT_NE(a, b);
    EXPECT_NE(PlenxGUID(), a);
    // Random UUIDs carry version 4 in byte 6 and the variant in byte 8 (data[1] and
    // data[2] read little-endian).
    EXPECT_EQ(0x40u, (a.data[1] >> 16) & 0xF0u);
    EXPECT_EQ(0x80u, a.data[2] & 0xC0u);
    EXPECT_NE(GenerateGUID(), GenerateGUID());
}

TEST(PlenxGUID, TransfersFourWordFields)
{
    const std::uint32_t stored[4] = {5, 6, 7, 8};
    PlenxGUID guid;
    RecordingTransfer transfer;
    // As a reader, the transfer copies the 16 bytes of stored into the four words, four bytes per
    // field in order.
    transfer.readFrom = reinterpret_cast<const unsigned char*>(stored);
    guid.Transfer(transfer);
    ASSERT_EQ(4u, transfer.fields.size());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ("data[" + std::to_string(i) + "]", transfer.fields[i].name);
        EXPECT_EQ(4u, transfer.fields[i].size);
    }
    EXPECT_EQ(PlenxGUID(5, 6, 7, 8), guid);
}
}
