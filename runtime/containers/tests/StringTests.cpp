#include "runtime/containers/String.h"

#include <gtest/gtest.h>

TEST(CoreString, Placeholder)
{
    core::string s("abc");
    EXPECT_EQ(s, "abc");
}
