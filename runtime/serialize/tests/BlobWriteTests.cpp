/*
 * Checks that BlobWrite flattens structures holding self-relative offset pointers into one byte
 * blob. Each structure takes its blob size, its pointees follow it, and each pointer becomes the
 * distance from its own field to the pointee. The cases cover swapped byte order, targets without
 * 64-bit pointers, null pointers, and SetReduceCopy, where an equal pointee is referred to again
 * instead of written twice.
 */
#include "runtime/serialize/BlobWrite.h"

#include "runtime/serialize/tests/SerializeTestUtilities.h"

#include <gtest/gtest.h>

#include <vector>

using namespace serializetest;

namespace
{
// An offset pointer as the animation runtime's blobs hold it: the target's address minus
// the field's own, 0 for none.
template <class T>
struct TestOffsetPtr
{
    std::int64_t offset = 0;
    // The target is the field's own address plus offset, so copying the struct elsewhere changes
    // where it points; 0 is reserved for null.
    T* Get() const { return offset == 0 ? nullptr : reinterpret_cast<T*>(reinterpret_cast<std::intptr_t>(this) + offset); }
    void Set(T* target)
    {
        offset = target == nullptr ? 0 : reinterpret_cast<std::intptr_t>(target) - reinterpret_cast<std::intptr_t>(this);
    }
};

// Blob size 16: the 4-byte count, 4 bytes of padding, then the 8-byte offset pointer at position
// 8.
struct CountedArray
{
    std::uint32_t count = 0;
    TestOffsetPtr<std::uint32_t> data;
    static constexpr std::size_t kBlobAlignment = 8;
    static std::size_t GetBlobSize(bool) { return 16; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(count, "count");
        // The elements are written after the structure. In the first test the pointer field at 8
        // and elements at 16 give the offset 8.
        transfer.TransferOffsetPointerArray(data.Get(), count, "data");
    }
};

struct Pair
{
    TestOffsetPtr<CountedArray> first;
    TestOffsetPtr<CountedArray> second;
    static constexpr std::size_t kBlobAlignment = 8;
    // Two pointers of 8 bytes each, or 4 each when pointers are not 64-bit.
    static std::size_t GetBlobSize(bool use64) { return use64 ? 16 : 8; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferOffsetPointer(first.Get(), "first");
        transfer.TransferOffsetPointer(second.Get(), "second");
    }
};

std::vector<std::uint8_t> Blob(const BlobWrite::container_type& out)
{
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

TEST(BlobWrite, ArraysBehindOffsetPointers)
{
    std::uint32_t elements[2] = {0x11223344u, 0x55667788u};
    CountedArray array;
    array.count = 2;
    array.data.Set(elements);
    {
        BlobWrite::container_type out;
        BlobWrite writer(out, kNoTransferInstructionFlags, kBuildNoTargetPlatform);
        EXPECT_TRUE(writer.Is64BitPointers());
        writer.Transfer(array, "Base");
        // Count 2 and padding fill bytes 0 to 7, the offset 8 fills bytes 8 to 15, and the
        // elements follow at 16 in little-endian order.
        EXPECT_EQ(Bytes({2, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}),
                  Blob(out));
    }
    {
        // Byte-swapped for the other byte order, pointer values included.
        BlobWrite::container_type out;
        BlobWrite writer(out, kSwapByteOrder, 19);
        writer.Transfer(array, "Base");
        // The count, the offset and each element appear with their bytes reversed.
        EXPECT_EQ(Bytes({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
                  Blob(out));
    }
    {
        // 4-byte pointers on other targets; the pointer still aligns to 8.
        BlobWrite::container_type out;
        BlobWrite writer(out, kNoTransferInstructionFlags, 2);
        EXPECT_FALSE(writer.Is64BitPointers());
        writer.Transfer(array, "Base");
        EXPECT_EQ(Bytes({2, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}),
                  Blob(out));
    }
    CountedArray empty;
    BlobWrite::container_type out;
    BlobWrite writer(out, kNoTransferInstructionFlags, kBuildNoTargetPlatform);
    writer.Transfer(empty, "Base");
    // Count 0 and a null pointer give 16 zero bytes, and no elements follow.
    EXPECT_EQ(std::vector<std::uint8_t>(16, 0), Blob(out));
}

TEST(BlobWrite, PointeesFollowTheirStructuresAndCanBeShared)
{
    std::uint32_t elements[1] = {7};
    CountedArray array;
    array.count = 1;
    array.data.Set(elements);
    Pair pair;
    pair.first.Set(&array);
    for (bool reduce : {false, true})
    {
        pair.second.Set(reduce ? &array : nullptr);
        BlobWrite::container_type out;
        BlobWrite writer(out, kNoTransferInstructionFlags, kBuildNoTargetPlatform);
        writer.SetReduceCopy(reduce);
        writer.Transfer(pair, "Base");
        // The first pointee: count 1, its pointer, then its element.
        std::vector<std::uint8_t> expected = {16, 0, 0, 0, 0, 0, 0, 0};
        if (reduce)
            expected.insert(expected.end(), {32, 0, 0, 0, 0, 0, 0, 0});
        else
            expected.insert(expected.end(), 8, 0); // a none pointer
        expected.insert(expected.end(), {1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0});
        if (reduce)
        {
            // The second copy of the structure; its element equals the first one's, so its
            // pointer leads back there (-16) and the element is not written again.
            expected.insert(expected.end(), {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
            expected.insert(expected.end(), {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        }
        EXPECT_EQ(expected, Blob(out)) << reduce;
    }
}
} // namespace
