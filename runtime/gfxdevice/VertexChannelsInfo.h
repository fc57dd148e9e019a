#pragma once
// The vertex vocabulary that meshes, the device and its back ends share: component formats,
// the per-channel and per-stream records of a layout, the two layout descriptions (which
// channel goes into which stream, with which format and dimension) and the key under which
// vertex declarations and mesh vertex formats are kept. Plain values; any thread.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

// The format of one component of a channel element (8 bits in a ChannelInfo).
enum VertexFormat : std::uint8_t
{
    kVertexFormatFloat = 0,
    kVertexFormatFloat16 = 1,
    kVertexFormatColor = 2,
    kVertexFormatUNorm8 = 3,
    kVertexFormatSNorm8 = 4,
    kVertexFormatUNorm16 = 5,
    kVertexFormatSNorm16 = 6,
    kVertexFormatUInt8 = 7,
    kVertexFormatSInt8 = 8,
    kVertexFormatUInt16 = 9,
    kVertexFormatSInt16 = 10,
    kVertexFormatUInt32 = 11,
    kVertexFormatSInt32 = 12,
};
inline constexpr int kVertexFormatCount = 13;
inline constexpr int kMaxVertexStreams = 4;

extern const char* const kVertexFormatNames[kVertexFormatCount];
extern const std::uint8_t kVertexFormatSizes[kVertexFormatCount];
extern const char* const kShaderChannelNames[kShaderChannelCount];

// Neither checks its argument: only the thirteen formats are valid.
inline const char* GetVertexFormatName(int format) { return kVertexFormatNames[format]; }
inline std::uint32_t GetVertexFormatSize(int format) { return kVertexFormatSizes[format]; }

// One channel of a layout; dimension 0 means absent (and the record is all zero).
struct ChannelInfo
{
    std::uint8_t stream = 0;
    std::uint8_t offset = 0;
    std::uint8_t format = 0;
    std::uint8_t dimension = 0;

    bool IsValid() const { return dimension != 0; }
    // Component size times dimension, in 8 bits as layouts compute it.
    std::uint8_t CalcElementSize() const
    {
        return static_cast<std::uint8_t>(kVertexFormatSizes[format] * dimension);
    }
    bool operator==(const ChannelInfo& other) const
    {
        return stream == other.stream && offset == other.offset && format == other.format &&
               dimension == other.dimension;
    }
};
static_assert(sizeof(ChannelInfo) == 4);

// One stream of a layout; an empty mask has offset and stride 0.
struct StreamInfo
{
    ShaderChannelMask channelMask = 0;
    std::uint32_t offset = 0;
    std::uint8_t stride = 0;

    bool operator==(const StreamInfo& other) const
    {
        return channelMask == other.channelMask && offset == other.offset && stride == other.stride;
    }
};

struct VertexFormatAndDimension
{
    std::uint8_t format = 0;
    std::uint8_t dimension = 0;
};

// Which channels a layout puts into which stream; the masks are disjoint.
struct VertexStreamsLayout
{
    ShaderChannelMask channelMasks[kMaxVertexStreams];
};

// Format and dimension per channel, in channel order.
struct VertexChannelsLayout
{
    VertexFormatAndDimension channels[kShaderChannelCount];
};

namespace VertexLayouts
{
extern const VertexStreamsLayout kVertexStreamsDefault;            // everything in stream 0
extern const VertexStreamsLayout kVertexStreamsSkinnedHotColdSplit; // position, normal, tangent | the rest
extern const VertexChannelsLayout kVertexChannelsDefault;
} // namespace VertexLayouts

// The eight channel records of a layout, compared as a key: each record is the number
// stream + offset << 8 + format << 16 + dimension << 24, each pair of channels (2k, 2k+1)
// the 64-bit number low + high << 32, and the pairs are compared from the last to the first.
struct VertexChannelsInfo
{
    typedef ChannelInfo Channel;
    ChannelInfo channels[kShaderChannelCount];

    VertexChannelsInfo() = default;
    explicit VertexChannelsInfo(const ChannelInfo (&source)[kShaderChannelCount])
    {
        for (int i = 0; i < kShaderChannelCount; ++i)
            channels[i] = source[i];
    }

    bool operator<(const VertexChannelsInfo& other) const;
    bool operator==(const VertexChannelsInfo& other) const;
};
static_assert(sizeof(VertexChannelsInfo) == 32, "a channel layout key is four 64-bit words");

// The mask of the eight-channel order for one of the older six-channel order (vertex,
// normal, colour, texcoord0, texcoord1, tangent): bit 5 becomes bit 7, higher bits go.
ShaderChannelMask ConvertLegacyShaderChannelMask(ShaderChannelMask mask);

// Bytes per vertex of the masked channels laid out one after another (each element size
// in 8 bits, the sum not truncated); offsets, when given, receive the running size before
// each masked channel.
std::uint32_t CalculateVertexSize(ShaderChannelMask mask, const VertexChannelsLayout& layout,
                                  std::uint32_t* offsets = nullptr);
// Fills the records of the masked channels for one stream; returns the total size. Records
// of other channels are left alone.
std::uint32_t BuildSingleStreamChannelInfo(ShaderChannelMask mask, const VertexChannelsLayout& layout,
                                           ChannelInfo (&channels)[kShaderChannelCount]);
// The same over the union of A and B; a channel in A takes layout A's format.
std::uint32_t BuildSingleStreamChannelInfo(ShaderChannelMask maskA, const VertexChannelsLayout& layoutA,
                                           ShaderChannelMask maskB, const VertexChannelsLayout& layoutB,
                                           ChannelInfo (&channels)[kShaderChannelCount]);

// Dynamic batching transforms positions, normals and tangents as floats and copies the
// texture coordinates as 32-bit words.
bool IsVertexFormatCompatibleWithDynamicBatching(const ChannelInfo (&channels)[kShaderChannelCount]);

// A back end's vertex declaration of one VertexChannelsInfo; its content belongs to the
// back end, which keeps it for its lifetime.
class VertexDeclaration
{
public:
    virtual ~VertexDeclaration() = default;
};
