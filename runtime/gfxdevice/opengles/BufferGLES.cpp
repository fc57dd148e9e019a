/*
 * Maps a buffer description to a data-buffer usage and keeps the buffer's bytes in a
 * DataBufferGLES from the buffer manager. Update, BeginWrite/EndWrite and the constructor all go
 * through EnsureDataBuffer, which trades the data buffer for a fresh one when it is too small or a
 * write would stall. BeginWrite and EndWrite must be paired: BeginWrite records the offset and
 * either maps the GPU range or hands out part of the staging array, and EndWrite flushes and
 * unmaps, or uploads from staging.
 */
#include "runtime/gfxdevice/opengles/BufferGLES.h"

#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

namespace
{
// Target bits for which the constructor also acquires a 4-byte counter buffer.
constexpr GfxBufferTarget kAppendOrCounterTargets = 0x30;

// Compute bits win over index and vertex bits. Index modes 0 to 2 become usage mode + 4 (mode 1
// gives usage 5), and vertex modes 0 to 3 are used as they are. Any other mode falls back to the
// dynamic usage of its kind.
DataBufferGLES::BufferUsage UsageFor(const GfxBufferDesc& desc)
{
    const int mode = static_cast<int>(desc.mode);
    if ((desc.target & kGfxBufferTargetComputeMask) != 0)
        return DataBufferGLES::kCompute;
    if ((desc.target & kGfxBufferTargetIndex) != 0)
        return mode >= 0 && mode <= 2 ? static_cast<DataBufferGLES::BufferUsage>(mode + 4) : DataBufferGLES::kIndexDynamic;
    if ((desc.target & kGfxBufferTargetVertex) != 0)
        return mode >= 0 && mode <= 3 ? static_cast<DataBufferGLES::BufferUsage>(mode) : DataBufferGLES::kVertexDynamic;
    return DataBufferGLES::kVertexStatic;
}
} // namespace

BufferGLES::BufferGLES(const GfxBufferDesc& desc, const void* data) : GfxBuffer(desc), m_Usage(UsageFor(desc))
{
    // With a compute target on a device without compute, no data buffer is acquired, so
    // GetDataBuffer stays null and GetComputeState returns null.
    if (IsCompute() && (gGL->GetCaps().shaderCaps & gles::kShaderReqCompute) == 0)
        return;
    EnsureDataBuffer(static_cast<std::size_t>(desc.size));
    if ((desc.target & kAppendOrCounterTargets) != 0)
    {
        m_CounterBuffer = GetBufferManagerGLES().AcquireBuffer(4, DataBufferGLES::kCompute, true);
        if (m_Usage == DataBufferGLES::kVertexGPUWrite)
            m_CounterBuffer->EnsureStorage(4);
    }
    // Size 0 makes Update write the whole buffer.
    if (data != nullptr)
        Update(data, 0, 0);
}

BufferGLES::~BufferGLES()
{
    // A buffer still mapped from an unfinished BeginWrite is unmapped before it goes back to the
    // manager.
    if (m_Mapped && m_DataBuffer != nullptr)
        m_DataBuffer->Unmap();
    if (m_DataBuffer != nullptr)
        m_DataBuffer->Release();
    if (m_CounterBuffer != nullptr)
        m_CounterBuffer->Release();
}

void BufferGLES::EnsureDataBuffer(std::size_t needed)
{
    // A buffer the GPU may still read is dropped even when it is big enough, so a write never
    // waits on it.
    if (m_DataBuffer != nullptr && (m_DataBuffer->GetSize() < needed || m_DataBuffer->UpdateCausesStall()))
    {
        m_DataBuffer->Release();
        m_DataBuffer = nullptr;
    }
    // The new buffer is never smaller than the description's size, even when needed is less.
    if (m_DataBuffer == nullptr)
        m_DataBuffer = GetBufferManagerGLES().AcquireBuffer(
            std::max<std::size_t>(needed, static_cast<std::size_t>(GetDesc().size)), m_Usage, IsCompute());
    if (m_Usage == DataBufferGLES::kVertexGPUWrite)
        m_DataBuffer->EnsureStorage(static_cast<std::size_t>(GetDesc().size));
}

void BufferGLES::Update(const void* data, std::size_t size, std::size_t offset)
{
    const std::size_t total = static_cast<std::size_t>(GetDesc().size);
    if (size == 0)
        size = total;
    // The check is written as size > total - offset so that it cannot overflow. With total 256,
    // offset 200 and size 100, 100 > 56, so the update is refused.
    if (offset > total || size > total - offset)
    {
        ErrorString(Format("OpenGL: a buffer update of %zu bytes at offset %zu is outside the buffer's %zu bytes", size,
                           offset, total));
        return;
    }
    DataBufferGLES* previous = m_DataBuffer;
    const bool partial = offset != 0 || size != total;
    if (partial && previous != nullptr && previous->IsStorageValid() && previous->UpdateCausesStall())
    {
        // A fresh buffer in place of one still in flight gets the old contents first: a
        // write of part of the buffer must leave the rest as it was.
        m_DataBuffer = GetBufferManagerGLES().AcquireBuffer(std::max(total, previous->GetSize()), m_Usage, IsCompute());
        m_DataBuffer->EnsureStorage(total);
        m_DataBuffer->CopySubData(*previous, 0, 0, std::min(total, previous->GetSize()));
        previous->Release();
    }
    else
        EnsureDataBuffer(total);
    m_DataBuffer->Upload(offset, size, data);
}

void* BufferGLES::BeginWrite(std::size_t offset, std::size_t size)
{
    const std::size_t total = static_cast<std::size_t>(GetDesc().size);
    if (offset > total)
        return nullptr;
    // Size 0 is only left here when offset equals total, and the mapping path then returns null.
    if (size == 0)
        size = total - offset;
    if (size > total - offset)
    {
        ErrorString(Format("OpenGL: a buffer write of %zu bytes at offset %zu is outside the buffer's %zu bytes", size,
                           offset, total));
        return nullptr;
    }
    m_WriteOffset = offset;
    m_Mapped = false;
    const GraphicsCapsGLES& gles = gGL->GetCaps().gles;
    if (gles.useMapBufferRangeForDynamicBuffers)
    {
        GLbitfield access = 0;
        if (GetDesc().mode == kGfxBufferModeDynamic)
        {
            EnsureDataBuffer(offset + size);
            access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_FLUSH_EXPLICIT_BIT |
                     GL_MAP_UNSYNCHRONIZED_BIT;
        }
        else if (GetDesc().mode == kGfxBufferModeStreamingRanges)
        {
            // A nonzero offset keeps the current buffer, so the ranges written earlier in it
            // survive. Only a write from offset 0 may rename.
            if (offset == 0)
                EnsureDataBuffer(total);
            else if (m_DataBuffer == nullptr)
                EnsureDataBuffer(total);
            access = GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        }
        else
            return nullptr;
        if (size == 0)
            return nullptr;
        m_MappedPointer = m_DataBuffer->Map(offset, size, access);
        m_Mapped = m_MappedPointer != nullptr;
        return m_MappedPointer;
    }
    // Staging covers the whole buffer and is indexed by the same offset as the GPU buffer.
    if (m_Staging.size() < total)
        m_Staging.resize_uninitialized(total);
    return m_Staging.data() + offset;
}

void BufferGLES::EndWrite(std::size_t bytesWritten)
{
    if (m_Mapped)
    {
        const std::size_t mappedSize = static_cast<std::size_t>(GetDesc().size) - m_WriteOffset;
        // The flush is clamped to the bytes between the write offset and the end.
        const std::size_t flushed = std::min(bytesWritten, mappedSize);
        if (flushed != 0)
            m_DataBuffer->FlushMappedRange(0, flushed);
        m_DataBuffer->Unmap();
        m_Mapped = false;
        m_MappedPointer = nullptr;
        return;
    }
    const std::size_t total = static_cast<std::size_t>(GetDesc().size);
    if (m_Staging.size() < total || m_WriteOffset > total)
        return;
    const std::size_t written = std::min(bytesWritten, total - m_WriteOffset);
    EnsureDataBuffer(m_WriteOffset + written);
    if (written != 0)
        m_DataBuffer->Upload(m_WriteOffset, written, m_Staging.data() + m_WriteOffset);
    // Immutable buffers free their staging copy once it has been uploaded.
    if (GetDesc().mode == kGfxBufferModeImmutable)
        m_Staging.clear();
}
