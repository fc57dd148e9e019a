/*
 * Tests the dynamic-library layer against the small test library, whose PlenxTestLoads reports how
 * often its constructor ran. Opening a path twice gives one handle and one load, and a lookup of a
 * missing name logs and returns null. LoadAndLookupSymbols fills its out-pointers in order and
 * stops at the first missing symbol.
 */
#include "runtime/modules/DynamicLibrary.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

namespace
{
typedef int (*IntFunction)();

class DynamicLibraryTest : public plenxtest::RuntimeTest
{
};

TEST_F(DynamicLibraryTest, APathIsOpenedOnceAndItsSymbolsFound)
{
    void* handle = LoadDynamicLibrary(PLENX_TEST_DYNAMIC_LIBRARY, false);
    ASSERT_NE(handle, nullptr);
    // The second open of the same path returns the first handle, even with the other flag value.
    EXPECT_EQ(LoadDynamicLibrary(PLENX_TEST_DYNAMIC_LIBRARY, true), handle);
    IntFunction answer = reinterpret_cast<IntFunction>(LookupSymbol(handle, "PlenxTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    IntFunction loads = reinterpret_cast<IntFunction>(LookupSymbol(handle, "PlenxTestLoads"));
    // A single run of the library's constructor shows the second open did not load it again.
    EXPECT_EQ(loads(), 1);

    EXPECT_LOG(kLogTypeError, "Could not load symbol PlenxTestMissing : ");
    EXPECT_EQ(LookupSymbol(handle, "PlenxTestMissing"), nullptr);

    // A handle the layer did not open is left alone; its own handle closes and is forgotten.
    int notALibrary = 0;
    // A pointer to a local, never returned by LoadDynamicLibrary, and null must both be ignored.
    UnloadDynamicLibrary(&notALibrary);
    UnloadDynamicLibrary(nullptr);
    UnloadDynamicLibrary(handle);
    // After the unload, the same path opens again and yields a handle.
    void* again = LoadDynamicLibrary(PLENX_TEST_DYNAMIC_LIBRARY, false);
    ASSERT_NE(again, nullptr);
    UnloadDynamicLibrary(again);

    // A library that cannot be opened gives null without a message.
    EXPECT_EQ(LoadDynamicLibrary("/nonexistent/libnothing.so", false), nullptr);
}

TEST_F(DynamicLibraryTest, LookingUpSeveralSymbolsStopsAtTheFirstMissingOne)
{
    void* first = nullptr;
    // Both are preset to a non-null marker, so the test can tell a slot set to null from one that
    // was never touched.
    void* second = &first;
    void* third = &first;
    EXPECT_LOG(kLogTypeError, "Could not load symbol PlenxTestMissing");
    EXPECT_FALSE(LoadAndLookupSymbols(PLENX_TEST_DYNAMIC_LIBRARY, "PlenxTestAnswer", &first, "PlenxTestMissing",
                                      &second, "PlenxTestLoads", &third, nullptr));
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(third, &first) << "not looked up";

    EXPECT_TRUE(LoadAndLookupSymbols(PLENX_TEST_DYNAMIC_LIBRARY, "PlenxTestAnswer", &first, "PlenxTestLoads", &third,
                                     nullptr));
    EXPECT_EQ(reinterpret_cast<IntFunction>(first)(), 42);
    EXPECT_FALSE(LoadAndLookupSymbols("/nonexistent/libnothing.so", "PlenxTestAnswer", &first, nullptr));
    UnloadDynamicLibrary(LoadDynamicLibrary(PLENX_TEST_DYNAMIC_LIBRARY, false));
}
} // namespace
