#pragma once
// The one routine behind every change of vertex layout: copies the masked channels of a
// number of vertices from one layout and block to another, converting component formats
// and dimensions. Keeps no state; calls on disjoint destinations may run on any threads.

#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <cstdint>

// Halves nearest to b / 255 and to (signed b) / 127.
extern const std::uint16_t g_ByteToNormalizedHalf[256];
extern const std::uint16_t g_SignedByteToNormalizedHalf[256];

// Both blocks must hold vertexCount vertices of their layouts for every masked channel. A
// pair of formats that cannot be converted logs an error and leaves that channel alone.
void CopyChannels(std::uint32_t vertexCount, ShaderChannelMask mask, const StreamInfo (&srcStreams)[kMaxVertexStreams],
                  const ChannelInfo (&srcChannels)[kShaderChannelCount], const std::uint8_t* srcData,
                  const StreamInfo (&dstStreams)[kMaxVertexStreams], const ChannelInfo (&dstChannels)[kShaderChannelCount],
                  std::uint8_t* dstData);
