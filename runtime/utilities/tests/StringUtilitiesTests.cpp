#include "runtime/utilities/StringUtilities.h"

#include <gtest/gtest.h>

TEST(StringUtilities, Placeholder)
{
    EXPECT_EQ(StrICmp("ab", "AB"), 0);
}
