/*
 * Keeps the reference count and device buffers of a mesh's rendering record. Release frees the
 * record on the last reference, CreateOrUpdateIndexBuffer reuses the index buffer when
 * CanUpdateBufferInPlace allows and replaces it otherwise, and the unload methods delete buffers
 * through the current device and null the pointers, so a second unload finds nothing to delete.
 */
#include "runtime/graphics/mesh/SharedMeshRenderingData.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"

SharedMeshRenderingData::SharedMeshRenderingData(MemLabelId label) : m_Label(label)
{
}

SharedMeshRenderingData::SharedMeshRenderingData(const SharedMeshRenderingData& other)
    : m_Label(other.m_Label), m_IndexBuffer(other.m_IndexBuffer), m_VertexFormat(other.m_VertexFormat)
{
    for (int s = 0; s < kMaxVertexStreams; ++s)
        m_VertexStreams[s] = other.m_VertexStreams[s];
}

void SharedMeshRenderingData::Release()
{
    // fetch_sub returns the old value, so 1 means this was the last reference; acq_rel makes every
    // earlier holder's writes visible to the thread that deletes.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        plx_delete(this, m_Label);
}

bool CanUpdateBufferInPlace(const GfxBufferDesc& existing, const GfxBufferDesc& wanted)
{
    // Every description field must match, and only dynamic and streaming-range buffers qualify, so
    // a static buffer of the same size is still replaced.
    return existing.size == wanted.size && existing.target == wanted.target && existing.mode == wanted.mode &&
           existing.internalUse == wanted.internalUse && existing.stride == wanted.stride &&
           existing.computeBufferID == wanted.computeBufferID &&
           (wanted.mode == kGfxBufferModeDynamic || wanted.mode == kGfxBufferModeStreamingRanges);
}

void SharedMeshRenderingData::CreateOrUpdateIndexBuffer(const GfxBufferDesc& desc, const void* data,
                                                        GfxUpdateBufferFlags flags)
{
    GfxDevice& device = GetGfxDevice();
    if (m_IndexBuffer != nullptr && CanUpdateBufferInPlace(m_IndexBuffer->GetDesc(), desc))
    {
        device.UpdateBuffer(m_IndexBuffer, data, flags);
        return;
    }
    // The old buffer is deleted before its replacement is created, and its pointer is overwritten
    // right after.
    if (m_IndexBuffer != nullptr)
        device.DeleteBuffer(m_IndexBuffer);
    m_IndexBuffer = device.CreateBuffer(desc, data, flags);
}

void SharedMeshRenderingData::UnloadIndexBuffer()
{
    if (m_IndexBuffer == nullptr)
        return;
    GetGfxDevice().DeleteBuffer(m_IndexBuffer);
    m_IndexBuffer = nullptr;
}

void SharedMeshRenderingData::UnloadVertexStream(int stream)
{
    Stream& s = m_VertexStreams[stream];
    if (s.buffer != nullptr)
        GetGfxDevice().DeleteBuffer(s.buffer);
    // The stride is reset even when the stream had no buffer.
    s.buffer = nullptr;
    s.stride = 0;
}

void SharedMeshRenderingData::Unload()
{
    UnloadIndexBuffer();
    for (int s = 0; s < kMaxVertexStreams; ++s)
        UnloadVertexStream(s);
    m_VertexFormat = nullptr;
}

std::size_t SharedMeshRenderingData::GetRuntimeMemorySize() const
{
    // Sums the sizes in the buffer descriptions; the index buffer or a stream without a buffer
    // adds nothing.
    std::size_t size = m_IndexBuffer != nullptr ? static_cast<std::size_t>(m_IndexBuffer->GetDesc().size) : 0;
    for (const Stream& s : m_VertexStreams)
        if (s.buffer != nullptr)
            size += static_cast<std::size_t>(s.buffer->GetDesc().size);
    return size;
}
