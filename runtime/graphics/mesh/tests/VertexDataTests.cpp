/*
 * Exercises VertexData: how Resize lays channels out into streams, how it keeps or copies bytes
 * when the layout changes, how vertices are remapped, rearranged, cleared and byte-swapped by
 * channel format, how channel keys order, and how the stored form reads back, including older and
 * malformed records. Tests build data with MakeFilled, read single floats with ReadFloat through
 * the channel and stream tables, and compare whole blocks with Bytes. StoredRecord writes records
 * field by field, so the reader can be fed channel arrays and data sizes of any shape.
 */
#include "runtime/graphics/mesh/VertexData.h"

#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace serializetest;

namespace
{
// 0x01, 0x02 and 0x08 pick position, normal and uv0. Colour (0x04) is left out, so in the default
// single stream uv0 sits right after the normal.
constexpr ShaderChannelMask kPosNormalUV = 0x01 | 0x02 | 0x08;

// Position, normal and uv0 of n vertices filled with distinct bytes.
void MakeFilled(VertexData& data, std::uint32_t count, const VertexStreamsLayout& streams)
{
    data.Resize(count, kPosNormalUV, 0, streams, VertexLayouts::kVertexChannelsDefault);
    // The step 7 is odd, so i * 7 + 3 repeats only every 256 bytes. Every block filled here is
    // shorter than that (5 vertices of 32 bytes is 160), so each byte differs from every other.
    for (std::uint64_t i = 0; i < data.GetDataSize(); ++i)
        data.GetDataPtr()[i] = static_cast<std::uint8_t>(i * 7 + 3);
}

std::vector<std::uint8_t> Bytes(const VertexDataInfo& data)
{
    return std::vector<std::uint8_t>(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
}

// Assumes the channel holds 4-byte floats. The address is stream offset + vertex × stride +
// channel offset + 4 × component; for example, in the split layout uv0 of vertex 2, component 0,
// is at 80 + 2 × 8 + 0 + 0 = 96.
float ReadFloat(const VertexDataInfo& data, int channel, std::uint32_t vertex, int component)
{
    const ChannelInfo& c = data.GetChannel(channel);
    const StreamInfo& s = data.GetStream(c.stream);
    float f;
    std::memcpy(&f, data.GetDataPtr() + s.offset + vertex * s.stride + c.offset + component * 4, 4);
    return f;
}

// A stored record written field by field, for records our writer would never make.
struct StoredRecord
{
    std::int32_t mask = 0;
    std::uint32_t vertexCount = 0;
    std::vector<ChannelInfo> channels;
    std::vector<std::uint8_t> bytes;
    static const char* GetTypeString() { return "VertexData"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The reader expects this order: mask, count and channel array, then padding to alignment
        // before the byte count and the raw block.
        transfer.Transfer(mask, "m_CurrentChannels");
        transfer.Transfer(vertexCount, "m_VertexCount");
        transfer.Transfer(channels, "m_Channels");
        transfer.Align();
        unsigned size = static_cast<unsigned>(bytes.size());
        transfer.TransferTypeless(&size, "m_DataSize");
        transfer.TransferTypelessData(size, bytes.data());
    }
};
} // namespace

TEST(VertexData, StreamsAreLaidOutInChannelOrderOnSixteenByteBoundaries)
{
    VertexData single;
    single.Resize(5, kPosNormalUV, 0, VertexLayouts::kVertexStreamsDefault, VertexLayouts::kVertexChannelsDefault);
    // Position 12 + normal 12 + uv0 8 bytes give the stride of 32, so 5 vertices take 160 bytes.
    EXPECT_EQ(single.GetStream(0).stride, 32);
    EXPECT_EQ(single.GetChannel(kShaderChannelNormal).offset, 12);
    EXPECT_EQ(single.GetChannel(kShaderChannelTexCoord0).offset, 24);
    EXPECT_EQ(single.GetDataSize(), 160u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(single.GetDataPtr()) % 32, 0u);

    VertexData split;
    split.Resize(3, kPosNormalUV, 0, VertexLayouts::kVertexStreamsSkinnedHotColdSplit,
                 VertexLayouts::kVertexChannelsDefault);
    // The hot/cold layout puts position and normal in stream 0 (24 bytes) and uv0 in stream 1 (8
    // bytes). Stream 1 starts at 3 × 24 = 72, rounded up to the next 16-byte boundary, 80. The
    // block is then 80 + 3 × 8 = 104 bytes, and a vertex spans 24 + 8 = 32.
    EXPECT_EQ(split.GetStream(0).stride, 24);
    EXPECT_EQ(split.GetStream(1).stride, 8);
    EXPECT_EQ(split.GetStream(1).offset, 80u);
    EXPECT_EQ(split.GetDataSize(), 104u);
    EXPECT_EQ(split.GetActiveStreamCount(), 2);
    EXPECT_EQ(split.GetVertexSize(), 32u);
    // The 16 bytes after the end of the data are zero as well.
    for (int i = 104; i < 120; ++i)
        EXPECT_EQ(split.GetDataPtr()[i], 0) << i;

    // A channel no stream holds is dropped.
    const VertexStreamsLayout onlyPosition = {{0x01, 0, 0, 0}};
    VertexData dropped;
    // 0x03 asks for position and normal, but the only stream holds position alone, so the normal
    // is dropped from the mask and has no stream.
    dropped.Resize(2, 0x03, 0, onlyPosition, VertexLayouts::kVertexChannelsDefault);
    EXPECT_EQ(dropped.GetChannelMask(), 0x01u);
    EXPECT_FALSE(dropped.HasChannel(kShaderChannelNormal));
    EXPECT_EQ(dropped.GetStreamIndex(kShaderChannelNormal), -1);
}

TEST(VertexData, ResizeKeepsBytesInPlaceOrCopiesTheSharedChannels)
{
    VertexData data;
    MakeFilled(data, 4, VertexLayouts::kVertexStreamsDefault);
    const std::vector<std::uint8_t> before = Bytes(data);

    // Same channels, more vertices: the 128 bytes of 4 vertices stay at the front of the 6 × 32 =
    // 192-byte block, and the rest, plus 16 bytes past the end, is zero.
    data.Resize(6, 0, 0, VertexLayouts::kVertexStreamsDefault, VertexLayouts::kVertexChannelsDefault);
    ASSERT_EQ(data.GetDataSize(), 192u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), data.GetDataPtr()));
    for (std::uint64_t i = before.size(); i < data.GetDataSize() + 16; ++i)
        EXPECT_EQ(data.GetDataPtr()[i], 0);

    // A new layout: normal removed, colour added; position and uv copied across.
    const float position = ReadFloat(data, kShaderChannelVertex, 3, 2);
    const float uv = ReadFloat(data, kShaderChannelTexCoord0, 3, 1);
    // Adds colour (0x04) and removes normal (0x02). The new stride of 24 is position 12 + colour 4
    // + uv0 8, and the two kept channels of the surviving vertices are copied to their new
    // offsets.
    data.Resize(5, 0x04, 0x02, VertexLayouts::kVertexStreamsDefault, VertexLayouts::kVertexChannelsDefault);
    EXPECT_EQ(data.GetStream(0).stride, 24);
    EXPECT_EQ(std::memcmp(&position, &position, 4), 0);
    const float p2 = ReadFloat(data, kShaderChannelVertex, 3, 2);
    const float uv2 = ReadFloat(data, kShaderChannelTexCoord0, 3, 1);
    EXPECT_EQ(std::memcmp(&p2, &position, 4), 0);
    EXPECT_EQ(std::memcmp(&uv2, &uv, 4), 0);
    EXPECT_EQ(ReadFloat(data, kShaderChannelVertex, 4, 0), 0.0f); // the new vertex stays zero

    // Zero vertices leave no block at all; the pointer reads null.
    data.Resize(0, 0, 0, VertexLayouts::kVertexStreamsDefault, VertexLayouts::kVertexChannelsDefault);
    EXPECT_EQ(data.GetDataPtr(), nullptr);
}

TEST(VertexData, RemapGathersVerticesAndRefusesIndicesPastTheEnd)
{
    VertexData data(kMemGeometry);
    MakeFilled(data, 3, VertexLayouts::kVertexStreamsSkinnedHotColdSplit);
    const float p2 = ReadFloat(data, kShaderChannelVertex, 2, 1);
    const float uv0 = ReadFloat(data, kShaderChannelTexCoord0, 0, 0);
    // Output vertex i takes input vertex indices[i]. 7 is past the 3 vertices, so output vertex 2
    // has no source: its normal reads zero below, and the error is expected three times.
    const std::uint32_t indices[] = {2, 0, 7};
    EXPECT_LOG(kLogTypeError, "Index out of range in RemapVertexDataChannels()");
    EXPECT_LOG(kLogTypeError, "Index out of range in RemapVertexDataChannels()");
    EXPECT_LOG(kLogTypeError, "Index out of range in RemapVertexDataChannels()");
    RemapVertexDataChannels(indices, 3, data);
    // Remapping keeps the memory label given to the constructor.
    EXPECT_EQ(data.GetOwnerLabel(), kMemGeometry);
    const float q0 = ReadFloat(data, kShaderChannelVertex, 0, 1);
    const float q1 = ReadFloat(data, kShaderChannelTexCoord0, 1, 0);
    EXPECT_EQ(std::memcmp(&q0, &p2, 4), 0);
    EXPECT_EQ(std::memcmp(&q1, &uv0, 4), 0);
    EXPECT_EQ(ReadFloat(data, kShaderChannelNormal, 2, 0), 0.0f);

    // Rearrange scatters.
    const std::uint64_t table[] = {1, 2, 0};
    const float r0 = ReadFloat(data, kShaderChannelVertex, 0, 1);
    // Rearrange moves vertex i to slot table[i], a scatter where the remap above gathers, so the
    // value at slot 0 ends at slot 1.
    data.Rearrange(table);
    const float r1 = ReadFloat(data, kShaderChannelVertex, 1, 1);
    EXPECT_EQ(std::memcmp(&r1, &r0, 4), 0);
}

TEST(VertexData, ClearAndSwapEndianessFollowTheChannelFormats)
{
    VertexChannelsLayout layout = VertexLayouts::kVertexChannelsDefault;
    // The formats are overridden so each swap rule is hit: colour as four floats, uv0 as two
    // SNorm16, uv1 as two halves. With position, that gives offsets 0, 12, 28 and 32 and a stride
    // of 36.
    layout.channels[kShaderChannelColor] = {kVertexFormatFloat, 4};
    layout.channels[kShaderChannelTexCoord0] = {kVertexFormatSNorm16, 2};
    layout.channels[kShaderChannelTexCoord1] = {kVertexFormatFloat16, 2};
    VertexData data;
    data.Resize(2, 0x01 | 0x04 | 0x08 | 0x10, 0, VertexLayouts::kVertexStreamsDefault, layout);
    for (std::uint64_t i = 0; i < data.GetDataSize(); ++i)
        data.GetDataPtr()[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> before = Bytes(data);
    data.SwapEndianess();
    const std::uint32_t stride = data.GetStream(0).stride;
    // Each component is reversed by its format's size: 4 bytes for floats and 2 for halves, while
    // SNorm16 bytes stay in place.
    EXPECT_EQ(data.GetDataPtr()[0], before[3]);                          // float reversed
    EXPECT_EQ(data.GetDataPtr()[28], before[28]);                        // SNorm16 kept
    EXPECT_EQ(data.GetDataPtr()[32], before[33]);                        // half reversed
    EXPECT_EQ(data.GetDataPtr()[stride + 12], before[stride + 15]);      // colour floats
    // A second swap restores the original block exactly.
    data.SwapEndianess();
    EXPECT_EQ(Bytes(data), before);

    // Clears one vertex, starting at vertex 1, for colour and position. The colour's 16 bytes
    // become 0xFF and the position's 12 bytes become zero, while vertex 0 keeps its bytes.
    ClearVertexDataChannels(1, 1, 0x04 | 0x01, data);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data.GetDataPtr()[stride + 12 + i], 0xFF);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(data.GetDataPtr()[stride + i], 0);
    EXPECT_EQ(data.GetDataPtr()[12], before[12]); // vertex 0 untouched
}

TEST(VertexData, KeysOrderByTheLastChannelPairFirst)
{
    VertexChannelsInfo a, b;
    a.channels[0].dimension = 3;
    b.channels[0].dimension = 2;
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    // A difference in channel 7 outranks the earlier difference in channel 0, because the last
    // pair of channels is compared first.
    b.channels[7].stream = 1;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(a < a);
    // Within a pair the odd channel is the high word.
    VertexChannelsInfo c, d;
    // c differs only in channel 6 and d only in channel 7; d is greater because channel 7 forms
    // the high word of its pair.
    c.channels[6].dimension = 1;
    d.channels[7].stream = 1;
    EXPECT_TRUE(c < d);
}

TEST(VertexData, RoundTripsThroughTheStreamedAndSafeReadersInBothByteOrders)
{
    VertexData source;
    MakeFilled(source, 5, VertexLayouts::kVertexStreamsSkinnedHotColdSplit);
    const std::vector<std::uint8_t> stream = WriteStreamed(source);

    VertexData streamed;
    ReadStreamed(streamed, stream);
    VertexData safe;
    const TypeTree tree = GenerateTree(source);
    // The type-tree reader takes the same bytes as the streamed one, and both results must match
    // the source field by field and byte by byte.
    EXPECT_FALSE(ReadSafe(safe, tree, stream));
    for (const VertexData* read : {&streamed, &safe})
    {
        EXPECT_EQ(read->GetVertexCount(), 5u);
        EXPECT_EQ(read->GetChannelMask(), kPosNormalUV);
        for (int c = 0; c < kShaderChannelCount; ++c)
            EXPECT_TRUE(read->GetChannel(c) == source.GetChannel(c));
        for (int s = 0; s < kMaxVertexStreams; ++s)
            EXPECT_TRUE(read->GetStream(s) == source.GetStream(s));
        EXPECT_EQ(Bytes(*read), Bytes(source));
    }

    // The other byte order: the header swapped along the tree, the floats by the layout.
    VertexData other;
    MakeFilled(other, 5, VertexLayouts::kVertexStreamsSkinnedHotColdSplit);
    // Builds the other byte order: vertex bytes are swapped per channel format first, then the
    // header fields are swapped by walking the type tree.
    other.SwapEndianess();
    const std::vector<std::uint8_t> swapped = SwapStreamByTree(tree, WriteStreamed(other));
    VertexData fromBigEndian;
    // Reading with kSwapByteOrder swaps the header back. The vertex block arrives still swapped
    // and needs one more SwapEndianess to equal the source.
    EXPECT_FALSE(ReadSafe(fromBigEndian, tree, swapped, kSwapByteOrder));
    fromBigEndian.SwapEndianess();
    EXPECT_EQ(Bytes(fromBigEndian), Bytes(source));
    EXPECT_EQ(fromBigEndian.GetChannelMask(), kPosNormalUV);
}

TEST(VertexData, StoredRecordsOfOlderFormsAreLaidOutAgain)
{
    // Six channels, colour of dimension 1, and offsets that do not match the order.
    StoredRecord six;
    six.mask = 0x25;
    six.vertexCount = 2;
    // Entries are {stream, offset, format, dimension}. Mask 0x25 sets bits 0, 2 and 5: position,
    // colour of dimension 1 and, in the six-channel form, tangent at index 5.
    six.channels = {{0, 9, 0, 3}, {}, {0, 0, kVertexFormatColor, 1}, {}, {}, {0, 1, 0, 4}};
    six.bytes.assign(2 * 32, 0x11);
    VertexData read;
    ReadStreamed(read, WriteStreamed(six));
    // Tangent moves from bit 5 to bit 7, giving 0x85. The stored offsets are dropped and the
    // channels are laid out again in order: position at 0 to 11, colour widened to 4 components at
    // 12, tangent at 16. That makes a stride of 32 and 2 × 32 = 64 bytes.
    EXPECT_EQ(read.GetChannelMask(), 0x85u);
    EXPECT_EQ(read.GetChannel(kShaderChannelColor).dimension, 4);
    EXPECT_EQ(read.GetChannel(kShaderChannelColor).offset, 12);
    EXPECT_EQ(read.GetChannel(kShaderChannelTangent).offset, 16);
    EXPECT_EQ(read.GetDataSize(), 64u);

    StoredRecord none;
    none.mask = 0x21; // legacy: position and tangent
    none.vertexCount = 1;
    // Without a channel array the layout comes from the mask alone: position 12 + tangent 16 gives
    // a 28-byte stride, which these 28 bytes fill.
    none.bytes.assign(28, 0);
    ReadStreamed(read, WriteStreamed(none));
    EXPECT_EQ(read.GetChannelMask(), 0x81u);
    EXPECT_EQ(read.GetStream(0).stride, 28);

    StoredRecord five;
    five.mask = 1;
    five.vertexCount = 1;
    five.channels.resize(5);
    // The records read before stay and are laid out again; the empty block is too small.
    EXPECT_LOG(kLogTypeError, "Unknown shader channel count");
    // The 28-byte layout is the position-and-tangent one left by the previous read, set against
    // this record's empty byte block.
    EXPECT_LOG(kLogTypeError, "0 bytes stored for a layout of 28 bytes");
    ReadStreamed(read, WriteStreamed(five));
    EXPECT_EQ(read.GetChannelMask(), 0u);
}

TEST(VertexData, BadStoredRecordsAreRefusedWithoutReadingPastTheLayout)
{
    struct Case
    {
        const char* name;
        std::uint32_t vertexCount;
        std::vector<ChannelInfo> channels;
        std::size_t bytes;
        const char* error;
    };
    const ChannelInfo position = {0, 0, kVertexFormatFloat, 3};
    // Worked sizes: the stride case needs 12 + 6 × 16 + 40 × 4 = 268 bytes a vertex; the short
    // case needs 4 × 12 = 48 bytes but stores 40; the last case needs 0x20000000 × 12, about 6
    // GiB.
    const std::vector<Case> cases = {
        {"stream 4", 1, {{4, 0, 0, 3}, {}, {}, {}, {}, {}, {}, {}}, 12, "names stream 4"},
        {"format 13", 1, {{0, 0, 13, 3}, {}, {}, {}, {}, {}, {}, {}}, 12, "format 13"},
        {"stride 256", 1, {position, {0, 0, 0, 4}, {0, 0, 0, 4}, {0, 0, 0, 4}, {0, 0, 0, 4}, {0, 0, 0, 4}, {0, 0, 0, 4},
                           {0, 0, 0, 40}}, 300, "268 bytes"},
        {"data size below the layout", 4, {position, {}, {}, {}, {}, {}, {}, {}}, 40, "40 bytes stored"},
        {"size overflowing 32 bits", 0x20000000u, {position, {}, {}, {}, {}, {}, {}, {}}, 0, "exceed 4 GiB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoredRecord record;
        record.mask = 1;
        record.vertexCount = c.vertexCount;
        record.channels = c.channels;
        record.bytes.assign(c.bytes, 0x5A);
        VertexData read;
        // The target is filled first, so the test shows that a refused record empties it rather
        // than leaving the old vertices in place.
        MakeFilled(read, 2, VertexLayouts::kVertexStreamsDefault);
        EXPECT_LOG(kLogTypeError, c.error);
        bool outOfBounds = false;
        const std::vector<std::uint8_t> stream = WriteStreamed(record);
        // Even when the record is refused, the reader consumes all of it, ending at the stream's
        // size without reading past it.
        EXPECT_EQ(ReadStreamed(read, stream, &outOfBounds), stream.size());
        EXPECT_FALSE(outOfBounds);
        EXPECT_EQ(read.GetDataPtr(), nullptr);
        EXPECT_EQ(read.GetVertexCount(), 0u);
        EXPECT_EQ(read.GetChannelMask(), 0u);
        // Checks each case's expected error within its own iteration.
        plenxtest::VerifyCapturedLogs();
    }
}
