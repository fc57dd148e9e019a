/*
 * Checks the line format of the native stack traces of the test's own thread, and that too large a
 * skip yields no text. TearDown clears the managed frame lookup, so no test leaves one set.
 */
#include "runtime/logging/Stacktrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// An address no image contains.
void* const kUnknownFrame = reinterpret_cast<void*>(0x10);

class StacktraceTest : public ::testing::Test
{
protected:
    void TearDown() override { SetManagedFrameLookup(nullptr); }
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
    // The line holding the match runs from after the previous newline, or the text's start, to the
    // next newline.
    const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const std::string line = text.substr(lineStart, text.find('\n', at) - lineStart);
    EXPECT_TRUE(line.rfind("0   ", 0) == 0 || line.rfind("1   ", 0) == 0) << line;
    // The image column starts at character 4 and is 35 characters wide, so the address's " 0x"
    // begins at 4 + 35 = 39.
    EXPECT_EQ(line.substr(4, 20), "test_runtime_logging") << line;
    EXPECT_EQ(line.substr(4 + 35, 3), " 0x") << line;
    EXPECT_NE(text.find("\n1   "), std::string::npos);

    // Frame numbers keep their capture positions, so skipping one frame starts the text at "1   ".
    const std::string skipped = GetStacktrace(1).c_str();
    EXPECT_EQ(skipped.rfind("1   ", 0), 0u) << skipped;
}

TEST_F(StacktraceTest, SkippingMoreFramesThanCapturedGivesNothing)
{
    void* frames[2] = {kUnknownFrame, kUnknownFrame};
    core::string out;
    // Skipping 5 of 2 frames appends nothing.
    StringifyPosixBacktrace(frames, 2, 5, out);
    EXPECT_TRUE(out.empty());
    // Skipping 129 frames is more than the 128 ever captured.
    EXPECT_TRUE(GetStacktrace(kMaxStacktraceFrames + 1).empty());
}
} // namespace
