/*
 * Checks the exact bytes the streamed binary writer produces and what the reader makes of them.
 * Each small struct lists its fields in Transfer, which both back ends drive. WriteStreamed
 * captures the bytes, and ReadStreamed replays them, returning how many were consumed and whether
 * the reader ran out of data. The cases pin where padding falls, round trips of each container
 * kind, repeated map keys, bool normalisation, refusal of counts the data cannot hold, and an
 * oversized fixed-length array. Each EXPECT_LOG is declared before the read that is expected to
 * log it.
 */
#include "runtime/serialize/StreamedBinaryRead.h"

#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

using namespace serializetest;

namespace
{
// A string's bytes are padded to four before the next field. With text "xyz", 4 length bytes plus
// 3 characters make 7, so one zero byte follows and the int starts at offset 8.
struct StringThenInt
{
    core::string text;
    int value = 0;
    static const char* GetTypeString() { return "StringThenInt"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(text, "text");
        transfer.Transfer(value, "value");
    }
};

// Streams as the entry count, then each key as a padded string followed by its int value, then
// value. One entry "k" -> 7 followed by 8 takes 20 bytes.
struct MapThenInt
{
    std::map<core::string, int> entries;
    int value = 0;
    static const char* GetTypeString() { return "MapThenInt"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(entries, "entries");
        transfer.Transfer(value, "value");
    }
};

// A one-byte field followed by a typeless block, so the block's size comes after an odd position.
struct OddThenTypeless
{
    std::uint8_t odd = 0;
    std::vector<std::uint8_t> bytes;
    static const char* GetTypeString() { return "OddThenTypeless"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(odd, "odd");
        // On writing, the size comes from the vector; on reading, TransferTypeless replaces it
        // with the stored size. The resize must sit between the two calls so that
        // TransferTypelessData has room to fill.
        unsigned size = static_cast<unsigned>(bytes.size());
        transfer.TransferTypeless(&size, "bytes");
        if (transfer.IsReading())
            bytes.resize(size);
        transfer.TransferTypelessData(size, bytes.data());
    }
};

// One field of each container kind, plus a resource image, so a single round trip covers them all.
struct Containers
{
    dynamic_array<float> floats;
    std::vector<core::string> names;
    std::set<int> numbers;
    std::int16_t fixed[3] = {0, 0, 0};
    dynamic_array<Vector2f> points;
    StreamingInfo streaming;
    static const char* GetTypeString() { return "Containers"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(floats, "floats");
        transfer.Transfer(names, "names");
        transfer.Transfer(numbers, "numbers");
        transfer.Transfer(fixed, "fixed");
        transfer.Transfer(points, "points");
        transfer.TransferResourceImage(kStreamingResourceImage, "streaming", streaming);
    }
    // Compares the arrays element by element, and compares the resource image by its offset, size
    // and path.
    bool operator==(const Containers& o) const
    {
        return std::equal(floats.begin(), floats.end(), o.floats.begin(), o.floats.end()) && names == o.names &&
               numbers == o.numbers && std::equal(fixed, fixed + 3, o.fixed) &&
               std::equal(points.begin(), points.end(), o.points.begin(), o.points.end()) &&
               streaming.offset == o.streaming.offset && streaming.size == o.streaming.size &&
               streaming.path == o.streaming.path;
    }
};

TEST(StreamedBinary, AlignmentFallsExactlyWhereTransfersAskForIt)
{
    // The int is not aligned by itself: it starts right after the flag at offset 1, and only the
    // explicit Align pads the 5 bytes out to 8.
    BoolIntAligned boolInt;
    boolInt.flag = true;
    boolInt.value = 0x04030201;
    EXPECT_EQ(Bytes({1, 1, 2, 3, 4, 0, 0, 0}), WriteStreamed(boolInt));

    core::string empty;
    // An empty string is its zero length alone, with no padding after it.
    EXPECT_EQ(Bytes({0, 0, 0, 0}), WriteStreamed(empty));
    core::string five("abcde");
    // 4 length bytes plus 5 characters make 9, padded with three zeros to 12.
    EXPECT_EQ(Bytes({5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}), WriteStreamed(five));

    StringThenInt stringInt;
    stringInt.text = "xyz";
    stringInt.value = 9;
    EXPECT_EQ(Bytes({3, 0, 0, 0, 'x', 'y', 'z', 0, 9, 0, 0, 0}), WriteStreamed(stringInt));

    // The map adds no alignment of its own; its string key aligns as a string.
    MapThenInt mapInt;
    mapInt.entries[core::string("k")] = 7;
    mapInt.value = 8;
    EXPECT_EQ(Bytes({1, 0, 0, 0, 1, 0, 0, 0, 'k', 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}), WriteStreamed(mapInt));

    // A typeless block of 0 bytes after an odd position still aligns.
    OddThenTypeless typeless;
    typeless.odd = 5;
    const std::vector<std::uint8_t> typelessBytes = WriteStreamed(typeless);
    EXPECT_EQ(Bytes({5, 0, 0, 0, 0, 0, 0, 0}), typelessBytes);

    BoolIntAligned boolIntBack;
    StringThenInt stringIntBack;
    MapThenInt mapIntBack;
    OddThenTypeless typelessBack;
    // Each count consumed equals the written length, so the reader skips exactly the padding the
    // writer added.
    EXPECT_EQ(8u, ReadStreamed(boolIntBack, WriteStreamed(boolInt)));
    EXPECT_EQ(12u, ReadStreamed(stringIntBack, WriteStreamed(stringInt)));
    EXPECT_EQ(20u, ReadStreamed(mapIntBack, WriteStreamed(mapInt)));
    EXPECT_EQ(8u, ReadStreamed(typelessBack, typelessBytes));
    EXPECT_TRUE(boolIntBack.flag);
    EXPECT_EQ(0x04030201, boolIntBack.value);
    EXPECT_EQ(core::string("xyz"), stringIntBack.text);
    EXPECT_EQ(9, stringIntBack.value);
    EXPECT_EQ(7, mapIntBack.entries[core::string("k")]);
    EXPECT_EQ(8, mapIntBack.value);
    EXPECT_EQ(5, typelessBack.odd);
}

TEST(StreamedBinary, ContainersRoundTrip)
{
    Containers value;
    value.floats = {1.5f, -2.0f, 3.25f};
    value.names = {core::string("a"), core::string(""), core::string("longer name")};
    value.numbers = {3, 1, 2};
    value.fixed[0] = -1;
    value.fixed[2] = 7;
    value.points = {Vector2f(1, 2), Vector2f(3, 4)};
    value.streaming.offset = 64;
    value.streaming.size = 1024;
    value.streaming.path = "archive:/data.resS";
    const std::vector<std::uint8_t> bytes = WriteStreamed(value);
    Containers back;
    // A float already present before the read shows that reading replaces the array's contents
    // rather than appending to them.
    back.floats = {9.0f};
    EXPECT_EQ(bytes.size(), ReadStreamed(back, bytes));
    EXPECT_TRUE(back == value);
    // Writing the read value again must give the same bytes, padding included.
    EXPECT_EQ(bytes, WriteStreamed(back));
}

TEST(StreamedBinary, RepeatedMapKeyKeepsTheFirstValue)
{
    // Two entries, both keyed "k", with values 1 then 2; each key is a length of 1 plus one
    // character padded to four.
    std::vector<std::uint8_t> bytes;
    Append32(bytes, 2);
    Append32(bytes, 1);
    bytes.insert(bytes.end(), {'k', 0, 0, 0});
    Append32(bytes, 1);
    Append32(bytes, 1);
    bytes.insert(bytes.end(), {'k', 0, 0, 0});
    Append32(bytes, 2);
    std::map<core::string, int> map;
    // An entry present before the read must not survive it.
    map[core::string("old")] = 5;
    EXPECT_EQ(bytes.size(), ReadStreamed(map, bytes));
    // Only one "k" remains, and the later value 2 did not replace the first.
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(1, map[core::string("k")]);
}

// A damaged bool byte (anything but 0 and 1) reads as true and is held as a real bool:
// code that tests or copies it must not meet a bool holding 255.
TEST(StreamedBinary, BoolBytesOtherThanZeroAndOneReadAsTrue)
{
    for (std::uint8_t stored : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(2), std::uint8_t(0xFF)})
    {
        // Starts as the opposite of the expected result, so a read that writes nothing fails the
        // check.
        bool value = stored == 0;
        const std::vector<std::uint8_t> bytes = {stored};
        EXPECT_EQ(1u, ReadStreamed(value, bytes));
        std::uint8_t held = 7;
        // Copies the bool's raw byte, so the check sees its stored representation rather than its
        // truth value.
        std::memcpy(&held, &value, 1);
        EXPECT_EQ(stored != 0 ? 1 : 0, held) << int(stored);
    }
}

// Counts that cannot be right are refused before the container grows.
TEST(StreamedBinary, ImpossibleCountsAreRefusedBeforeAllocating)
{
    // 0x80000000 and 0xFFFFFFFF are negative as signed 32-bit values, and 0x7FFFFFFF is huge. 3
    // exceeds the two floats present by one. Each must be refused.
    const std::uint32_t counts[] = {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 3};
    for (std::uint32_t count : counts)
    {
        std::vector<std::uint8_t> bytes;
        Append32(bytes, count);
        Append32(bytes, 0x3F800000u); // one float, two short of three
        Append32(bytes, 0x3F800000u);
        // Declared before the read, since each iteration's read is expected to log this error.
        EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
        dynamic_array<float> floats = {5.0f};
        bool outOfBounds = false;
        ReadStreamed(floats, bytes, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << count;
        // The array keeps its single original element, so the bad count never resized it.
        ASSERT_EQ(1u, floats.size());
        EXPECT_EQ(5.0f, floats[0]);
    }

    std::vector<std::uint8_t> typeless;
    Append32(typeless, 5);
    Append32(typeless, 0);
    EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
    OddThenTypeless value;
    // The layout is the odd byte 1, three padding bytes, a stored size of 5, then only four data
    // bytes.
    std::vector<std::uint8_t> withOdd = {1, 0, 0, 0};
    withOdd.insert(withOdd.end(), typeless.begin(), typeless.end());
    bool outOfBounds = false;
    ReadStreamed(value, withOdd, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    // The refused size never reaches the resize, so the vector stays empty.
    EXPECT_TRUE(value.bytes.empty());
}

// A two-element fixed array followed by an int, to show that extra stored elements do not shift
// the int.
struct Fixed
{
    std::int32_t values[2] = {0, 0};
    std::int32_t after = 0;
    static const char* GetTypeString() { return "Fixed"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(values, "values");
        transfer.Transfer(after, "after");
    }
};

TEST(StreamedBinary, FixedLengthArrayTakesNoMoreThanItHolds)
{
    std::vector<std::uint8_t> bytes;
    // A stored count of 3, elements 10, 20 and 30, then 40 for after.
    for (std::uint32_t v : {3u, 10u, 20u, 30u, 40u})
        Append32(bytes, v);
    EXPECT_LOG(kLogTypeError, "stores 3 elements for a fixed-length array of 2");
    Fixed fixed;
    // The reader consumes all 20 bytes, keeps 10 and 20, skips 30 and still reads 40 into after.
    EXPECT_EQ(bytes.size(), ReadStreamed(fixed, bytes));
    EXPECT_EQ(10, fixed.values[0]);
    EXPECT_EQ(20, fixed.values[1]);
    EXPECT_EQ(40, fixed.after);
}
} // namespace
