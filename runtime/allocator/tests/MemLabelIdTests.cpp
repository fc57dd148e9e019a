/*
 * Checks that GetMemLabelName follows identifier order, that identifier 118 reads as "(reserved)"
 * and 144, one past kMemCachingManager, as "Custom", and pins two identifier values.
 */
#include "runtime/allocator/MemLabelId.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MemLabelId, NamesFollowIdentifierOrder)
{
    EXPECT_STREQ(GetMemLabelName(kMemTempLabels), "TempLabels");
    EXPECT_STREQ(GetMemLabelName(kMemTempOverflow), "TempOverflow");
    EXPECT_STREQ(GetMemLabelName(kMemString), "String");
    EXPECT_STREQ(GetMemLabelName(MakeMemLabel(118)), "(reserved)");
    EXPECT_STREQ(GetMemLabelName(kMemCachingManager), "CachingManager");
    EXPECT_STREQ(GetMemLabelName(MakeMemLabel(144)), "Custom");
    EXPECT_EQ(kMemTempJobAlloc.identifier, 2);
    EXPECT_EQ(kMemCachingManager.identifier, 143);
}
