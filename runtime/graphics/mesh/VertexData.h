#pragma once
// Vertex buffers in CPU memory. A VertexDataInfo describes one: up to four streams in one
// block, each stream the present channels of one vertex after another, streams starting on
// 16-byte boundaries. A VertexData owns its block: 32-byte aligned under "VertexData", with
// 16 zeroed bytes past the data so that vector loads past the last vertex stay inside.
// Not thread-safe: the owner of the vertex data decides how it is shared.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/SerializeTraits.h"
#include "runtime/utilities/Format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class VertexDataInfo
{
public:
    VertexDataInfo();

    // Recomputes the whole layout for the vertex count; never touches the block.
    void UpdateStreams(std::uint32_t vertexCount, ShaderChannelMask createChannels, ShaderChannelMask removeChannels,
                       const VertexStreamsLayout& streams, const VertexChannelsLayout& channels);

    VertexChannelsLayout GetChannelsLayout() const;
    VertexStreamsLayout GetStreamsLayout() const;
    int GetActiveStreamCount() const;
    // The first stream holding the channel; -1 when none does.
    int GetStreamIndex(ShaderChannel channel) const;
    // Covers an outside array of one channel (not owned).
    void SetAsSingleChannel(void* data, std::uint32_t vertexCount, ShaderChannel channel,
                            VertexFormatAndDimension formatAndDimension);

    const ChannelInfo& GetChannel(int channel) const { return m_Channels[channel]; }
    const ChannelInfo (&GetChannels() const)[kShaderChannelCount] { return m_Channels; }
    const StreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    const StreamInfo (&GetStreams() const)[kMaxVertexStreams] { return m_Streams; }
    std::uint8_t* GetDataPtr() const { return m_Data; }
    std::uint32_t GetVertexCount() const { return m_VertexCount; }
    std::uint32_t GetVertexSize() const { return m_VertexSize; }
    std::uint64_t GetDataSize() const { return m_DataSize; }
    ShaderChannelMask GetChannelMask() const { return m_CurrentChannels; }
    bool HasChannel(int channel) const { return m_Channels[channel].dimension != 0; }
    bool IsDynamicBatchingCompatible() const { return m_DynamicBatchingCompatible; }

protected:
    ChannelInfo m_Channels[kShaderChannelCount];
    StreamInfo m_Streams[kMaxVertexStreams];
    std::uint32_t m_VertexSize;
    std::uint8_t* m_Data;
    ShaderChannelMask m_CurrentChannels;
    std::uint32_t m_VertexCount;
    std::uint64_t m_DataSize;
    bool m_DynamicBatchingCompatible;
};

bool IsVertexFormatCompatibleWithDynamicBatching(const VertexDataInfo& info);

class VertexData : public VertexDataInfo
{
public:
    explicit VertexData(MemLabelId label = kMemVertexData);
    // The source's vertices in the given layout (masked channels, created from the layouts).
    VertexData(const VertexDataInfo& source, ShaderChannelMask mask, const VertexStreamsLayout& streams,
               const VertexChannelsLayout& channels, MemLabelId label);
    // The masked channels of the source in the source's own streams and formats.
    VertexData(const VertexDataInfo& source, ShaderChannelMask mask, MemLabelId label);
    ~VertexData();
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    void Deallocate();
    static std::uint8_t* AllocateMemory(std::size_t size, MemLabelId label);
    // The same with only the 16 bytes past the data zeroed, for a caller that writes every
    // byte of the data.
    static std::uint8_t* AllocateMemoryToOverwrite(std::size_t size, MemLabelId label);
    static std::uint8_t* ReallocateMemory(std::uint8_t* block, std::size_t newSize, std::size_t oldSize,
                                          MemLabelId label);
    static void DeallocateMemory(std::uint8_t* block, MemLabelId label);

    // Lays out for the count and channels, keeping the bytes in place when the layout holds,
    // else copying the channels both layouts have.
    void Resize(std::uint32_t vertexCount, ShaderChannelMask createChannels, ShaderChannelMask removeChannels,
                const VertexStreamsLayout& streams, const VertexChannelsLayout& channels);
    // Older channel arrays in which the tangent is element n.
    void ConvertLegacyShaderChannels(const ChannelInfo* legacy, int tangentIndex);
    // Moves vertex j to table[j]; entries at or past the vertex count are refused (logged).
    void Rearrange(const std::uint64_t* table);
    // Byte-swaps the Float and Float16 components in place.
    void SwapEndianess();
    void Swap(VertexData& other);
    // Takes the source's layout and a copy of its bytes; a source whose block was freed
    // gives a copy without one.
    void CopyFrom(const VertexData& source);
    MemLabelId GetOwnerLabel() const { return m_OwnerLabel; }
    static const char* GetTypeString() { return "VertexData"; }

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // Reading: lays the stored records out and takes the stored bytes; false (and empty)
    // when the record cannot be held safely.
    bool ApplyStoredChannels(ShaderChannelMask storedMask, std::uint32_t vertexCount,
                             const std::vector<ChannelInfo>& stored);
    void Clear();

    MemLabelId m_OwnerLabel;
};

void swap(VertexData& a, VertexData& b);

// CopyChannels between the two descriptions' streams, channels and blocks.
void CopyVertexDataChannels(std::uint32_t vertexCount, ShaderChannelMask mask, const VertexDataInfo& source,
                            VertexDataInfo& destination);
// Sets each masked channel's bytes in the range to 0xFF for the colour and 0 otherwise.
void ClearVertexDataChannels(std::uint32_t firstVertex, std::uint32_t vertexCount, ShaderChannelMask mask,
                             VertexDataInfo& data);
// Rebuilds the data from old vertex indices[k] for each new vertex k.
void RemapVertexDataChannels(const std::uint32_t* indices, std::uint32_t newVertexCount, VertexData& data);

// The stored form of one channel record: four "UInt8" fields.
template <>
struct SerializeTraits<ChannelInfo> : SerializeTraitsBase<ChannelInfo>
{
    static constexpr bool kIsPlainData = true;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const ChannelInfo* = nullptr) { return "ChannelInfo"; }
    template <class TransferFunction>
    static void Transfer(ChannelInfo& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.stream, "stream");
        transfer.Transfer(data.offset, "offset");
        transfer.Transfer(data.format, "format");
        transfer.Transfer(data.dimension, "dimension");
    }
};

template <class TransferFunction>
void VertexData::Transfer(TransferFunction& transfer)
{
    constexpr TransferMetaFlags kFlags = static_cast<TransferMetaFlags>(1);
    std::int32_t currentChannels = static_cast<std::int32_t>(m_CurrentChannels);
    std::uint32_t vertexCount = m_VertexCount;
    std::vector<ChannelInfo> channels(m_Channels, m_Channels + kShaderChannelCount);
    transfer.Transfer(currentChannels, "m_CurrentChannels", kFlags);
    transfer.Transfer(vertexCount, "m_VertexCount", kFlags);
    transfer.Transfer(channels, "m_Channels", kFlags);
    transfer.Align();

    if (!transfer.IsReading())
    {
        unsigned size = m_Data != nullptr ? static_cast<unsigned>(m_DataSize) : 0;
        transfer.TransferTypeless(&size, "m_DataSize", kFlags);
        transfer.TransferTypelessData(size, m_Data);
        return;
    }

    const bool accepted = ApplyStoredChannels(static_cast<ShaderChannelMask>(currentChannels), vertexCount, channels);
    // A record without the field (the safe reader leaves the size as it is) keeps the zeroed
    // block of its layout.
    constexpr unsigned kNoField = 0xFFFFFFFFu;
    unsigned size = kNoField;
    transfer.TransferTypeless(&size, "m_DataSize", kFlags);
    if (size == kNoField)
    {
        if (accepted)
        {
            Deallocate();
            m_Data = m_DataSize != 0 ? AllocateMemory(static_cast<std::size_t>(m_DataSize), kMemVertexData) : nullptr;
        }
        return;
    }
    if (accepted && size < m_DataSize)
    {
        ErrorString(Format("Vertex data refused: %u bytes stored for a layout of %llu bytes", size,
                           static_cast<unsigned long long>(m_DataSize)));
        Clear();
    }
    else if (accepted)
    {
        Deallocate();
        // The read fills every byte (with zeros past a damaged file's end).
        m_Data = AllocateMemoryToOverwrite(size, kMemVertexData);
        m_DataSize = size;
        transfer.TransferTypelessData(size, m_Data);
        return;
    }
    // Refused: the stored bytes are skipped, never read into a block too small for them.
    transfer.TransferTypelessData(size, nullptr);
}
