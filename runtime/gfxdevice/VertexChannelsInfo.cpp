/*
 * Defines the format tables, the stock layouts and the layout arithmetic. A channel's size is its
 * format's component size times its dimension, and vertex sizes and offsets are running sums in
 * channel order. Layout keys are ordered by packing pairs of channel records into 64-bit words.
 */
#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <initializer_list>

const char* const kVertexFormatNames[kVertexFormatCount] = {
    "Float", "Float16", "Color", "UNorm8", "SNorm8", "UNorm16", "SNorm16",
    "UInt8", "SInt8",   "UInt16", "SInt16", "UInt32", "SInt32"};
// Bytes per component, indexed by format; Color is one byte per component, so a 4-component colour
// takes 4 bytes.
const std::uint8_t kVertexFormatSizes[kVertexFormatCount] = {4, 2, 1, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4};
const char* const kShaderChannelNames[kShaderChannelCount] = {"vertex",    "normal",    "color",     "texcoord",
                                                              "texcoord1", "texcoord2", "texcoord3", "tangent"};

namespace VertexLayouts
{
// Mask 0xFF puts all eight channels in stream 0. The split puts 0x83 (vertex, normal, tangent) in
// stream 0 and 0x7C (colour, texcoord0 to texcoord3) in stream 1.
const VertexStreamsLayout kVertexStreamsDefault = {{0xFF, 0, 0, 0}};
const VertexStreamsLayout kVertexStreamsSkinnedHotColdSplit = {{0x83, 0x7C, 0, 0}};
const VertexChannelsLayout kVertexChannelsDefault = {{
    {kVertexFormatFloat, 3},
    {kVertexFormatFloat, 3},
    {kVertexFormatColor, 4},
    {kVertexFormatFloat, 2},
    {kVertexFormatFloat, 2},
    {kVertexFormatFloat, 2},
    {kVertexFormatFloat, 2},
    {kVertexFormatFloat, 4},
}};
} // namespace VertexLayouts

namespace
{
// Puts the higher channel above the lower one, so within a pair the higher channel decides first.
// Within a record, dimension decides first, then format, offset and stream. Example: {stream 0,
// offset 12, Float, 3} packs to 0x03000C00.
std::uint64_t PairKey(const ChannelInfo& low, const ChannelInfo& high)
{
    auto word = [](const ChannelInfo& c) {
        return static_cast<std::uint64_t>(c.stream) | static_cast<std::uint64_t>(c.offset) << 8 |
               static_cast<std::uint64_t>(c.format) << 16 | static_cast<std::uint64_t>(c.dimension) << 24;
    };
    return word(low) | word(high) << 32;
}

std::uint8_t ElementSize(const VertexFormatAndDimension& fd)
{
    return static_cast<std::uint8_t>(kVertexFormatSizes[fd.format] * fd.dimension);
}
} // namespace

bool VertexChannelsInfo::operator<(const VertexChannelsInfo& other) const
{
    // Starts from pair 3 (texcoord3, tangent), so layouts that differ in tangent are ordered by it
    // before vertex or normal are looked at. Equal keys answer false both ways.
    for (int pair = 3; pair >= 0; --pair)
    {
        const std::uint64_t a = PairKey(channels[2 * pair], channels[2 * pair + 1]);
        const std::uint64_t b = PairKey(other.channels[2 * pair], other.channels[2 * pair + 1]);
        if (a != b)
            return a < b;
    }
    return false;
}

bool VertexChannelsInfo::operator==(const VertexChannelsInfo& other) const
{
    for (int i = 0; i < kShaderChannelCount; ++i)
        if (!(channels[i] == other.channels[i]))
            return false;
    return true;
}

ShaderChannelMask ConvertLegacyShaderChannelMask(ShaderChannelMask mask)
{
    // Example: legacy 0x23 (vertex, normal, tangent) keeps 0x03 and moves bit 5 to bit 7, giving
    // 0x83.
    ShaderChannelMask result = mask & 0x1Fu;
    if (mask & 0x20u)
        result |= 1u << kShaderChannelTangent;
    return result;
}

std::uint32_t CalculateVertexSize(ShaderChannelMask mask, const VertexChannelsLayout& layout, std::uint32_t* offsets)
{
    std::uint32_t size = 0;
    // Example with the default layout and mask 0x07: vertex at 0 (12 bytes), normal at 12 (12
    // bytes), colour at 24 (4 bytes), size 28. Unmasked channels get no offset written.
    for (int i = 0; i < kShaderChannelCount; ++i)
    {
        if ((mask & (1u << i)) == 0)
            continue;
        if (offsets != nullptr)
            offsets[i] = size;
        size += ElementSize(layout.channels[i]);
    }
    return size;
}

std::uint32_t BuildSingleStreamChannelInfo(ShaderChannelMask mask, const VertexChannelsLayout& layout,
                                           ChannelInfo (&channels)[kShaderChannelCount])
{
    // Mask B is 0, so every masked channel takes the single layout.
    return BuildSingleStreamChannelInfo(mask, layout, 0, layout, channels);
}

std::uint32_t BuildSingleStreamChannelInfo(ShaderChannelMask maskA, const VertexChannelsLayout& layoutA,
                                           ShaderChannelMask maskB, const VertexChannelsLayout& layoutB,
                                           ChannelInfo (&channels)[kShaderChannelCount])
{
    std::uint32_t size = 0;
    for (int i = 0; i < kShaderChannelCount; ++i)
    {
        const ShaderChannelMask bit = 1u << i;
        if (((maskA | maskB) & bit) == 0)
            continue;
        // A channel in both masks takes layout A. Every record goes to stream 0, with offsets
        // packed in channel order.
        const VertexFormatAndDimension& fd = (maskA & bit) ? layoutA.channels[i] : layoutB.channels[i];
        channels[i].stream = 0;
        channels[i].offset = static_cast<std::uint8_t>(size);
        channels[i].format = fd.format;
        channels[i].dimension = fd.dimension;
        size += ElementSize(fd);
    }
    return size;
}

bool IsVertexFormatCompatibleWithDynamicBatching(const ChannelInfo (&channels)[kShaderChannelCount])
{
    for (int channel : {kShaderChannelVertex, kShaderChannelNormal, kShaderChannelTangent})
        if (channels[channel].dimension != 0 && channels[channel].format != kVertexFormatFloat)
            return false;
    std::uint32_t texcoordBytes = 0;
    for (int channel = kShaderChannelTexCoord0; channel <= kShaderChannelTexCoord3; ++channel)
        if (channels[channel].dimension != 0)
            texcoordBytes += channels[channel].CalcElementSize();
    // Example: two Float16 texcoords of dimension 2 give 8 bytes and pass; one UNorm8 texcoord of
    // dimension 2 gives 2 and fails.
    return texcoordBytes % 4 == 0;
}
