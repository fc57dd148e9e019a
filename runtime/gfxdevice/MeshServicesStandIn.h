#pragma once
// Stand-in for the rest of the meshes' vocabulary that the graphics device interface is
// written in: shared mesh data. The vertex layouts (VertexChannelsInfo.h), the mesh vertex
// formats (MeshVertexFormat.h), the dynamic vertex buffers (DynamicVBO.h,
// GenericDynamicVBO.h) and the skinning record (SkinMeshInfo.h) are the device's own now,
// included here for the callers. The mesh asset above the device is the meshes' own
// (runtime/graphics/mesh/MeshesStandIn.h). Replaced when meshes land; the callers keep these
// names.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/GenericDynamicVBO.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/jobs/JobFence.h"

#include <atomic>
#include <cstdint>

class GfxDevice;
class Matrix4x4f;

// ---- Mesh data --------------------------------------------------------

// Reference-counted mesh data shared by renderers and the device; the last release frees it
// under its own label.
struct SharedMeshData
{
    std::atomic<std::int32_t> refCount{1};
    MemLabelId label = kMemVertexData;

    virtual ~SharedMeshData() = default;
};

// The vertex source of a batched mesh: the layout of its vertex data and where the bytes
// are. A plain 96-byte value, copied wherever it travels; the bytes stay the mesh's (its
// shared mesh data keeps them alive).
struct VertexBufferData
{
    ChannelInfo channels[kShaderChannelCount];
    StreamInfo streams[kMaxVertexStreams];
    std::uint8_t* buffer = nullptr;
    std::uint32_t vertexCount = 0;
    std::uint32_t bufferSize = 0; // bytes at buffer
};
static_assert(sizeof(VertexBufferData) == 96, "a batched mesh's vertex description is 96 bytes");
