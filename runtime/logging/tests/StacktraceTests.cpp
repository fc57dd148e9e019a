#include "runtime/logging/Stacktrace.h"

#include "runtime/misc/ScriptingRuntimeStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// An address no image contains.
void* const kUnknownFrame = reinterpret_cast<void*>(0x10);

char g_ManagedName[] = "Game.Player:Update ()";
char* KnownManagedMethod(void*)
{
    return g_ManagedName;
}
char* UnknownManagedMethod(void*)
{
    return nullptr;
}

class StacktraceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetMonoInitializedStandIn(false);
        SetMonoPmipStandIn(nullptr);
    }
};

TEST_F(StacktraceTest, TraceOfThisThreadNamesItsFramesOneLineEach)
{
    const core::string trace = GetStacktrace(0);
    const std::string text = trace.c_str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The capture itself stays in the trace (under the address sanitizer its own
    // interception comes first).
    const std::size_t at = text.find("GetStacktrace(int) + ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const std::string line = text.substr(lineStart, text.find('\n', at) - lineStart);
    EXPECT_TRUE(line.rfind("0   ", 0) == 0 || line.rfind("1   ", 0) == 0) << line;
    EXPECT_EQ(line.substr(4, 20), "test_runtime_logging") << line;
    EXPECT_EQ(line.substr(4 + 35, 3), " 0x") << line;
    EXPECT_NE(text.find("\n1   "), std::string::npos);

    const std::string skipped = GetStacktrace(1).c_str();
    EXPECT_EQ(skipped.rfind("1   ", 0), 0u) << skipped;
}

TEST_F(StacktraceTest, SkippingMoreFramesThanCapturedGivesNothing)
{
    void* frames[2] = {kUnknownFrame, kUnknownFrame};
    core::string out;
    StringifyPosixBacktrace(frames, 2, 5, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(GetStacktrace(kMaxStacktraceFrames + 1).empty());
}

TEST_F(StacktraceTest, UnknownFramesAreNamedByTheScriptingRuntimeOnlyWhenItKnowsThem)
{
    void* frames[1] = {kUnknownFrame};
    const std::string unknown = "0   " + std::string("???") + std::string(32, ' ') + " 0x0000000000000010 ???\n";

    core::string beforeRuntime;
    SetMonoPmipStandIn(KnownManagedMethod);
    StringifyPosixBacktrace(frames, 1, 0, beforeRuntime);
    EXPECT_EQ(std::string(beforeRuntime.c_str()), unknown);

    SetMonoInitializedStandIn(true);
    SetMonoPmipStandIn(UnknownManagedMethod);
    core::string notManaged;
    StringifyPosixBacktrace(frames, 1, 0, notManaged);
    EXPECT_EQ(std::string(notManaged.c_str()), unknown);

    SetMonoPmipStandIn(KnownManagedMethod);
    core::string managed;
    StringifyPosixBacktrace(frames, 1, 0, managed);
    EXPECT_STREQ(managed.c_str(), "0   [Mono JITed code]                  Game.Player:Update ()\n");
}
} // namespace
