/*
 * Checks the number and text conversions, ASCII-only comparisons, string building and cutting, and
 * the hex and Base64 encoders. Most tests are tables of input and expected result. Besides the
 * text, several tests check which memory label a result carries: some helpers keep the input's
 * label, and others give a fixed one.
 */
#include "runtime/utilities/StringUtilities.h"

#include "runtime/utilities/StringConversions.h"
#include "runtime/utilities/StringEncodings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Reduces a comparison result to -1, 0 or 1, so the tests depend only on its sign.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// Converts to std::string so the vectors can be compared with EXPECT_EQ and printed on failure.
std::vector<std::string> ToStd(const std::vector<core::string>& parts)
{
    std::vector<std::string> out;
    for (const core::string& p : parts)
        out.emplace_back(p.c_str(), p.size());
    return out;
}
}

TEST(StringConversions, NumbersToTextAndBack)
{
    EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(UnsignedIntToString(4294967295u), "4294967295");
    EXPECT_EQ(Int64ToString(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(UnsignedInt64ToString(18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(DoubleToString(0.5), "0.500000");
    // "%f" of a huge value is cut to 254 characters.
    EXPECT_EQ(DoubleToString(1e300).size(), 254u);

    // Leading spaces are skipped, and parsing stops at the first character that is not a digit.
    EXPECT_EQ(StringToInt("  -42abc"), -42);
    EXPECT_EQ(StringToUInt32("4294967295"), 4294967295u);
    EXPECT_EQ(StringToUInt64("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(StringToUInt32(core::string("17")), 17u);

    struct FloatCase
    {
        const char* text;
        float value;
        int consumed;
    };
    // SimpleStringToFloat reads no exponent, so "1e5" yields 1 after one character. consumed
    // counts the characters read and is 0 when nothing parses.
    const FloatCase floats[] = {
        {"-2.5x", -2.5f, 4}, {"1e5", 1.0f, 1}, {"+.25", 0.25f, 4}, {"12.", 12.0f, 3}, {"abc", 0.0f, 0},
    };
    for (const FloatCase& c : floats)
    {
        int consumed = -1;
        EXPECT_FLOAT_EQ(SimpleStringToFloat(c.text, &consumed), c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    EXPECT_FLOAT_EQ(SimpleStringToFloat("3.75"), 3.75f);

    struct NumberCase
    {
        const char* text;
        bool number;
    };
    // Accepted: an optional sign, digits, and at most one point or comma, which may be trailing.
    // Rejected: a leading space, an exponent, a lone sign or point, and empty text.
    const NumberCase numbers[] = {
        {"-12.5", true}, {"3,0", true},  {"+7", true},    {"1.2.3", false}, {"+-1", false}, {".", false},
        {" 1", false},   {"", false},    {"1,2.", false}, {"5.", true},     {"-", false},   {"1e3", false},
    };
    for (const NumberCase& c : numbers)
        EXPECT_EQ(IsStringNumber(core::string(c.text)), c.number) << c.text;
}

TEST(StringUtilities, ComparisonFoldsAsciiOnly)
{
    EXPECT_EQ(StrCmp("abc", "abc"), 0);
    EXPECT_EQ(Sign(StrCmp("abc", "abd")), -1);
    EXPECT_GT(StrCmp("\xE9", "z"), 0); // bytes compare as unsigned
    EXPECT_EQ(StrNCmp("abcX", "abcY", 3), 0);
    EXPECT_EQ(StrICmp("HeLLo", "hello"), 0);
    EXPECT_EQ(Sign(StrICmp("a", "B")), -1);
    EXPECT_NE(StrICmp("\xC9", "\xE9"), 0); // no folding above 127
    EXPECT_EQ(StrNICmp("ABCx", "abcy", 3), 0);
    // Characters other than letters are not folded, so the raw byte difference is returned.
    EXPECT_EQ(StrICmp("[", "{"), '[' - '{');

    const char* text = "aaab";
    EXPECT_EQ(StrIStr(text, "AAB"), text + 1);
    // An empty or null needle matches at the start of the text.
    EXPECT_EQ(StrIStr(text, ""), text);
    EXPECT_EQ(StrIStr(text, nullptr), text);
    EXPECT_EQ(StrIStr(text, "aaaab"), nullptr);
    EXPECT_EQ(StrStr(text, "ab"), text + 2);

    EXPECT_TRUE(BeginsWith("prefix.rest", "prefix"));
    EXPECT_TRUE(BeginsWith("x", ""));
    EXPECT_FALSE(BeginsWith("pre", "prefix"));
    EXPECT_TRUE(BeginsWithCaseInsensitive("PREfix", "preFIX"));
    EXPECT_TRUE(EndsWith("file.TXT", 8, ".TXT", 4));
    EXPECT_FALSE(EndsWith("txt", 3, ".txt", 4));
    EXPECT_TRUE(EndsWithCaseInsensitive("file.TXT", 8, ".txt", 4));
    EXPECT_TRUE(EndsWith(core::string("abc"), core::string("")));
}

TEST(StringUtilities, BuildingAndCutting)
{
    // When either side is empty the separator is left out.
    EXPECT_EQ(ConcatWithSeparator("a", '/', ""), "a");
    EXPECT_EQ(ConcatWithSeparator("", '/', "b"), "b");
    const core::string joined = ConcatWithSeparator("a", "/", "b");
    EXPECT_EQ(joined, "a/b");
    // The overload with a string separator returns a kMemTempAlloc string, while Append returns
    // kMemString whatever the input's label.
    EXPECT_EQ(joined.get_memory_label(), kMemTempAlloc);

    const core::string appended = Append(core::string("ab", kMemFont), "cd");
    EXPECT_EQ(appended, "abcd");
    EXPECT_EQ(appended.get_memory_label(), kMemString);
    EXPECT_EQ(Append("ab", "cd"), "abcd");

    const core::string trimmed = Trim(core::string("  \tvalue \r\n", kMemFont), " \t\r\n");
    EXPECT_EQ(trimmed, "value");
    // A trimmed result keeps the input's label, but a result trimmed to nothing has kMemString.
    EXPECT_EQ(trimmed.get_memory_label(), kMemFont);
    const core::string allTrimmed = Trim(core::string("xxx", kMemFont), "x");
    EXPECT_TRUE(allTrimmed.empty());
    EXPECT_EQ(allTrimmed.get_memory_label(), kMemString);
    EXPECT_EQ(Trim(core::string("--a-b--"), "-"), "a-b");

    struct SplitCase
    {
        const char* text;
        const char* separators;
        int maxParts;
        std::vector<std::string> parts;
    };
    // Empty pieces are dropped. A maxParts of 0 or less sets no limit, while a positive one leaves
    // the rest of the text in the last part. An empty separator set keeps the text whole.
    const SplitCase cases[] = {
        {"a,,b,", ",", 0, {"a", "b"}},
        {"a,b,c", ",", 2, {"a", "b,c"}},
        {",,a;b,c", ",;", -1, {"a", "b", "c"}},
        {"a,b", ",", 1, {"a,b"}},
        {"", ",", 0, {}},
        {",,,", ",", 0, {}},
        {"abc", "", 0, {"abc"}},
    };
    for (const SplitCase& c : cases)
    {
        std::vector<core::string> parts;
        Split(core::string(c.text, kMemFont), c.separators, parts, c.maxParts);
        EXPECT_EQ(ToStd(parts), c.parts) << c.text << " / " << c.separators;
        for (const core::string& p : parts)
            EXPECT_EQ(p.get_memory_label(), kMemFont);
    }
    std::vector<core::string> parts;
    Split(core::string("x y"), ' ', parts);
    EXPECT_EQ(ToStd(parts), (std::vector<std::string>{"x", "y"}));
}

TEST(StringEncodings, HexAndBase64)
{
    std::uint8_t bytes[2];
    // Hex digits of either case are read; 2 is the number of bytes written.
    HexStringToBytes("0aFf", 2, bytes);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    char hex[5] = "####";
    BytesToHexString(bytes, 2, hex);
    EXPECT_STREQ(hex, "0aff");

    struct Case
    {
        std::string bytes;
        int lineLength;
        const char* separator;
        const char* expected;
    };
    // A lineLength of 2147483647 never wraps, but a separator still ends the output; with 0 there
    // is no separator at all. Otherwise a separator follows each full line and the final partial
    // one.
    const Case cases[] = {
        {"abc", 2147483647, "\n", "YWJj\n"},
        {"ab", 2147483647, "\n", "YWI=\n"},
        {"a", 0, "\n", "YQ=="},
        {"", 2147483647, "\n", ""},
        {"abcdefgh", 4, "\r\n", "YWJj\r\nZGVm\r\nZ2g=\r\n"},
        {"abcdefghi", 8, "|", "YWJjZGVm|Z2hp|"},
        {std::string("\xFB\xFF", 2), 0, nullptr, "+/8="},
    };
    for (const Case& c : cases)
    {
        // Prefilled to show that Base64Encode replaces the contents of out rather than appending
        // to them.
        core::string out("stale text that must go");
        Base64Encode(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), out, c.lineLength,
                     c.separator);
        EXPECT_EQ(out, c.expected) << c.bytes;
    }
}
