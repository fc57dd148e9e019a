#include "runtime/utilities/PlenxVersion.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/FindIndexOfValueSimd.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace
{
std::array<int, 5> Fields(const PlenxVersion& v)
{
    return {v.GetMajor(), v.GetMinor(), v.GetRevision(), v.GetReleaseType(), v.GetReleaseNumber()};
}

TEST(PlenxVersion, ParsesTheTextForms)
{
    struct Case
    {
        const char* text;
        std::array<int, 5> fields;
    };
    for (const Case& c : {Case{"5.0.0a1", {5, 0, 0, 0, 1}}, Case{"2017", {2017, 0, 0, 2, 0}},
                          Case{"5.6.1F3", {5, 6, 1, 2, 3}}, Case{"5.6.1f3abc", {5, 6, 1, 2, 3}},
                          Case{"5.6.1x7", {5, 6, 1, 4, 0}}, Case{"2031.4.12p2", {2031, 4, 12, 3, 2}},
                          Case{"5.", {5, 0, 0, 2, 0}}, Case{"", {0, 0, 0, 2, 0}}, Case{"1.2.3b", {1, 2, 3, 1, 0}}})
        EXPECT_EQ(Fields(PlenxVersion(c.text)), c.fields) << c.text;
    EXPECT_EQ(Fields(PlenxVersion()), (std::array<int, 5>{0, 0, 0, 0, 0}));
}

TEST(PlenxVersion, MalformedTextIsLoggedAndKeepsWhatWasParsed)
{
    struct Case
    {
        const char* text;
        const char* message;
        std::array<int, 5> fields;
    };
    for (const Case& c :
         {Case{"5.x", "number digit(0 - 9) or end of string expected, got x", {5, 0, 0, 0, 0}},
          Case{"5.6.1q1", "release type(a|b|f|p|x) or end of string expected, got q", {5, 6, 1, 0, 0}},
          Case{"5-6", "separator (.) or end of string expected, got -", {5, 0, 0, 0, 0}},
          Case{"v5", "number digit(0 - 9) or end of string expected, got v", {0, 0, 0, 0, 0}}})
    {
        EXPECT_LOG(kLogTypeError, (std::string("Invalid version provided - ") + c.message).c_str());
        EXPECT_EQ(Fields(PlenxVersion(c.text)), c.fields) << c.text;
    }
}

TEST(PlenxVersion, OrdersFieldByField)
{
    const char* chain[] = {"4.9.9x9", "5.0.0a1", "5.0.0b1", "5.0.0f1", "5.0.0p1", "5.0.0x0", "5.0.1a1", "5.1", "2017.1"};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
    {
        const PlenxVersion lower(chain[i]), higher(chain[i + 1]);
        EXPECT_TRUE(lower < higher) << chain[i] << " < " << chain[i + 1];
        EXPECT_TRUE(higher > lower);
        EXPECT_FALSE(higher < lower);
        EXPECT_FALSE(lower == higher);
    }
    EXPECT_TRUE(PlenxVersion("5.6.1f3") == PlenxVersion("5.6.1F3"));
}

TEST(BuildIdentity, FullVersionNamesTheVersionAndRevision)
{
    const std::string version = GetPlenxVersionString();
    const std::string full = GetPlenxBuildFullVersion();
    ASSERT_EQ(full.compare(0, version.size() + 2, version + " ("), 0) << full;
    EXPECT_EQ(full.back(), ')');
    const std::string revision = full.substr(version.size() + 2, full.size() - version.size() - 3);
    EXPECT_EQ(std::string(GetPlenxBuildFullVersionNoSpaces()), version + "_" + revision);
    EXPECT_TRUE(PlenxVersion::kCurrentVersion == PlenxVersion(version.c_str()));
    EXPECT_FALSE(PlenxVersion::kCurrentVersion < PlenxVersion("5.0.0a1"));
}

TEST(FindIndexOfValueSimd, FindsTheOneMatchIncludingTheTail)
{
    std::vector<std::int32_t> values;
    for (int i = 0; i < 23; ++i)
        values.push_back(i * 3 + 1);
    for (int start : {0, 1, 5})
        for (int count : {4, 5, 7, 8, 17})
        {
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(FindIndexOfValueInLargeArrayUniqueInt32Simd(values.data(), start, count, values[start + i]),
                          start + i);
            EXPECT_EQ(FindIndexOfValueInLargeArrayUniqueInt32Simd(values.data(), start, count, 2), -1);
            // Values just outside the range are not found.
            EXPECT_EQ(FindIndexOfValueInLargeArrayUniqueInt32Simd(values.data(), start, count, values[start + count]),
                      -1);
        }
}
} // namespace
