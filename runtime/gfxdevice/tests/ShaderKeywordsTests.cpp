/*
 * Tests the process-wide shader keyword registry and the ShaderKeywordSet bit set. Create maps a
 * name to a stable index, with the built-in names in the first slots and new names appended after
 * them. The text helpers turn space-separated names into a set and back. Once the table is full,
 * further names fall onto its last slot and are reported. The registry must also stay consistent
 * when many threads create names at once. The counts asserted below assume that each test starts
 * with only the built-in keywords registered.
 */
#include "runtime/gfxdevice/ShaderKeywords.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Adds nothing to the runtime base; the keyword tests rely on it to run each test against a
// registry that holds only the built-ins.
class ShaderKeywordsTest : public plenxtest::RuntimeTest
{
};

TEST_F(ShaderKeywordsTest, BuiltinsComeFirstAndNewKeywordsFollow)
{
    // Built-in names return their fixed slots without growing the table; the last built-in sits at
    // 32, so 33 keywords exist before any new name.
    EXPECT_EQ(keywords::Create("SPOT"), 0);
    EXPECT_EQ(keywords::Create("POINT"), 3);
    EXPECT_EQ(keywords::Create("SHADOWS_SCREEN"), 6);
    EXPECT_EQ(keywords::Create("PLENX_HDR_ON"), 23);
    EXPECT_EQ(keywords::Create("EDITOR_VISUALIZATION"), 32);
    EXPECT_EQ(keywords::GetKeywordCount(), 33);
    // The first new name takes the next free slot, 33, and asking again returns the same index
    // rather than adding a duplicate.
    EXPECT_EQ(keywords::Create("MY_KEYWORD"), 33);
    EXPECT_EQ(keywords::Create("MY_KEYWORD"), 33);
    EXPECT_EQ(keywords::Create("spot"), 34) << "names are case-sensitive";
    EXPECT_EQ(keywords::GetKeywordCount(), 35);
    EXPECT_STREQ(keywords::GetKeywordName(3), "POINT");
    // 35 is one past the last index and -1 is below the first; both give an empty name rather than
    // failing.
    EXPECT_STREQ(keywords::GetKeywordName(35), "");
    EXPECT_STREQ(keywords::GetKeywordName(-1), "");
}

TEST_F(ShaderKeywordsTest, TextFormsSplitAtSpacesAndSortByBytes)
{
    ShaderKeywordSet set;
    // Leading, doubled and trailing spaces produce no empty names, so only SPOT (0) and POINT (3)
    // are enabled.
    keywords::StringToKeywordSet(core::string(" SPOT  POINT "), set);
    EXPECT_EQ(set.CountEnabled(), 2);
    EXPECT_TRUE(set.IsEnabled(0));
    EXPECT_TRUE(set.IsEnabled(3));

    core::string text;
    keywords::KeywordSetToString(set, text);
    // The joined text is sorted by name bytes, so POINT comes before SPOT even though SPOT has the
    // lower index.
    EXPECT_STREQ(text.c_str(), "POINT SPOT");

    // The unsorted join keeps the given order; an empty name in the middle still adds its
    // separator, a leading empty name adds none, and an empty list gives an empty string.
    const struct
    {
        std::vector<core::string> names;
        const char* joined;
    } cases[] = {
        {{core::string("B"), core::string("A")}, "B A"},
        {{core::string("A"), core::string(), core::string("B")}, "A  B"},
        {{core::string(), core::string("A")}, "A"},
        {{}, ""},
    };
    for (const auto& c : cases)
    {
        keywords::KeywordSetToStringDontSort(c.names, text);
        EXPECT_STREQ(text.c_str(), c.joined);
    }
    keywords::KeywordNamesToString({core::string("SPOT_B"), core::string("SPOT"), core::string("A")}, text);
    // Byte order puts a name before any longer name it is a prefix of, so SPOT precedes SPOT_B.
    EXPECT_STREQ(text.c_str(), "A SPOT SPOT_B") << "a prefix sorts first";

    // A text longer than the stack buffer takes the temporary allocator.
    std::string longText;
    // Each piece " LONG_KW_n" is 10 characters, so the text is 3000 characters long but holds only
    // three distinct names.
    for (int i = 0; i < 300; ++i)
        longText += " LONG_KW_" + std::to_string(i % 3);
    keywords::StringToKeywordSet(core::string(longText.c_str()), set);
    EXPECT_EQ(set.CountEnabled(), 3);
}

TEST_F(ShaderKeywordsTest, AFloodOfNamesStopsAtTheTableAndReportsOnce)
{
    // Fills every slot from the current count up to kMaxShaderKeywords, checking that each new
    // name gets the next index, so FLOOD_255 ends up in the last slot.
    for (int i = keywords::GetKeywordCount(); i < kMaxShaderKeywords; ++i)
        ASSERT_EQ(keywords::Create(("FLOOD_" + std::to_string(i)).c_str()), i);
    EXPECT_LOG(kLogTypeError, "Maximum number (256) of shader keywords exceeded, keyword ONE_TOO_MANY will be ignored.");
    // A name past the cap gets the last slot, 255, instead of a new index.
    EXPECT_EQ(keywords::Create("ONE_TOO_MANY"), 255);
    EXPECT_EQ(keywords::Create("ONE_TOO_MANY"), 255) << "the same text is reported once";
    // The captured logs are copied before verification, so the last message can be inspected
    // afterwards.
    const std::vector<plenxtest::CapturedLog> logs = plenxtest::GetCapturedLogs();
    plenxtest::VerifyCapturedLogs();
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.back().message.find("Keywords used in project now: DIRECTIONAL DIRECTIONAL_COOKIE"),
              std::string::npos)
        << "the keywords are listed in byte order";
    // The overflowing name did not grow the table and did not rename slot 255.
    EXPECT_EQ(keywords::GetKeywordCount(), kMaxShaderKeywords);
    EXPECT_STREQ(keywords::GetKeywordName(255), "FLOOD_255");

    ShaderKeywordSet set;
    EXPECT_LOG(kLogTypeError, "keyword ANOTHER will be ignored");
    // The unregistered name falls onto slot 255 and is enabled there, alongside SPOT at 0.
    keywords::StringToKeywordSet(core::string("ANOTHER SPOT"), set);
    EXPECT_TRUE(set.IsEnabled(255));
    EXPECT_TRUE(set.IsEnabled(0));
}

// Eight threads wait on a shared counter so that they all start together. Each thread then visits
// all 150 names in its own order. Because 11 and 150 share no factor, (k*11 + t*17) % 150 is a
// permutation of 0..149 for every t; for t=1 the order begins 17, 28, 39. Afterwards, every thread
// must have received the same index for each name, and the table must have grown by exactly 150.
TEST_F(ShaderKeywordsTest, EightThreadsCreateFindAndNameAtOnce)
{
    constexpr int kThreads = 8, kNames = 150;
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kNames));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
            {
            }
            for (int k = 0; k < kNames; ++k)
            {
                const int i = (k * 11 + t * 17) % kNames;
                const std::string name = "THREADED_" + std::to_string(i);
                seen[t][i] = keywords::Create(name.c_str());
                EXPECT_EQ(name, keywords::GetKeywordName(seen[t][i]));
                // Lookups of a built-in name run between other threads' inserts and must keep
                // returning 0.
                EXPECT_EQ(keywords::Create("SPOT"), 0);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(keywords::GetKeywordCount(), keywords::kBuiltinKeywordCount + kNames);
    for (int i = 0; i < kNames; ++i)
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]);
}

// Enable(256) and Enable(-1) lie outside 0..255 and change nothing, so bits 0, 64 and 255 give a
// count of 3. Word 1 equal to 1 shows that the words are 64 bits wide, with bit 64 as the lowest
// bit of the second word; with 32-bit words, word 1 would be 0.
TEST(ShaderKeywordSetTest, BitsSetClearCompareAndHash)
{
    ShaderKeywordSet a, b;
    a.Enable(0);
    a.Enable(64);
    a.Enable(255);
    a.Enable(256);
    a.Enable(-1);
    EXPECT_EQ(a.CountEnabled(), 3);
    EXPECT_EQ(a.GetWords()[1], 1u);
    EXPECT_NE(a, b);
    EXPECT_NE(a.GetHash(), b.GetHash());
    b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetHash(), b.GetHash());
    a.Disable(64);
    EXPECT_FALSE(a.IsEnabled(64));
    a.Reset();
    EXPECT_TRUE(a.IsEmpty());
}
} // namespace
