/*
 * Tests StreamedResource's equality, its exact streamed layout and generated type tree, and
 * byte-swapped reading through the safe reader. It also tests reading data whose stored layout
 * lacks the offset and size. Make sets the three members directly.
 */
#include "runtime/serialize/StreamedResource.h"

#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace serializetest;

namespace
{
class StreamedResourceTest : public plenxtest::RuntimeTest
{
};

StreamedResource Make(const char* source, std::uint64_t offset, std::uint64_t size)
{
    StreamedResource resource;
    resource.m_Source = core::string(source);
    resource.m_Offset = offset;
    resource.m_Size = size;
    return resource;
}

TEST_F(StreamedResourceTest, EqualityNeedsTheSameBytesOffsetAndSize)
{
    // Equality compares the source text exactly, so case and length both count, along with offset
    // and size.
    const StreamedResource a = Make("archive:/CAB-1/CAB-1.resource", 64, 1000);
    EXPECT_TRUE(a == Make("archive:/CAB-1/CAB-1.resource", 64, 1000));
    EXPECT_FALSE(a == Make("archive:/CAB-1/CAB-1.resource", 128, 1000)) << "another offset";
    EXPECT_FALSE(a == Make("archive:/CAB-1/CAB-1.resource", 64, 999)) << "another size";
    EXPECT_FALSE(a == Make("archive:/cab-1/CAB-1.resource", 64, 1000)) << "letter case matters";
    EXPECT_FALSE(a == Make("archive:/CAB-1/CAB-1.resourc", 64, 1000));
}

TEST_F(StreamedResourceTest, StreamedFormIsPathPaddingAndTwo64BitValues)
{
    StreamedResource resource = Make("abcde", 0x0102030405060708ull, 42);
    const std::vector<std::uint8_t> bytes = WriteStreamed(resource);
    // In the worked layout, the length sits at 0-3 and the text at 4-8, with padding at 9-11. The
    // offset follows at 12-19 with its low byte 0x08 first, and the size at 20-27.
    ASSERT_EQ(bytes.size(), 4u + 8u + 16u) << "length, five bytes padded to eight, offset, size";
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[9], 0) << "padding is zero";
    EXPECT_EQ(bytes[12], 0x08) << "little-endian, no padding before the 64-bit values";
    EXPECT_EQ(bytes[20], 42);

    StreamedResource read;
    EXPECT_EQ(ReadStreamed(read, bytes), bytes.size());
    EXPECT_TRUE(read == resource);

    const TypeTree tree = GenerateTree(resource);
    StreamedResource swapped;
    // SwapStreamByTree reverses each field's bytes as the tree describes them, and reading with
    // kSwapByteOrder must undo that. A false result means the reader stayed in bounds.
    EXPECT_FALSE(ReadSafe(swapped, tree, SwapStreamByTree(tree, bytes), kSwapByteOrder));
    EXPECT_TRUE(swapped == resource) << "each 64-bit value swaps as a whole";

    TypeTreeIterator root(&tree, 0);
    EXPECT_STREQ(root.Type(), "StreamedResource");
    std::vector<std::string> fields;
    // Collects the root's direct children as name:type, in stored order.
    for (TypeTreeIterator child = root.Children(); !child.IsNull(); child = child.Next())
        fields.push_back(std::string(child.Name()) + ":" + child.Type());
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Source:string", "m_Offset:UInt64", "m_Size:UInt64"}));
}

// Data written by a layout that lacks the range fields.
struct SourceOnly
{
    core::string m_Source;
    // Reports the same type name as StreamedResource, so the stored tree's root matches the
    // target's type.
    static const char* GetTypeString() { return "StreamedResource"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Source, "m_Source");
    }
};

TEST_F(StreamedResourceTest, FieldsAbsentFromTheStoredDataKeepTheirValues)
{
    SourceOnly stored;
    stored.m_Source = core::string("sharedassets0.resource");
    StreamedResource resource = Make("old", 7, 9);
    // The stored tree holds only m_Source, so the safe reader fills that field and leaves m_Offset
    // and m_Size at 7 and 9.
    EXPECT_FALSE(ReadSafe(resource, GenerateTree(stored), WriteStreamed(stored)));
    EXPECT_STREQ(resource.m_Source.c_str(), "sharedassets0.resource");
    EXPECT_EQ(resource.m_Offset, 7u);
    EXPECT_EQ(resource.m_Size, 9u);
}
} // namespace
