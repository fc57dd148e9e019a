#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include "runtime/logging/Stacktrace.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/AtomicSafetyHandle.h"

#include <gtest/gtest.h>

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

TEST_F(StacktraceTest, UnknownFramesAreNamedByTheScriptingRuntimeOnlyWhenItKnowsThem)
{
    void* frames[1] = {kUnknownFrame};
    const std::string unknown = "0   " + std::string("???") + std::string(32, ' ') + " 0x0000000000000010 ???\n";

    core::string beforeRuntime;
    SetMonoPmipStandIn(KnownManagedMethod);
    // A lookup is installed, but the runtime is not initialized yet, so its name is not used and
    // the frame stays unknown.
    StringifyPosixBacktrace(frames, 1, 0, beforeRuntime);
    EXPECT_EQ(std::string(beforeRuntime.c_str()), unknown);

    SetMonoInitializedStandIn(true);
    SetMonoPmipStandIn(UnknownManagedMethod);
    core::string notManaged;
    // The runtime is on, but the lookup answers null for this address, so the line is again the
    // unknown one.
    StringifyPosixBacktrace(frames, 1, 0, notManaged);
    EXPECT_EQ(std::string(notManaged.c_str()), unknown);

    SetMonoPmipStandIn(KnownManagedMethod);
    core::string managed;
    StringifyPosixBacktrace(frames, 1, 0, managed);
    EXPECT_STREQ(managed.c_str(), "0   [Mono JITed code]                  Game.Player:Update ()\n");
}

TEST(AtomicSafetyHandle, AFailedCheckRaisesTheManagedInvalidOperationExceptionWhileTheRuntimeRuns)
{
    plenxtest::ScopedRuntime runtime;
    const AtomicSafetyHandle none;
    try
    {
        // A default-constructed handle fails the write check; reaching the next line means no
        // exception was thrown.
        AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(none);
        ADD_FAILURE() << "a check of no handle must not pass";
    }
    catch (const Scripting::ManagedExceptionStandIn& e)
    {
        EXPECT_STREQ("System.InvalidOperationException", e.GetClassName());
        EXPECT_STREQ("The Buffer has been deallocated.", e.what());
    }
}
} // namespace
