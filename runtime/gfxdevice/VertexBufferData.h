#pragma once
// A description of a mesh's vertices in CPU memory, as dynamic batching reads them: the
// channel and stream records, the block (null when it was dropped), its size and the vertex
// count. It holds no reference: valid only while the record it was taken from keeps its
// block, on the thread that took it.

#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <cstdint>

struct VertexBufferData
{
    ChannelInfo channels[kShaderChannelCount];
    StreamInfo streams[kMaxVertexStreams];
    std::uint8_t* buffer = nullptr;
    std::uint32_t bufferSize = 0;
    std::uint32_t vertexCount = 0;
};
