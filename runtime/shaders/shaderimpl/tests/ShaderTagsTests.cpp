/*
 * Checks the shader tag table, which maps a text to a small integer ID regardless of case and maps
 * the ID back to one stored spelling. The first test pins the fixed IDs from 0 to 27 and the
 * light-mode pass table, then shows that the first new text gets the next ID. The second interns
 * 120 texts from eight threads at once, with different spellings. It then checks that each text
 * ends up with one ID and that different texts get different IDs. The last test runs without the
 * runtime fixture and gets only the unknown answers.
 */
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The empty fixture only gives each test the runtime set-up that the tag table needs.
class ShaderTagsTest : public plenxtest::RuntimeTest
{
};

TEST_F(ShaderTagsTest, FixedIdsComeFirstInTheirOrderAndMatchWithoutCase)
{
    // ID 0 and the empty text name each other, and "<invalid>" below also lands on 0.
    EXPECT_EQ(shadertag::GetShaderTagID(""), 0);
    EXPECT_STREQ(shadertag::GetShaderTagName(0).c_str(), "");
    // Each case gives the text asked for, its expected ID and the spelling GetShaderTagName
    // returns. The stored case comes from the table, not from the query: "vertex" and "VERTEX"
    // both give 4, named "Vertex".
    const struct
    {
        const char* text;
        ShaderTagID id;
        const char* stored;
    } cases[] = {
        {"<invalid>", 0, ""},          {"LightMode", 1, "LIGHTMODE"}, {"vertex", 4, "Vertex"},
        {"VERTEX", 4, "Vertex"},       {"true", 7, "true"},           {"Queue", 8, "QUEUE"},
        {"RenderPipeline", 17, "RenderPipeline"}, {"always", 18, "ALWAYS"}, {"ForwardBase", 19, "FORWARDBASE"},
        {"SRPDefaultUnlit", 27, "SRPDEFAULTUNLIT"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(shadertag::GetShaderTagID(core::string(c.text)), c.id) << c.text;
        EXPECT_STREQ(shadertag::GetShaderTagName(c.id).c_str(), c.stored) << c.text;
    }
    EXPECT_EQ(shadertag::kRenderType, 14);
    // The pass-type order in kPassLightModeTagNameIDs: entry 0 is 18 ("ALWAYS"), entry 1 is 4
    // ("Vertex"), entry 4 is 19 ("FORWARDBASE") and the last is 27 ("SRPDEFAULTUNLIT").
    const ShaderTagID expectedPasses[shadertag::kPassTypeCount] = {18, 4, 5, 6, 19, 20, 21, 22, 2, 3, 23, 24, 25, 26, 27};
    for (int i = 0; i < shadertag::kPassTypeCount; ++i)
        EXPECT_EQ(shadertag::kPassLightModeTagNameIDs[i], expectedPasses[i]) << i;

    // The fixed IDs end at 27, so the first text outside them gets 28. "OPAQUE" then finds the
    // same entry because matching ignores case.
    EXPECT_EQ(shadertag::GetShaderTagID("Opaque"), 28) << "the first new text follows the fixed ones";
    EXPECT_EQ(shadertag::GetShaderTagID("OPAQUE"), 28);
    // ID 29 is not assigned yet, and negative IDs give the same unknown name.
    EXPECT_STREQ(shadertag::GetShaderTagName(29).c_str(), "<unknown tag>");
    EXPECT_STREQ(shadertag::GetShaderTagName(-5).c_str(), "<unknown tag>");
}

TEST_F(ShaderTagsTest, EightThreadsInternTheSameAndDifferentTexts)
{
    // Each of the eight threads interns all 120 texts "Tag0" to "Tag119", so every text is looked
    // up at the same time under two spellings.
    constexpr int kThreads = 8, kTexts = 120;
    std::vector<std::vector<ShaderTagID>> seen(kThreads, std::vector<ShaderTagID>(kTexts));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // This is a spin barrier: no thread interns until all eight are running, which makes
            // the lookups overlap as much as possible.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
            {
            }
            for (int k = 0; k < kTexts; ++k)
            {
                // k * 7 mod 120 visits each index once, because 7 and 120 share no factor. The t *
                // 5 shift starts each thread at a different place; thread 1 visits 5, 12, 19 and
                // so on.
                const int i = (k * 7 + t * 5) % kTexts;
                // Different threads spell the same text in different cases.
                std::string text = "Tag" + std::to_string(i);
                if (t % 2 == 1)
                    for (char& c : text)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                seen[t][i] = shadertag::GetShaderTagID(text.c_str());
                // An ID must name a stored text as soon as the thread that got it reads it back.
                EXPECT_NE(shadertag::GetShaderTagName(seen[t][i]), "<unknown tag>");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // used marks which IDs (counted from 28) are taken, to prove the 120 texts got 120 distinct
    // IDs.
    std::vector<bool> used(kTexts, false);
    for (int i = 0; i < kTexts; ++i)
    {
        // Every thread must agree on a text's ID, whatever spelling it used.
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]);
        // A slot is the ID minus 28, the first non-fixed ID. If every slot lies in 0 to 119 and
        // none repeats, the IDs are exactly 28 to 147.
        const int slot = seen[0][i] - 28;
        ASSERT_TRUE(slot >= 0 && slot < kTexts);
        EXPECT_FALSE(used[slot]);
        used[slot] = true;
    }
}

// Without the runtime fixture, even the fixed ID 3 gives "<unknown tag>", and a text gives 0
// instead of being interned.
TEST(ShaderTagsOutsideRuntime, UnknownIdsAndTextsAnswerSafely)
{
    EXPECT_STREQ(shadertag::GetShaderTagName(3).c_str(), "<unknown tag>");
    EXPECT_EQ(shadertag::GetShaderTagID("Anything"), 0);
}
} // namespace
