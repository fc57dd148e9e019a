#pragma once
// The OpenGL device's GfxBuffer: its contents live in a DataBufferGLES taken from the
// buffer manager, exchanged for another one (renamed) whenever a write would wait for the
// GPU or needs more room. Writes go through a mapping of the buffer's range where the device
// maps ranges, else through a staging copy uploaded when the write ends. Device thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"

#include <cstdint>

// The compute binding record of a compute buffer: barrier times of its writes, where its
// hidden counter lives while a program reads it, and its buffer-texture view.
struct ComputeBufferStateGLES
{
    std::uint64_t writeTime = 0;
    ComputeBufferCounter counter;
    std::int32_t counterSlot = -1; // slot of the device's shared counter buffer, -1 none
    std::uint64_t counterWriteTime = 0;
    TextureID bufferTexture;
};

class BufferGLES : public GfxBuffer
{
public:
    BufferGLES(const GfxBufferDesc& desc, const void* data);
    // Gives the data buffers back to the manager.
    ~BufferGLES() override;

    // Writes size bytes at offset (0: the whole buffer), renaming first where needed.
    void Update(const void* data, std::size_t size, std::size_t offset);
    // A pointer for writing size bytes (0: up to the end) at offset; null for a buffer mode
    // that cannot be mapped when mapping is the device's way.
    void* BeginWrite(std::size_t offset, std::size_t size);
    void EndWrite(std::size_t bytesWritten);

    DataBufferGLES* GetDataBuffer() const { return m_DataBuffer; }
    DataBufferGLES* GetCounterBuffer() const { return m_CounterBuffer; }
    DataBufferGLES::BufferUsage GetUsage() const { return m_Usage; }
    // The compute binding record; null for a buffer that is not a compute buffer (or has no
    // storage because the device has no compute).
    ComputeBufferStateGLES* GetComputeState() { return IsCompute() && m_DataBuffer != nullptr ? &m_ComputeState : nullptr; }
    // The contents are about to be written whole: a fresh data buffer replaces one still in
    // flight.
    void PrepareOverwrite() { EnsureDataBuffer(static_cast<std::size_t>(GetDesc().size)); }
    bool IsMapped() const { return m_Mapped; }
    // The GL name of the contents, 0 without storage.
    GLuint GetGLName() const { return m_DataBuffer != nullptr ? m_DataBuffer->GetBuffer() : 0; }
    // Stamps the frame of a GPU use.
    void RecordRender()
    {
        if (m_DataBuffer != nullptr)
            m_DataBuffer->RecordRender();
    }

private:
    bool IsCompute() const { return (GetDesc().target & kGfxBufferTargetComputeMask) != 0; }
    // Releases the data buffer when it is too small or in flight and takes a fresh one.
    void EnsureDataBuffer(std::size_t needed);

    DataBufferGLES* m_DataBuffer = nullptr;
    DataBufferGLES* m_CounterBuffer = nullptr;
    ComputeBufferStateGLES m_ComputeState;
    DataBufferGLES::BufferUsage m_Usage = DataBufferGLES::kVertexStatic;
    dynamic_array<std::uint8_t> m_Staging;
    bool m_Mapped = false;
    void* m_MappedPointer = nullptr;
    std::size_t m_WriteOffset = 0;
};
