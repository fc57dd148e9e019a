/*
 * Checks that RuntimeInitialize runs registered start callbacks once, and that leaving
 * ScopedRuntime's scope shuts the runtime down and runs the stop callbacks. A later RuntimeCleanup
 * must not run them again. Clean log handlers added while the runtime runs are removed at
 * shutdown, so later log writes reach none of them.
 */
#include "runtime/utilities/RuntimeLayer.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

namespace
{
int g_Starts = 0;
int g_Stops = 0;
int g_CleanWrites = 0;
bool CountCleanWrites(LogType, const char*, va_list)
{
    ++g_CleanWrites;
    return true;
}

TEST(RuntimeLayer, StartsAndStopsOnceAndReleasesTheLogHandlers)
{
    g_Starts = g_Stops = g_CleanWrites = 0;
    RegisterRuntimeInitializeAndCleanup entry([](void*) { ++g_Starts; }, [](void*) { ++g_Stops; });
    {
        plenxtest::ScopedRuntime runtime;
        RuntimeInitialize();
        EXPECT_TRUE(IsRuntimeInitialized());
        EXPECT_EQ(g_Starts, 1);
        AddCleanLogEntryHandler(CountCleanWrites);
        LogString("cleaned once");
        EXPECT_EQ(g_CleanWrites, 1);
    }
    EXPECT_FALSE(IsRuntimeInitialized());
    EXPECT_EQ(g_Stops, 1);
    // Already cleaned up when ScopedRuntime ended, so the stop count stays at 1.
    RuntimeCleanup();
    EXPECT_EQ(g_Stops, 1);
    LogString("no handler any more");
    EXPECT_EQ(g_CleanWrites, 1);
}

} // namespace
