#pragma once
// Opt-in start of the runtime for tests. The test main never starts the runtime itself:
// most tests need nothing but the memory entry points. Tests that need what the ordered
// start-up callbacks create (thread-local values, global singletons, the repeated-message
// log) start it here and shut it down again, so each test begins from the same state.

#include "runtime/utilities/RuntimeLayer.h"

#include <gtest/gtest.h>

namespace plenxtest
{
// The runtime is started for the lifetime of the object.
class ScopedRuntime
{
public:
    ScopedRuntime() { RuntimeInitialize(); }
    ~ScopedRuntime() { RuntimeCleanup(); }
    ScopedRuntime(const ScopedRuntime&) = delete;
    ScopedRuntime& operator=(const ScopedRuntime&) = delete;
};

// A fixture whose every test runs with the runtime started.
class RuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override { RuntimeInitialize(); }
    void TearDown() override { RuntimeCleanup(); }
};
} // namespace plenxtest
