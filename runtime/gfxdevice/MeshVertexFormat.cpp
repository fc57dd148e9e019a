/*
 * Builds and caches the device vertex declarations for one mesh vertex format.
 * GetVertexDeclaration narrows the wanted channels to those that the format, the device's required
 * channels or the texture coordinates can supply. It packs that mask, the float-defaults flag and
 * the second format's id into a 64-bit key and looks the key up. On a miss it creates the
 * declaration under the mutex and records the key so ReleaseDeclarations can drop it.
 * BuildDeclarationChannels chooses the stream and offset each channel reads, and
 * AddDefaultStreamsToMeshBuffers appends the default buffer stream a draw then needs.
 */
#include "runtime/gfxdevice/MeshVertexFormat.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/XXHash.h"

namespace
{
constexpr std::uint32_t kGfxGenericHashSeed = 0x8F37154Bu;
constexpr ShaderChannelMask kTexCoordChannels = 0x78;

bool IsTexCoordChannel(int channel)
{
    return channel >= kShaderChannelTexCoord0 && channel <= kShaderChannelTexCoord3;
}

// One more than the highest stream any present channel uses. For example, channels on streams 0
// and 2 give 3.
std::uint8_t UsedStreamCount(const VertexChannelsInfo& channels)
{
    int highest = 0;
    for (const ChannelInfo& channel : channels.channels)
        if (channel.IsValid() && channel.stream > highest)
            highest = channel.stream;
    return static_cast<std::uint8_t>(highest + 1);
}

void LogTooManyStreams(int streams)
{
    ErrorString(Format("Too many vertex streams (got %i max is 4); extra streams ignored", streams));
}
} // namespace

std::size_t GfxGenericHash::operator()(std::uint64_t key) const
{
    return XXH32(&key, sizeof(key), kGfxGenericHashSeed);
}

MeshVertexFormat::MeshVertexFormat(std::uint32_t formatID, const VertexChannelsInfo& channels, bool useRealDevice)
    : m_FormatID(formatID), m_VertexChannels(channels), m_VertexDeclCache(kEmptyKey, kDeletedKey),
      m_UseRealDevice(useRealDevice), m_CachedKeys(kMemGfxDevice)
{
    // Bit i of the available mask is set for each channel present in the layout.
    for (int i = 0; i < kShaderChannelCount; ++i)
        if (channels.channels[i].IsValid())
            m_AvailableChannels |= 1u << i;
}

MeshVertexFormat::~MeshVertexFormat()
{
    ReleaseDeclarations();
}

std::uint8_t MeshVertexFormat::GetUsedStreamCount() const
{
    return UsedStreamCount(m_VertexChannels);
}

VertexDeclaration* MeshVertexFormat::GetVertexDeclaration(ShaderChannelMask wanted, const MeshVertexFormat* second,
                                                          bool floatDefaults)
{
    // Channels nothing can supply are dropped before keying, so masks that differ only in such
    // channels share one declaration. The mask is kept to 24 bits.
    const ShaderChannelMask effective =
        wanted & (m_AvailableChannels | GetGraphicsCaps().requiredShaderChannels | kTexCoordChannels) & 0xFFFFFFu;
    // Key layout: bits 0-23 hold the mask, bit 24 the float-defaults flag, and bits 32-63 the
    // second format's id.
    const std::uint64_t key = effective | (static_cast<std::uint64_t>(floatDefaults ? 1 : 0) << 24) |
                              (second != nullptr ? static_cast<std::uint64_t>(second->m_FormatID) << 32 : 0);
    // Lock-free fast path, taken on every draw once the declaration exists.
    if (VertexDeclaration* found = m_VertexDeclCache.Get(key))
        return found;

    Mutex::AutoLock lock(m_Mutex);
    // Another thread may have made it while this one waited.
    if (VertexDeclaration* found = m_VertexDeclCache.Get(key))
        return found;
    VertexDeclaration* created = CreateVertexDeclaration(effective, second, floatDefaults);
    // A refused layout is not remembered, so it is asked for again once a device can answer.
    if (created != nullptr)
    {
        m_VertexDeclCache.Set(key, created);
        // The key is recorded so ReleaseDeclarations removes exactly these cache entries.
        m_CachedKeys.push_back(key);
    }
    return created;
}

void MeshVertexFormat::ReleaseDeclarations()
{
    Mutex::AutoLock lock(m_Mutex);
    for (std::uint64_t key : m_CachedKeys)
        (void)m_VertexDeclCache.Remove(key);
    m_CachedKeys.clear();
}

VertexChannelsInfo MeshVertexFormat::BuildDeclarationChannels(ShaderChannelMask mask, const MeshVertexFormat* second,
                                                              bool floatDefaults) const
{
    // The second format's streams are renumbered to follow this one's. For example, if this format
    // uses streams 0-1, the second's stream 0 becomes 2.
    const int firstAfterThis = GetUsedStreamCount();
    VertexChannelsInfo secondChannels;
    int nextFreeStream = firstAfterThis;
    if (second != nullptr)
    {
        secondChannels = second->m_VertexChannels;
        for (ChannelInfo& channel : secondChannels.channels)
            if (channel.IsValid())
                channel.stream = static_cast<std::uint8_t>(channel.stream + firstAfterThis);
        // Default-buffer streams, when needed, go after both formats' streams.
        nextFreeStream = firstAfterThis + UsedStreamCount(second->m_VertexChannels);
    }

    VertexChannelsInfo output;
    // Slot A: the 16-byte colour-like default buffer; slot B: the 28-byte float one.
    int slotA = -1;
    int slotB = -1;
    int lastTexCoord = -1;
    const ChannelInfo* lastTexCoordSource = nullptr;
    // The loop stops once bit i exceeds the mask, since no higher channel can be wanted.
    for (int i = 0; i < kShaderChannelCount && (1u << i) <= mask; ++i)
    {
        // The second format's channel takes precedence over this format's whenever the second has
        // it.
        const ChannelInfo& source = second != nullptr && secondChannels.channels[i].IsValid()
                                        ? secondChannels.channels[i]
                                        : m_VertexChannels.channels[i];
        // Present texture coordinates are tracked even when not wanted, so a later missing one can
        // read the nearest lower one.
        if (IsTexCoordChannel(i) && source.IsValid())
        {
            lastTexCoord = i;
            lastTexCoordSource = &source;
        }
        if ((mask & (1u << i)) == 0)
            continue;
        if (source.IsValid())
            output.channels[i] = source;
        else if (IsTexCoordChannel(i) && lastTexCoord >= 0)
            output.channels[i] = *lastTexCoordSource;
        else if ((GetGraphicsCaps().requiredShaderChannels & (1u << i)) != 0)
        {
            // Only required channels get a default. With floatDefaults, normals and tangents read
            // floats from slot B at offsets 0 and 12. Every other default reads 4-byte colour
            // values from slot A at offset 0, 4, 8 or 12.
            const bool normalOrTangent = i == kShaderChannelNormal || i == kShaderChannelTangent;
            int& slot = floatDefaults && normalOrTangent ? slotB : slotA;
            // Each slot takes one new stream on first use, so at most two default streams are
            // added.
            if (slot < 0)
                slot = nextFreeStream++;
            ChannelInfo channel;
            channel.stream = static_cast<std::uint8_t>(slot);
            if (floatDefaults && normalOrTangent)
            {
                channel.format = kVertexFormatFloat;
                channel.offset = i == kShaderChannelNormal ? 0 : 12;
                channel.dimension = i == kShaderChannelNormal ? 3 : 4;
            }
            else
            {
                channel.format = kVertexFormatColor;
                channel.offset = i == kShaderChannelNormal ? 0 : i == kShaderChannelTangent ? 4 : i == kShaderChannelColor ? 8 : 12;
                channel.dimension = 4;
            }
            output.channels[i] = channel;
        }
    }

    // A draw binds at most four streams: channels on later ones are dropped.
    int streamsNeeded = 0;
    // For example, this format on two streams, a second format on two, and one default slot need
    // five streams, so channels on stream 4 are cleared.
    for (const ChannelInfo& channel : output.channels)
        if (channel.IsValid() && channel.stream + 1 > streamsNeeded)
            streamsNeeded = channel.stream + 1;
    if (streamsNeeded > kMaxVertexStreams)
    {
        LogTooManyStreams(streamsNeeded);
        for (ChannelInfo& channel : output.channels)
            if (channel.IsValid() && channel.stream >= kMaxVertexStreams)
                channel = ChannelInfo();
    }
    return output;
}

VertexDeclaration* MeshVertexFormat::CreateVertexDeclaration(ShaderChannelMask mask, const MeshVertexFormat* second,
                                                             bool floatDefaults) const
{
    // Without a device the result is null.
    GfxDevice* device = m_UseRealDevice ? GetUncheckedRealGfxDevice() : GetUncheckedGfxDevice();
    if (device == nullptr)
        return nullptr;
    return device->GetVertexDeclaration(BuildDeclarationChannels(mask, second, floatDefaults));
}

void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, std::uint32_t vertexCount,
                                    ShaderChannelMask wanted, ShaderChannelMask available)
{
    // A stream is added only when some wanted, required channel is missing from the layout.
    if ((wanted & ~available & GetGraphicsCaps().requiredShaderChannels) == 0)
        return;
    if (buffers.vertexStreamCount >= kMaxVertexStreams)
    {
        LogTooManyStreams(buffers.vertexStreamCount + 1);
        return;
    }
    // The black-white default buffer, sized to vertexCount, becomes the next stream.
    buffers.vertexStreams[buffers.vertexStreamCount++] =
        device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlackWhite, vertexCount);
}

void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range,
                                    ShaderChannelMask wanted, ShaderChannelMask available)
{
    // The size is the furthest vertex the range reaches. For example, base 10, first 5 and count
    // 20 need 35 vertices.
    AddDefaultStreamsToMeshBuffers(device, buffers, range.baseVertex + range.firstVertex + range.vertexCount, wanted,
                                   available);
}
