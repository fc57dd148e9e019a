/*
 * Lays out, allocates, copies and reorders a mesh's vertex channels. UpdateStreams derives each
 * channel's stream and offset and each stream's stride and 16-byte-aligned offset from a wanted
 * channel mask and two layouts; the constructors, Resize and ApplyStoredChannels call it first and
 * then allocate or move data to match. Every block comes from the aligned allocators here, which
 * add zeroed padding after the data. Element addresses are always stream offset + vertex × stride
 * + channel offset.
 */
#include "runtime/graphics/mesh/VertexData.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/graphics/mesh/CopyChannels.h"

#include <cstring>
#include <utility>

#include <sys/mman.h>

namespace
{
// Blocks are 32-byte aligned and carry 16 bytes past the data, which every allocator here zeroes.
constexpr std::size_t kBlockAlignment = 32;
constexpr std::size_t kBlockPadding = 16;

// Blocks of large meshes ask for huge pages before they are first touched: filling a fresh
// block then takes one page fault per 2 MB instead of one per 4 KB.
void AdviseHugePages(std::uint8_t* block, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    // Only blocks spanning at least two 2 MB pages are advised, trimmed inward to whole huge
    // pages; e.g. a 5 MB block starting 1 MB past a huge-page boundary gets advice for the 4 MB
    // from 2 MB to 6 MB.
    constexpr std::uintptr_t kHugePage = 2u << 20;
    if (size < 2 * kHugePage)
        return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

void CopyElement(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t size)
{
    // Copies in 4-byte or 2-byte pieces when the size divides evenly, otherwise in one memcpy; the
    // bytes copied are the same in every case.
    if (size % 4 == 0)
        for (std::uint32_t i = 0; i < size; i += 4)
            std::memcpy(dst + i, src + i, 4);
    else if (size % 2 == 0)
        for (std::uint32_t i = 0; i < size; i += 2)
            std::memcpy(dst + i, src + i, 2);
    else
        std::memcpy(dst, src, size);
}

std::uint8_t* ElementPtr(const VertexDataInfo& info, int channel, std::uint32_t vertex)
{
    // No range check: the caller keeps vertex below the vertex count and channel present.
    const ChannelInfo& c = info.GetChannel(channel);
    const StreamInfo& s = info.GetStream(c.stream);
    return info.GetDataPtr() + s.offset + static_cast<std::size_t>(vertex) * s.stride + c.offset;
}
} // namespace

// ---- VertexDataInfo ----------------------------------------------------------------

VertexDataInfo::VertexDataInfo()
    : m_VertexSize(0), m_Data(nullptr), m_CurrentChannels(0), m_VertexCount(0), m_DataSize(0),
      m_DynamicBatchingCompatible(true)
{
}

bool IsVertexFormatCompatibleWithDynamicBatching(const VertexDataInfo& info)
{
    return IsVertexFormatCompatibleWithDynamicBatching(info.GetChannels());
}

void VertexDataInfo::UpdateStreams(std::uint32_t vertexCount, ShaderChannelMask createChannels,
                                   ShaderChannelMask removeChannels, const VertexStreamsLayout& streams,
                                   const VertexChannelsLayout& channels)
{
    // Channels asked for plus current ones not being removed; a removeChannels of all ones, as
    // ApplyStoredChannels passes, keeps only createChannels.
    const ShaderChannelMask wanted = createChannels | (m_CurrentChannels & ~removeChannels);
    m_VertexCount = vertexCount;
    // Mask and vertex size are rebuilt from scratch below; channels left out of the result are
    // reset after the loop.
    m_CurrentChannels = 0;
    m_VertexSize = 0;
    std::uint64_t end = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        StreamInfo& stream = m_Streams[s];
        stream = StreamInfo();
        // A stream takes the wanted channels its layout mask assigns it; a stream with none keeps
        // a default StreamInfo and adds nothing to the data size.
        stream.channelMask = wanted & streams.channelMasks[s];
        if (stream.channelMask == 0)
            continue;
        m_CurrentChannels |= stream.channelMask;
        std::uint8_t stride = 0;
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if ((stream.channelMask & (1u << c)) == 0)
                continue;
            ChannelInfo& channel = m_Channels[c];
            channel.stream = static_cast<std::uint8_t>(s);
            // Channels sit in channel-index order inside a stream, each right after the previous
            // one.
            channel.offset = stride;
            // Only newly created channels take format and dimension from the layout; kept channels
            // keep their current ones.
            if (createChannels & (1u << c))
            {
                channel.format = channels.channels[c].format;
                channel.dimension = channels.channels[c].dimension;
            }
            // The stride is held in 8 bits, which is why ApplyStoredChannels refuses any stream of
            // 256 bytes or more before calling here.
            stride = static_cast<std::uint8_t>(stride + channel.CalcElementSize());
        }
        stream.stride = stride;
        // Each stream starts at the previous stream's end rounded up to 16; e.g. stream 0 of 3
        // vertices of 12 bytes ends at 36, so the next used stream starts at 48.
        stream.offset = static_cast<std::uint32_t>((end + 15) & ~static_cast<std::uint64_t>(15));
        m_VertexSize += stride;
        end = stream.offset + static_cast<std::uint64_t>(stride) * vertexCount;
    }
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((m_CurrentChannels & (1u << c)) == 0)
            m_Channels[c] = ChannelInfo();
    // The data size stops at the last stream's end, with no rounding after it.
    m_DataSize = end;
    m_DynamicBatchingCompatible = IsVertexFormatCompatibleWithDynamicBatching(m_Channels);
}

VertexChannelsLayout VertexDataInfo::GetChannelsLayout() const
{
    VertexChannelsLayout layout;
    // Every channel is written, unused ones included, so the result can be fed back to
    // UpdateStreams as the channels layout.
    for (int c = 0; c < kShaderChannelCount; ++c)
        layout.channels[c] = VertexFormatAndDimension{m_Channels[c].format, m_Channels[c].dimension};
    return layout;
}

VertexStreamsLayout VertexDataInfo::GetStreamsLayout() const
{
    VertexStreamsLayout layout;
    for (int s = 0; s < kMaxVertexStreams; ++s)
        layout.channelMasks[s] = m_Streams[s].channelMask;
    return layout;
}

// Counts streams with at least one channel; e.g. masks 3, 0, 4, 0 give 2.
int VertexDataInfo::GetActiveStreamCount() const
{
    int count = 0;
    for (const StreamInfo& stream : m_Streams)
        count += stream.channelMask != 0;
    return count;
}

int VertexDataInfo::GetStreamIndex(ShaderChannel channel) const
{
    // The first stream whose mask holds the channel, or -1 when none does.
    for (int s = 0; s < kMaxVertexStreams; ++s)
        if (m_Streams[s].channelMask & (1u << channel))
            return s;
    return -1;
}

void VertexDataInfo::SetAsSingleChannel(void* data, std::uint32_t vertexCount, ShaderChannel channel,
                                        VertexFormatAndDimension formatAndDimension)
{
    // Only the named channel and stream 0 are set here; other channels and streams keep whatever
    // they held before.
    m_Data = static_cast<std::uint8_t*>(data);
    m_VertexCount = vertexCount;
    m_Channels[channel].format = formatAndDimension.format;
    m_Channels[channel].dimension = formatAndDimension.dimension;
    // Stride and vertex size are both one element, so the data is tightly packed.
    const std::uint8_t size = m_Channels[channel].CalcElementSize();
    m_VertexSize = size;
    m_Streams[0].stride = size;
    m_DataSize = static_cast<std::uint64_t>(vertexCount) * size;
    m_CurrentChannels = 1u << channel;
    m_Streams[0].channelMask = 1u << channel;
    m_DynamicBatchingCompatible = IsVertexFormatCompatibleWithDynamicBatching(m_Channels);
}

// ---- VertexData --------------------------------------------------------------------

VertexData::VertexData(MemLabelId label) : m_OwnerLabel(label)
{
}

VertexData::VertexData(const VertexDataInfo& source, ShaderChannelMask mask, const VertexStreamsLayout& streams,
                       const VertexChannelsLayout& channels, MemLabelId label)
    : m_OwnerLabel(label)
{
    // The destination layout comes from mask and the given layouts; the block is allocated zeroed
    // before anything is copied.
    UpdateStreams(source.GetVertexCount(), mask, 0, streams, channels);
    m_Data = AllocateMemory(static_cast<std::size_t>(m_DataSize), kMemVertexData);
    // A source without data leaves the new block all zeros.
    if (source.GetDataPtr() == nullptr)
        return;
    // Identical size, mask, channels and streams allow one memcpy; any difference falls back to
    // copying the channels both sides have, leaving the rest zero.
    bool same = m_DataSize == source.GetDataSize() && m_CurrentChannels == source.GetChannelMask();
    for (int c = 0; same && c < kShaderChannelCount; ++c)
        same = m_Channels[c] == source.GetChannel(c);
    for (int s = 0; same && s < kMaxVertexStreams; ++s)
        same = m_Streams[s] == source.GetStream(s);
    if (same)
        std::memcpy(m_Data, source.GetDataPtr(), static_cast<std::size_t>(m_DataSize));
    else
        CopyVertexDataChannels(m_VertexCount, m_CurrentChannels & source.GetChannelMask(), source, *this);
}

VertexData::VertexData(const VertexDataInfo& source, ShaderChannelMask mask, MemLabelId label) : m_OwnerLabel(label)
{
    // Keeps the source's own layouts and drops only the channels outside mask.
    UpdateStreams(source.GetVertexCount(), mask & source.GetChannelMask(), 0, source.GetStreamsLayout(),
                  source.GetChannelsLayout());
    m_Data = AllocateMemory(static_cast<std::size_t>(m_DataSize), kMemVertexData);
    if (source.GetDataPtr() == nullptr)
        return;
    // An unchanged size copies the bytes whole; otherwise only the kept channels are copied one by
    // one.
    if (m_DataSize == source.GetDataSize())
        std::memcpy(m_Data, source.GetDataPtr(), static_cast<std::size_t>(m_DataSize));
    else
        CopyVertexDataChannels(m_VertexCount, m_CurrentChannels, source, *this);
}

VertexData::~VertexData()
{
    Deallocate();
}

void VertexData::Deallocate()
{
    DeallocateMemory(m_Data, kMemVertexData);
    m_Data = nullptr;
}

std::uint8_t* VertexData::AllocateMemory(std::size_t size, MemLabelId)
{
    // The label argument plays no part: every block is taken under kMemVertexData, and data plus
    // padding are zeroed.
    auto* block = static_cast<std::uint8_t*>(PLX_MALLOC_ALIGNED(kMemVertexData, size + kBlockPadding, kBlockAlignment));
    AdviseHugePages(block, size);
    std::memset(block, 0, size + kBlockPadding);
    return block;
}

// For callers that write every data byte themselves: only the padding is zeroed.
std::uint8_t* VertexData::AllocateMemoryToOverwrite(std::size_t size, MemLabelId)
{
    auto* block = static_cast<std::uint8_t*>(PLX_MALLOC_ALIGNED(kMemVertexData, size + kBlockPadding, kBlockAlignment));
    AdviseHugePages(block, size);
    std::memset(block + size, 0, kBlockPadding);
    return block;
}

std::uint8_t* VertexData::ReallocateMemory(std::uint8_t* block, std::size_t newSize, std::size_t oldSize, MemLabelId)
{
    // The same size on an existing block keeps it as it is.
    if (newSize == oldSize && block != nullptr)
        return block;
    auto* grown = static_cast<std::uint8_t*>(
        PLX_REALLOC_ALIGNED(kMemVertexData, block, newSize + kBlockPadding, kBlockAlignment));
    // Zeroes from the old size up to the end of the new padding; e.g. growing 100 bytes to 120
    // clears bytes 100 to 135.
    if (grown != nullptr && newSize + kBlockPadding > oldSize)
        std::memset(grown + oldSize, 0, newSize + kBlockPadding - oldSize);
    return grown;
}

void VertexData::DeallocateMemory(std::uint8_t* block, MemLabelId)
{
    PLX_FREE(kMemVertexData, block);
}

void VertexData::Resize(std::uint32_t vertexCount, ShaderChannelMask createChannels, ShaderChannelMask removeChannels,
                        const VertexStreamsLayout& streams, const VertexChannelsLayout& channels)
{
    // The old layout, block and counts are saved first, because UpdateStreams overwrites the
    // members.
    ChannelInfo oldChannels[kShaderChannelCount];
    StreamInfo oldStreams[kMaxVertexStreams];
    std::memcpy(oldChannels, m_Channels, sizeof(oldChannels));
    std::memcpy(oldStreams, m_Streams, sizeof(oldStreams));
    std::uint8_t* oldData = m_Data;
    const ShaderChannelMask oldMask = m_CurrentChannels;
    const std::uint32_t oldCount = m_VertexCount;
    const std::uint64_t oldSize = m_DataSize;

    UpdateStreams(vertexCount, createChannels, removeChannels, streams, channels);
    // Zero vertices frees the block but keeps the new channel layout.
    if (vertexCount == 0)
    {
        Deallocate();
        return;
    }
    // An existing block with an unchanged layout is only resized; bytes beyond the old size come
    // zeroed from ReallocateMemory.
    bool sameLayout = oldData != nullptr;
    for (int c = 0; sameLayout && c < kShaderChannelCount; ++c)
        sameLayout = oldChannels[c] == m_Channels[c];
    for (int s = 0; sameLayout && s < kMaxVertexStreams; ++s)
        sameLayout = oldStreams[s] == m_Streams[s];
    if (sameLayout)
    {
        if (m_DataSize != oldSize)
            m_Data = ReallocateMemory(oldData, static_cast<std::size_t>(m_DataSize), static_cast<std::size_t>(oldSize),
                                      kMemVertexData);
        return;
    }
    // Otherwise a fresh zeroed block takes the channels both layouts have, for the smaller of the
    // two vertex counts; new vertices and new channels stay zero, and the old block is freed after
    // the copy.
    m_Data = AllocateMemory(static_cast<std::size_t>(m_DataSize), kMemVertexData);
    if (oldData != nullptr)
    {
        CopyChannels(oldCount < vertexCount ? oldCount : vertexCount, oldMask & m_CurrentChannels, oldStreams,
                     oldChannels, oldData, m_Streams, m_Channels, m_Data);
        DeallocateMemory(oldData, kMemVertexData);
    }
}

void VertexData::ConvertLegacyShaderChannels(const ChannelInfo* legacy, int tangentIndex)
{
    // Legacy lists keep the tangent at tangentIndex: entries before it map one to one, the slots
    // from there up to the tangent slot are cleared, and the tangent moves to its own slot;
    // channels after the tangent slot are not touched.
    for (int c = 0; c < tangentIndex; ++c)
        m_Channels[c] = legacy[c];
    for (int c = tangentIndex; c < kShaderChannelTangent; ++c)
        m_Channels[c] = ChannelInfo();
    m_Channels[kShaderChannelTangent] = legacy[tangentIndex];
    // A channel in the colour format is forced to four components.
    if (m_Channels[kShaderChannelColor].format == kVertexFormatColor)
        m_Channels[kShaderChannelColor].dimension = 4;
}

void VertexData::Rearrange(const std::uint64_t* table)
{
    if (m_Data == nullptr)
        return;
    // Vertex j moves to position table[j] in a fresh zeroed block, channel by channel; two entries
    // with the same target leave the later vertex there, and positions no entry names stay zero.
    std::uint8_t* block = AllocateMemory(static_cast<std::size_t>(m_DataSize), kMemVertexData);
    bool refused = false;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!HasChannel(c))
            continue;
        const ChannelInfo& channel = m_Channels[c];
        const StreamInfo& stream = m_Streams[channel.stream];
        const std::uint32_t size = channel.CalcElementSize();
        for (std::uint32_t j = 0; j < m_VertexCount; ++j)
        {
            // An out-of-range entry drops that vertex and is reported once, after all channels,
            // however many entries failed.
            if (table[j] >= m_VertexCount)
            {
                refused = true;
                continue;
            }
            const std::size_t from = stream.offset + static_cast<std::size_t>(j) * stream.stride + channel.offset;
            const std::size_t to = stream.offset + static_cast<std::size_t>(table[j]) * stream.stride + channel.offset;
            CopyElement(block + to, m_Data + from, size);
        }
    }
    if (refused)
        ErrorString("Vertex order entry out of range in VertexData::Rearrange(); vertex dropped");
    DeallocateMemory(m_Data, kMemVertexData);
    m_Data = block;
}

void VertexData::SwapEndianess()
{
    // Reverses the bytes of each float and half component in place; other formats are left as they
    // are.
    for (const StreamInfo& stream : m_Streams)
    {
        if (stream.stride == 0 || m_VertexCount == 0 || m_Data == nullptr)
            continue;
        for (std::uint32_t v = 0; v < m_VertexCount; ++v)
        {
            std::uint8_t* vertex = m_Data + stream.offset + static_cast<std::size_t>(v) * stream.stride;
            std::uint32_t position = 0;
            // Offsets inside a vertex are rebuilt from element sizes in channel order, the same
            // packing UpdateStreams uses for a stream.
            for (int c = 0; c < kShaderChannelCount; ++c)
            {
                if ((stream.channelMask & (1u << c)) == 0)
                    continue;
                const ChannelInfo& channel = m_Channels[c];
                const std::uint32_t size = kVertexFormatSizes[channel.format];
                if (channel.format == kVertexFormatFloat || channel.format == kVertexFormatFloat16)
                    for (std::uint32_t k = 0; k < channel.dimension; ++k)
                    {
                        std::uint8_t* p = vertex + position + k * size;
                        // Swaps the outer pair and works inward; e.g. a 4-byte float b0 b1 b2 b3
                        // becomes b3 b2 b1 b0, and a 1-byte element is left alone.
                        for (std::uint32_t a = 0, b = size - 1; a < b; ++a, --b)
                            std::swap(p[a], p[b]);
                    }
                position += channel.CalcElementSize();
            }
        }
    }
}

void VertexData::Swap(VertexData& other)
{
    // Every member is exchanged, owner label included, so each object now holds and will free the
    // other's former block.
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_VertexSize, other.m_VertexSize);
    std::swap(m_Data, other.m_Data);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_DynamicBatchingCompatible, other.m_DynamicBatchingCompatible);
    std::swap(m_OwnerLabel, other.m_OwnerLabel);
}

void VertexData::CopyFrom(const VertexData& source)
{
    // Without this check, copying into itself would free the source's block before reading it.
    if (this == &source)
        return;
    // Only the owner label survives; layout, counts and bytes come from the source, and a source
    // without data leaves this without a block.
    Deallocate();
    std::memcpy(m_Channels, source.m_Channels, sizeof(m_Channels));
    std::memcpy(m_Streams, source.m_Streams, sizeof(m_Streams));
    m_VertexSize = source.m_VertexSize;
    m_CurrentChannels = source.m_CurrentChannels;
    m_VertexCount = source.m_VertexCount;
    m_DataSize = source.m_DataSize;
    m_DynamicBatchingCompatible = source.m_DynamicBatchingCompatible;
    if (source.m_Data != nullptr)
    {
        // The memcpy overwrites every data byte, so only the padding needs zeroing.
        m_Data = AllocateMemoryToOverwrite(static_cast<std::size_t>(m_DataSize), kMemVertexData);
        std::memcpy(m_Data, source.m_Data, static_cast<std::size_t>(m_DataSize));
    }
}

void swap(VertexData& a, VertexData& b)
{
    a.Swap(b);
}

void VertexData::Clear()
{
    // Back to the state of a fresh object, keeping the owner label.
    Deallocate();
    for (ChannelInfo& channel : m_Channels)
        channel = ChannelInfo();
    for (StreamInfo& stream : m_Streams)
        stream = StreamInfo();
    m_VertexSize = 0;
    m_CurrentChannels = 0;
    m_VertexCount = 0;
    m_DataSize = 0;
    m_DynamicBatchingCompatible = true;
}

bool VertexData::ApplyStoredChannels(ShaderChannelMask storedMask, std::uint32_t vertexCount,
                                     const std::vector<ChannelInfo>& stored)
{
    // The number of stored channel records gives the format: none means only a legacy mask laid
    // out with the defaults, six is the legacy list with the tangent at index 5, eight is the
    // current list; any other count logs an error and clears the mask but leaves the current
    // channels in place.
    ShaderChannelMask mask = storedMask;
    switch (stored.size())
    {
    case 0:
        mask = ConvertLegacyShaderChannelMask(mask);
        for (ChannelInfo& channel : m_Channels)
            channel = ChannelInfo();
        break;
    case 6: ConvertLegacyShaderChannels(stored.data(), 5); break;
    case 8:
        for (int c = 0; c < kShaderChannelCount; ++c)
            m_Channels[c] = stored[c];
        break;
    default:
        ErrorString("Unknown shader channel count");
        mask = 0;
        break;
    }

    // What a stored record may name before anything is laid out from it.
    VertexStreamsLayout streams = {{0, 0, 0, 0}};
    // Per-stream sums are kept in 32 bits so that a stream too wide for the 8-bit stride is caught
    // here instead of wrapping in UpdateStreams.
    std::uint32_t strides[kMaxVertexStreams] = {0, 0, 0, 0};
    ShaderChannelMask present = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& channel = m_Channels[c];
        // A channel with dimension 0 is absent and names nothing.
        if (channel.dimension == 0)
            continue;
        // A bad stream or format is refused before either one indexes strides or
        // kVertexFormatSizes below; Clear leaves the object empty.
        if (channel.stream >= kMaxVertexStreams || channel.format >= kVertexFormatCount)
        {
            ErrorString(Format("Vertex data refused: channel %d names stream %d and format %d (streams 0 to 3, "
                               "formats 0 to 12)",
                               c, channel.stream, channel.format));
            Clear();
            return false;
        }
        strides[channel.stream] += kVertexFormatSizes[channel.format] * channel.dimension;
        streams.channelMasks[channel.stream] |= 1u << c;
        present |= 1u << c;
    }
    std::uint64_t end = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        if (strides[s] >= 256)
        {
            ErrorString(Format("Vertex data refused: stream %d has a vertex of %u bytes (at most 255)", s, strides[s]));
            Clear();
            return false;
        }
        if (strides[s] != 0)
            end = ((end + 15) & ~static_cast<std::uint64_t>(15)) + static_cast<std::uint64_t>(strides[s]) * vertexCount;
    }
    // With no channel records, the size comes from the low eight bits of the mask over the default
    // channel formats, without stream padding.
    const std::uint32_t vertexSize = present != 0 ? strides[0] + strides[1] + strides[2] + strides[3]
                                                  : CalculateVertexSize(mask & 0xFFu, VertexLayouts::kVertexChannelsDefault);
    if (present == 0)
        end = static_cast<std::uint64_t>(vertexSize) * vertexCount;
    // The whole block must fit in 32 bits; larger records are refused and cleared.
    if (end > 0xFFFFFFFFu)
    {
        ErrorString(Format("Vertex data refused: %u vertices of %u bytes exceed 4 GiB", vertexCount, vertexSize));
        Clear();
        return false;
    }

    // With the current mask cleared, UpdateStreams, told to remove every channel, keeps exactly
    // the channels named here.
    m_CurrentChannels = 0;
    if (present != 0)
    {
        // Each channel keeps the stream, format and dimension read from the record; only offsets
        // and strides are recomputed.
        const VertexChannelsLayout own = GetChannelsLayout();
        UpdateStreams(vertexCount, present, 0xFFFFFFFFu, streams, own);
    }
    else
    {
        m_CurrentChannels = 0;
        // A mask-only record is laid out with the default streams and channel formats.
        UpdateStreams(vertexCount, mask, 0xFFFFFFFFu, VertexLayouts::kVertexStreamsDefault,
                      VertexLayouts::kVertexChannelsDefault);
    }
    return true;
}

// ---- Free functions ----------------------------------------------------------------

void CopyVertexDataChannels(std::uint32_t vertexCount, ShaderChannelMask mask, const VertexDataInfo& source,
                            VertexDataInfo& destination)
{
    // Copies the mask's channels between two layouts for the given number of vertices, passing
    // both sides' stream and channel tables to CopyChannels.
    CopyChannels(vertexCount, mask, source.GetStreams(), source.GetChannels(), source.GetDataPtr(),
                 destination.GetStreams(), destination.GetChannels(), destination.GetDataPtr());
}

void ClearVertexDataChannels(std::uint32_t firstVertex, std::uint32_t vertexCount, ShaderChannelMask mask,
                             VertexDataInfo& data)
{
    // Nothing happens for zero vertices or a layout without data.
    if (vertexCount == 0 || data.GetDataPtr() == nullptr)
        return;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        // Only channels both in the mask and present are cleared; colour bytes become 0xFF, every
        // other channel 0.
        if ((mask & (1u << c)) == 0 || !data.HasChannel(c))
            continue;
        const std::uint32_t size = data.GetChannel(c).CalcElementSize();
        const std::uint32_t stride = data.GetStream(data.GetChannel(c).stream).stride;
        std::uint8_t* p = ElementPtr(data, c, firstVertex);
        for (std::uint32_t v = 0; v < vertexCount; ++v, p += stride)
            std::memset(p, c == kShaderChannelColor ? 0xFF : 0, size);
    }
}

void RemapVertexDataChannels(const std::uint32_t* indices, std::uint32_t newVertexCount, VertexData& data)
{
    // The new data starts empty, and Resize gives it a zeroed block with the same channels and
    // layouts for newVertexCount vertices.
    VertexData remapped(data.GetOwnerLabel());
    remapped.Resize(newVertexCount, data.GetChannelMask(), 0, data.GetStreamsLayout(), data.GetChannelsLayout());
    if (newVertexCount != 0 && data.GetDataPtr() != nullptr)
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if (!data.HasChannel(c))
                continue;
            const std::uint32_t size = data.GetChannel(c).CalcElementSize();
            for (std::uint32_t k = 0; k < newVertexCount; ++k)
            {
                // An out-of-range index logs an error for each channel it affects and leaves that
                // vertex zero; repeated indices copy the same vertex more than once.
                if (indices[k] >= data.GetVertexCount())
                {
                    ErrorString("Index out of range in RemapVertexDataChannels()");
                    continue;
                }
                CopyElement(ElementPtr(remapped, c, k), ElementPtr(data, c, indices[k]), size);
            }
        }
    // The rebuilt data replaces the old, which is freed when remapped goes out of scope.
    data.Swap(remapped);
}
