/*
 * Exercises SafeBinaryRead, which walks a stored type tree and matches its nodes to the fields a
 * Transfer template asks for. Most tests write a value with the streamed writer, generate its
 * tree, then read it into a type whose layout differs. The differences covered are field types
 * that need converters, another field order, renamed or missing fields, a newer version, an array
 * without a stored count, typeless data, streaming info and maps. Reads usually run twice, the
 * second time on a byte-swapped copy with kSwapByteOrder. Damaged data must end in an error, and
 * repeated reads of one tree must follow the requested type, the renames and the stream position.
 */
#include "runtime/serialize/SafeBinaryRead.h"

#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace serializetest;

namespace
{

// Writes a Holder<From> and reads it into a Holder<To> that starts with `initial`, in both
// byte orders; returns the two values read.
template <class From, class To>
std::pair<To, To> Convert(From stored, To initial)
{
    // after is zeroed on the little-endian target first, so finding the expected value there
    // afterwards shows it came from the data. That proves the field after the converted one still
    // reads correctly.
    Holder<From> source;
    source.value = stored;
    const TypeTree tree = GenerateTree(source);
    const std::vector<std::uint8_t> bytes = WriteStreamed(source);
    Holder<To> little;
    little.value = initial;
    little.after = 0;
    EXPECT_FALSE(ReadSafe(little, tree, bytes));
    EXPECT_EQ(0x51525354, little.after);
    Holder<To> big;
    big.value = initial;
    EXPECT_FALSE(ReadSafe(big, tree, SwapStreamByTree(tree, bytes), kSwapByteOrder));
    return {little.value, big.value};
}

class SafeBinaryReadTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // Registers the standard converters between field types. Without them the conversion cases
        // would leave the initial value in place, as the no-converter cases do.
        InitializeStdConverters();
    }
};

// The do/while(0) wrapper makes the macro act as one statement. EXPECTED is cast to TO so that a
// literal like 0xFF compares as the target type.
#define EXPECT_CONVERTS(FROM, TO, STORED, INITIAL, EXPECTED)                                  \
    do                                                                                       \
    {                                                                                        \
        const std::pair<TO, TO> read = Convert<FROM, TO>(STORED, INITIAL);                   \
        EXPECT_EQ(static_cast<TO>(EXPECTED), read.first) << #FROM " -> " #TO;                \
        EXPECT_EQ(static_cast<TO>(EXPECTED), read.second) << #FROM " -> " #TO " swapped";   \
    } while (0)

TEST_F(SafeBinaryReadTest, StandardConversions)
{
    EXPECT_CONVERTS(int, float, 7, 0.0f, 7.0f);
    EXPECT_CONVERTS(float, double, 2.5f, 0.0, 2.5);
    EXPECT_CONVERTS(double, float, 0.1, 0.0f, 0.1f);
    // No converter: the field keeps its value.
    EXPECT_CONVERTS(std::int64_t, int, 5, 9, 9);
    EXPECT_CONVERTS(float, int, 5.0f, 9, 9);
    // Any nonzero stored byte reads as true, so 2 becomes true.
    EXPECT_CONVERTS(std::uint8_t, bool, 2, false, true);
    EXPECT_CONVERTS(std::uint8_t, bool, 0, true, false);
    EXPECT_CONVERTS(bool, int, true, 5, 1);
    EXPECT_CONVERTS(bool, int, false, 5, 0);
    // Narrowing keeps the low bits; widening extends by the stored sign.
    EXPECT_CONVERTS(int, std::uint8_t, -1, 0, 0xFF);
    // Worked values: 0x12345 to int16 keeps the low 16 bits, 0x2345; 0x1234567890 to uint16 keeps
    // 0x7890; int -1 to uint8 gives 0xFF; uint8 200 stays 200 because the stored type is unsigned.
    EXPECT_CONVERTS(unsigned, std::int16_t, 0x12345u, 0, 0x2345);
    EXPECT_CONVERTS(std::int8_t, int, -2, 0, -2);
    EXPECT_CONVERTS(std::int16_t, std::int64_t, -3, 0, -3);
    EXPECT_CONVERTS(unsigned, std::uint64_t, 0xFFFFFFFFu, 0, 0xFFFFFFFFu);
    EXPECT_CONVERTS(std::uint8_t, int, 200, 0, 200);
    EXPECT_CONVERTS(std::uint64_t, std::uint16_t, 0x1234567890ull, 0, 0x7890);
}

// The Align after the bool pads 4 + 1 bytes up to 8, so m_Width starts at offset 8 and m_Label's
// length at 12. m_Extra is written but never asked for by CurrentLine, so the reader must skip
// past it.
struct StoredLine
{
    int m_Count = 3;
    bool m_WorldSpace = true;
    float m_Width = 0.5f;
    core::string m_Label{"label"};
    std::vector<core::string> m_Names{core::string("a"), core::string("bb"), core::string("ccc")};
    float m_Extra = 8.0f;
    dynamic_array<Vector3f> m_Points{Vector3f(1, 2, 3), Vector3f(4, 5, 6)};
    static const char* GetTypeString() { return "LineRenderer"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Stored at version 2, one below CurrentLine's 3, so on reading IsOldVersion(2) is true
        // and IsCurrentVersion is false.
        transfer.SetVersion(2);
        transfer.Transfer(m_Count, "m_Count");
        transfer.Transfer(m_WorldSpace, "m_WorldSpace");
        transfer.Align();
        transfer.Transfer(m_Width, "m_Width");
        transfer.Transfer(m_Label, "m_Label");
        transfer.Transfer(m_Names, "m_Names");
        transfer.Transfer(m_Extra, "m_Extra");
        transfer.Transfer(m_Points, "m_Points");
    }
};

// Asks for the fields in another order, one twice, one under its new name, one that the
// data lacks, and with the width as a double.
struct CurrentLine
{
    dynamic_array<Vector3f> m_Points;
    double m_Width = 0;
    bool m_UseWorldSpace = false;
    int m_Count = 0;
    int m_CountAgain = 0;
    std::vector<core::string> m_Names;
    core::string m_Label;
    int m_Missing = 77;
    bool foundMissing = true;
    bool oldVersion = false;
    bool currentVersion = true;
    static const char* GetTypeString() { return "LineRenderer"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        oldVersion = transfer.IsOldVersion(2);
        currentVersion = transfer.IsCurrentVersion();
        transfer.Transfer(m_Points, "m_Points");
        transfer.Transfer(m_Width, "m_Width");
        transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
        transfer.Transfer(m_Count, "m_Count");
        // The same stored field is asked for twice. Because the reader looks fields up by name,
        // both reads get 3.
        transfer.Transfer(m_CountAgain, "m_Count");
        transfer.Transfer(m_Names, "m_Names");
        transfer.Transfer(m_Label, "m_Label");
        transfer.Transfer(m_Missing, "m_Missing");
        // Reports whether the last Transfer found its field. m_Missing is absent from the data, so
        // it keeps 77 and this is false.
        foundMissing = transfer.DidReadLastProperty();
    }
};

TEST_F(SafeBinaryReadTest, FindsFieldsByNameRenameAndConversionInAnyOrder)
{
    // Lets data stored as m_WorldSpace fill a field requested as m_UseWorldSpace, for the
    // LineRenderer type only.
    RegisterAllowNameConversion("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
    StoredLine stored;
    const TypeTree tree = GenerateTree(stored);
    const std::vector<std::uint8_t> bytes = WriteStreamed(stored);
    for (bool swap : {false, true})
    {
        CurrentLine current;
        // The swapped pass reads a copy in the other byte order with kSwapByteOrder, so every
        // check below must hold for both.
        EXPECT_FALSE(ReadSafe(current, tree, swap ? SwapStreamByTree(tree, bytes) : bytes,
                              swap ? kSwapByteOrder : kNoTransferInstructionFlags));
        ASSERT_EQ(2u, current.m_Points.size());
        EXPECT_EQ(Vector3f(4, 5, 6), current.m_Points[1]);
        // m_Width was stored as the float 0.5 and is converted into the double field.
        EXPECT_EQ(0.5, current.m_Width);
        EXPECT_TRUE(current.m_UseWorldSpace);
        EXPECT_EQ(3, current.m_Count);
        EXPECT_EQ(3, current.m_CountAgain);
        EXPECT_EQ(stored.m_Names, current.m_Names);
        EXPECT_EQ(core::string("label"), current.m_Label);
        EXPECT_EQ(77, current.m_Missing);
        EXPECT_FALSE(current.foundMissing);
        EXPECT_TRUE(current.oldVersion);
        EXPECT_FALSE(current.currentVersion);
    }
}

TEST_F(SafeBinaryReadTest, RootNameMismatchIsLoggedAndReadingGoesOn)
{
    Holder<int> stored;
    stored.value = 4;
    TypeTree tree = GenerateTree(stored);
    tree.AssignNameString(tree.Root(), "Other");
    // EXPECT_LOG declares the error expected from the coming read. The stored root is named Other,
    // unlike the name the read asks for, yet the value is still read.
    EXPECT_LOG(kLogTypeError, "name != m_OldBaseType.Name()");
    Holder<int> read;
    ReadSafe(read, tree, WriteStreamed(stored));
    EXPECT_EQ(4, read.value);
}

TEST_F(SafeBinaryReadTest, ArrayWithoutSizeKeepsTheContainersCount)
{
    // "Base" (vector) -> "Array" -> "data" (int): the count is not stored.
    TypeTree tree;
    tree.AssignTypeString(tree.Root(), "vector");
    tree.AssignNameString(tree.Root(), "Base");
    const TypeTreeIterator array = tree.AddChild(tree.Root());
    tree.AssignTypeString(array, "Array");
    tree.AssignNameString(array, "Array");
    tree.GetNode(array).m_IsArray = 1;
    const TypeTreeIterator data = tree.AddChild(array);
    tree.AssignTypeString(data, "int");
    tree.AssignNameString(data, "data");
    tree.GetNode(data).m_ByteSize = 4;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : {10u, 20u, 30u})
        Append32(bytes, v);
    // No count is stored, so the vector keeps its size of two, and only the first two of the three
    // stored ints are read.
    std::vector<int> read = {0, 0};
    EXPECT_FALSE(ReadSafe(read, tree, bytes));
    EXPECT_EQ((std::vector<int>{10, 20}), read);
}

struct Mixed
{
    std::uint8_t odd = 1;
    std::vector<std::uint8_t> blob{9, 8, 7, 6, 5};
    StreamingInfo info;
    std::map<core::string, int> map{{core::string("one"), 1}, {core::string("two"), 2}};
    static const char* GetTypeString() { return "Mixed"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(odd, "odd");
        // The size is transferred first, under the name blob. When reading, blob must be resized
        // before TransferTypelessData writes size bytes into blob.data(), or the buffer would be
        // too small for them.
        unsigned size = static_cast<unsigned>(blob.size());
        transfer.TransferTypeless(&size, "blob");
        if (transfer.IsReading())
            blob.resize(size);
        transfer.TransferTypelessData(size, blob.data());
        // The StreamingInfo goes through TransferResourceImage with kStreamingResourceImage. Its
        // offset, size and path are checked after the read.
        transfer.TransferResourceImage(kStreamingResourceImage, "info", info);
        transfer.Transfer(map, "map");
    }
};

TEST_F(SafeBinaryReadTest, TypelessDataStreamingInfoAndMaps)
{
    static Mixed stored;
    stored.info.offset = 12;
    stored.info.size = 34;
    stored.info.path = "data.resS";
    const TypeTree tree = GenerateTree(stored);
    const std::vector<std::uint8_t> bytes = WriteStreamed(stored);
    for (bool swap : {false, true})
    {
        Mixed read;
        read.blob.clear();
        read.map.clear();
        // blob is cleared so its size can only come from the stored length. The stale map entry
        // shows that the read replaces the map's contents rather than merging into them.
        read.map[core::string("stale")] = 5;
        EXPECT_FALSE(ReadSafe(read, tree, swap ? SwapStreamByTree(tree, bytes) : bytes,
                              swap ? kSwapByteOrder : kNoTransferInstructionFlags));
        EXPECT_EQ(stored.blob, read.blob);
        EXPECT_EQ(12u, read.info.offset);
        EXPECT_EQ(34u, read.info.size);
        EXPECT_EQ(core::string("data.resS"), read.info.path);
        EXPECT_EQ(stored.map, read.map);
    }
}

// Damaged trees and data fail with the corruption error, quickly and without reading
// outside the object.
TEST_F(SafeBinaryReadTest, DamagedDataIsRefused)
{
    StoredLine stored;
    const TypeTree tree = GenerateTree(stored);
    const std::vector<std::uint8_t> bytes = WriteStreamed(stored);
    // m_Label's count is at offset 12, m_Names' at 24.
    struct Case
    {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    // The offsets follow the layout. 4 bytes of m_Count, 1 for the bool, 3 of padding and 4 of
    // m_Width put the label length at 12. Its 5 characters end at 21, and padding brings m_Names'
    // count to 24, so 28 holds the first name's length.
    const Case cases[] = {
        {"negative string length", 12, 0x80000000u},
        {"string longer than the data", 12, 1000},
        {"huge element count", 24, 0x7FFFFFFFu},
        {"negative element count", 24, 0xFFFFFFFFu},
        {"huge first element", 28, 0x7FFFFFF0u},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> damaged = bytes;
        // memcpy puts the value in host byte order, as the unswapped read expects.
        std::memcpy(&damaged[c.offset], &c.value, 4);
        EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
        CurrentLine read;
        read.m_Label = "kept";
        // ReadSafe returns true when the read hit an error. m_Names may not grow beyond the three
        // names stored, whatever count the data claims.
        EXPECT_TRUE(ReadSafe(read, tree, damaged)) << c.what;
        EXPECT_LE(read.m_Names.size(), 3u) << c.what;
    }

    // The data ends before the tree does.
    std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + 30);
    EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
    CurrentLine read;
    EXPECT_TRUE(ReadSafe(read, tree, truncated));
}
// Stored: a flag aligned after it, then two old names of one field, then a tail.
struct StoredRenames
{
    std::uint8_t m_Flag = 1;
    // The flag's Align puts m_Old2 at offset 4 and m_Old1 at 8, so m_Old2 comes first in the data.
    int m_Old2 = 22;
    int m_Old1 = 11;
    int m_Tail = 33;
    static const char* GetTypeString() { return "RenamedLayout"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Flag, "m_Flag");
        transfer.Align();
        transfer.Transfer(m_Old2, "m_Old2");
        transfer.Transfer(m_Old1, "m_Old1");
        transfer.Transfer(m_Tail, "m_Tail");
    }
};

// The current layout under the type the renames are registered for, or under another.
template <bool kRenamedType>
struct CurrentRenames
{
    std::uint8_t m_Flag = 0;
    int m_New = -1;
    int m_Tail = -1;
    // Only the RenamedLayout instantiation has renames registered. OtherLayout must leave m_New at
    // -1.
    static const char* GetTypeString() { return kRenamedType ? "RenamedLayout" : "OtherLayout"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Flag, "m_Flag");
        transfer.Transfer(m_New, "m_New");
        transfer.Transfer(m_Tail, "m_Tail");
    }
};

template <class T>
void ReadSafeAt(T& value, const TypeTree& tree, const std::vector<std::uint8_t>& bytes, std::size_t base)
{
    // Copies the bytes into a cache reader and starts the reader at offset base, with the
    // remaining bytes as the object's size, so the object need not start at stream position 0. No
    // read may go out of bounds.
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(buffer);
    SafeBinaryRead reader;
    const std::size_t size = buffer.size() - base;
    reader.Init(tree.Root(), static_cast<long long>(base), static_cast<long long>(size), kNoTransferInstructionFlags)
        .InitRead(cacher, base, size);
    reader.Transfer(value, "Base");
    EXPECT_FALSE(reader.GetCachedReader().OutOfBoundsRead());
    reader.GetCachedReader().End();
}

// One stored tree read again and again, as a file's objects are: what an earlier read
// learnt about the tree must not outlive a change of the requested type, of the renames
// or of the object's alignment in the stream.
TEST_F(SafeBinaryReadTest, RepeatedReadsOfOneTreeFollowRenamesTypesAndPositions)
{
    // Only m_Old1 maps to m_New at first, so the renamed reads expect 11.
    RegisterAllowNameConversion("RenamedLayout", "m_Old1", "m_New");
    StoredRenames stored;
    const TypeTree tree = GenerateTree(stored);
    // The same object at stream position 0 and, after a one-byte prefix, at 1: the
    // fields after the flag lie at the same stream positions, a different distance from
    // the object's start.
    const std::vector<std::uint8_t> atZero = WriteStreamed(stored);
    std::vector<std::uint8_t> atOne;
    {
        dynamic_array<std::uint8_t> buffer;
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        // The one-byte prefix written first puts the object at stream position 1.
        writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
        std::uint8_t prefix = 0xEE;
        writer.Transfer(prefix, "prefix");
        writer.Transfer(stored, "Base");
        ASSERT_TRUE(writer.GetCachedWriter().CompleteWriting());
        atOne.assign(buffer.begin(), buffer.end());
    }
    // The flag's padding takes up the prefix.
    ASSERT_EQ(atZero.size(), atOne.size());

    // At base 0 the flag is byte 0, padding fills 1 to 3, then come m_Old2 at 4, m_Old1 at 8 and
    // m_Tail at 12, 16 bytes in all. At base 1 the prefix is byte 0, the flag byte 1, padding
    // fills 2 and 3, and the same positions follow. From the object's start, m_Old2 is therefore 4
    // bytes in at base 0 but 3 at base 1.
    const auto bytesAt = [&](std::size_t base) -> const std::vector<std::uint8_t>& {
        return base == 0 ? atZero : atOne;
    };
    // Reads through the renamed type. m_Flag and m_Tail must come back as stored, and m_New must
    // come from whichever old name applies.
    const auto expectRenamed = [&](std::size_t base, int expectedNew) {
        CurrentRenames<true> renamed;
        ReadSafeAt(renamed, tree, bytesAt(base), base);
        EXPECT_EQ(1, renamed.m_Flag) << base;
        EXPECT_EQ(expectedNew, renamed.m_New) << base;
        EXPECT_EQ(33, renamed.m_Tail) << base;
    };
    // Reads through OtherLayout, which has no renames, so m_New keeps -1 while m_Tail is still
    // found by name.
    const auto expectOther = [&](std::size_t base) {
        CurrentRenames<false> other;
        ReadSafeAt(other, tree, bytesAt(base), base);
        EXPECT_EQ(-1, other.m_New) << base;
        EXPECT_EQ(33, other.m_Tail) << base;
    };
    // Each group repeats one search pattern at both alignments.
    for (std::size_t base : {0u, 1u, 0u, 1u})
        expectRenamed(base, 11);
    // The renames are those of the requested type.
    for (std::size_t base : {0u, 1u, 0u, 1u})
        expectOther(base);

    // An old name registered later that comes first in the data wins from then on.
    expectRenamed(0, 11);
    // Adds m_Old2, which comes before m_Old1 in the data, as a second old name, so reads now get
    // 22. Trying base 1 before base 0 reverses the order of the earlier reads.
    RegisterAllowNameConversion("RenamedLayout", "m_Old2", "m_New");
    for (std::size_t base : {1u, 0u})
        expectRenamed(base, 22);
}
} // namespace
