/*
 * Tests the buffer of common texts, its lookup table and ConstantString. A text found in the table
 * is referenced in place inside the shared buffer with no count. Any other text gets a heap block
 * holding a count, a memory label and the characters; copies share that block, and it is freed on
 * the last release. The fixture tests assert that a table exists, and the last test covers the
 * case where GetCommonStringTable returns null.
 */
#include "runtime/utilities/ConstantString.h"

#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/utilities/CommonString.h"
#include "runtime/utilities/CommonStringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Plenx::CommonString;

// Offsets of the stored type-tree format.
static_assert(kOffset_Array == 49 && kOffset_data == 106 && kOffset_int == 222);
static_assert(kOffset_string == 840 && kOffset_vector == 981 && kOffset_BoundsInt == 1083);
static_assert(kOffsetEmpty == 1093);

TEST(CommonString, BufferHoldsTheTextsAtTheirOffsets)
{
    EXPECT_STREQ(gLiteral_PPtr_Component, "PPtr<Component>");
    EXPECT_STREQ(gLiteral_TypePtr, "Type*");
    EXPECT_STREQ(gLiteral_Generic_Mono, "Generic Mono");
    EXPECT_STREQ(gLiteral_unsigned_long_long, "unsigned long long");
    EXPECT_EQ(gLiteral_AABB, BufferBegin);
    EXPECT_EQ(gLiteralEmpty, BufferEnd - 1);
    EXPECT_EQ(*gLiteralEmpty, '\0');
    int texts = 0;
    // Texts are packed back to back with their terminators, so stepping by strlen plus one visits
    // each text once. The last is the empty text at BufferEnd - 1.
    for (const char* p = BufferBegin; p < BufferEnd; p += std::strlen(p) + 1)
        ++texts;
    EXPECT_EQ(texts, 105);
}

TEST(CommonStringTable, HashesEveryTextIntoItsTrimmedBucket)
{
    EXPECT_EQ(CommonStringTable::Hash(""), 0x811C9DC5u);
    EXPECT_EQ(CommonStringTable::Hash("a"), 0xE40C292Cu);
    EXPECT_EQ(CommonStringTable::Hash("foobar"), 0xBF9CF968u);

    const CommonStringTable table(kMemTempAlloc);
    std::size_t entries = 0;
    for (int b = 0; b < CommonStringTable::kBucketCount; ++b)
    {
        const dynamic_array<CommonStringTable::Entry>& bucket = table.GetBucket(b);
        // Buckets are trimmed: capacity equals size, so no spare room is kept.
        EXPECT_EQ(bucket.capacity(), bucket.size());
        for (const CommonStringTable::Entry& entry : bucket)
        {
            // The bucket index is the hash modulo 20, and each stored hash must match a fresh hash
            // of its text.
            EXPECT_EQ(entry.hash % 20, static_cast<std::uint32_t>(b));
            EXPECT_EQ(entry.hash, CommonStringTable::Hash(entry.text));
        }
        entries += bucket.size();
    }
    EXPECT_EQ(entries, 105u);

    const std::string copy = "m_GameObject";
    EXPECT_EQ(table.FindCommonString(copy.c_str()), gLiteral_m_GameObject);
    EXPECT_EQ(table.FindCommonString(""), gLiteralEmpty);
    // A null pointer gives null rather than the empty text, and the lookup is case sensitive.
    EXPECT_EQ(table.FindCommonString(nullptr), nullptr);
    EXPECT_EQ(table.FindCommonString("m_Gameobject"), nullptr);
    // Any pointer into the buffer is returned as it is, also one into the middle of a text.
    EXPECT_EQ(table.FindCommonString(gLiteral_GameObject + 4), gLiteral_GameObject + 4);
}

class ConstantStringTest : public plenxtest::RuntimeTest
{
};

TEST_F(ConstantStringTest, CommonTextsPointIntoTheBufferOthersGetACountedBlock)
{
    ASSERT_NE(GetCommonStringTable(), nullptr);
    const std::string heapCopy = "m_Name";
    // A heap copy of a common text still resolves, by its content, to the buffer's own pointer.
    ConstantString name(heapCopy.c_str());
    EXPECT_EQ(name.get_raw_pointer(), gLiteral_m_Name);
    EXPECT_FALSE(name.owns_block());
    EXPECT_EQ(name.get_ref_count(), 0);

    ConstantString custom("MyComponentField", kMemTempAlloc);
    ASSERT_TRUE(custom.owns_block());
    EXPECT_EQ(custom.get_ref_count(), 1);
    EXPECT_STREQ(custom.c_str(), "MyComponentField");
    // The block: the count, then the label, then the characters.
    const char* block = custom.get_raw_pointer() - ConstantString::kHeaderSize;
    std::int32_t count;
    MemLabelId label;
    std::memcpy(&count, block, 4);
    std::memcpy(&label, block + 4, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(label, kMemTempAlloc);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);

    // Assigning a text of its own block to itself keeps it intact.
    custom.assign(custom.c_str(), kMemTempAlloc);
    EXPECT_STREQ(custom.c_str(), "MyComponentField");

    ConstantString empty;
    // A default string holds null, yet c_str gives an empty text. create_empty points it at the
    // buffer's empty entry instead.
    EXPECT_EQ(empty.get_raw_pointer(), nullptr);
    EXPECT_STREQ(empty.c_str(), "");
    empty.create_empty();
    EXPECT_EQ(empty.get_raw_pointer(), BufferBegin + 1093);
    EXPECT_TRUE(empty.empty());
}

TEST_F(ConstantStringTest, CopiesShareOneBlockUntilTheLastRelease)
{
    ConstantString first("SomeRareName");
    {
        ConstantString second(first);
        ConstantString third;
        third = second;
        EXPECT_EQ(first.get_ref_count(), 3);
        EXPECT_EQ(third.get_raw_pointer(), first.get_raw_pointer());
        // Assigning a string that already shares the block keeps the count.
        third.assign(first); // same text: no change
        EXPECT_EQ(first.get_ref_count(), 3);
        // A common text needs no block, so second gives up its share.
        second.assign("Transform");
        EXPECT_EQ(first.get_ref_count(), 2);
    }
    EXPECT_EQ(first.get_ref_count(), 1);

    ConstantString moved(std::move(first));
    // A move leaves the source null and does not change the count.
    EXPECT_EQ(first.get_raw_pointer(), nullptr);
    EXPECT_EQ(moved.get_ref_count(), 1);
}

TEST_F(ConstantStringTest, OrderAndEqualityCompareTheTexts)
{
    const ConstantString a("Alpha"), b("Beta"), a2("Alpha"), common("int"), common2("int");
    EXPECT_TRUE(a == a2);
    // Equal uncommon texts get separate blocks but still compare equal; equal common texts share
    // one pointer.
    EXPECT_NE(a.get_raw_pointer(), a2.get_raw_pointer());
    EXPECT_EQ(common.get_raw_pointer(), common2.get_raw_pointer());
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a == "Alpha");
}

TEST_F(ConstantStringTest, CopiesOnSeveralThreadsKeepTheCount)
{
    const ConstantString shared("SharedAcrossThreads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            // Four threads each make and drop 20000 pairs of copies. A count that lost an update
            // would not return to 1.
            for (int i = 0; i < 20000; ++i)
            {
                ConstantString copy(shared);
                ConstantString other;
                other = copy;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.get_ref_count(), 1);
}

TEST(ConstantStringBeforeStartUp, EveryTextGetsABlockOfItsOwn)
{
    // Outside the fixture no table exists, so even a common text like m_Name gets its own block.
    ASSERT_EQ(GetCommonStringTable(), nullptr);
    const ConstantString name("m_Name");
    EXPECT_TRUE(name.owns_block());
    // A pointer into the buffer is still referenced directly.
    const ConstantString literal(gLiteral_m_Name);
    EXPECT_FALSE(literal.owns_block());
}
} // namespace
