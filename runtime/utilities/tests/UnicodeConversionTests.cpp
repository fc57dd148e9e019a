#include "runtime/utilities/UnicodeConversion.h"

#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    if (hex == "-")
        return bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<std::uint32_t> FromHexList(const std::string& list)
{
    std::vector<std::uint32_t> values;
    if (list == "-")
        return values;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(static_cast<std::uint32_t>(std::stoul(item, nullptr, 16)));
    return values;
}

bool PeerAvailable()
{
    return access(peertest::kPeerPython, X_OK) == 0;
}

std::string RunUnicodePeer(const char* mode)
{
    std::string output;
    EXPECT_EQ(peertest::RunPeerScript("unicode_peer.py", {mode}, &output), 0);
    return output;
}

// The engine's UTF-16 holds the Basic Multilingual Plane only.
std::vector<UTF16> ToBmpUnits(const std::vector<std::uint32_t>& codePoints)
{
    std::vector<UTF16> units;
    for (std::uint32_t c : codePoints)
        units.push_back(c > 0xFFFF ? UTF16(0xFFFD) : static_cast<UTF16>(c));
    return units;
}

// Every byte string decodes as Python's strict codec says: the same code points up to
// the same stop, with a cut-off sequence told apart from a malformed one. Each input sits
// in a block of exactly its size, so any read past the end shows under the address
// sanitizer.
TEST(UnicodeConversion, Utf8DecodingAgreesWithPythonsStrictCodec)
{
    if (!PeerAvailable())
        GTEST_SKIP() << "no peer Python";
    std::istringstream lines(RunUnicodePeer("utf8"));
    std::string tag, hex, status, pointsText;
    std::size_t consumed = 0;
    int cases = 0;
    int failures = 0;
    // Plain comparisons in the loop; only a mismatch reaches the test framework.
    auto check = [&failures, &hex](bool ok, const char* what) {
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << what << " differs for input " << hex;
    };
    while (lines >> tag >> hex >> status >> consumed >> pointsText)
    {
        ++cases;
        const std::vector<std::uint8_t> bytes = FromHex(hex);
        const std::vector<std::uint32_t> points = FromHexList(pointsText);
        const std::vector<UTF16> bmpUnits = ToBmpUnits(points);
        const ConversionResult expected =
            status == "ok" ? kConversionOK : status == "truncated" ? kSourceExhausted : kSourceIllegal;
        std::unique_ptr<UTF8[]> input(new UTF8[bytes.size()]);
        std::memcpy(input.get(), bytes.data(), bytes.size());
        const UTF8* end = input.get() + bytes.size();

        std::vector<UTF32> utf32(bytes.size());
        const UTF8* source = input.get();
        UTF32* target32 = utf32.data();
        check(ConvertUTF8toUTF32(&source, end, &target32, target32 + utf32.size(), kStrictConversion) == expected,
              "UTF-32 result");
        check(static_cast<std::size_t>(source - input.get()) == consumed, "UTF-32 stop");
        check(static_cast<std::size_t>(target32 - utf32.data()) == points.size() &&
                  std::equal(points.begin(), points.end(), utf32.begin()),
              "UTF-32 code points");

        std::vector<UTF16> utf16(bytes.size());
        source = input.get();
        UTF16* target16 = utf16.data();
        check(ConvertUTF8toUTF16(&source, end, &target16, target16 + utf16.size(), kLenientConversion) == expected,
              "UTF-16 result");
        check(static_cast<std::size_t>(source - input.get()) == consumed, "UTF-16 stop");
        check(static_cast<std::size_t>(target16 - utf16.data()) == bmpUnits.size() &&
                  std::equal(bmpUnits.begin(), bmpUnits.end(), utf16.begin()),
              "UTF-16 units");

        // The buffer form: malformed input gives nothing, a cut-off end is dropped.
        int written = -1;
        const bool converted = ConvertUTF8toUTF16(reinterpret_cast<const char*>(input.get()),
                                                  static_cast<int>(bytes.size()), utf16.data(), written);
        check(converted == (expected != kSourceIllegal), "buffer form result");
        const std::size_t expectedUnits = expected == kSourceIllegal ? 0 : bmpUnits.size();
        check(written == static_cast<int>(expectedUnits) &&
                  std::equal(utf16.begin(), utf16.begin() + expectedUnits, bmpUnits.begin()),
              "buffer form units");
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(cases, 30000);
}

TEST(UnicodeConversion, Utf16EncodingAgreesWithPython)
{
    if (!PeerAvailable())
        GTEST_SKIP() << "no peer Python";
    std::istringstream lines(RunUnicodePeer("utf16"));
    std::string tag, unitsText, utf8Hex;
    int cases = 0;
    while (lines >> tag >> unitsText >> utf8Hex)
    {
        ++cases;
        const std::vector<std::uint32_t> values = FromHexList(unitsText);
        std::unique_ptr<UTF16[]> units(new UTF16[values.size()]);
        for (std::size_t i = 0; i < values.size(); ++i)
            units[i] = static_cast<UTF16>(values[i]);
        const std::vector<std::uint8_t> expected = FromHex(utf8Hex);

        core::string text("previous contents", kMemTempAlloc);
        ASSERT_TRUE(ConvertUTF16toUTF8(units.get(), static_cast<int>(values.size()), text));
        EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.end()), expected) << unitsText;
        EXPECT_EQ(text.get_memory_label(), kMemTempAlloc);
    }
    EXPECT_GT(cases, 3000);
}

TEST(UnicodeConversion, EngineRulesAtTheEdges)
{
    // Above the Basic Multilingual Plane: one replacement unit, which converts back as such.
    const char smiley[] = "\xF0\x9F\x98\x80";
    UTF16 units[8];
    int count = 0;
    ASSERT_TRUE(ConvertUTF8toUTF16(smiley, 4, units, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(units[0], 0xFFFD);
    char bytes[16];
    int byteCount = 0;
    ASSERT_TRUE(ConvertUTF16toUTF8(units, 1, bytes, byteCount));
    EXPECT_EQ(std::string(bytes, byteCount), "\xEF\xBF\xBD");

    // An overlong zero is malformed.
    count = 7;
    EXPECT_FALSE(ConvertUTF8toUTF16("\xC0\x80", 2, units, count));
    EXPECT_EQ(count, 0);

    // A sequence cut off at the end: result 1 from the core form, dropped by the buffer form.
    const UTF8 cut[] = {'a', 0xE2, 0x82};
    const UTF8* source = cut;
    UTF16* target = units;
    EXPECT_EQ(ConvertUTF8toUTF16(&source, cut + 3, &target, units + 8, kStrictConversion), kSourceExhausted);
    EXPECT_EQ(source, cut + 1);
    ASSERT_TRUE(ConvertUTF8toUTF16(reinterpret_cast<const char*>(cut), 3, units, count));
    EXPECT_EQ(count, 1);

    // A pair combines; a lone high surrogate is written as itself.
    const UTF16 pair[] = {0xD83D, 0xDE00};
    ASSERT_TRUE(ConvertUTF16toUTF8(pair, 2, bytes, byteCount));
    EXPECT_EQ(std::string(bytes, byteCount), "\xF0\x9F\x98\x80");
    ASSERT_TRUE(ConvertUTF16toUTF8(pair, 1, bytes, byteCount));
    EXPECT_EQ(std::string(bytes, byteCount), "\xED\xA0\xBD");

    dynamic_array<UTF32> points(kMemTempAlloc);
    ASSERT_TRUE(ConvertUTF8toUTF32(core::string("a\xC3\xA9\xF0\x9F\x98\x80"), points));
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2], 0x1F600u);
    EXPECT_FALSE(ConvertUTF8toUTF32(core::string("ok\xED\xA0\x80"), points));
    EXPECT_TRUE(points.empty());
}

TEST(UnicodeConversion, AsciiFastPaths)
{
    const UTF16 mixed[] = {'a', 'b', 0xE9, 'c'};
    EXPECT_TRUE(IsUtf16InAsciiRange(mixed, 0));
    EXPECT_TRUE(IsUtf16InAsciiRange(mixed, 2));
    EXPECT_FALSE(IsUtf16InAsciiRange(mixed, 3));
    char out[4] = {0, 0, 0, 0};
    EXPECT_FALSE(FastTestAndConvertUtf16ToAscii(out, mixed, 4));
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(out[2], 0);
    EXPECT_TRUE(FastTestAndConvertUtf16ToAscii(out, mixed, 2));
}
} // namespace
