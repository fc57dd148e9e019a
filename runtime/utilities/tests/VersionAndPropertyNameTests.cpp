#include "runtime/utilities/PlenxVersion.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/FindIndexOfValueSimd.h"
#include "runtime/utilities/PropertyName.h"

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

TEST(PropertyName, ManagedAndNativeTextsGiveTheSameIdentifier)
{
    // The identifier is the standard CRC-32 of the UTF-8 bytes.
    EXPECT_EQ(static_cast<std::uint32_t>(PropertyNameFromString("123456789").id), 0xCBF43926u);
    for (const char* text : {"_MainTex", "Caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "emoji \xF0\x9F\x98\x80"})
    {
        ScriptingStringPtr managed = scripting_string_new(text);
        EXPECT_EQ(PropertyNameFromString(managed), PropertyNameFromString(text)) << text;
        EXPECT_NE(PropertyNameFromString(text).id, 0);
        scripting_string_release_stand_in(managed);
    }
    ScriptingStringPtr empty = scripting_string_new("");
    EXPECT_EQ(PropertyNameFromString(empty).id, 0);
    scripting_string_release_stand_in(empty);
    EXPECT_EQ(PropertyNameFromString(static_cast<ScriptingStringPtr>(nullptr)).id, 0);
    EXPECT_EQ(PropertyNameFromString(static_cast<const char*>(nullptr)).id, 0);
    EXPECT_EQ(PropertyNameFromString("").id, 0);

    // A long ASCII text is hashed in pieces.
    const std::string longText(700, 'k');
    ScriptingStringPtr longManaged = scripting_string_new(longText.c_str());
    EXPECT_EQ(PropertyNameFromString(longManaged), PropertyNameFromString(longText.c_str()));
    scripting_string_release_stand_in(longManaged);

    EXPECT_STREQ(PropertyName(-12).ToString().c_str(), "UNKNOWN:-12");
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
