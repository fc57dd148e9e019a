#pragma once
// The vertex source of a batched mesh: the layout of its vertex data and where the bytes
// are. A plain 96-byte value, copied wherever it travels; the bytes stay the mesh's (its
// shared mesh data keeps them alive, or, for a description taken without a reference, only
// while that record keeps its block, on the thread that took it). The block is null when
// the mesh dropped its CPU copy.

#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <cstdint>

struct VertexBufferData
{
    ChannelInfo channels[kShaderChannelCount];
    StreamInfo streams[kMaxVertexStreams];
    std::uint8_t* buffer = nullptr;
    std::uint32_t vertexCount = 0;
    std::uint32_t bufferSize = 0; // bytes at buffer
};
static_assert(sizeof(VertexBufferData) == 96, "a batched mesh's vertex description is 96 bytes");
