#pragma once
// The device buffers of one mesh: its index buffer, one vertex buffer per stream with its
// stride, and the vertex format of the uploaded layout. Shared by reference count between
// the mesh and the render nodes and jobs drawing it; the mesh makes its record private before
// it creates, updates or deletes a buffer (Mesh::UnshareMeshRenderingData), so a holder's
// buffer pointers never change under it. Copies share the buffers; destroying a record
// deletes none (Unload does, on the calling thread's device). Counting is atomic; everything
// else runs on the main thread.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
class MeshVertexFormat;

struct SharedMeshRenderingData
{
    struct Stream
    {
        GfxBuffer* buffer = nullptr;
        std::uint32_t stride = 0;
    };

    // A count of 1, no buffers, no vertex format.
    explicit SharedMeshRenderingData(MemLabelId label);
    // The other's label, buffer pointers, strides and format with a count of 1.
    SharedMeshRenderingData(const SharedMeshRenderingData& other);
    SharedMeshRenderingData& operator=(const SharedMeshRenderingData&) = delete;
    ~SharedMeshRenderingData() = default;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that takes the count to 0 frees the record (not its buffers).
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // Updates the index buffer in place when its description equals desc and its mode is
    // dynamic or stream; otherwise deletes it and keeps a new one made from data.
    void CreateOrUpdateIndexBuffer(const GfxBufferDesc& desc, const void* data, GfxUpdateBufferFlags flags);
    // Deletes every buffer (strides become 0) and forgets the vertex format.
    void Unload();
    void UnloadIndexBuffer();
    void UnloadVertexStream(int stream);
    // The bytes of its buffers.
    std::size_t GetRuntimeMemorySize() const;

    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
    GfxBuffer* m_IndexBuffer = nullptr;
    Stream m_VertexStreams[kMaxVertexStreams];
    MeshVertexFormat* m_VertexFormat = nullptr;
};

// Whether a buffer of that description may be updated in place instead of replaced.
bool CanUpdateBufferInPlace(const GfxBufferDesc& existing, const GfxBufferDesc& wanted);
