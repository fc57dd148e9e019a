// Every image test converts halves: the float-to-half table is filled once before any test
// runs, as the engine's start-up does.
#include "runtime/math/FloatToHalfConverter.h"

#include <gtest/gtest.h>

namespace
{
struct HalfConversionEnvironment : ::testing::Environment
{
    void SetUp() override { FloatToHalfConverter::InitializePrecomputeTables(); }
};
const ::testing::Environment* const s_Environment =
    ::testing::AddGlobalTestEnvironment(new HalfConversionEnvironment);
} // namespace
