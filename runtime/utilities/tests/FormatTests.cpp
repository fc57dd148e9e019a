/*
 * Checks the printf-style and brace-placeholder formatters and the byte-size printer, including
 * where each one cuts long output and which memory label the returned string carries.
 */
#include "runtime/utilities/Format.h"

#include <gtest/gtest.h>

#include <string>

TEST(Format, FormatsPrintfStyleAndCutsAt10239Characters)
{
    EXPECT_EQ(Format("%d-%s-%.2f", 42, "x", 1.5), "42-x-1.50");
    EXPECT_EQ(Format("%s", "").size(), 0u);
    EXPECT_EQ(Format("%s", "").get_memory_label(), kMemString);

    const std::string longText(20000, 'L');
    const core::string cut = Format("%s", longText.c_str());
    // A 20000-character argument comes back as only its first 10239 characters.
    EXPECT_EQ(cut.size(), 10239u);
    EXPECT_EQ(std::string(cut.c_str()), longText.substr(0, 10239));

    const core::string temp = FormatString("%s|%i", longText.c_str(), 7);
    EXPECT_EQ(temp.size(), 10239u);
    // FormatString cuts at the same length, but its result is labelled as temporary memory, where
    // Format's result is labelled kMemString.
    EXPECT_EQ(temp.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(FormatString("%u", 3u), "3");

    char small[4];
    // The return is the full length of 6 that was wanted, while the 4-byte buffer holds only three
    // characters and the terminator.
    EXPECT_EQ(VFormatBuffer(small, sizeof(small), "%s", "abcdef"), 6);
    EXPECT_STREQ(small, "abc");
}

TEST(Format, OrderedPlaceholders)
{
    struct Case
    {
        const char* format;
        const char* expected;
    };
    // Placeholders read a single digit, so "{12}" picks argument 1; text after the digit up to the
    // brace is skipped; an index past the two texts is written back in braces; a non-digit
    // placeholder or a lone "{" at the end drops out.
    const Case withTwo[] = {
        {"{1} and {0}", "y and x"},
        {"{{0}}", "{0}"},
        {"{5}", "{5}"},
        {"{5", "{5}"},
        {"a{x}b", "ab"},
        {"a{", "a"},
        {"a}b}}", "a}b}"},
        {"{0, anything}!", "x!"},
        {"{12}", "y"},
        {"{0", "x"},
        {"", ""},
    };
    for (const Case& c : withTwo)
        EXPECT_EQ(FormatOrdered(c.format, "x", "y", nullptr), c.expected) << c.format;

    // No text at all: the format is returned as it is.
    EXPECT_EQ(FormatOrdered("{0} {{", nullptr), "{0} {{");

    // Ten texts at most; the eleventh is never read.
    EXPECT_EQ(FormatOrdered("{9}{0}", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", nullptr), "90");

    // A result beyond the stack scratch size.
    const std::string big(5000, 'b');
    const core::string result = FormatOrdered("<{0}>", big.c_str(), nullptr);
    EXPECT_EQ(std::string(result.c_str()), "<" + big + ">");

    FormatOrderedData data = {};
    data.arguments[0] = "abc";
    data.lengths[0] = 3;
    data.count = 1;
    FormatOrderedProcess("[{0}]", data, nullptr);
    EXPECT_EQ(data.outputSize, 6u);
}

TEST(Format, FormatBytesPicksTheUnit)
{
    struct Case
    {
        long long size;
        const char* text;
    };
    // Each unit starts at half of the next one: 512 bytes print as 0.5 KB, KB and MB show one
    // decimal, and GB shows two.
    const Case cases[] = {
        {0, "0 B"},          {511, "511 B"},          {512, "0.5 KB"},         {524287, "512.0 KB"},
        {524288, "0.5 MB"},  {536870911, "512.0 MB"}, {536870912, "0.50 GB"}, {5368709120LL, "5.00 GB"},
    };
    for (const Case& c : cases)
    {
        const core::string text = FormatBytes(c.size);
        EXPECT_EQ(text, c.text) << c.size;
        EXPECT_EQ(text.get_memory_label(), kMemTempAlloc);
    }
    EXPECT_EQ(FormatBytes(-1), "Unknown");
    EXPECT_EQ(FormatBytes(-1).get_memory_label(), kMemString);
}
