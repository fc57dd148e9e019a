#include "runtime/utilities/Format.h"

#include <gtest/gtest.h>

TEST(Format, Placeholder)
{
    EXPECT_EQ(Format("%d", 5), "5");
}
